// The CD-ROM controller's flight recorder: trace ring wrap-around, the
// command history of a queued command, timing records and their statistics
// over a read stream, the record window, the last-sector copy and the
// netplay bisection lines.
#include "cdrom_test_util.h"

#include <cstdlib>
#include <regex>
#include <string>

#include "core/core_debug_hooks.h"
#include "disc/cdrom_diagnostics.h"
#include "disc/disc_hooks.h"
#include "disc/iso_reader.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

using namespace cdrom_test;
using disc_test::Fixture;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

class CdromDiagnostics : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fx = disc_test::build_fixture(dir.path(), false, true);
        bin = disc_test::read_file(fx.disc.bin_path);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(fx.disc.cue_path));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("README.TXT", e));
        readme_lba = e.lba;
        cdrom_debug_clear_trace();
        cdrom_debug_clear_command_history();
        cdrom_debug_clear_sector_history();
    }
    void TearDown() override {
        g_disc_hooks.psx_netplay_cd_bisect_active = saved_bisect;
        unsetenv("PSX_RB_CD_BISECT");
        CdromTest::TearDown();
    }
    // Setmode, Setloc and ReadN; returns the cycle the read started.
    uint64_t start_read(uint8_t mode, uint32_t lba) {
        exchange(0x0E, {mode});
        exchange(0x02, setloc_params(lba));
        const uint64_t t = psx_cycle_count;
        exchange(0x06);
        return t;
    }
    static std::string stats() {
        char buf[2048];
        cdrom_timing_stats_json(buf, sizeof buf);
        return buf;
    }

    ScratchDir dir;
    Fixture fx;
    Bytes bin;
    uint32_t readme_lba = 0;
    int (*saved_bisect)(void) = g_disc_hooks.psx_netplay_cd_bisect_active;
};

TEST_F(CdromDiagnostics, TraceRingOverwritesItsOldestEntryInPlace) {
    for (uint32_t i = 0; i < CDROM_TRACE_SIZE + 1; ++i) cdrom_write(kPort0, i & 3);
    const CdromTraceEntry *ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), CDROM_TRACE_SIZE + 1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, CDROM_TRACE_SIZE);
    EXPECT_EQ(ring[0].kind, 'W');
    EXPECT_EQ(uint32_t(ring[0].aux), kPort0);
    EXPECT_EQ(ring[0].value, int32_t(CDROM_TRACE_SIZE & 3));
    EXPECT_EQ(ring[0].width, 1);
    EXPECT_EQ(ring[1].seq, 1u);
    // The debug snapshot names how far the trace has come.
    CdromDebugSnapshot snap{};
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.trace_seq, CDROM_TRACE_SIZE + 1);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromDiagnostics, QueuedCommandLeavesQueuedThenRunRecordsWithItsParameters) {
    mount(fx.disc.cue_path);
    command(0x01);  // Getstat: its INT3 stays unacknowledged
    ASSERT_EQ(run_to_raise(), 3u);
    const Bytes loc = setloc_params(readme_lba);
    command(0x02, loc);  // queued behind the pending interrupt
    ack();               // runs the queued Setloc
    const CdromCommandRecord *ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_command_history(&ring), 3u);
    const CdromCommandRecord &getstat = ring[0], &queued = ring[1], &ran = ring[2];
    EXPECT_EQ(getstat.kind, 'C');
    EXPECT_EQ(getstat.command, 0x01);
    EXPECT_EQ(getstat.response_count, 1u);
    for (const CdromCommandRecord *r : {&queued, &ran}) {
        EXPECT_EQ(r->command, 0x02);
        ASSERT_EQ(r->param_count, 3u);
        EXPECT_EQ(Bytes(r->params, r->params + 3), loc);
        EXPECT_EQ(r->params[3], 0);
    }
    EXPECT_EQ(queued.kind, 'Q');
    EXPECT_EQ(queued.queued_valid, 1);
    EXPECT_EQ(ran.kind, 'C');
    EXPECT_EQ(ran.seq, 2u);
    // The trace holds the same story: command, queue, command.
    const CdromTraceEntry *trace = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&trace);
    std::string kinds;
    for (uint64_t s = 0; s < n; ++s)
        if (trace[s].kind == 'C' || trace[s].kind == 'Q') kinds += char(trace[s].kind);
    EXPECT_EQ(kinds, "CQC");
}

TEST_F(CdromDiagnostics, ReadStreamTicksLeaveTimingRecordsAndStatistics) {
    mount(fx.disc.cue_path);
    cdrom_timing_reset();
    const uint64_t before = cdrom_timing_total();
    const uint64_t t0 = start_read(0x80, readme_lba);
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(run_to_raise(), 1u);
        response();
        ack();
    }
    ASSERT_EQ(cdrom_timing_total(), before + 3);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        CdromTimingRecord r{};
        ASSERT_EQ(cdrom_timing_record(before + k, &r), 1);
        // Double speed: the first sector 451,584 cycles after ReadN, then
        // one every 225,792; INT1 is set at once and reaches the interrupt
        // controller after the controller's 5,000-cycle presentation delay.
        const uint64_t due = t0 + 451584 + uint64_t(k) * 225792;
        EXPECT_EQ(r.lba, int32_t(readme_lba + k));
        EXPECT_EQ(r.scheduled, due);
        EXPECT_EQ(r.processed, due);
        EXPECT_EQ(r.flags, 0x01 | 0x10 | 0x20);
        EXPECT_EQ(r.int1_set, due);
        EXPECT_EQ(r.int1_raised, due + 5000);
    }
    const std::string s = stats();
    for (const char *want :
         {"\"stream_starts\":1,\"records\":3,\"dropped\":0,\"data_sectors\":3,\"schedule_exact\":3,"
          "\"schedule_early\":0,\"schedule_late\":0,\"late_cycles_avg\":0,\"late_cycles_max\":0,"
          "\"late_bins\":[3,0,0,0,0],\"irq_armed\":3,\"arm_delay_avg\":0,\"arm_delay_max\":0,\"intc_"
          "exposed\":3,"
          "\"exposure_delay_avg\":5000,\"exposure_delay_max\":5000,\"exposure_over_1x_sector\":0,\"pended\":"
          "0,"
          "\"lost\":0,\"dma_refills\":0,\"data_span_cycles\":451584,",
          "\"read_start_count\":1,\"read_start_cycles\":451584,\"pause_count\":0,\"pause_cycles\":0,"
          "\"seek_count\":0,\"seek_cycles\":0,\"motor_count\":0,\"motor_cycles\":0,\"stop_count\":0,"
          "\"stop_cycles\":0,\"latency_upper_cycles\":451584"})
        EXPECT_NE(s.find(want), std::string::npos) << s;
    EXPECT_EQ(s.front(), '"');
    EXPECT_NE(s.back(), '}');

    // A sector whose INT1 is still waiting for the acknowledge is held; the
    // next one replaces it.
    ASSERT_EQ(run_to_raise(), 1u);  // sector 4 raised, left unacknowledged
    run(2 * 225792);                // sectors 5 and 6 arrive behind it
    CdromTimingRecord r5{}, r6{};
    ASSERT_EQ(cdrom_timing_record(before + 4, &r5), 1);
    ASSERT_EQ(cdrom_timing_record(before + 5, &r6), 1);
    EXPECT_EQ(r5.flags, 0x01 | 0x04 | 0x08);
    EXPECT_EQ(r6.flags, 0x01 | 0x04);
    char none[1] = {'x'};
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 10), 0);
    EXPECT_EQ(cdrom_timing_stats_json(none, 0), 0);
    EXPECT_EQ(none[0], 'x');
}

// Netplay applies a state whose clock is not the one the stream was last
// scheduled on: the next sector's record is scheduled from the restored
// clock and delay, so it counts as on time, and an open lid is closed
// without an interrupt.
TEST_F(CdromDiagnostics, RestoreReschedulesTheNextSectorAndClosesTheLid) {
    const char *roster[1] = {fx.disc.cue_path.c_str()};
    cdrom_disc_roster_set(roster, 1, 1);
    mount(fx.disc.cue_path);
    cdrom_timing_reset();
    const uint64_t before = cdrom_timing_total();
    start_read(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    response();
    ack();
    // Half a sector into the next period, the clock jumps a second ahead.
    run(100000);
    psx_cycle_count += 33868800;
    cdrom_resync_deadlines_after_restore();
    ASSERT_EQ(run_to_raise(), 1u);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(before + 1, &r), 1);
    EXPECT_EQ(r.scheduled, r.processed);
    EXPECT_NE(stats().find("\"schedule_exact\":2,\"schedule_early\":0,\"schedule_late\":0"),
              std::string::npos)
        << stats();
    response();
    ack();

    // The lid opened for a re-insert, its INT5 not yet delivered behind
    // the unacknowledged one: after the restore it is shut and silent.
    command(0x01);
    debug_force_cd_reinsert();
    cdrom_resync_deadlines_after_restore();
    const size_t raised = rec().raises.size();
    run_to_raise(20000);
    EXPECT_EQ(rec().raises.size(), raised + 1);
    EXPECT_EQ(rec().raises.back().type, 3u);
    ack();
    run(2 * 33868800);
    EXPECT_EQ(rec().raises.size(), raised + 1);
    EXPECT_TRUE(cdrom_has_disc());
}

// A register access made while the device clock stands behind the count
// records the read clock as it stands at the access: as much below the
// stepped value as the clock lags. The controller also says when a step
// would do more than count its clocks down.
TEST_F(CdromDiagnostics, AccessBehindTheClockTracesTheReadClockAsAtTheAccess) {
    EXPECT_EQ(cdrom_steps_only_count_down(), 1);  // empty drive, nothing pending
    mount(fx.disc.cue_path);
    const uint64_t t0 = start_read(0x80, readme_lba);
    // Double speed: the first sector 451,584 cycles after ReadN.
    const int64_t first_due = int64_t(t0) + 451584;
    run(100000);
    EXPECT_EQ(cdrom_steps_only_count_down(), 1);
    const CdromTraceEntry *trace = nullptr;
    const auto last = [&] {
        const uint64_t count = cdrom_debug_get_trace(&trace);
        return trace[(count - 1) % CDROM_TRACE_SIZE];
    };

    g_cdrom_clock_lag = 300;
    psx_cycle_count += 300;
    cdrom_read(kPort0);
    g_cdrom_clock_lag = 0;
    const CdromTraceEntry lagged = last();
    psx_cycle_count -= 300;
    step(300);
    cdrom_read(kPort0);
    const CdromTraceEntry stepped = last();
    EXPECT_EQ(lagged.kind, 'R');
    EXPECT_EQ(lagged.read_delay, stepped.read_delay);
    EXPECT_EQ(int64_t(stepped.read_delay), first_due - int64_t(psx_cycle_count));

    // Outside a read the clock lag changes nothing recorded.
    exchange(0x09);  // Pause
    uint32_t type = 0;
    second_response(&type);
    ASSERT_EQ(type, 2u);
    g_cdrom_clock_lag = 300;
    cdrom_read(kPort0);
    g_cdrom_clock_lag = 0;
    EXPECT_EQ(last().read_delay, 0);

    // An open lid closes at a later step, whatever register access comes.
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom_steps_only_count_down(), 0);
}

// Every register access leaves an entry that shows the controller as the
// access saw it (before a write, after a read), whenever the ring is read
// and however many accesses came between two readings.
TEST_F(CdromDiagnostics, TraceEntriesShowTheControllerAsEachAccessSawIt) {
    mount(fx.disc.cue_path);
    const uint32_t saved_func = g_debug_current_func_addr, saved_pc = g_debug_last_store_pc;
    const uint32_t saved_i_stat = i_stat;
    const uint64_t saved_frame = s_frame_count;
    struct Seen {
        uint64_t seq;
        char kind;
        uint32_t port, value, lag, func, store_pc, frame, i_stat;
        CdromDebugSnapshot s;
    };
    std::vector<Seen> seen;
    const auto take = [](CdromDebugSnapshot *s) {
        *s = {};
        cdrom_debug_snapshot(s);
    };
    // A poll: choose the bank, then read port 3, as a guest's wait loop does;
    // the clock may stand `lag` cycles behind the count meanwhile.
    const auto poll = [&](uint8_t bank, uint32_t lag) {
        const uint32_t k = uint32_t(seen.size());
        g_debug_current_func_addr = 0x80011EC0u + 4 * k;
        g_debug_last_store_pc = 0x80012000u + k;
        i_stat = 0x400u | k;
        s_frame_count = 700 + k;
        g_cdrom_clock_lag = lag;
        Seen w{cdrom_debug_get_trace(nullptr),
               'W',
               kPort0,
               bank,
               lag,
               g_debug_current_func_addr,
               g_debug_last_store_pc,
               uint32_t(s_frame_count),
               i_stat,
               {}};
        take(&w.s);
        cdrom_write(kPort0, bank);
        Seen r = w;
        r.seq += 1;
        r.kind = 'R';
        r.port = kPort3;
        r.value = cdrom_read(kPort3) & 0xFF;
        take(&r.s);
        g_cdrom_clock_lag = 0;
        seen.push_back(w);
        seen.push_back(r);
    };
    const auto check = [&](const Seen &x) {
        SCOPED_TRACE(testing::Message() << x.kind << " seq " << x.seq);
        const CdromTraceEntry *ring = nullptr;
        ASSERT_GT(cdrom_debug_get_trace(&ring), x.seq);
        const CdromTraceEntry &e = ring[x.seq % CDROM_TRACE_SIZE];
        const CdromDebugSnapshot &s = x.s;
        EXPECT_EQ(e.seq, x.seq);
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_EQ(uint32_t(e.aux), x.port);
        EXPECT_EQ(uint32_t(e.value), x.value);
        EXPECT_EQ(e.width, 1);
        EXPECT_EQ(e.func, x.func);
        EXPECT_EQ(e.store_pc, x.store_pc);
        EXPECT_EQ(e.frame, x.frame);
        EXPECT_EQ(e.i_stat, x.i_stat);
        EXPECT_EQ(e.index_reg, s.index_reg);
        EXPECT_EQ(e.stat_reg, s.stat_reg);
        EXPECT_EQ(e.irq_enable, s.irq_enable);
        EXPECT_EQ(e.irq_flag, s.irq_flag);
        EXPECT_EQ(e.param_count, s.param_count);
        EXPECT_EQ(e.response_read, s.response_read);
        EXPECT_EQ(e.response_count, s.response_count);
        EXPECT_EQ(e.data_avail, s.data_size > 0 && s.data_pos < s.data_size ? 1 : 0);
        EXPECT_EQ(e.request_reg, s.request_reg);
        EXPECT_EQ(e.mode_reg, s.mode_reg);
        EXPECT_EQ(e.pending_cmd, s.pending_cmd);
        EXPECT_EQ(e.pending_active, s.pending_active ? 1 : 0);
        EXPECT_EQ(e.reading, s.reading ? 1 : 0);
        EXPECT_EQ(e.read_cmd, s.read_cmd);
        EXPECT_EQ(uint32_t(e.fifo_pos), s.data_pos);
        EXPECT_EQ(uint32_t(e.fifo_size), s.data_size);
        EXPECT_EQ(e.pending_due_in, s.pending_due_in);
        EXPECT_EQ(e.read_delay, s.reading ? s.read_delay - int32_t(x.lag) : s.read_delay);
    };
    struct Step {
        const char *what;
        void (*act)();
        uint8_t bank;
        uint32_t lag;
    };
    const Step steps[] = {
        {"idle", [] {}, 1, 0},
        {"a parameter waits", [] { reg_write(kPort2, 0, 0x80); }, 0, 0},
        {"double speed set", [] { exchange(0x0E, {0x80}); }, 1, 0},
        {"GetID's first response unread, its second scheduled",
         [] {
             command(0x1A);
             run_to_raise();
         },
         1, 0},
        {"one response byte read", [] { cdrom_read(kPort1); }, 1, 250},
        {"GetID's second response taken",
         [] {
             ack();
             uint32_t type = 0;
             second_response(&type);
         },
         1, 0},
        {"a read stream runs", nullptr, 1, 300},  // started below
        {"a sector's data requested and partly read",
         [] {
             run_to_raise();
             reg_write(kPort3, 0, 0x80);
             for (int i = 0; i < 5; ++i) cdrom_read(kPort2);
         },
         0, 4000},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        if (st.act)
            st.act();
        else
            start_read(0x80, readme_lba);
        poll(st.bank, st.lag);
        // Read after every poll: each reading brings in the entries since
        // the last one.
        check(seen[seen.size() - 2]);
        check(seen.back());
    }
    // The table reaches the states it names.
    EXPECT_EQ(seen[2].s.param_count, 1u);
    EXPECT_EQ(seen[7].s.irq_flag, 3);
    EXPECT_EQ(seen[7].s.pending_active, 1u);
    EXPECT_GT(seen[7].s.pending_due_in, 0u);
    EXPECT_EQ(seen[9].s.response_read, 1u);
    EXPECT_EQ(seen[13].s.reading, 1u);
    EXPECT_GT(seen[13].s.read_delay, 0);
    EXPECT_EQ(seen[15].s.request_reg, 0x80);
    EXPECT_EQ(seen[15].s.data_pos, 5u);
    EXPECT_EQ(seen[15].s.data_size, 2048u);
    // A reading of the whole ring afterwards finds every entry unchanged.
    for (const Seen &x : seen) check(x);
    g_debug_current_func_addr = saved_func;
    g_debug_last_store_pc = saved_pc;
    i_stat = saved_i_stat;
    s_frame_count = saved_frame;
}

TEST_F(CdromDiagnostics, TimingRecordsOutsideTheNewest4096AreGone) {
    mount(fx.disc.cue_path);
    const uint64_t before = cdrom_timing_total();
    start_read(0x80, readme_lba);
    // Unacknowledged sectors keep ticking; each tick is one record.
    run(451584 + uint64_t(CDROM_TIMING_SIZE) * 225792);
    const uint64_t total = cdrom_timing_total();
    ASSERT_GE(total - before, CDROM_TIMING_SIZE + 1);
    CdromTimingRecord r{};
    EXPECT_EQ(cdrom_timing_record(total - CDROM_TIMING_SIZE - 1, &r), 0);
    EXPECT_EQ(cdrom_timing_record(before, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    ASSERT_EQ(cdrom_timing_record(total - CDROM_TIMING_SIZE, &r), 1);
    EXPECT_EQ(r.seq, total - CDROM_TIMING_SIZE);
    EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
}

TEST_F(CdromDiagnostics, LastSectorCopyStopsAtTheSectorsEnd) {
    uint8_t buf[2340];
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 16, buf, nullptr), 0u);  // nothing fetched yet
    mount(fx.disc.cue_path);
    start_read(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    CdromLastSectorInfo info{};
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, buf, &info), 48u);
    const uint8_t *user = bin.data() + size_t(readme_lba) * 2352 + 24;
    EXPECT_EQ(Bytes(buf, buf + 48), Bytes(user + 2000, user + 2048));
    EXPECT_EQ(info.last_sector_lba, int32_t(readme_lba));
    EXPECT_EQ(info.last_sector_size, 2048);
    EXPECT_EQ(info.last_sector_mode, 0x80);
    EXPECT_EQ(info.last_sector_have_raw, 1);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, buf, nullptr), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 8, nullptr, nullptr), 0u);
    // The sector history kept the same sector's first 128 bytes.
    const CdromSectorRecord *ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 1u);
    EXPECT_EQ(ring[0].lba, int32_t(readme_lba));
    EXPECT_EQ(ring[0].length, 2048);
    EXPECT_EQ(ring[0].bytes_len, 128u);
    EXPECT_EQ(ring[0].info.delivered, 1);
    EXPECT_EQ(Bytes(ring[0].bytes, ring[0].bytes + 128), Bytes(user, user + 128));
}

TEST_F(CdromDiagnostics, DmaWordsAreTracedOnlyWhenTheEnvironmentAsks) {
    setenv("PSX_CD_DMA_TRACE", "1", 1);  // read when the drive is brought up
    mount(fx.disc.cue_path);
    start_read(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    reg_write(kPort3, 0, 0x80);  // want data
    cdrom_debug_clear_trace();
    std::vector<uint32_t> words;
    while (cdrom_dma_ready()) words.push_back(cdrom_dma_read());
    ASSERT_EQ(words.size(), 512u);
    const CdromTraceEntry *ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_trace(&ring), 512u);
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(ring[i].kind, 'D') << i;
        EXPECT_EQ(uint32_t(ring[i].value), words[i]);
        EXPECT_EQ(ring[i].width, 4);
    }
    const uint8_t *user = bin.data() + size_t(readme_lba) * 2352 + 24;
    EXPECT_EQ(words[0],
              uint32_t(user[0]) | uint32_t(user[1]) << 8 | uint32_t(user[2]) << 16 | uint32_t(user[3]) << 24);
}

TEST_F(CdromDiagnostics, BisectionLinesFollowTheNetplayLogFormat) {
    mount(fx.disc.cue_path);
    g_disc_hooks.psx_netplay_cd_bisect_active = [] { return 1; };
    setenv("PSX_RB_CD_BISECT", "1", 1);
    testing::internal::CaptureStderr();
    exchange(0x02, setloc_params(16));  // 00:02:16
    exchange(0x0E, {0x80});
    exchange(0x06);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::regex setloc(
        "tessary: rb cd-cmd ISSUE sim=0 cyc=[0-9]+ csv=[0-9]+ cmd=02 n=3 params=00,02,16 stat=02 rn=1 "
        "resp=02 "
        "irq_f=03 mode=00 reading=0 pend=0/0 pend_cmd=00 seek=00:02:16 lba=16 rMSF=00:00:00 tracks=0 "
        "td_lba=-1 "
        "resim=0\n");
    EXPECT_TRUE(std::regex_search(err, setloc)) << err;
    const std::regex arm(
        "tessary: rb cd-bisect ReadN-arm cyc=[0-9]+ csv=[0-9]+ rd0=451584 mode=80 div=1 cmd=06 "
        "lba=16 seek=00:02:16 irq_f=00 present_d=0\n");
    EXPECT_TRUE(std::regex_search(err, arm)) << err;
    EXPECT_NE(err.find("cmd=06 n=0 params=- stat=22 rn=1 resp=22"), std::string::npos) << err;
}

}  // namespace
