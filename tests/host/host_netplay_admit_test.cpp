// The netplay admission gate against a scripted session and a fake clock
// that advances on every wait: time-outs, progress lines, Escape, the desync
// notice and the pads it stages.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_netplay_admit.h"
#include "host/host_netplay_link.h"
#include "host/host_pad_delivery.h"
#include "host/mod_pad_transform.h"
#include "psx_scheduler.h"

namespace {

struct FakeSession {
    int active = 1, running = 1, load_barrier = 0, desync_iters = 0, admit_after = -1, events = 0, lobby = 0;
    int lead = 0, lead_step = 0, iterations = 0, peer_gone = 0;
    int peer_left = 0, silence_ms = 5000, heard_in_admit = 0;
    int negotiation = 0, mod_input = 0, slot = 0, spectator = 0, holding = 0, held_presents = 0;
    int match_ends_in_pump = 0;  // the pump ends a lobby match (its players go back to their room)
    std::vector<int> heartbeat_at_resume;
    std::uint32_t mismatch_since = 0;
    std::uint64_t now = 1000, step_ms = 100, perf = 0;
    NetplayAdmitTiming timing{};
    bool timing_on = false;
    std::vector<std::string> exits;
    std::vector<PsxNetPad> staged;
    std::vector<int> heartbeat;
};
FakeSession* g;

NetplayAdmitOps fake_ops(int headless) {
    NetplayAdmitOps o{};
    o.active = [] { return g->active; };
    o.is_running = [] { return g->running; };
    o.pump = [] {
        if (g->match_ends_in_pump) g->lobby = 1;
    };
    o.touch_peer_liveness = [] {};
    o.in_load_barrier = [] { return g->load_barrier; };
    o.running_liveness_timeout_ms = [] { return 5000; };
    o.peer_disconnected = [](int) { return g->peer_gone; };
    o.peer_left = [] { return g->peer_left; };
    o.peer_silence_ms = [] { return g->peer_gone ? g->silence_ms : 0; };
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
    o.poll_admit = [] {
        // The attempt reads the socket: a silent peer may be heard from.
        if (g->heard_in_admit) g->peer_gone = 0;
        return g->admit_after >= 0 && g->iterations >= g->admit_after ? 1 : 0;
    };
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
    o.boot_mismatch_since_ms = [] { return g->mismatch_since; };
    o.boot_clock_ms = [] { return static_cast<std::uint32_t>(g->now); };
    o.content_negotiation = [] { return g->negotiation; };
    o.mod_input_active = [] { return g->mod_input; };
    o.local_slot = [] { return g->slot; };
    o.is_spectator = [] { return g->spectator; };
    o.trigger_extras = [](std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2) {
        *flags = 1 | 2, *l2 = 200, *r2 = 0;
    };
    o.flush_resume = [] { g->heartbeat_at_resume.push_back(g->heartbeat.back()); };
    o.hold_present = [] { return g->holding; };
    o.present_held = [] { ++g->held_presents; };
    o.watchdog_heartbeat = [] {};
    o.timing = [] { return g->timing_on ? &g->timing : nullptr; };
    o.perf_now = [] { return g->perf; };
    return o;
}

class NetplayAdmit : public ::testing::Test {
protected:
    void SetUp() override {
        g = &s;
        // The local player as a session without players set up has it
        // (another test may have left a digital pad there).
        g_players[0] = PlayerInput{};
    }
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

// A lobby match the pump ended (a peer's goodbye) goes back to its room at
// once: no pad is staged, nothing is admitted and the gate does not leave a
// second time.
TEST_F(NetplayAdmit, AMatchThePumpEndsLeavesAtOnce) {
    s.match_ends_in_pump = 1;
    s.admit_after = 0;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_TRUE(s.staged.empty());
    EXPECT_TRUE(s.exits.empty());
    EXPECT_EQ(s.iterations, 0);
    ASSERT_FALSE(s.heartbeat.empty());
    EXPECT_EQ(s.heartbeat.back(), 0);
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

// The line that ends a match for a lost peer says what ended the wait: the
// silence measured then, or that the peer said goodbye (its silence is 0
// then); a peer heard from while this side tries to play on has not gone.
TEST_F(NetplayAdmit, TheEndLineSaysWhatEndedTheWait) {
    const struct {
        int left, silence, heard;
        const char* line;  // null: the match goes on
    } cases[] = {{0, 1700, 0, "tessary: netplay peer silent for 1700 ms (limit 5000 ms)\n"},
                 {1, 0, 0, "tessary: netplay peer left the match\n"},
                 {0, 1700, 1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left * 10 + c.heard);
        FakeSession f;
        g = &f;
        f.peer_gone = 1;
        f.peer_left = c.left;
        f.silence_ms = c.silence;
        f.heard_in_admit = c.heard;
        f.admit_after = c.line ? -1 : 3;
        testing::internal::CaptureStderr();
        netplay_barrier_admit_with(fake_ops(1), -1, 20000);
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.line) {
            EXPECT_TRUE(f.exits.empty()) << err;
            EXPECT_EQ(err.find("netplay peer"), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(f.exits, std::vector<std::string>{"netplay_peer_disconnect"});
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(err.find("silent for 0 ms"), std::string::npos) << err;
    }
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

TEST(NetplayBootDigest, MismatchEndsOnlyAfterItsHoldWrapSafe) {
    const struct {
        std::uint32_t since, now;
        int final_;
    } cases[] = {
        {0, 100000, 0},  // digests agree
        {1000, 3999, 0},
        {1000, 4000, 1},
        {0xFFFFF000u, 0xFFFFF000u + 2999u, 0},  // across the 32-bit wrap
        {0xFFFFF000u, 0xFFFFF000u + 3000u, 1},
        {5000, 4000, 0},  // stamped after now
    };
    for (const auto& c : cases)
        EXPECT_EQ(netplay_boot_mismatch_final(c.since, c.now, 3000), c.final_) << c.since << " " << c.now;
}

TEST_F(NetplayAdmit, BootDigestMismatchHeldThreeSecondsReturnsToTheLobby) {
    s.mismatch_since = 1000;
    testing::internal::CaptureStderr();
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s.exits, std::vector<std::string>{"netplay_boot_mismatch"});
    EXPECT_EQ(s.now, 4000u);
    EXPECT_NE(
        err.find("tessary: netplay boot digest mismatch held 3000 ms \xE2\x80\x94 returning to lobby\n"),
        std::string::npos)
        << err;
}

// While the gate waits the rollback driver gets its resume point with the
// watchdog awake, and a holding tip shows the last frame again.
TEST_F(NetplayAdmit, RollbackResumeBetweenPollsAndHeldPresents) {
    s.admit_after = 3;
    s.holding = 1;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_EQ(s.heartbeat_at_resume, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s.held_presents, 3);
    EXPECT_EQ(s.heartbeat.back(), 0);
}

TEST_F(NetplayAdmit, TimingCountsGuestAndAdmissionTicks) {
    s.timing_on = true;
    s.admit_after = 0;
    s.perf = 100;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);  // first admission: nothing before it
    EXPECT_EQ(s.timing.frames, 0u);
    EXPECT_EQ(s.timing.last_admit_end, 100u);
    s.perf = 160;  // the guest ran 60 ticks
    s.iterations = 0;
    s.admit_after = 2;
    static std::uint64_t* perf = nullptr;
    perf = &s.perf;
    NetplayAdmitOps ops = fake_ops(0);
    ops.perf_now = [] { return (*perf += 5); };  // 5 ticks per reading
    netplay_barrier_admit_with(ops, -1, 20000);
    EXPECT_EQ(s.timing.frames, 1u);
    EXPECT_EQ(s.timing.guest_ticks, 65u);
    EXPECT_EQ(s.timing.admit_ticks, 5u);
    EXPECT_EQ(s.timing.last_admit_end, 170u);

    // Off: nothing counted.
    FakeSession off;
    g = &off;
    off.admit_after = 0;
    off.perf = 100;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    EXPECT_EQ(off.timing.last_admit_end, 0u);
}

std::vector<PSXModPadFrame> g_frames;
std::uint32_t g_policy_answer = 1;

int negcon_transform(const PSXModPadFrame* frame, PSXModPadOutput* out, const PSXModPadTransform*,
                     std::uint32_t) {
    g_frames.push_back(*frame);
    *out = PSXModPadOutput{40, 0xFFFE, 3, 0x10, 0x20, 0x30, 0x40, 0x51, 0x52, 0x53};
    return 1;
}

// Removes both transforms and consumes the neutral frame each removal owes.
void remove_transforms() {
    mod_pad_transform_reset();
    for (std::uint32_t p = 0; p < 2; ++p) {
        const PSXModPadFrame f{44, p, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 0, 0, 0};
        PSXModPadOutput o;
        mod_pad_transform_run(int(p), &f, nullptr, &o);
    }
}

class NetplayAdmitMods : public NetplayAdmit {
protected:
    void SetUp() override {
        NetplayAdmit::SetUp();
        g_frames.clear();
        const PSXModPadTransform t{24, 0xF, 1, negcon_transform};
        ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
        ASSERT_EQ(psx_mod_set_pad_transform(1, &t), 1);
        s.admit_after = 0;
    }
    void TearDown() override {
        remove_transforms();
        g_mod_controller_policy[0] = ModControllerPolicySlot{};
        g_players[0] = PlayerInput{};
    }
};

// A mod that takes part in netplay input transforms the local seat's pad
// before it is staged, so every peer gets the transformed pad.
TEST_F(NetplayAdmitMods, TransformRunsOnTheLocalSeatOnly) {
    s.mod_input = 1;
    s.slot = 1;
    netplay_barrier_admit_with(fake_ops(0), -1, 20000);
    ASSERT_EQ(g_frames.size(), 1u);
    EXPECT_EQ(g_frames[0].port, 1u);
    EXPECT_EQ(g_frames[0].buttons, 0x1234u);
    EXPECT_EQ(g_frames[0].flags, 3u);  // the input player's gamepad triggers
    EXPECT_EQ(g_frames[0].l2, 200u);
    const PsxNetPad& p = s.staged.back();
    EXPECT_EQ(p.buttons, 0xFFFE);
    EXPECT_EQ(p.type, 3);
    // A NeGcon packs twist, L, I and II into the stick bytes.
    EXPECT_EQ(p.lx, 0x10);
    EXPECT_EQ(p.ly, 0x53);
    EXPECT_EQ(p.rx, 0x51);
    EXPECT_EQ(p.ry, 0x52);

    // An override word: no trigger facts.
    netplay_barrier_admit_with(fake_ops(0), 0xFFFF, 20000);
    EXPECT_EQ(g_frames.back().flags, 0u);

    const struct {
        int mod_input, slot, spectator;
    } untouched[] = {{0, 0, 0}, {1, 0, 1}, {1, 2, 0}, {1, -1, 0}};
    for (const auto& c : untouched) {
        g_frames.clear();
        s.mod_input = c.mod_input, s.slot = c.slot, s.spectator = c.spectator;
        netplay_barrier_admit_with(fake_ops(0), -1, 20000);
        EXPECT_TRUE(g_frames.empty()) << c.mod_input << c.slot << c.spectator;
        EXPECT_EQ(s.staged.back().buttons, 0x1234);
    }
}

TEST_F(NetplayAdmitMods, OverridePadAsksThePresentationPolicy) {
    remove_transforms();
    g_mod_controller_policy[0].policy = [](const PSXModControllerPolicyQuery* q) {
        EXPECT_EQ(q->size, 48u);
        EXPECT_EQ(q->player, 1u);
        EXPECT_EQ(q->current_mode, 1u);
        EXPECT_EQ(q->dpad_pressed, 1u);
        return g_policy_answer;
    };
    const int word = 0xFFFF & ~0x0020;  // Right
    const struct {
        std::uint32_t answer;
        std::uint8_t lx, type;
        bool message;
    } cases[] = {{2, 0x80, 0, false}, {1, 0xFF, 1, false}, {7, 0xFF, 1, true}};
    for (const auto& c : cases) {
        g_policy_answer = c.answer;
        testing::internal::CaptureStderr();
        netplay_barrier_admit_with(fake_ops(0), word, 20000);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.staged.back().lx, c.lx) << c.answer;
        EXPECT_EQ(s.staged.back().type, c.type) << c.answer;
        EXPECT_EQ(err.find("tessary: mod controller policy returned invalid mode 7 (player 1)") !=
                      std::string::npos,
                  c.message);
    }

    // Headless while the title negotiates content: the all-released word
    // shaped by the policy instead of the neutral analog pad.
    g_policy_answer = 2;
    s.negotiation = 1;
    g_mod_controller_policy[0].policy = [](const PSXModControllerPolicyQuery*) { return g_policy_answer; };
    netplay_barrier_admit_with(fake_ops(1), -1, 20000);
    EXPECT_EQ(s.staged.back().buttons, 0xFFFF);
    EXPECT_EQ(s.staged.back().type, 0);
    s.negotiation = 0;
    netplay_barrier_admit_with(fake_ops(1), -1, 20000);
    EXPECT_EQ(s.staged.back().type, 1);
}

}  // namespace

// Without a lobby's match settings the peers of a title that negotiates its
// content compare the committed mod plan too: its fingerprint is folded into
// the disc fingerprint they start from; with the lobby's settings (or no
// negotiation, or no plan fingerprint) the disc fingerprint stays.
TEST(NetplayBegin, TheModPlanIsFoldedIntoTheDiscFingerprintWithoutLobbySettings) {
    const std::string disc(64, 'd'), plan(64, 'a'), other_plan(64, 'b');
    auto folded = [&](const std::string& p, bool negotiated, bool lan, bool caps) {
        char fp[65];
        std::snprintf(fp, sizeof fp, "%s", disc.c_str());
        host_netplay_fold_plan(fp, p, negotiated, lan, caps);
        return std::string(fp);
    };
    // SHA-256 of 64 'd' then 64 'a'.
    const std::string direct = folded(plan, true, false, false);
    EXPECT_EQ(direct, "cc195fdd0e66dcb3b736bde0f5e3663d60067c1480daf3771460771a8c3f4fe6");
    EXPECT_EQ(folded(plan, true, true, true), direct) << "a LAN room folds whatever the lobby says";
    EXPECT_NE(folded(other_plan, true, false, false), direct) << "another plan, another identity";
    EXPECT_EQ(folded(plan, true, false, true), disc) << "the lobby's settings carry the plan";
    EXPECT_EQ(folded(plan, false, true, false), disc) << "no negotiation";
    EXPECT_EQ(folded("", true, true, false), disc) << "no committed plan";
}

// Copies that charge guest cycles differently would drift apart: the scale
// and the batch profile are mixed into the last eight digits of the content
// identity, so such copies never agree on it; a scale of 1 changes nothing.
TEST(NetplayBegin, TheGuestCycleScaleJoinsTheContentIdentity) {
    auto mixed = [](const std::string& fp, std::uint32_t scale, int batch) {
        char text[65];
        std::snprintf(text, sizeof text, "%s", fp.c_str());
        host_netplay_mix_cycle_scale(text, scale, batch);
        return std::string(text);
    };
    const std::string zeros(64, '0'), effs(64, 'f');
    // The tag: marker 0xC5, batch bit 0x00800000, the scale below it.
    EXPECT_EQ(mixed(zeros, 4, 0), std::string(56, '0') + "c5000004");
    EXPECT_EQ(mixed(zeros, 4, 1), std::string(56, '0') + "c5800004");
    EXPECT_EQ(mixed(effs, 4, 0), std::string(56, 'f') + "3afffffb") << "each digit XOR its tag digit";
    EXPECT_EQ(mixed(zeros, 1, 1), zeros);
    EXPECT_NE(mixed(zeros, 4, 0), mixed(zeros, 8, 0));
    // A fingerprint that is not 64 digits gives way to the fixed default,
    // the same on every copy.
    EXPECT_EQ(mixed("", 4, 0), mixed("abc", 4, 0));
    EXPECT_EQ(mixed("", 4, 0).size(), 64u);
    EXPECT_NE(mixed("", 4, 0), mixed("", 4, 1));
}

// The start picks the local controller a match reads when none was named
// (the launcher passes -1) and the seats the start opens.
TEST(NetplayBegin, InputPlayerAndSeatCountAreSettledBeforeTheStart) {
    const struct {
        int input_player, p1_source, p2_source;
        int seats, host_spectates, game_players;
        int want_input, want_seats;
    } cases[] = {
        {-1, 1, 2, 2, 0, 1, 0, 2},  // player 1 has a source
        {5, 2, 0, 2, 0, 1, 0, 2},   // out of range, same rule
        {-1, 0, 1, 2, 0, 1, 1, 2},  // only player 2 has one
        {-1, 0, 0, 2, 0, 1, 0, 2},  // neither has one
        {1, 1, 1, 2, 0, 1, 1, 2},   // a valid choice stays
        {0, 0, 2, 2, 0, 1, 0, 2},
        {0, 1, 0, 0, 0, 1, 0, 2},   // no seats: the game's count, at least 2
        {0, 1, 0, 1, 0, 4, 0, 2},   // a game for four still plays two seats
        {0, 1, 0, 5, 0, 2, 0, 2},
        {0, 1, 0, 3, 1, 2, 0, 3},   // a spectating host adds its own seat
    };
    const PlayerInput saved[2] = {g_players[0], g_players[1]};
    for (const auto& c : cases) {
        PsxNetplayConfig net;
        psx_netplay_config_defaults(&net);
        net.input_player = c.input_player;
        net.seat_count = c.seats;
        net.host_spectates = c.host_spectates;
        g_players[0].source = c.p1_source;
        g_players[1].source = c.p2_source;
        host_netplay_settle_seats(net, c.game_players);
        EXPECT_EQ(net.input_player, c.want_input) << c.input_player << " " << c.p1_source << c.p2_source;
        EXPECT_EQ(net.seat_count, c.want_seats) << c.seats << " " << c.game_players;
    }
    g_players[0] = saved[0];
    g_players[1] = saved[1];
}

// A start whose socket cannot be bound ends a match from the command line
// (the caller exits), but sends a match begun from a lobby back to it with
// the failure as the reason it shows.
TEST(NetplayBegin, AFailedStartReturnsALobbyMatchToItsLobby) {
    const std::filesystem::path cue = std::filesystem::path(TESSARY_BINARY_DIR) / "demo" / "demo.cue";
    if (!std::filesystem::exists(cue)) GTEST_SKIP() << "demo disc not built";
    const std::int32_t from_lobby = g_netplay_from_lobby;
    for (const int lobby : {0, 1}) {
        SCOPED_TRACE(lobby);
        PsxNetplayConfig net;
        psx_netplay_config_defaults(&net);
        net.enabled = 1;
        net.transport = 2;
        // An address of no interface here: the bind fails.
        std::snprintf(net.bind, sizeof net.bind, "%s", "192.0.2.77:7777");
        std::snprintf(net.peer, sizeof net.peer, "%s", "127.0.0.1:7778");
        g_netplay_from_lobby = lobby;
        g_netplay_exit_reason_text.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_netplay_begin(cue.c_str(), net, 2), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(err.find("tessary: netplay start failed ("), std::string::npos) << err;
        EXPECT_EQ(psx_return_to_lobby_requested() != 0, lobby == 1);
        if (lobby) {
            EXPECT_FALSE(g_netplay_exit_reason_text.empty());
            EXPECT_NE(err.find(g_netplay_exit_reason_text), std::string::npos)
                << "the reason is the start's own failure text: " << g_netplay_exit_reason_text;
        }
        psx_clear_return_to_lobby();
    }
    g_netplay_from_lobby = from_lobby;
}
