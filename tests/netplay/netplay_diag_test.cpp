// Netplay diagnostics: the switch readings (NAT class, tick interval, CD
// crumb range and arming), JSON escaping, the Start-press verdicts, the
// JSON-lines file on a loopback session driven by a fake clock, and the
// architecture, link and admission-wait texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "cpu_state.h"
#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "disc_fingerprint.h"
#include "net/net_test_util.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

using netplay_test::kFp;

uint64_t s_clock_ms = 0;
uint64_t fake_clock() { return s_clock_ms; }

PsxNetplayConfig lan_config() {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.transport = 2;
    std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", kFp);
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", net_test::free_port());
    return c;
}

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Diag : ::testing::Test {
    // As a run starts: the switches are read afresh.
    void SetUp() override {
        np_diag_switches_reload();
        np_cd_bisect_reload();
        np_pad_trace_reset();
    }
    void TearDown() override {
        psx_netplay_shutdown();
        psx_netplay_set_clock(nullptr);
        np_diag_set_root(nullptr);
        np_diag_set_file_limit(0);
        for (const char* v : {"PSX_NET_DIAG", "PSX_NET_DIAG_HZ", "PSX_RB_CD_BISECT", "PSX_RB_CD_BISECT_ARM",
                              "PSX_NET_DELAY_SYNC_DIAG", "PSX_NET_STARVATION_DIAG", "PSX_RB_PAD_TRACE"})
            unsetenv(v);
        np_diag_switches_reload();
        np_cd_bisect_reload();
        np_pad_trace_reset();
    }
};

TEST_F(Diag, NatClassIntervalAndEscaping) {
    const struct {
        const char* kind;
        int ice;
        const char* nat;
    } nat[] = {{"relay", 0, "lan"},       {nullptr, 1, "pending"}, {"", 1, "pending"},
               {"pending", 1, "pending"}, {"failed", 1, "failed"}, {"relay", 1, "turn"},
               {"srflx", 1, "stun"},      {"prflx", 1, "stun"},    {"host", 1, "host"},
               {"weird", 1, "unknown"}};
    for (const auto& c : nat)
        EXPECT_STREQ(np_diag_ice_nat(c.kind, c.ice), c.nat) << (c.kind ? c.kind : "null");

    const struct {
        const char* hz;
        uint32_t ms;
    } hz[] = {{nullptr, 500}, {"", 500}, {"0", 1000}, {"1", 1000}, {"10", 100}, {"30", 33}, {"100", 33}};
    for (const auto& c : hz) EXPECT_EQ(np_diag_interval_ms(c.hz), c.ms) << (c.hz ? c.hz : "null");

    char out[8];
    np_diag_json_escape(out, sizeof out, "a\"b\\c\n");
    EXPECT_STREQ(out, "a\\\"b\\\\c");
    // A cut never leaves a lone escaping backslash.
    np_diag_json_escape(out, 4, "ab\"c");
    EXPECT_STREQ(out, "ab");
}

TEST_F(Diag, SwitchesReadTheirOwnRules) {
    setenv("PSX_NET_STARVATION_DIAG", "yes", 1);
    EXPECT_EQ(np_delay_sync_diag_enabled(), 1);  // falls back when the first is unset
    np_diag_switches_reload();
    setenv("PSX_NET_DELAY_SYNC_DIAG", "0", 1);
    EXPECT_EQ(np_delay_sync_diag_enabled(), 0);  // the first wins when set
    setenv("PSX_RB_PAD_TRACE", "11", 1);
    EXPECT_EQ(np_pad_trace_enabled(), 0);  // exactly "1"
    np_diag_switches_reload();
    setenv("PSX_RB_PAD_TRACE", "1", 1);
    EXPECT_EQ(np_pad_diag_enabled(), 1);  // the trace turns the pad log on
}

TEST_F(Diag, CdBisectRangeAndArming) {
    const struct {
        const char* value;
        int on;
        uint32_t lo, hi;
    } cases[] = {{"1", 1, 150, 250},
                 {"300-200", 1, 150, 250},
                 {"20-40", 1, 20, 40},
                 {"0-40", 0, 0, 40},
                 {"-5", 1, 150, 250}};
    for (const auto& c : cases) {
        np_cd_bisect_reload();
        setenv("PSX_RB_CD_BISECT", c.value, 1);
        uint32_t lo = 0, hi = 0, arm = 0;
        np_cd_bisect_range(&lo, &hi, &arm);
        EXPECT_EQ(lo, c.lo) << c.value;
        EXPECT_EQ(hi, c.hi) << c.value;
        EXPECT_EQ(arm, 48u) << c.value;
        // Offline, a crumb window is wanted only from tick 0 or once armed,
        // and never while the switch is off.
        EXPECT_EQ(psx_netplay_cd_bisect_active(), 0) << c.value;
        psx_netplay_cd_bisect_arm(10, 5);
        EXPECT_EQ(psx_netplay_cd_bisect_active(), c.on) << c.value;
    }
    np_cd_bisect_reload();
    setenv("PSX_RB_CD_BISECT", "1", 1);
    psx_netplay_cd_bisect_arm(1000, 0);
    EXPECT_EQ(np_cd_bisect_armed_until(), 1048u);  // ticks 1000..1047
    EXPECT_EQ(psx_netplay_cd_bisect_active(), 1);
    psx_netplay_cd_bisect_arm(0xFFFFFFF0u, 100);
    EXPECT_EQ(np_cd_bisect_armed_until(), 0xFFFFFFFFu);

    np_cd_bisect_reload();
    setenv("PSX_RB_CD_BISECT_ARM", "4096", 1);
    uint32_t arm = 0;
    np_cd_bisect_range(nullptr, nullptr, &arm);
    EXPECT_EQ(arm, 48u);
    np_cd_bisect_reload();
    setenv("PSX_RB_CD_BISECT_ARM", "7", 1);
    np_cd_bisect_range(nullptr, nullptr, &arm);
    EXPECT_EQ(arm, 7u);
}

// A crumb line reports the MDEC busy and the CD-ROM's pending movie stream
// each from its own device: a busy MDEC with the CD idle is no pending FMV.
TEST_F(Diag, CdCrumbNamesTheMdecAndTheMovieStreamApart) {
    setenv("PSX_RB_CD_BISECT", "1", 1);
    CPUState cpu{};
    CPUState* const saved = g_np_cpu;
    g_np_cpu = &cpu;
    ASSERT_EQ(cdrom_fmv_stream_pending(), 0);
    mdec_write(0x1F801820u, 0x40000000u);  // a quantisation table command waits for its data
    ::testing::internal::CaptureStderr();
    np_cd_bisect_tick(200);
    np_cd_bisect_tick(200);  // once per tick
    np_cd_bisect_tick(251);  // outside the range
    const std::string out = ::testing::internal::GetCapturedStderr();
    mdec_write(0x1F801824u, 0x80000000u);
    g_np_cpu = saved;
    ASSERT_NE(out.find("tessary: rb cd-bisect sim=200 "), std::string::npos) << out;
    EXPECT_EQ(out.find("cd-bisect sim=200 ", out.find("cd-bisect sim=200 ") + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("sim=251"), std::string::npos) << out;
    EXPECT_NE(out.find(" mdec_busy=1 "), std::string::npos) << out;
    EXPECT_NE(out.find(" fmv_pend=0\n"), std::string::npos) << out;
}

TEST_F(Diag, StartPressVerdicts) {
    const struct {
        uint32_t gap;
        int verdict;
    } cases[] = {{2, 1}, {3, 2}, {30, 2}, {60, 2}, {70, 0}};
    for (const auto& c : cases) {
        np_pad_trace_start_up(500);
        EXPECT_EQ(np_pad_trace_start_down("local", 500 + c.gap), c.verdict) << c.gap;
        // The release is used once.
        EXPECT_EQ(np_pad_trace_start_down("local", 501 + c.gap), 0);
    }
}

// The device trace prints only online with the pad trace on, once per
// change of the device's buttons; a Start press there after a recent
// release gets the pulse verdict.
TEST_F(Diag, DeviceTraceLinesOnChangeOnly) {
    setenv("PSX_RB_PAD_TRACE", "1", 1);
    np_diag_switches_reload();
    ::testing::internal::CaptureStderr();
    psx_netplay_pad_trace_dev(0, 0, 0, 0xFFFF);  // offline: nothing
    PsxNetplayConfig c = lan_config();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    psx_netplay_pad_trace_dev(0, 0, 0, 0xFFFF);  // first call: a line
    psx_netplay_pad_trace_dev(0, 0, 0, 0xFFFF);  // unchanged
    psx_netplay_pad_trace_dev(0, 0, 1, 0xFFF7);  // Start down
    psx_netplay_pad_trace_dev(1, 1, 0, 0xFFFF);  // Start up
    psx_netplay_pad_trace_dev(1, 1, 1, 0xFFF7);  // again at the same tick: a pulse
    const std::string out = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = out.find("tessary: rb pad-trace dev "); at != std::string::npos;
         at = out.find("tessary: rb pad-trace dev ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << out;
    EXPECT_NE(out.find("card=0 fallback=0 sdl_start=1 start_bit=0 buttons=ffff→fff7 START↓ tip_hold="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("card=1 fallback=1 sdl_start=0 start_bit=1 buttons=fff7→ffff START↑ tip_hold="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: rb pad-trace VERDICT pulse src=dev sim=0 gap_after_up=0"), std::string::npos)
        << out;
}

TEST_F(Diag, JsonLinesFileOnALoopbackSession) {
    test_common::TempDir dir("netdiag");
    setenv("PSX_NET_DIAG", "1", 1);
    setenv("PSX_NET_DIAG_HZ", "10", 1);
    np_diag_set_root(dir.path().c_str());
    psx_netplay_set_clock(fake_clock);
    s_clock_ms = 1000;

    // Off: nothing without a session.
    psx_netplay_diag_tick();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "saves"));

    PsxNetplayConfig c = lan_config();
    c.host_relay = 1;
    c.player_count = 0;
    g_lc.game_name[0] = '\0';  // lobby tests earlier in the run leave their game's name
    ASSERT_EQ(psx_netplay_start(&c), 0);
    std::snprintf(g_np.turn_host, sizeof g_np.turn_host, "turn.example");
    std::snprintf(g_np.turn_user, sizeof g_np.turn_user, "userSECRET");
    std::snprintf(g_np.turn_password, sizeof g_np.turn_password, "pwSECRET");
    std::snprintf(g_np.peer, sizeof g_np.peer, "a\"b\\c");

    const auto file = dir.path() / "saves/netplay/net_diag.jsonl";
    for (uint64_t t : {1000, 1050, 1099, 1100, 1250}) {
        s_clock_ms = t;
        psx_netplay_diag_tick();
    }
    // 1000 (summary + tick), 1100 and 1250; 1050 and 1099 are inside 100 ms.
    const auto lines = read_lines(file);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\"type\":\"summary\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"turn_configured\":1"), std::string::npos);
    EXPECT_NE(lines[0].find("\"peer\":\"a\\\"b\\\\c\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"match\":\"unknown\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"t_ms\":1000,"), std::string::npos);
    EXPECT_NE(lines[2].find("\"t_ms\":1100,"), std::string::npos);
    EXPECT_NE(lines[3].find("\"transport\":\"lan\""), std::string::npos);
    for (const auto& l : lines) EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // Every line parses as JSON.
    const std::string cmd = std::string(TESSARY_LOBBY_PYTHON) +
                            " -c 'import json,sys\nfor l in open(sys.argv[1]): json.loads(l)' " +
                            file.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    // A new session starts a new file with its own summary.
    psx_netplay_shutdown();
    c = lan_config();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    s_clock_ms = 2000;
    psx_netplay_diag_tick();
    EXPECT_EQ(read_lines(file).size(), 2u);
}

TEST_F(Diag, FileIsRetriedWhenBlockedAndStopsAtItsLimit) {
    test_common::TempDir dir("netdiag");
    setenv("PSX_NET_DIAG", "1", 1);
    np_diag_set_root(dir.path().c_str());
    psx_netplay_set_clock(fake_clock);
    const auto file = dir.path() / "saves/netplay/net_diag.jsonl";
    std::filesystem::create_directories(file);

    PsxNetplayConfig c = lan_config();
    ASSERT_EQ(psx_netplay_start(&c), 0);
    s_clock_ms = 100;
    psx_netplay_diag_tick();
    EXPECT_TRUE(std::filesystem::is_directory(file));
    std::filesystem::remove(file);
    // A symbolic link in the file's place is not followed.
    std::filesystem::create_symlink(dir.path() / "elsewhere", file);
    s_clock_ms = 700;
    psx_netplay_diag_tick();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
    std::filesystem::remove(file);

    np_diag_set_file_limit(1200);
    for (uint64_t t = 1300; t < 20000; t += 600) {
        s_clock_ms = t;
        psx_netplay_diag_tick();
    }
    const auto lines = read_lines(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(std::filesystem::file_size(file), 1200u);
    EXPECT_EQ(lines.back().back(), '}');  // only whole lines
}

TEST_F(Diag, StatusTexts) {
    char text[128];
    int tick = -1, lead = -1;
    psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
    EXPECT_STREQ(text, "inactive");
    psx_netplay_link_diag(text, sizeof text);
    EXPECT_STREQ(text, "inactive");

    PsxNetplayConfig c = lan_config();
    c.server_relay = 1;
    std::snprintf(c.peer, sizeof c.peer, "127.0.0.1:%d", net_test::free_port());
    c.seat_count = 3;
    c.player_count = 2;
    ASSERT_EQ(psx_netplay_start(&c), 0);
    int seats = 0, players = 0;
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &seats, &players), 1);
    EXPECT_STREQ(text, "server_relay");
    EXPECT_EQ(seats, psx_netplay_seat_count());
    EXPECT_EQ(players, 2);

    psx_netplay_link_diag(text, sizeof text);
    EXPECT_EQ(std::strncmp(text, "ice=idle path=", 14), 0) << text;
    EXPECT_NE(std::strstr(text, " rx=0 recv_drops=0 "), nullptr) << text;

    // The host's admission texts by barrier state (no transfer running).
    g_np_content.valid = false;
    const struct {
        int state;
        const char* text;
    } barrier[] = {{2, "mc_probe"},  {4, "save_coord"}, {5, "save_probe"},
                   {6, "save_xfer"}, {7, "load_probe"}, {10, "load_ready+"}};
    for (const auto& b : barrier) {
        g_np_barrier.state = b.state;
        psx_netplay_admit_wait_info(text, sizeof text, &tick, &lead);
        EXPECT_EQ(std::strncmp(text, b.text, std::strlen(b.text)), 0) << b.state << " " << text;
    }
    g_np_barrier.state = 4;
    psx_netplay_admit_wait_info(text, 5, nullptr, nullptr);
    EXPECT_STREQ(text, "save");  // cut to the buffer
    g_np_content.valid = true;
    g_np_content.mismatch = true;
    psx_netplay_admit_wait_info(text, sizeof text, nullptr, nullptr);
    EXPECT_STREQ(text, "content_mismatch");  // replaces the barrier's text
    g_np_barrier.state = 0;
    g_np_content.valid = false;

    const char* phases[] = {"rb_live",   "rb_seal",   "rb_baseline", "rb_replay",
                            "rb_verify", "rb_commit", "rb_abort"};
    for (uint32_t p = 0; p < 7; ++p) {
        np_diag_rb_phase_text(p, text, sizeof text);
        EXPECT_STREQ(text, phases[p]);
    }
    np_diag_rb_phase_text(9, text, sizeof text);
    EXPECT_STREQ(text, "rb_phase_9");
}

}  // namespace
