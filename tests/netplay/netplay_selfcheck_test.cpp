// The determinism self-check against a small model machine whose state is
// one word advanced every frame by the pad applied: settings clamps, a
// passing window, the injected fault (one cold mismatch, still PASS), a
// model that mixes host time into its state (FAIL), aborts by a user save,
// the switch-off when netplay starts, the overlay load freeze held for each
// window, the host frame count put back at every load, the part names, the
// mash input and the exact log lines of passing, failing and aborted
// windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"

namespace {

// The CPU record the model keeps its state word in (r2), as a game would.
CPUState* g_cpu = nullptr;

struct Model {
    uint32_t x = 1, pad = 0xFFFF;
    uint32_t saved_x = 0, saved_pad = 0;
    // linear: the word only counts frames (pads have no effect).
    bool linear = false;
    uint64_t cycles = 0, saved_cycles = 0;  // 100 guest cycles a frame
    CPUState saved_cpu{};
    // The load with this number (1 = the first) comes back wrong: state
    // word +0x100, 40 cycles short and r8..r21 scribbled; or, with
    // bad_regs_only, only r8..r21 scribbled and the PC moved.
    uint32_t bad_load = 0;
    bool bad_regs_only = false;
    bool save_fails = false, load_fails = false;
    std::vector<std::string> irqctx_tags;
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

void scribble_registers(CPUState* cpu) {
    for (int r = 8; r <= 21; ++r) cpu->gpr[r] = 0xBAD00000u + uint32_t(r);
}

void model_frame() {
    g_model.x = g_model.linear ? g_model.x + 1u : g_model.x * 31u + g_model.pad + 1u;
    g_model.cycles += 100;
    if (g_cpu) g_cpu->gpr[2] = g_model.x;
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
    m.save = [](const CPUState* cpu, uint32_t, uint32_t) -> size_t {
        if (g_model.save_fails) return 0;
        g_model.saved_x = g_model.x, g_model.saved_pad = g_model.pad, g_model.have_save = true;
        g_model.saved_cycles = g_model.cycles;
        g_model.saved_cpu = *cpu;
        ++g_model.saves;
        return 65536;
    };
    m.load = [](CPUState* cpu, uint32_t, uint32_t) {
        if (!g_model.have_save || g_model.load_fails) return 0;
        g_model.x = g_model.saved_x, g_model.pad = g_model.saved_pad;
        g_model.cycles = g_model.saved_cycles;
        *cpu = g_model.saved_cpu;
        if (++g_model.loads == g_model.bad_load) {
            scribble_registers(cpu);
            if (g_model.bad_regs_only) {
                cpu->pc += 0x100;
            } else {
                g_model.x += 0x100;
                g_model.cycles -= 40;
                cpu->gpr[2] = g_model.x;
            }
        }
        return 1;
    };
    m.discard = [] { g_model.have_save = false; };
    m.after_load = [](CPUState*, uint32_t, uint64_t frame) {
        g_model.host_frame = frame;
        g_model.loaded_frames.push_back(frame);
    };
    m.cycles_since_vblank = [] { return 1234u; };
    m.host_frame = [] { return g_model.host_frame; };
    m.cycle_count = [] { return g_model.cycles; };
    m.ambient = [](SelfcheckAmbient* a) {
        *a = SelfcheckAmbient{0x80011000u, 0x80012000u, 0x80013000u,    77, 88, 9, 10, 11, 12, 0, 0,
                              0,           3,           g_model.frozen, 2,  5,  1};
    };
    m.log_vblank_irqctx = [](const char* tag) { g_model.irqctx_tags.push_back(tag); };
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
        g_cpu = &cpu;
        selfcheck_reset();
        const SelfcheckMachine m = model_machine();
        selfcheck_set_machine(&m);
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_RB_SELFCHECK_INTERVAL", "120", 1);
        setenv("PSX_RB_SELFCHECK_SPAN", "8", 1);
        cpu.pc = 0x80010000u;
    }
    void TearDown() override {
        g_cpu = nullptr;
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
                 {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfcheckSettings::mash_seed, 1},
                 // Past 32 bits a value is still above the range, not its low word.
                 {"PSX_RB_SELFCHECK_SPAN", "4294967300", &SelfcheckSettings::span, 120},
                 {"PSX_RB_SELFCHECK_INTERVAL", "4294967416", &SelfcheckSettings::interval, 1000000},
                 {"PSX_RB_SELFCHECK_PRIME", "4294967296", &SelfcheckSettings::prime, 4},
                 {"PSX_RB_SELFCHECK_MASH_RATE", "4294967297", &SelfcheckSettings::mash_rate, 100}};
    for (const auto& c : cases) {
        setenv(c.name, c.value, 1);
        SelfcheckSettings s{};
        selfcheck_read_settings(&s);
        EXPECT_EQ(s.*c.field, c.want) << c.name << "=" << c.value;
        unsetenv(c.name);
    }
    for (const char* on : {"PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_MASH"}) {
        setenv(on, "4294967296", 1);
        SelfcheckSettings big{};
        selfcheck_read_settings(&big);
        EXPECT_TRUE(std::string(on).ends_with("FAULT") ? big.fault : big.mash) << on;
        unsetenv(on);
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

TEST_F(Selfcheck, InitTakesSettingsPastThirtyTwoBitsAsAboveTheRange) {
    setenv("PSX_RB_SELFCHECK_SPAN", "4294967300", 1);
    setenv("PSX_RB_SELFCHECK_INTERVAL", "4294967416", 1);
    psx_selfcheck_init(&cpu, 1, 2);
    SelfcheckStatus st{};
    selfcheck_status(&st);
    EXPECT_EQ(st.span, 120u);
    EXPECT_EQ(st.interval, 1000000u);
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

// The check's own lines ("tessary: selfcheck win#...") written while
// `frames` frames run.
std::vector<std::string> window_lines(Selfcheck& t, uint32_t frames) {
    testing::internal::CaptureStderr();
    t.run(frames);
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tessary: selfcheck win#", 0) == 0) lines.push_back(line);
    return lines;
}

const std::string kAmbient =
    " dirty_resume=80011000 irq_resume=80012000 irq_chk_pc=80013000 irq_chk_cyc=77 tot_chk=88 fast_m=9 "
    "code_gen=10 stores=11 irqctx=12 ls_sup=0 ls_mode=0 idle_skip=0 ovl=3 txt_div=2 kb_clean=5 kb_mism=1";

// The model's word counts frames from 1, so at the save (after 900 frames)
// it is 901 (0x385) with 90000 cycles and host frame 5900; frame k of a
// window leaves 902 + k, 90100 + 100 k cycles and host frame 5901 + k. The
// core digest is the word ^ 0x5A5A5A5A.
struct SelfcheckLines : Selfcheck {
    void SetUp() override {
        Selfcheck::SetUp();
        setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
        setenv("PSX_RB_SELFCHECK_PRIME", "0", 1);
        g_model.linear = true;
    }
    static std::string load_line(int pass) {
        return "tessary: selfcheck win#1 load ambient pre pass=" + std::to_string(pass) + " via=present" +
               kAmbient;
    }
    static std::string later_begin(int pass, const char* pc, const char* rest) {
        return "tessary: selfcheck win#1 replay#" + std::to_string(pass) + " begin pc=0x" + pc +
               " span=4 post_load " + rest;
    }
};

const char kSnapLine[] =
    "tessary: selfcheck win#1 snap boundary=900 pc=0x80010000 bytes=65536 span=4 csv=1234 host_f=5900";
const char kReplay1Line[] =
    "tessary: selfcheck win#1 replay#1 begin pc=0x80010000 span=4 post_load core=5a5a59df ram=00000385 "
    "cpu=00000000 clk=00000000 cyc=90000 host_f=5900 ovl=3 freeze=1";
const char kPostLoadMatch[] =
    "MATCH parts=- core=5a5a59df/5a5a59df ram=00000385/00000385 cpu=00000000/00000000 "
    "clk=00000000/00000000 cyc=90000/90000 host_f=5900/5900 ovl=3 freeze=1";

TEST_F(SelfcheckLines, PassingWindow) {
    psx_selfcheck_init(&cpu, 1, 2);
    const std::vector<std::string> want = {
        kSnapLine,
        load_line(0),
        kReplay1Line,
        load_line(1),
        later_begin(2, "80010000", kPostLoadMatch),
        load_line(2),
        later_begin(3, "80010000", kPostLoadMatch),
        "tessary: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4; restore-drift "
        "0/4 "
        "(pass=1 fail=0)",
    };
    EXPECT_EQ(window_lines(*this, 900 + 4 + 3 * 4), want);
    EXPECT_TRUE(g_model.irqctx_tags.empty());
}

// Scribbled r8..r21 and r2: 15 registers differ, 12 are listed.
std::string gpr_diff(const std::string& tag, uint32_t ref_r2, uint32_t now_r2, bool reverse = false) {
    char buf[64];
    std::string out = "tessary: selfcheck " + tag + " gpr_diff n=15";
    snprintf(buf, sizeof buf, " r2=%08x/%08x", ref_r2, now_r2);
    out += buf;
    for (int r = 8; r <= 18; ++r) {
        const uint32_t bad = 0xBAD00000u + uint32_t(r);
        snprintf(buf, sizeof buf, " r%d=%08x/%08x", r, reverse ? bad : 0u, reverse ? 0u : bad);
        out += buf;
    }
    return out + " ...";
}

// The third load comes back 0x100 ahead, 40 cycles short, with scribbled
// registers: its start and every frame of replay 3 differ from replay 2.
TEST_F(SelfcheckLines, WarmMismatchWithRegisterDifferences) {
    g_model.bad_load = 3;
    psx_selfcheck_init(&cpu, 1, 2);
    std::vector<std::string> want = {
        kSnapLine,
        load_line(0),
        kReplay1Line,
        load_line(1),
        later_begin(2, "80010000", kPostLoadMatch),
        load_line(2),
        later_begin(3, "80010000",
                    "MISMATCH parts=ram core=5a5a59df/5a5a5edf ram=00000385/00000485 cpu=00000000/00000000 "
                    "clk=00000000/00000000 cyc=90000/89960 host_f=5900/5900 ovl=3 freeze=1"),
        gpr_diff("win#1 post_load", 0x385, 0x485),
    };
    const char* core[4][2] = {{"5a5a59dc", "5a5a5edc"},
                              {"5a5a59dd", "5a5a5edd"},
                              {"5a5a59d2", "5a5a5ed2"},
                              {"5a5a59d3", "5a5a5ed3"}};
    for (uint32_t k = 0; k < 4; ++k) {
        char line[512];
        snprintf(
            line, sizeof line,
            "tessary: selfcheck win#1 DIVERGE idx=%u parts=ram core=%s/%s ram=%08x/%08x "
            "cpu=00000000/00000000 clk=00000000/00000000 av=00000000/00000000 cd=00000000/00000000 "
            "sioT=00000000/00000000 cyc=%u/%u d_cyc=-40 csv=1234/1234 host_f=%u raw_pc=80010000/80010000",
            k, core[k][0], core[k][1], 0x386 + k, 0x486 + k, 90100 + 100 * k, 90060 + 100 * k, 5901 + k);
        want.push_back(line);
        if (k == 0) want.push_back(gpr_diff("win#1 idx=0", 0x386, 0x486));
    }
    want.push_back(
        "tessary: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=4/4 first_idx=0; cold(#1vs#2) "
        "mismatched=0/4 first_idx=0; restore-drift 0/4 (pass=0 fail=1)");
    EXPECT_EQ(window_lines(*this, 900 + 4 + 3 * 4), want);
    EXPECT_EQ(g_model.irqctx_tags, std::vector<std::string>{"win#1 idx=0"});
}

// The second load comes back wrong: replay 2 differs from replay 1 (cold),
// the good replay 3 then differs from replay 2 the other way round.
TEST_F(SelfcheckLines, ColdMismatchWithRegisterDifferences) {
    g_model.bad_load = 2;
    psx_selfcheck_init(&cpu, 1, 2);
    const std::vector<std::string> lines = window_lines(*this, 900 + 4 + 3 * 4);
    const auto has = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(has("tessary: selfcheck win#1 COLD idx=0 parts=ram raw_pc=80010000/80010000"));
    EXPECT_TRUE(has(gpr_diff("win#1 cold idx=0", 0x386, 0x486)));
    EXPECT_TRUE(has(later_begin(3, "80010000", kPostLoadMatch)));
    EXPECT_TRUE(
        has("tessary: selfcheck win#1 DIVERGE idx=3 parts=ram core=5a5a5ed3/5a5a59d3 ram=00000489/00000389 "
            "cpu=00000000/00000000 clk=00000000/00000000 av=00000000/00000000 cd=00000000/00000000 "
            "sioT=00000000/00000000 cyc=90360/90400 d_cyc=40 csv=1234/1234 host_f=5904 "
            "raw_pc=80010000/80010000"));
    EXPECT_TRUE(has(gpr_diff("win#1 idx=0", 0x486, 0x386, true)));
    EXPECT_TRUE(
        has("tessary: selfcheck win#1 FAIL warm-resim(#2vs#3) mismatched=4/4 first_idx=0; "
            "cold(#1vs#2) mismatched=4/4 first_idx=0; restore-drift 0/4 (pass=0 fail=1)"));
    EXPECT_EQ(g_model.irqctx_tags, (std::vector<std::string>{"win#1 cold idx=0", "win#1 idx=0"}));
}

// A load that restores the digested state but not all registers and the PC:
// the replay's start matches, its registers and PC are named.
TEST_F(SelfcheckLines, PostLoadRegistersAndPcOnly) {
    g_model.bad_load = 3;
    g_model.bad_regs_only = true;
    psx_selfcheck_init(&cpu, 1, 2);
    const std::vector<std::string> lines = window_lines(*this, 900 + 4 + 3 * 4);
    std::string regs = "tessary: selfcheck win#1 post_load_gpr gpr_diff n=14";
    for (int r = 8; r <= 19; ++r) {
        char buf[40];
        snprintf(buf, sizeof buf, " r%d=00000000/%08x", r, 0xBAD00000u + uint32_t(r));
        regs += buf;
    }
    regs += " ...";
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    const std::vector<std::string> want = {
        later_begin(3, "80010100", kPostLoadMatch),
        regs,
        "tessary: selfcheck win#1 post_load PC 0x80010000 vs 0x80010100",
        "tessary: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4; restore-drift "
        "0/4 "
        "(pass=1 fail=0)",
    };
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(tail, want);
}

TEST_F(SelfcheckLines, AbortLines) {
    const struct {
        void (*before)();
        uint32_t frames;  // run before `during`
        void (*during)();
        const char* line;
    } cases[] = {
        {[] { g_model.safe = 0; }, 900 + kSelfcheckArmFrames, [] {},
         "tessary: selfcheck win#1 aborted (no BB-edge save opportunity)"},
        {[] { g_model.save_fails = true; }, 900, [] {},
         "tessary: selfcheck win#1 aborted (snap save failed)"},
        {[] { g_model.load_fails = true; }, 903, [] {},
         "tessary: selfcheck win#1 aborted (snap load failed)"},
        {[] {}, 902, [] { g_model.user_save = 1; },
         "tessary: selfcheck win#1 aborted (user savestate during record)"},
        {[] {}, 906, [] { g_model.user_save = 1; },
         "tessary: selfcheck win#1 aborted (user savestate during replay)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        selfcheck_reset();
        g_model = Model{};
        g_model.linear = true;
        c.before();
        psx_selfcheck_init(&cpu, 1, 2);
        run(c.frames);
        c.during();
        const std::vector<std::string> lines = window_lines(*this, 2);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        SelfcheckStatus st{};
        selfcheck_status(&st);
        EXPECT_EQ(st.aborted, 1u);
        EXPECT_EQ(st.phase, 1);
    }
}

}  // namespace
