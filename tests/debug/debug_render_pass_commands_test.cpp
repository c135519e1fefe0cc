// The render-pass commands read and drive the real owners: transactions
// run through a stand-in OpenGL side move the counters that
// render_pass_stats reports (with the last failure as the core recorded
// it), render_pass_refuse sets the renderer's own forced refusal, and
// render_pass_dump creates its folder inside the debug output folder and
// arms the renderer's dump there, disarming it on a refused or empty
// request.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/guest_runner.h"
#include "debug/debug_server.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/present/render_transaction.h"
#include "json_check.h"

namespace {

using debug_test::field;
using debug_test::num;

// The OpenGL side as a transaction sees it: availability as set, every
// begin taken.
int g_unavailable = 0;
int g_begun = 0, g_ended = 0;

const RenderPassGlOps kFakeGl = {
    [] { return g_unavailable; },
    [] { return g_unavailable; },
    [](int, int, int, int, int, uint32_t, int) { return ++g_begun, 1; },
    [](uint32_t, int) { ++g_ended; },
    [](int, int, int, int) { return ++g_begun, 1; },
    [](int) { return ++g_ended, 1; },
    [] { return 0; },
    [] { return 1; },
    [](GlPassBeginDiag *d) { *d = GlPassBeginDiag{}; },
    [](uint64_t) {},
    [](uint32_t, uint32_t, uint32_t *, uint32_t, uint32_t *candidates) { return *candidates = 0, 0u; },
    [](int) { return 1; },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

class DebugRenderPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_port = server.port;
        s_dir = server.dir;
        static CPUState server_cpu;
        psx_cpu_state_reset(&server_cpu);
        debug_server_set_cpu(&server_cpu);
    }
    void SetUp() override {
        m.boot();
        render_transaction_set_gl_ops(&kFakeGl);
        render_pass_attach_machine_hooks(nullptr);
        render_pass_reset_session();
        g_unavailable = 0, g_begun = 0, g_ended = 0;
    }
    void TearDown() override {
        render_pass_reset_session();
        render_transaction_set_gl_ops(nullptr);
        gl_renderer_pass_force_refuse(0);
        gl_renderer_pass_dump_arm("", 0);
    }
    static std::string ask(const std::string &line) { return debug_test::ask_one_json_line(s_port, line); }

    static inline int s_port = 0;
    static inline std::filesystem::path s_dir;
    core_test::GuestMachine m;
};

int draw_nothing(CPUState *, void *, uint32_t) { return 1; }

TEST_F(DebugRenderPass, StatsFollowTheTransactionsThatRan) {
    // A record too short for its fields, then a refusal by the renderer's
    // status (2: it refuses), then a pass that runs.
    const RenderPassRequest short_req{8, 0x4000, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &short_req, draw_nothing, nullptr), 0);
    g_unavailable = 2;
    const RenderPassRequest req{16, 0x8000, 16, 8, 320, 240};
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &req, draw_nothing, nullptr), 0);

    std::string r = ask(R"({"id":1,"cmd":"render_pass_stats"})");
    ASSERT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_EQ(num(r, "pass_attempts"), 2);
    EXPECT_EQ(num(r, "argument_refused"), 1);
    EXPECT_EQ(num(r, "status_refused"), 1);
    EXPECT_EQ(num(r, "passes"), 0);
    EXPECT_EQ(num(r, "status"), 2) << "the current status is the renderer's refusal";
    const std::string failure = R"("last_failure":{"reason":"status","attempt":2,"plan":0,"guest_cycle":)";
    EXPECT_NE(r.find(failure), std::string::npos) << r;
    EXPECT_NE(
        r.find(R"("status":2,"alpha_q16":32768,"struct_size":16,"rect":{"x":16,"y":8,"w":320,"h":240})"),
        std::string::npos)
        << r;

    g_unavailable = 0;
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &req, draw_nothing, nullptr), 1);
    EXPECT_EQ(g_begun, 1);
    EXPECT_EQ(g_ended, 1);
    r = ask(R"({"id":2,"cmd":"render_pass_stats"})");
    ASSERT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_EQ(num(r, "pass_attempts"), 3);
    EXPECT_EQ(num(r, "passes"), 1);
    EXPECT_EQ(num(r, "aborted"), 0);
    EXPECT_EQ(num(r, "status"), 0);
    EXPECT_EQ(num(r, "disabled"), 0);
    // A session reset clears the figures the command reports.
    render_pass_reset_session();
    r = ask(R"({"id":3,"cmd":"render_pass_stats"})");
    EXPECT_EQ(num(r, "pass_attempts"), 0);
    EXPECT_NE(r.find("\"last_failure\":null"), std::string::npos) << r;
}

TEST_F(DebugRenderPass, RefuseSetsTheRenderersOwnSwitch) {
    std::string r = ask(R"({"id":1,"cmd":"render_pass_refuse"})");
    EXPECT_EQ(num(r, "on"), 1);
    EXPECT_EQ(gl_detail::s_pass_force_refuse, 1);
    r = ask(R"({"id":2,"cmd":"render_pass_refuse","on":7})");
    EXPECT_EQ(num(r, "on"), 1);
    EXPECT_EQ(gl_detail::s_pass_force_refuse, 1);
    r = ask(R"({"id":3,"cmd":"render_pass_refuse","on":0})");
    EXPECT_EQ(num(r, "on"), 0);
    EXPECT_EQ(gl_detail::s_pass_force_refuse, 0);
    // The status reported is the core's: the stand-in renderer is ready.
    EXPECT_EQ(num(r, "status"), 0);
}

TEST_F(DebugRenderPass, DumpArmsTheRendererInsideTheOutputFolder) {
    // The renderer names its files relative to the working folder, which
    // is the output folder while the program runs.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(s_dir);
    std::string r = ask(R"({"id":1,"cmd":"render_pass_dump","path":"gens","count":3})");
    EXPECT_EQ(num(r, "count"), 3) << r;
    EXPECT_TRUE(std::filesystem::is_directory(s_dir / "gens"));
    EXPECT_STREQ(gl_detail::s_pdump_dir, "gens");
    EXPECT_EQ(gl_detail::s_pdump_left, 3);

    // Count 0 disarms; so does a refused folder, which is not created.
    r = ask(R"({"id":2,"cmd":"render_pass_dump","path":"gens","count":0})");
    EXPECT_EQ(num(r, "count"), 0);
    EXPECT_EQ(gl_detail::s_pdump_left, 0);
    ask(R"({"id":3,"cmd":"render_pass_dump","path":"gens","count":2})");
    EXPECT_EQ(gl_detail::s_pdump_left, 2);
    for (const char *req : {R"({"id":4,"cmd":"render_pass_dump","path":"gens/../../out","count":2})",
                            R"({"id":5,"cmd":"render_pass_dump","path":"missing/inner","count":2})"}) {
        EXPECT_EQ(field(ask(req), "ok"), "false") << req;
        EXPECT_EQ(gl_detail::s_pdump_left, 0) << req;
        ask(R"({"id":6,"cmd":"render_pass_dump","path":"gens","count":2})");
    }
    EXPECT_FALSE(std::filesystem::exists(s_dir.parent_path() / "out"));
    EXPECT_FALSE(std::filesystem::exists(s_dir / "missing"));
    EXPECT_EQ(field(ask(R"({"id":7,"cmd":"render_pass_dump","count":2})"), "error"), "missing path");
    EXPECT_EQ(gl_detail::s_pdump_left, 0);

    // Away from the output folder the renderer would write elsewhere: refused.
    std::filesystem::current_path(before);
    r = ask(R"({"id":8,"cmd":"render_pass_dump","path":"elsewhere","count":1})");
    EXPECT_EQ(field(r, "error"), "working folder is not the debug output folder") << r;
    EXPECT_EQ(gl_detail::s_pdump_left, 0);
    EXPECT_FALSE(std::filesystem::exists(s_dir / "elsewhere"));
}

}  // namespace
