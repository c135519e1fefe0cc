// The disc tray: what each request does to the roster, what the log keeps
// of it, when the host hook hears of a change, and how a mod's automatic
// request is acted on once per requested number.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "disc/cdrom.h"
#include "host/host_disc_tray.h"

namespace {

// A raw image of two Mode 1 sectors (sync pattern first, so it reads raw).
std::string tiny_image(const std::filesystem::path &path) {
    std::string img(2 * 2352, '\0');
    // Bytes 1 to 10 become FF while bytes 0 and 11 stay 00, which makes the 12-byte sync pattern;
    // in the second sector these are bytes 2353 to 2362.
    for (int s = 0; s < 2; ++s)
        for (int i = 1; i < 11; ++i) img[size_t(s) * 2352 + size_t(i)] = '\xFF';
    // The temporary stream closes at the end of this statement, so the image is complete on disk
    // before its path is returned.
    std::ofstream(path, std::ios::binary).write(img.data(), std::streamsize(img.size()));
    return path.string();
}

// The log returns the number of attempts so far and points the argument at its 32-slot ring, so
// the newest entry is at (total - 1) % 32: after 33 attempts that is slot 0.
const PsxDiscTrayEvent &last_event() {
    const PsxDiscTrayEvent *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    EXPECT_GT(total, 0u);
    return ring[(total - 1) % 32];
}

// The probe takes no context argument, so the tests switch netplay on and off through this global.
bool g_netplay = false;
int netplay_probe() { return g_netplay ? 1 : 0; }

struct HookCalls {
    std::vector<int> discs;
    std::vector<std::string> paths;
};
// The context is the fixture's HookCalls. A null path is stored as an empty string, because a
// std::string cannot be built from null.
void record_hook(void *ctx, int disc, const char *path) {
    auto *calls = static_cast<HookCalls *>(ctx);
    calls->discs.push_back(disc);
    calls->paths.push_back(path ? path : "");
}

struct HostDiscTray : testing::Test {
    void SetUp() override {
        for (const char *name : {"a.bin", "b.bin", "c.bin"}) paths.push_back(tiny_image(dir.path() / name));
        g_netplay = false;
        psx_disc_tray_set_netplay_probe_for_tests(netplay_probe);
        psx_disc_tray_set_host_hook(record_hook, &hook);
        psx_disc_tray_reset_session();
    }
    // The tray and the drive outlive the fixture, so the hook goes before the session and roster
    // are reset: it points at a member about to be destroyed. The last call points the drive away
    // from the temporary images.
    void TearDown() override {
        psx_disc_tray_set_netplay_probe_for_tests(nullptr);
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        psx_disc_tray_reset_session();
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init("/nonexistent/tessary-no-disc.cue");
    }
    // Disc numbers count from 1 and paths from 0, so roster(3, 1) lists three images and puts
    // paths[0] in the drive. Only three images exist, so count may not exceed 3.
    void roster(int count, int selected) {
        const char *list[8] = {};
        for (int i = 0; i < count; ++i) list[i] = paths[size_t(i)].c_str();
        cdrom_disc_roster_set(list, count, selected);
        cdrom_init(paths[size_t(selected > 0 ? selected - 1 : 0)].c_str());
    }
    test_common::TempDir dir{"host-disc-tray"};
    std::vector<std::string> paths;
    HookCalls hook;
};

TEST_F(HostDiscTray, ASingleDiscOnlyReinsertsAndIsLoggedAsDiscZero) {
    roster(1, 1);
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
    EXPECT_EQ(psx_disc_tray_disc_path(1), nullptr);
    // Request 0 means reinsert the current disc, and it works without a set; asking for disc 2
    // does not.
    EXPECT_EQ(psx_disc_tray_cycle(0, kTrayOriginHotkeyReinsert), kTrayOk);
    EXPECT_EQ(last_event().origin, kTrayOriginHotkeyReinsert);
    EXPECT_EQ(psx_disc_tray_cycle(2, kTrayOriginMenu), kTrayNoRoster);
    EXPECT_EQ(last_event().from, 0);
    EXPECT_EQ(last_event().to, 0);
    g_netplay = true;
    // Netplay refuses even the reinsertion that succeeded above.
    EXPECT_EQ(psx_disc_tray_cycle(0, kTrayOriginHotkeyReinsert), kTrayNetplay);
    EXPECT_TRUE(hook.discs.empty());
}

TEST_F(HostDiscTray, EveryRequestInASetIsDecidedAndLogged) {
    roster(3, 1);
    EXPECT_EQ(psx_disc_tray_disc_count(), 3);
    EXPECT_STREQ(psx_disc_tray_disc_path(3), paths[2].c_str());
    EXPECT_EQ(psx_disc_tray_disc_path(4), nullptr);
    // Here n is the requested disc, with 0 for a reinsertion, and to is the disc selected
    // afterwards, which a refused request leaves alone.
    struct Case {
        int n, result, to;
    } cases[] = {{4, kTrayOutOfRange, 1}, {-1, kTrayOutOfRange, 1}, {2, kTrayOk, 2},
                 {2, kTrayOk, 2},         {0, kTrayOk, 2},          {3, kTrayOk, 3}};
    // The cases run in order on one drive, each starting from the disc the previous one left: 1,
    // 1, 1, 2, 2, 2, ending on 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const uint64_t before = psx_disc_tray_log(nullptr);
        const int from = cdrom_disc_selected();
        EXPECT_EQ(psx_disc_tray_cycle(c.n, kTrayOriginDebugSelect), c.result);
        EXPECT_EQ(psx_disc_tray_log(nullptr), before + 1);
        const PsxDiscTrayEvent &e = last_event();
        // Sequence numbers count from 0, so a new entry carries the total from before it was
        // added.
        EXPECT_EQ(e.seq, before);
        EXPECT_EQ(e.requested, c.n);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.from, from);
        EXPECT_EQ(e.to, c.to);
        EXPECT_EQ(e.origin, kTrayOriginDebugSelect);
        EXPECT_EQ(cdrom_disc_selected(), c.to);
        EXPECT_EQ(psx_disc_tray_mounted_disc(), c.to);
    }
    // Only the two real changes reached the hook; reselecting disc 2 did not.
    EXPECT_EQ(hook.discs, (std::vector<int>{2, 3}));
    EXPECT_EQ(hook.paths, (std::vector<std::string>{paths[1], paths[2]}));

    g_netplay = true;
    EXPECT_EQ(psx_disc_tray_cycle(1, kTrayOriginMenu), kTrayNetplay);
    EXPECT_EQ(cdrom_disc_selected(), 3);
}

TEST_F(HostDiscTray, AnImageThatCannotOpenIsReported) {
    roster(2, 1);
    // The roster still lists disc 2, so the number is in range and the request fails only at
    // opening the image.
    std::filesystem::remove(paths[1]);
    EXPECT_EQ(psx_disc_tray_cycle(2, kTrayOriginMenu), kTrayOpenFailed);
    EXPECT_EQ(last_event().to, cdrom_disc_selected());
    EXPECT_TRUE(hook.discs.empty());
}

TEST_F(HostDiscTray, TheLogKeepsTheLast32Attempts) {
    roster(2, 1);
    // The starting total is read rather than assumed to be zero.
    const uint64_t start = psx_disc_tray_log(nullptr);
    // Fill up to a multiple of 32, then 33 more: the 33rd lands on the slot
    // of the first.
    for (uint64_t i = start; i % 32 != 0; ++i) psx_disc_tray_cycle(9, kTrayOriginMenu);
    const uint64_t base = psx_disc_tray_log(nullptr);
    // Disc 9 is out of range for a set of two, so these attempts fill the log without changing the
    // disc.
    for (int i = 0; i < 32; ++i) psx_disc_tray_cycle(9, kTrayOriginMenu);
    psx_disc_tray_cycle(0, kTrayOriginDebugReinsert);
    const PsxDiscTrayEvent *ring = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&ring), base + 33);
    // With base 64, the 32 failures take numbers 64 to 95 in slots 0 to 31; the reinsertion is
    // number 96 and replaces slot 0, while slot 1 still holds 65.
    EXPECT_EQ(ring[0].seq, base + 32);
    EXPECT_EQ(ring[0].origin, kTrayOriginDebugReinsert);
    EXPECT_EQ(ring[1].seq, base + 1);
}

TEST_F(HostDiscTray, AnAutomaticRequestIsActedOnOncePerNumber) {
    roster(3, 1);
    // A result of -1 means the poll made no attempt, and mounted is the disc selected after the
    // step.
    struct Step {
        int disc, allowed, result, mounted;
    } steps[] = {
        {2, 1, kTrayOk, 2},
        {2, 1, -1, 2},       // the same number again does nothing
        {3, 1, kTrayOk, 3},  // a new number acts
        {2, 0, -1, 3},       // not allowed: remembered only
        {2, 1, kTrayOk, 2},  // now allowed: acts
        {0, 1, -1, 2},
        {2, 1, -1, 2},  // already mounted in the set
        {5, 1, kTrayOutOfRange, 2},
        {5, 1, -1, 2},  // a failed change is not retried
    };
    // The order of steps matters, since the last requested number carries over: the request for 0
    // makes the following 2 count as new, and it is then passed over only because disc 2 is
    // already in.
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.disc << "," << s.allowed);
        EXPECT_EQ(psx_disc_tray_auto_poll(s.disc, s.allowed), s.result);
        EXPECT_EQ(cdrom_disc_selected(), s.mounted);
    }
    EXPECT_EQ(last_event().origin, kTrayOriginAuto);
    // A new session forgets the request.
    psx_disc_tray_reset_session();
    // Without the reset this would return -1, as the repeated 5 did in the last step.
    EXPECT_EQ(psx_disc_tray_auto_poll(5, 1), kTrayOutOfRange);
}

TEST(HostDiscTrayNames, ResultAndOriginNames) {
    const char *results[] = {"ok",          "no_roster", "out_of_range", "netplay",
                             "open_failed", "unknown",   "unknown"};
    // Codes 5 and -1 lie just outside the known results on either side and must still give a name.
    const int codes[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(psx_disc_tray_result_name(codes[i]), results[i]);
    const char *origins[] = {"unknown",    "menu", "hotkey_reinsert", "debug_select", "debug_reinsert",
                             "debug_menu", "auto", "unknown"};
    // Origins start at 1, so both 0 and 7 read as unknown.
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(psx_disc_tray_origin_name(i), origins[i]);
}

}  // namespace
