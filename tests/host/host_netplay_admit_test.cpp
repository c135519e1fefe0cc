// The netplay admission gate against a scripted session and a fake clock
// that advances on every wait: time-outs, progress lines, Escape, the desync
// notice and the pads it stages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host_netplay_admit.h"

namespace {

struct FakeSession {
    int active = 1, running = 1, load_barrier = 0, desync_iters = 0, admit_after = -1, events = 0, lobby = 0;
    int lead = 0, lead_step = 0, iterations = 0, peer_gone = 0;
    std::uint64_t now = 1000, step_ms = 100;
    std::vector<std::string> exits;
    std::vector<PsxNetPad> staged;
    std::vector<int> heartbeat;
};
FakeSession* g;

NetplayAdmitOps fake_ops(int headless) {
    NetplayAdmitOps o{};
    o.active = [] { return g->active; };
    o.is_running = [] { return g->running; };
    o.pump = [] {};
    o.touch_peer_liveness = [] {};
    o.in_load_barrier = [] { return g->load_barrier; };
    o.running_liveness_timeout_ms = [] { return 5000; };
    o.peer_disconnected = [](int) { return g->peer_gone; };
    o.consume_load_apply_failed = [] { return 0; };
    o.wait_info = [](char* text, std::size_t size, int* sim, int* lead) {
        std::snprintf(text, size, "remote");
        *sim = 42;
        *lead = g->lead;
    };
    o.link_diag = [](char* text, std::size_t size) { std::snprintf(text, size, "no route"); };
    o.input_desync = [](std::uint32_t* tick, std::uint32_t* l, std::uint32_t* r) {
        if (g->iterations >= g->desync_iters) return 0;
        *tick = 7, *l = 0x11, *r = 0x22;
        return 1;
    };
    o.needs_local_sample = [] { return 1; };
    o.tip_holding = [] { return 0; };
    o.capture_local = [](PsxNetPad* pad) { *pad = PsxNetPad{0x1234, 1, 2, 3, 4, 0, 1}; };
    o.stage_local = [](const PsxNetPad* pad) { g->staged.push_back(*pad); };
    o.poll_admit = [] { return g->admit_after >= 0 && g->iterations >= g->admit_after ? 1 : 0; };
    o.drain_events = [] { return g->events; };
    o.lobby_pump = [] {};
    o.soft_exit = [](const char* reason) {
        g->exits.push_back(reason);
        g->lobby = 1;
    };
    o.return_to_lobby_requested = [] { return g->lobby; };
    o.heartbeat_paused = [](int p) { g->heartbeat.push_back(p); };
    auto tick = [] {
        ++g->iterations;
        g->now += g->step_ms;
        g->lead += g->lead_step;
    };
    static void (*s_tick)() = nullptr;
    s_tick = tick;
    o.wait_recv = [](int) { s_tick(); };
    o.sleep_ms = [](int) { s_tick(); };
    o.now_ms = [] { return g->now; };
    o.headless = headless;
    return o;
}

class NetplayAdmit : public ::testing::Test {
protected:
    void SetUp() override { g = &s; }
    FakeSession s;
};

TEST(NetplayAdmitStall, EnvironmentValueAcceptedOnlyInRange) {
    const struct {
        const char* text;
        int ms;
    } cases[] = {{nullptr, 20000}, {"", 20000},        {"1500", 20000},  {"700000", 20000},
                 {"2000", 2000},   {"600000", 600000}, {"3000x", 20000}, {"abc", 20000}};
    for (const auto& c : cases)
        EXPECT_EQ(netplay_admit_stall_ms_from(c.text), c.ms) << (c.text ? c.text : "null");
}

TEST_F(NetplayAdmit, InactiveReturnsAtOnceWithoutTouchingTheHeartbeat) {
    s.active = 0;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_TRUE(s.heartbeat.empty());
    EXPECT_TRUE(s.staged.empty());
}

TEST_F(NetplayAdmit, RisingLeadNeverTimesOutButAFlatLeadDoes) {
    s.lead_step = 1;
    s.admit_after = 1000;  // 100 s of fake time, five times the stall limit
    testing::internal::CaptureStderr();
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.exits.empty());
    EXPECT_EQ(s.heartbeat.back(), 0);

    FakeSession flat;
    g = &flat;
    testing::internal::CaptureStderr();
    netplay_barrier_admit_with(fake_ops(0), -1, 2000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(flat.exits, std::vector<std::string>{"netplay_admit_stall"});
    EXPECT_EQ(flat.now - 1000, 2000u);
    EXPECT_NE(err.find("tessary: netplay admit stall timeout sim=42 stall=remote lead=0"), std::string::npos);
}

TEST_F(NetplayAdmit, LinkThatNeverComesUpEndsAfterNinetySecondsWithLinkingProgress) {
    s.running = 0;
    testing::internal::CaptureStderr();
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s.exits, std::vector<std::string>{"netplay_link_stall"});
    EXPECT_EQ(s.now - 1000, 90000u);
    const auto first = err.find(
        "tessary: netplay admit waiting sim=42 stall=remote lead=0 (2000ms, linking)\n"
        "tessary: netplay link not up: no route\n");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("tessary: netplay link stall timeout"), std::string::npos);
    EXPECT_EQ(err.find("tessary: netplay admit stall"), std::string::npos);
}

TEST_F(NetplayAdmit, EscapeLeavesAndAWindowCloseToo) {
    s.events = 1;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_EQ(s.exits, std::vector<std::string>{"netplay_barrier_escape"});
    FakeSession closing;
    closing.events = 2;
    g = &closing;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_EQ(closing.exits, std::vector<std::string>{"sdl_window_close"});
}

TEST_F(NetplayAdmit, DesyncNoticeOncePerStallAndNoPadStagedWhileItLasts) {
    s.desync_iters = 5;
    s.admit_after = 5;
    testing::internal::CaptureStdout();
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "tessary: netplay INPUT desync tick=7 local=00000011 remote=00000022";
    ASSERT_NE(out.find(line), std::string::npos);
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos);
    EXPECT_EQ(s.staged.size(), 1u);
}

// A peer that said goodbye after its last frame: the frames whose inputs
// arrived are still admitted; once none can be, the match ends.
TEST_F(NetplayAdmit, FramesAPeerSentBeforeLeavingAreStillPlayed) {
    s.peer_gone = 1;
    s.admit_after = 0;
    netplay_barrier_admit_with(fake_ops(1), -1, 20000);
    EXPECT_TRUE(s.exits.empty());
    EXPECT_EQ(s.staged.size(), 1u);
    s.admit_after = -1;
    netplay_barrier_admit_with(fake_ops(1), -1, 20000);
    EXPECT_EQ(s.exits, std::vector<std::string>{"netplay_peer_disconnect"});
}

TEST_F(NetplayAdmit, StagedPads) {
    s.admit_after = 0;
    netplay_barrier_admit_with(fake_ops(1), -1, 20000);
    ASSERT_EQ(s.staged.size(), 1u);
    const PsxNetPad& h = s.staged[0];
    EXPECT_EQ(h.buttons, 0xFFFF);
    EXPECT_EQ(h.lx, 0x80);
    EXPECT_EQ(h.ly, 0x80);
    EXPECT_EQ(h.rx, 0x80);
    EXPECT_EQ(h.ry, 0x80);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.valid, 1);

    // Windowed: the local capture; with an override word the d-pad steers
    // an analog player's left stick (Right and Up pressed).
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_EQ(s.staged.back().buttons, 0x1234);
    netplay_barrier_admit_with(fake_ops(0), 0xFFFF & ~0x0020 & ~0x0010, 20000);
    const PsxNetPad& o = s.staged.back();
    EXPECT_EQ(o.lx, 0xFF);
    EXPECT_EQ(o.ly, 0x00);
    EXPECT_EQ(o.rx, 0x80);
    EXPECT_EQ(o.type, 1);
}

}  // namespace
