// The determinism self-check against a small model machine whose state is
// one word advanced every frame by the pad applied: settings clamps, a
// passing window, the injected fault (one cold mismatch, still PASS), a
// model that mixes host time into its state (FAIL), aborts by a user save,
// the switch-off when netplay starts, the overlay load freeze held for each
// window, the host frame count put back at every load, the part names and
// the mash input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"

namespace {

struct Model {
    uint32_t x = 1, pad = 0xFFFF;
    uint32_t saved_x = 0, saved_pad = 0;
    bool have_save = false;
    bool host_time = false;
    uint32_t wall = 0;  // never restored
    int netplay = 0, hle = 1, user_save = 0, safe = 1;
    uint32_t saves = 0, loads = 0, resumes = 0;
    // The host's frame count (advanced by every frame, put back by a load)
    // and a machine whose state reads it.
    uint64_t host_frame = 5000;
    bool reads_host_frame = false;
    std::vector<uint64_t> loaded_frames;
    int frozen = 0, freezes = 0;
} g_model;

void model_frame() {
    g_model.x = g_model.x * 31u + g_model.pad + 1u;
    if (g_model.host_time) g_model.x += ++g_model.wall;
    if (g_model.reads_host_frame) g_model.x += uint32_t(g_model.host_frame);
    ++g_model.host_frame;
}

SelfcheckMachine model_machine() {
    SelfcheckMachine m{};
    m.netplay_active = [] { return g_model.netplay; };
    m.hle_scheduler = [] { return g_model.hle; };
    m.game_started = [] { return 1; };
    m.display_24bit = [] { return 0; };
    m.user_save_pending = [] { return g_model.user_save; };
    m.save = [](const CPUState*, uint32_t, uint32_t) {
        g_model.saved_x = g_model.x, g_model.saved_pad = g_model.pad, g_model.have_save = true;
        ++g_model.saves;
        return 1;
    };
    m.load = [](CPUState*, uint32_t, uint32_t) {
        if (!g_model.have_save) return 0;
        g_model.x = g_model.saved_x, g_model.pad = g_model.saved_pad;
        ++g_model.loads;
        return 1;
    };
    m.discard = [] { g_model.have_save = false; };
    m.after_load = [](CPUState*, uint32_t, uint64_t frame) {
        g_model.host_frame = frame;
        g_model.loaded_frames.push_back(frame);
    };
    m.cycles_since_vblank = [] { return 0u; };
    m.host_frame = [] { return g_model.host_frame; };
    m.overlay_freeze = [](int on) {
        g_model.freezes += on && !g_model.frozen;
        g_model.frozen = on;
    };
    m.safe_pc = [](uint32_t) { return g_model.safe; };
    m.last_check_pc = [] { return 0u; };
    m.compiled_resume_pc = [] { return 0u; };
    m.digests = [](const CPUState*, SelfcheckRecord* out) {
        out->core.ram = g_model.x;
        out->core.core = g_model.x ^ 0x5A5A5A5Au;
    };
    m.apply_pad = [](unsigned port, const PsxNetPad* pad) {
        if (port == 0) g_model.pad = pad->buttons;
    };
    m.resume_at = [](uint32_t) { ++g_model.resumes; };
    m.clear_resume_latch = [] {};
    return m;
}

struct Selfcheck : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        g_model = Model{};
        selfcheck_reset();
        const SelfcheckMachine m = model_machine();
        selfcheck_set_machine(&m);
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
        setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
        cpu.pc = 0x80010000u;
    }
    void TearDown() override {
        selfcheck_reset();
        selfcheck_set_machine(nullptr);
        for (const char* v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                              "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",
                              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"})
            unsetenv(v);
    }
    // One frame as the host runs it: the live pad (a changing pattern)
    // unless the check replays, the interrupt-check poll, the frame, its
    // end and the present.
    void frame(uint32_t n) {
        if (!psx_selfcheck_replay_input()) {
            const uint16_t live = uint16_t(0xFFFF ^ (1u << (n % 16)));
            g_model.pad = live;
            psx_selfcheck_note_pad(0, live, 0x80, 0x80, 0x80, 0x80, 0);
        }
        psx_selfcheck_poll(&cpu, cpu.pc);
        model_frame();
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
    }
    SelfcheckStatus run(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) frame(i);
        SelfcheckStatus st{};
        selfcheck_status(&st);
        return st;
    }
};

TEST_F(Selfcheck, SettingsAreClamped) {
    const struct {
        const char* name;
        const char* value;
        uint32_t SelfcheckSettings::*field;
        uint32_t want;
    } cases[] = {{"PSX_RB_SELFCHECK_SPAN", "200", &SelfcheckSettings::span, 120},
                 {"PSX_RB_SELFCHECK_SPAN", "2", &SelfcheckSettings::span, 4},
                 {"PSX_RB_SELFCHECK_INTERVAL", "10", &SelfcheckSettings::interval, 120},
                 {"PSX_RB_SELFCHECK_INTERVAL", "2000000", &SelfcheckSettings::interval, 1000000},
                 {"PSX_RB_SELFCHECK_PRIME", "9", &SelfcheckSettings::prime, 4},
                 {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfcheckSettings::mash_rate, 1},
                 {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfcheckSettings::mash_seed, 1}};
    for (const auto& c : cases) {
        setenv(c.name, c.value, 1);
        SelfcheckSettings s{};
        selfcheck_read_settings(&s);
        EXPECT_EQ(s.*c.field, c.want) << c.name << "=" << c.value;
        unsetenv(c.name);
    }
    SelfcheckSettings s{};
    selfcheck_read_settings(&s);
    EXPECT_EQ(s.interval, 600u);
    EXPECT_EQ(s.span, 32u);
    EXPECT_EQ(s.prime, 1u);
    EXPECT_EQ(s.mash_seed, 12648430u);
    for (const char* off : {"", "0", "0yes"}) {
        setenv("PSX_RB_SELFCHECK", off, 1);
        selfcheck_read_settings(&s);
        EXPECT_EQ(s.enabled, 0) << off;
    }
}

TEST_F(Selfcheck, OffWithoutTheSwitchOrTheHleScheduler) {
    unsetenv("PSX_RB_SELFCHECK");
    psx_selfcheck_init(&cpu, 1, 2);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    g_model.hle = 0;
    psx_selfcheck_init(&cpu, 1, 2);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
}

TEST_F(Selfcheck, DeterministicMachinePassesWindowsOneIntervalApart) {
    psx_selfcheck_init(&cpu, 1, 2);
    ASSERT_EQ(psx_selfcheck_enabled(), 1);
    SelfcheckStatus st = run(899);
    EXPECT_EQ(st.windows, 0u);  // the first window starts at boundary 900
    // Recording 8 frames, then a warm-up and three counted replays of 8.
    st = run(1 + 8 + 4 * 8 + 4);
    EXPECT_EQ(st.windows, 1u);
    EXPECT_EQ(st.passed, 1u);
    EXPECT_EQ(st.failed, 0u);
    EXPECT_EQ(st.cold_mismatches, 0u);
    EXPECT_EQ(st.phase, 1);
    EXPECT_EQ(g_model.saves, 1u);
    EXPECT_EQ(g_model.loads, 4u);
    EXPECT_EQ(g_model.resumes, 4u);
    // The next window waits a whole interval.
    st = run(100);
    EXPECT_EQ(st.windows, 1u);
    st = run(120);
    EXPECT_EQ(st.windows, 2u);
}

TEST_F(Selfcheck, InjectedFaultIsOneColdMismatchAndStillPasses) {
    setenv("PSX_RB_SELFCHECK_FAULT", "1", 1);
    setenv("PSX_RB_SELFCHECK_PRIME", "0", 1);
    psx_selfcheck_init(&cpu, 1, 2);
    const SelfcheckStatus st = run(900 + 8 + 3 * 8 + 4);
    EXPECT_EQ(st.windows, 1u);
    EXPECT_EQ(st.passed, 1u);
    EXPECT_EQ(st.cold_mismatches, 1u);
    EXPECT_EQ(st.cold_first_idx, 4u);  // span / 2
    EXPECT_EQ(g_model.loads, 3u);      // no warm-up replay
}

TEST_F(Selfcheck, HostTimeInTheStateFails) {
    g_model.host_time = true;
    psx_selfcheck_init(&cpu, 1, 2);
    const SelfcheckStatus st = run(900 + 8 + 4 * 8 + 4);
    EXPECT_EQ(st.windows, 1u);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(st.warm_mismatches, 8u);
}

TEST_F(Selfcheck, UserSaveAbortsTheWindowAndTheNextWaitsAnInterval) {
    for (const int during_replay : {0, 1}) {
        selfcheck_reset();
        g_model = Model{};
        psx_selfcheck_init(&cpu, 1, 2);
        run(900 + 3 + (during_replay ? 8 + 8 : 0));
        SelfcheckStatus st{};
        selfcheck_status(&st);
        ASSERT_EQ(st.phase, during_replay ? 5 : 3);
        g_model.user_save = 1;
        st = run(1);
        g_model.user_save = 0;
        EXPECT_EQ(st.aborted, 1u);
        EXPECT_EQ(st.phase, 1);
        EXPECT_EQ(psx_selfcheck_input_locked(), 0);
        st = run(119);
        EXPECT_EQ(st.windows, 1u);
        st = run(1);
        EXPECT_EQ(st.windows, 2u) << during_replay;
    }
}

TEST_F(Selfcheck, NetplayStartingSwitchesItOffForGood) {
    psx_selfcheck_init(&cpu, 1, 2);
    run(903);
    EXPECT_EQ(psx_selfcheck_resim_active(), 1);  // recording
    g_model.netplay = 1;
    run(1);
    g_model.netplay = 0;
    run(2000);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    EXPECT_FALSE(g_model.have_save);
}

// Overlay modules stay unloaded from the window's start until it ends, by
// report, abort or netplay starting; between windows they load again.
TEST_F(Selfcheck, OverlayLoadingIsFrozenForEachWindowOnly) {
    const struct {
        const char* name;
        uint32_t frames_in;  // frames into the window before the exit is set up
        int phase;           // the window's phase then
        void (*exit)();
        uint32_t aborted;
    } cases[] = {
        {"report", 1 + 8 + 4 * 8 + 4, 1, [] {}, 0},
        {"user save while recording", 3, 3, [] { g_model.user_save = 1; }, 1},
        {"user save while replaying", 19, 5, [] { g_model.user_save = 1; }, 1},
        {"no save opportunity", 0, 2, [] { g_model.safe = 0; }, 1},
        {"netplay starts", 3, 3, [] { g_model.netplay = 1; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selfcheck_reset();
        g_model = Model{};
        psx_selfcheck_init(&cpu, 1, 2);
        run(899);
        EXPECT_EQ(g_model.frozen, 0);
        run(1);  // the window starts
        EXPECT_EQ(g_model.frozen, 1);
        SelfcheckStatus st = run(c.frames_in);
        ASSERT_EQ(st.phase, c.phase);
        EXPECT_EQ(g_model.frozen, c.phase == 1 ? 0 : 1);
        c.exit();
        st = run(kSelfcheckArmFrames + 2);
        EXPECT_EQ(g_model.frozen, 0);
        EXPECT_EQ(g_model.freezes, 1);
        EXPECT_EQ(st.aborted, c.aborted);
        EXPECT_NE(st.phase, 2);
    }
}

// A machine that reads the host's frame count replays alike only when
// every load puts the count back to its value at the save.
TEST_F(Selfcheck, EveryLoadPutsTheHostFrameCountBack) {
    g_model.reads_host_frame = true;
    psx_selfcheck_init(&cpu, 1, 2);
    run(900);
    const uint64_t at_save = g_model.host_frame;  // the save happens at the next poll
    const SelfcheckStatus st = run(1 + 8 + 4 * 8 + 4);
    EXPECT_EQ(st.passed, 1u);
    EXPECT_EQ(st.cold_mismatches, 0u);
    ASSERT_EQ(g_model.loaded_frames.size(), 4u);
    for (uint64_t f : g_model.loaded_frames) EXPECT_EQ(f, at_save);
}

TEST_F(Selfcheck, PartNamesInOrder) {
    SelfcheckRecord a{}, b{};
    char names[128];
    EXPECT_EQ(selfcheck_diff_parts(&a, &b, names, sizeof names), 0);
    EXPECT_STREQ(names, "");
    b.core.cpu = 1, b.core.dirty = 1, b.cd = 1, b.sio.meta = 1;
    EXPECT_EQ(selfcheck_diff_parts(&a, &b, names, sizeof names), 4);
    EXPECT_STREQ(names, "cpu,dirty,cd,sioT");
    b.sio.rumble = 1;  // rumble is not compared
    EXPECT_EQ(selfcheck_diff_parts(&a, &b, names, 6), 4);
    EXPECT_STREQ(names, "cpu,d");
}

TEST_F(Selfcheck, MashAtFullRatePressesOneToThreeButtonsPerDecision) {
    uint32_t x = 1;
    EXPECT_EQ(selfcheck_mash_step(&x), 0x00042021u);  // 1 ^ 1<<13 = 0x2001; ^ >>17; ^ <<5
    setenv("PSX_RB_SELFCHECK_MASH", "1", 1);
    setenv("PSX_RB_SELFCHECK_MASH_RATE", "100", 1);
    psx_selfcheck_init(&cpu, 1, 2);
    uint16_t last = 0;
    int presses = 0;
    for (uint32_t n = 0; n < 200; ++n) {
        uint16_t w = 0, again = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&w), 1);
        ASSERT_EQ(psx_selfcheck_mash_override(&again), 1);
        EXPECT_EQ(w, again);  // one decision per boundary
        const uint16_t pressed = uint16_t(~w & ~0x0008u);
        const int count = __builtin_popcount(pressed);
        EXPECT_GE(count, 1) << n;
        EXPECT_LE(count, 3) << n;
        EXPECT_EQ(w & 0x0007, 0x0007);  // select, L3 and R3 are never pressed
        if (w != last) ++presses;
        last = w;
        psx_selfcheck_finish_frame(0);
    }
    EXPECT_GT(presses, 20);
}

}  // namespace
