// The OpenXR readiness receipt (only failure receipts without a runtime)
// and the synthetic input helpers' refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "host/host_diag.h"

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened reads as an empty string, so the find checks on its text fail
// instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The receipt's state and both variables belong to the whole process, so they are cleared around
// each test; otherwise one test's publication could silence the next.
struct Receipt : testing::Test {
    test_common::TempDir dir{"openxr"};
    void SetUp() override { openxr_ready_reset_for_tests(); }
    void TearDown() override {
        unsetenv("PSX_OPENXR_READY_FILE");
        unsetenv("PSX_LOAD_SLOT");
        openxr_ready_reset_for_tests();
    }
};

TEST_F(Receipt, ExistingPathIsRefused) {
    const fs::path p = dir.path() / "ready.json";
    std::ofstream(p) << "keep";
    setenv("PSX_OPENXR_READY_FILE", p.c_str(), 1);
    // A slot that is not a number gives a failure receipt on the first tick, as the next test
    // shows, so here only the refusal keeps the file as it was.
    setenv("PSX_LOAD_SLOT", "zz", 1);
    testing::internal::CaptureStdout();
    openxr_ready_report_tick(1);
    openxr_ready_report_tick(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tessary: refusing existing OpenXR readiness path '" + p.string() + "'\n");
    EXPECT_EQ(slurp(p), "keep");
}

TEST_F(Receipt, InvalidLoadRequestPublishesAFailureOnce) {
    const fs::path p = dir.path() / "ready.json";
    setenv("PSX_OPENXR_READY_FILE", p.c_str(), 1);
    setenv("PSX_LOAD_SLOT", "twelve", 1);
    openxr_ready_report_tick(7);
    const std::string text = slurp(p);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves open what follows the frame number.
    EXPECT_EQ(
        text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":7,", 0), 0u)
        << text;
    EXPECT_EQ(text.back(), '\n');
    // The file has to go before the next tick, or a second publication could not be told from a
    // refused path.
    fs::remove(p);
    openxr_ready_report_tick(8);
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(Receipt, WithoutALoadNothingIsPublished) {
    const fs::path p = dir.path() / "ready.json";
    setenv("PSX_OPENXR_READY_FILE", p.c_str(), 1);
    for (int f = 0; f < 5; ++f) openxr_ready_report_tick(std::uint64_t(f));
    EXPECT_FALSE(fs::exists(p));
    // A staged load that was refused fails the receipt.
    openxr_ready_reset_for_tests();
    setenv("PSX_LOAD_SLOT", "3", 1);
    // Slot 3 is well formed, so this tick waits for the outcome of the load; the error recorded
    // below is published by the next one.
    openxr_ready_report_tick(1);
    EXPECT_FALSE(fs::exists(p));
    openxr_ready_record_load_request(3, "state_load_request_refused");
    openxr_ready_report_tick(2);
    EXPECT_NE(slurp(p).find("\"error\":\"state_load_request_refused\""), std::string::npos);
}

// Every game session (a rematch too) decides its own receipt from the load
// request it records; a request of an earlier session does not count.
TEST_F(Receipt, EachSessionPublishesFromItsOwnRequest) {
    const fs::path p = dir.path() / "ready.json";
    setenv("PSX_OPENXR_READY_FILE", p.c_str(), 1);
    setenv("PSX_LOAD_SLOT", "3", 1);
    openxr_ready_new_execution();
    openxr_ready_record_load_request(3, "state_load_request_refused");
    openxr_ready_report_tick(1);
    EXPECT_NE(slurp(p).find("\"error\":\"state_load_request_refused\""), std::string::npos);
    fs::remove(p);
    openxr_ready_report_tick(2);
    EXPECT_FALSE(fs::exists(p)) << "once per session";

    // The new session drops the recorded refusal, so frame 3 publishes nothing, and allows one
    // more receipt, which frame 4 writes.
    openxr_ready_new_execution();
    openxr_ready_report_tick(3);
    EXPECT_FALSE(fs::exists(p)) << "the first session's request is not this one's";
    openxr_ready_record_load_request(3, "state_load_unavailable_netplay");
    openxr_ready_report_tick(4);
    const std::string text = slurp(p);
    EXPECT_NE(text.find("\"error\":\"state_load_unavailable_netplay\",\"frame\":4,"), std::string::npos)
        << text;
}

TEST(SyntheticInput, UnknownNamesQueueNothing) {
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKeyName", 1), 0);
    EXPECT_EQ(psx_debug_push_host_button("nosuchbutton", 1), 0);
    char buf[64];
    // The call returns 0 and leaves its reason in the caller's buffer.
    EXPECT_EQ(psx_debug_toggle_key('x', buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unavailable (debug tools not built)");
}

}  // namespace
