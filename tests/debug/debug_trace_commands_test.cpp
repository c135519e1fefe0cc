// The probe, dispatch, freeze-check, BIOS-history and phase-sampler commands
// over real loopback connections, with the test polling as the emulation
// thread. Rings that nothing in the running program feeds yet are filled
// through the server's producers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_hle.h"
#include "core/fntrace.h"
#include "core/idle_skip.h"
#include "core/interp_diag.h"
#include "core/ram_geometry.h"
#include "cpu_state.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_server.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

// The tests talk to one server shared by the process and keep its port, its directory and the CPU
// state it is pointed at here, at file scope. A typical test resets a ring by command, feeds it
// through the producer functions, then reads the reply text with field, num and count_of. Rings,
// filters and the sampler outlive a test, so most tests clear what they count or take a baseline
// first. The CPU state has static storage because the server is given its address.
CPUState s_instruments_cpu;
int s_instruments_port;
fs::path s_instruments_dir;
// Filled by ask and read by the last test, which can check just the replies gathered before it
// runs; new tests belong above that one, and their requests should go through ask.
std::vector<std::string> s_replies;  // every reply of this process, for the JSON check

class DebugInstruments : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. If the shared server did not start, the
    // assertion returns before the port and the CPU pointer are set.
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_instruments_dir = server.dir;
        s_instruments_port = server.port;
        psx_cpu_state_reset(&s_instruments_cpu);
        debug_server_set_cpu(&s_instruments_cpu);
    }

    // The request leaves from another thread while this one polls the server, and the call returns
    // when the connection has been closed. A request that could not be sent is stored too, as
    // "<connect failed>", which is not JSON and would fail the last test.
    static std::string ask(const std::string &line) {
        std::string text = debug_test::ask_polling(s_instruments_port, line);
        s_replies.push_back(text);
        return text;
    }
};

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

// ---- Probes and watches ----------------------------------------------------

TEST_F(DebugInstruments, PcProbeListsKeepSixteenDistinctNonzeroAddresses) {
    // Each row arms anew, so n_pcs is the size of that row's list alone and nothing carries over
    // from the row before.
    struct Case {
        std::string request;
        int n_pcs;
    } cases[] = {
        {R"("pcs":"0x80010000,0x80010000 0")", 1},             // duplicate and zero skipped
        {R"("pcs":"0x80010000 0xA0010000")", 1},               // same physical address
        {R"("qb_intro":9)", 9},                                // any other selector: list 1
        {R"("qb_intro":2,"pcs":"0x80044580 0x80099990")", 9},  // the list first, its address not repeated
    };
    for (const Case &c : cases) {
        const std::string r = ask(R"({"cmd":"pc_probe_arm","id":1,)" + c.request + "}");
        EXPECT_EQ(num(r, "n_pcs"), c.n_pcs) << c.request << " -> " << r;
        EXPECT_EQ(num(r, "armed"), 1);
    }
    // The addresses go out in decimal, the first as 2147549188 (0x80010004), with a comma after
    // the last. Entry 16 is 0x80010040 and entry 17 is 0x80010044, which the dump below uses to
    // find the cut.
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += std::to_string(0x80010000 + i * 4) + ",";
    EXPECT_EQ(num(ask(R"({"cmd":"pc_probe_arm","id":2,"pcs":")" + twenty + "\"}"), "n_pcs"), 16);
    const std::string dump = ask(R"({"cmd":"pc_probe_dump","id":3})");
    // The dump shows physical addresses: 0x80010004 was armed and 0x00010004 is listed.
    EXPECT_NE(dump.find("\"pc\":\"0x00010004\""), std::string::npos);
    EXPECT_NE(dump.find("\"pc\":\"0x00010040\""), std::string::npos);  // 16th
    EXPECT_EQ(dump.find("\"pc\":\"0x00010044\""), std::string::npos);  // 17th left out

    // A request with neither a list nor a selector is refused, yet it still empties the earlier
    // list and disarms, as the dump that follows shows.
    const std::string none = ask(R"({"cmd":"pc_probe_arm","id":4,"n":5})");
    EXPECT_EQ(field(none, "ok"), "false");
    EXPECT_EQ(field(none, "error"), "pc_probe_arm needs pcs=... and/or qb_intro=1..5");
    const std::string after = ask(R"({"cmd":"pc_probe_dump","id":5})");
    EXPECT_EQ(num(after, "armed"), 0);
    EXPECT_EQ(num(after, "n_pcs"), 0);
    EXPECT_EQ(count_of(after, "{\"pc\""), 0u);
}

TEST_F(DebugInstruments, PcProbeRecorderFillsSlotAndStopsSamplingAtTheLimit) {
    // Here n limits the stored samples, not the counting: three matching calls give count 3 but
    // samples_n 2.
    ask(R"({"cmd":"pc_probe_arm","id":1,"n":2,"pcs":"0x80020000"})");
    // The second argument is the t0 value. The matching calls pass 0, 7 and 9, hence one zero, two
    // nonzero and a last value of 9. The 0xA0020000 call lands in the same slot because it is the
    // same physical address.
    debug_server_log_probe(0x80020000, 0, 1, 2, 3, 4, 5, 6);
    debug_server_log_probe(0xA0020000, 7, 1, 2, 3, 4, 5, 6);
    debug_server_log_probe(0x80020000, 9, 1, 2, 3, 4, 5, 6);
    debug_server_log_probe(0x80030000, 9, 1, 2, 3, 4, 5, 6);  // not probed
    const std::string d = ask(R"({"cmd":"pc_probe_dump","id":2})");
    EXPECT_EQ(num(d, "count"), 3);
    EXPECT_EQ(num(d, "t0_zero"), 1);
    EXPECT_EQ(num(d, "t0_nonzero"), 2);
    EXPECT_EQ(field(d, "last_t0"), "0x00000009");
    EXPECT_EQ(num(d, "samples_n"), 2);
    // Clearing drops the armed addresses as well as the counters, so a new probe has to be armed
    // from scratch.
    ask(R"({"cmd":"pc_probe_clear","id":3})");
    EXPECT_EQ(num(ask(R"({"cmd":"pc_probe_dump","id":4})"), "n_pcs"), 0);
}

TEST_F(DebugInstruments, CycleWatchClampsAndRecordsAnchorsAndRegions) {
    EXPECT_EQ(field(ask(R"({"cmd":"cyc_watch","id":1})"), "error"), "cyc_watch requires pc");
    // The hit limit is held to 1..1024: 5000 becomes 1024, while 0 and -3 become 1.
    struct Clamp {
        const char *n;
        int max_hits;
    } clamps[] = {{"5000", 1024}, {"0", 1}, {"-3", 1}, {"7", 7}};
    for (const Clamp &c : clamps) {
        const std::string r =
            ask(std::string(R"({"cmd":"cyc_watch","id":2,"pc":"0x80040000","n":)") + c.n + "}");
        EXPECT_EQ(num(r, "max_hits"), c.max_hits) << c.n;
    }
    // An end address of zero means no region, the same as leaving it out.
    EXPECT_EQ(num(ask(R"({"cmd":"cyc_watch","id":3,"pc":"0x80040000","end":"0"})"), "region"), 0);

    // Single anchor, two hits: the same dispatch seen twice at one cycle
    // counts once, and the watch disarms at the limit.
    ask(R"({"cmd":"cyc_watch","id":4,"pc":"0x80040000","n":2})");
    // The cycle counter is moved by hand because a hit is told apart by its cycle. The first call
    // counts, its repeat at the same cycle does not, 0x80050000 does not match, the 0xA0040000
    // mirror is hit two and disarms, and the last call comes too late.
    psx_cycle_count += 10;
    debug_server_dirty_break_maybe_pause(0x80040000, nullptr);
    debug_server_dirty_break_maybe_pause(0x80040000, nullptr);
    psx_cycle_count += 10;
    debug_server_dirty_break_maybe_pause(0x80050000, nullptr);
    psx_cycle_count += 10;
    debug_server_dirty_break_maybe_pause(0xA0040000, nullptr);
    psx_cycle_count += 10;
    debug_server_dirty_break_maybe_pause(0x80040000, nullptr);
    std::string d = ask(R"({"cmd":"cyc_watch_dump","id":5})");
    EXPECT_EQ(num(d, "hits"), 2);
    EXPECT_EQ(num(d, "armed"), 0);
    EXPECT_EQ(count_of(d, "\"hit_index\""), 2u);

    // Region: anchor opens, end closes with the cycles in between.
    ask(R"({"cmd":"cyc_watch","id":6,"pc":"0x80040000","end":"0x80040100","n":4})");
    // Arming again starts a fresh watch: the two hits of the previous one do not show up in the
    // hit count below.
    psx_cycle_count += 5;
    debug_server_dirty_break_maybe_pause(0x80040000, nullptr);
    // The second anchor comes 300 cycles into the open region. Were it to restart the measurement,
    // the result would be 200 instead of 300 + 200 = 500.
    psx_cycle_count += 300;
    debug_server_dirty_break_maybe_pause(0x80040000, nullptr);  // anchor again: nothing while open
    psx_cycle_count += 200;
    debug_server_dirty_break_maybe_pause(0x80040100, nullptr);
    d = ask(R"({"cmd":"cyc_watch_dump","id":7})");
    EXPECT_EQ(num(d, "hits"), 1);
    EXPECT_EQ(num(d, "cycles"), 500);
    // A region hit is reported under its end address, in physical form.
    EXPECT_EQ(field(d, "pc"), "0x00040100");

    // Clearing disarms and drops the hits but leaves max_hits at 4, the limit of the last arming.
    ask(R"({"cmd":"cyc_watch_clear","id":8})");
    d = ask(R"({"cmd":"cyc_watch_dump","id":9})");
    EXPECT_EQ(num(d, "armed"), 0);
    EXPECT_EQ(num(d, "hits"), 0);
    EXPECT_EQ(num(d, "max_hits"), 4);
    EXPECT_EQ(count_of(d, "\"hit_index\""), 0u);
}

TEST_F(DebugInstruments, CallFocusDumpClampsItsRangeAndFilters) {
    // Sequence numbers restart at 0 here, which the exact numbers below depend on.
    ask(R"({"cmd":"call_focus_reset","id":1})");
    // Records 0 to 5 get their index as frame number. The odd ones (1, 3, 5) carry 0x80011000, the
    // even ones 0x80022000, so the function filter below keeps three.
    for (uint32_t i = 0; i < 6; ++i) {
        CallFocusRecord r{};
        r.func = (i % 2) ? 0x80011000 : 0x80022000;
        r.frame = i;
        debug_call_focus_append(&r);
    }
    // A start past the end is pulled back to the total, 6, and gives an empty listing, not an
    // error.
    std::string d = ask(R"({"cmd":"call_focus_dump","id":2,"seq_lo":"10"})");
    EXPECT_EQ(num(d, "seq_lo"), 6);
    EXPECT_EQ(num(d, "emitted"), 0);
    d = ask(R"({"cmd":"call_focus_dump","id":3,"func":"0x80011000"})");
    EXPECT_EQ(num(d, "emitted"), 3);
    EXPECT_EQ(count_of(d, "0x80022000"), 0u);
    // A count of 0 is raised to 1, and newest picks from the end, so the single record is sequence
    // 5.
    d = ask(R"({"cmd":"call_focus_dump","id":4,"count":0,"newest":1})");
    EXPECT_EQ(num(d, "emitted"), 1);
    EXPECT_EQ(num(d, "seq"), 5);
    // The upper frame bound is exclusive: 2 to 4 selects frames 2 and 3.
    d = ask(R"({"cmd":"call_focus_dump","id":5,"frame_lo":"2","frame_hi":"4"})");
    EXPECT_EQ(num(d, "emitted"), 2);
    const std::string s = ask(R"({"cmd":"call_focus_stats","id":6})");
    EXPECT_EQ(num(s, "total"), 6);
    EXPECT_EQ(num(s, "newest_seq"), 5);
    EXPECT_EQ(num(s, "capacity"), 1048576);
    ask(R"({"cmd":"call_focus_reset","id":7})");
    EXPECT_EQ(num(ask(R"({"cmd":"call_focus_dump","id":8})"), "total"), 0);
}

TEST_F(DebugInstruments, InsnFreezeWithoutAddressKeepsItAndRestartsTheCount) {
    std::string r = ask(R"({"cmd":"insn_freeze","id":1,"addr":"0x80012345","nth":3})");
    EXPECT_EQ(field(r, "freeze_addr"), "0x00012345");
    // The counter and the frozen flag are set directly, as if matches had already happened, so
    // that the next request has something to reset.
    g_insn_freeze_count = 5;
    g_insn_log_frozen = 1;
    // Leaving out addr keeps the armed address, but the new nth restarts the count and releases
    // the freeze.
    r = ask(R"({"cmd":"insn_freeze","id":2,"nth":2})");
    EXPECT_EQ(field(r, "freeze_addr"), "0x00012345");
    r = ask(R"({"cmd":"insn_freeze_status","id":3})");
    EXPECT_EQ(num(r, "nth"), 2);
    EXPECT_EQ(num(r, "count"), 0);
    EXPECT_EQ(num(r, "frozen"), 0);
    r = ask(R"({"cmd":"insn_freeze_snapshot","id":4})");
    // The pattern matches a key followed by a hex string, so each printed register or address adds
    // one.
    EXPECT_EQ(count_of(r, "\":\"0x"), 36u);  // pc, insn, tcb, target and 32 registers
    EXPECT_NE(r.find("\"zero\":"), std::string::npos);
    EXPECT_NE(r.find("\"ra\":"), std::string::npos);
}

// ---- Dispatch and function traces -----------------------------------------

TEST_F(DebugInstruments, DispatchCheckAndTailAnswerEmpty) {
    const std::string c = ask(R"({"cmd":"dispatch_check","id":1,"addr":0})");
    EXPECT_EQ(field(c, "found"), "false");
    const std::string t = ask(R"({"cmd":"dispatch_tail","id":2,"count":"50"})");
    EXPECT_EQ(num(t, "count"), 0);
    // The empty list is compared with its line break, so a change in the reply's layout fails here
    // even when the JSON stays valid.
    EXPECT_NE(t.find("\"addrs\":[\n]}"), std::string::npos);
}

TEST_F(DebugInstruments, FunctionRingsFilterClampAndReport) {
    ask(R"({"cmd":"fn_clear","id":1})");
    std::string f = ask(R"({"cmd":"fn_filter","id":2,"lo":"0x80010000","hi":"0x80020000"})");
    EXPECT_EQ(num(f, "active"), 1);
    // A bound that is not given keeps its earlier value, so this request moves hi alone.
    f = ask(R"({"cmd":"fn_filter","id":3,"hi":"0x80030000"})");
    EXPECT_EQ(field(f, "lo"), "0x80010000");
    EXPECT_EQ(field(f, "hi"), "0x80030000");
    // The index cycles through four functions 0x100 apart, 750 entries each. Every entry is paired
    // with an exit, so both rings hold sequences 0 to 2999.
    for (uint32_t i = 0; i < 3000; ++i) {
        FnEntryRecord e{};
        e.func = 0x80010000 + (i % 4) * 0x100;
        debug_fn_ring_append_entry(&e);
        FnExitRecord x{};
        x.func = e.func;
        debug_fn_ring_append_exit(&x);
    }
    // Filtered records take no sequence number: the total stays 3000 and the drop appears in
    // direct_filtered instead.
    FnEntryRecord outside{};
    outside.func = 0x80040000;  // above the filter: not recorded
    debug_fn_ring_append_entry(&outside);

    // A dump emits at most 2048 records per request, whatever count asks for.
    std::string d = ask(R"({"cmd":"fn_entry_dump","id":4,"count":5000})");
    EXPECT_EQ(num(d, "total"), 3000);
    EXPECT_EQ(num(d, "emitted"), 2048);
    // seq_hi is cut from 99999 to the total, 3000. addr_hi is exclusive: all 256 emitted records
    // are for 0x80010100 and none for 0x80010200.
    d = ask(
        R"({"cmd":"fn_entry_dump","id":5,"seq_lo":"10","seq_hi":"99999","addr_lo":"0x80010100","addr_hi":"0x80010200"})");
    EXPECT_EQ(num(d, "seq_hi"), 3000);
    EXPECT_EQ(num(d, "emitted"), 256);  // default count; one record in four matches
    EXPECT_EQ(count_of(d, "\"func\":\"0x80010100\""), 256u);
    // Sequences 2990 to 2999 remain, ten records, which is below the default count.
    d = ask(R"({"cmd":"fn_exit_dump","id":6,"seq_lo":"2990"})");
    EXPECT_EQ(num(d, "emitted"), 10);
    // The newest three of 3000 are 2997, 2998 and 2999.
    d = ask(R"({"cmd":"fn_entry_tail","id":7,"count":3})");
    EXPECT_EQ(num(d, "emitted"), 3);
    EXPECT_NE(d.find("\"seq\":2997"), std::string::npos);
    const std::string s = ask(R"({"cmd":"fn_stats","id":8})");
    EXPECT_EQ(num(s, "entry_total"), 3000);
    EXPECT_EQ(num(s, "direct_filtered"), 1);
    EXPECT_EQ(num(ask(R"({"cmd":"fn_disable","id":9})"), "active"), 0);
    ask(R"({"cmd":"fn_clear","id":10})");
    EXPECT_EQ(num(ask(R"({"cmd":"fn_stats","id":11})"), "entry_total"), 0);
}

TEST_F(DebugInstruments, FntraceArmTargetZeroClearsTheList) {
    EXPECT_EQ(field(ask(R"({"cmd":"fntrace_arm","id":1})"), "error"), "missing target");
    ask(R"({"cmd":"fntrace_arm_clear","id":2})");
    std::string r = ask(R"({"cmd":"fntrace_arm","id":3,"target":"0x80020000"})");
    EXPECT_EQ(num(r, "armed"), 1);
    r = ask(R"({"cmd":"fntrace_arm","id":4,"target":"0x80020400"})");
    EXPECT_EQ(num(r, "armed"), 2);
    EXPECT_NE(ask(R"({"cmd":"fntrace_armed","id":5})").find("\"0x80020400\""), std::string::npos);
    // Target zero is a command to empty the list, not an address to arm. Its reply has no armed
    // field, so the count is read back with fntrace_armed.
    r = ask(R"({"cmd":"fntrace_arm","id":6,"target":"0"})");
    EXPECT_EQ(field(r, "armed"), "<absent>");
    EXPECT_EQ(num(ask(R"({"cmd":"fntrace_armed","id":7})"), "count"), 0);
}

TEST_F(DebugInstruments, UnknownDispatchSummaryIsRebuiltFromTheRing) {
    // This log is not reset here, so the total is checked against a baseline. The per-address
    // counts below are exact and need addresses that no earlier test has recorded.
    const uint64_t before = crash_trace_unknown_seq_get();
    for (int i = 0; i < 3; ++i) psx_unknown_dispatch_record(0x80077000, 0x00077000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80088000, 0x00088000, 0, 0, 0);
    // Asking twice shows that reading does not add to the summary: the counts stay 3 and 1 in the
    // second round.
    for (int round = 0; round < 2; ++round) {
        const std::string r = ask(R"({"cmd":"unknown_dispatch_log","id":1})");
        EXPECT_EQ(uint64_t(num(r, "total")), before + 4);
        EXPECT_NE(r.find("{\"phys\":\"0x00077000\",\"count\":3}"), std::string::npos) << round << r;
        EXPECT_NE(r.find("{\"phys\":\"0x00088000\",\"count\":1}"), std::string::npos) << round;
        EXPECT_LT(r.find("0x00077000"), r.find("0x00088000"));
    }
    const std::string t = ask(R"({"cmd":"unknown_dispatch_log","id":2,"tail":2})");
    EXPECT_EQ(num(t, "tail"), 2);
    EXPECT_EQ(count_of(t, "\"addr\":"), 2u);
}

TEST_F(DebugInstruments, SegmentMissTailReportsTheEventsItLists) {
    // Starting from an empty log makes the exact total and unique count below possible.
    psx_segment_miss_reset();
    // The last argument is the kind: 0 is listed as game and 1 as bios. The first and third
    // records share pc and home, so three events make two unique entries.
    psx_segment_miss_record_kind(0x80031000, 0x80030000, 0x80010008, 0x801FFF00, 7, 0);
    psx_segment_miss_record_kind(0xBFC01000, 0xBFC00000, 0x80010010, 0x801FFF00, 8, 1);
    psx_segment_miss_record_kind(0x80031000, 0x80030000, 0x80010018, 0x801FFF00, 9, 0);
    // Asking for more events than were recorded lists those there are and says how many.
    const std::string t = ask(R"({"cmd":"segment_misses","id":1,"tail":5})");
    EXPECT_EQ(num(t, "total"), 3);
    EXPECT_EQ(num(t, "unique"), 2);
    EXPECT_EQ(num(t, "tail"), 3);
    EXPECT_EQ(count_of(t, "\"seq\":"), 3u);
    EXPECT_NE(t.find("\"pc\":\"0xBFC01000\",\"home\":\"0xBFC00000\",\"ra\":\"0x80010010\""), std::string::npos);
    EXPECT_NE(t.find("\"kind\":\"bios\""), std::string::npos);
    // Without tail the reply carries a summary per pc and home, where the repeated miss is the
    // first entry with count 2.
    const std::string s = ask(R"({"cmd":"segment_misses","id":2})");
    EXPECT_NE(s.find("\"summary\":[{\"pc\":\"0x80031000\",\"home\":\"0x80030000\",\"count\":2,\"kind\":\"game\"}"),
              std::string::npos)
        << s;
    psx_segment_miss_reset();
}

// ---- Freeze check ---------------------------------------------------------

TEST_F(DebugInstruments, FreezeCheckWindowAndRecentFunctionHistogram) {
    // The window is held to 1..65536 entries.
    EXPECT_EQ(num(ask(R"({"cmd":"freeze_check","id":1,"window":0})"), "window"), 1);
    EXPECT_EQ(num(ask(R"({"cmd":"freeze_check","id":2,"window":100000})"), "window"), 65536);

    // Empties the entry ring and opens the filter to the whole address range before appending.
    // Without that, leftover entries or a narrower filter from another test would change the
    // histogram.
    auto feed = [](const std::vector<uint32_t> &funcs) {
        ask(R"({"cmd":"fn_clear","id":3})");
        ask(R"({"cmd":"fn_filter","id":4,"lo":"0","hi":"0xFFFFFFFF"})");
        for (uint32_t f : funcs) {
            FnEntryRecord e{};
            e.func = f;
            debug_fn_ring_append_entry(&e);
        }
    };
    const uint32_t f1 = 0x80010000, f2 = 0x80020000, f3 = 0x80030000;
    feed({f1, f2, f1, f3, f1});
    std::string r = ask(R"({"cmd":"freeze_check","id":5,"window":5})");
    EXPECT_EQ(num(r, "recent_total"), 5);
    EXPECT_EQ(field(r, "recent_func_min"), "0x80010000");
    EXPECT_EQ(field(r, "recent_func_max"), "0x80030000");
    // The whole array is matched, so both the order and the counts matter: of the five entries,
    // 0x80010000 occurs three times and the other two once each.
    EXPECT_NE(r.find("\"hist\":[{\"func\":\"0x80010000\",\"count\":3},{\"func\":\"0x80020000\",\"count\":1},"
                     "{\"func\":\"0x80030000\",\"count\":1}]}"),
              std::string::npos)
        << r;

    // The histogram has sixteen slots, so seventeen distinct functions overflow it by one.
    std::vector<uint32_t> seventeen;
    for (uint32_t i = 1; i <= 17; ++i) seventeen.push_back(0x80000000 + i * 0x10);
    feed(seventeen);
    r = ask(R"({"cmd":"freeze_check","id":6,"window":17})");
    // The seventeenth function, 0x80000110, has taken the first slot with a count of 1.
    // 0x80000010, seen once, is gone, and functions 2 to 16 keep their places.
    std::string expect = "\"hist\":[{\"func\":\"0x80000110\",\"count\":1}";
    for (uint32_t i = 2; i <= 16; ++i) {
        char piece[48];
        std::snprintf(piece, sizeof piece, ",{\"func\":\"0x%08X\",\"count\":1}", 0x80000000 + i * 0x10);
        expect += piece;
    }
    EXPECT_NE(r.find(expect + "]}"), std::string::npos) << r;

    // Every held function seen twice: a newcomer is not counted.
    std::vector<uint32_t> twice;
    // Sixteen functions twice plus one newcomer make 33 entries. The window of 100 reaches past
    // them, so recent_total is 33, not 100.
    for (uint32_t i = 1; i <= 16; ++i)
        twice.insert(twice.end(), {0x80000000 + i * 0x10, 0x80000000 + i * 0x10});
    twice.push_back(0x80000110);
    feed(twice);
    r = ask(R"({"cmd":"freeze_check","id":7,"window":100})");
    EXPECT_EQ(num(r, "recent_total"), 33);
    EXPECT_EQ(count_of(r, "\"count\":2"), 16u);
    EXPECT_EQ(count_of(r, "0x80000110"), 1u);  // only as the largest address seen
    // Switches off the filter that feed left open to all addresses.
    ask(R"({"cmd":"fn_disable","id":8})");
}

// ---- BIOS, HLE and recorded histories -------------------------------------

TEST_F(DebugInstruments, HleDumpSinceAnOverwrittenSequenceStartsAtTheOldestHeld) {
    const uint64_t base = psx_hle_ring_seq();
    // The sequence numbers below are absolute, so this test needs a process in which no HLE call
    // has been recorded yet.
    ASSERT_EQ(base, 0u);
    // The ring holds 16384 events. After 20000 calls the oldest still held is 20000 - 16384 =
    // 3616.
    for (uint32_t i = 0; i < 20000; ++i) {
        s_instruments_cpu.gpr[4] = i;  // distinct arguments: no repeat folding
        // Register 9 is t1, which carries the function number of a BIOS call. It is the same for
        // every call here, so the filter for function 1 further down finds nothing.
        s_instruments_cpu.gpr[9] = 0x3F;
        bios_hle_dispatch(&s_instruments_cpu, 0xA0);
    }
    const std::string summary = ask(R"({"cmd":"hle_dump","id":1,"tail":0})");
    EXPECT_EQ(num(summary, "total"), 20000);
    EXPECT_NE(field(summary, "backend"), "<absent>");
    // since takes precedence over tail: despite tail 1, all 16384 held events are listed.
    std::string r = ask(R"({"cmd":"hle_dump","id":2,"tail":1,"since":0})");
    EXPECT_EQ(num(r, "start"), 3616);
    EXPECT_EQ(count_of(r, "\"seq\":"), 16384u);
    EXPECT_EQ(num(r, "truncated"), 0);
    r = ask(R"({"cmd":"hle_dump","id":3,"tail":3})");
    EXPECT_EQ(num(r, "start"), 19997);
    EXPECT_EQ(count_of(r, "\"seq\":"), 3u);
    EXPECT_EQ(count_of(ask(R"({"cmd":"hle_dump","id":4,"tail":5,"fn":1})"), "\"seq\":"), 0u);
}

TEST_F(DebugInstruments, GuestTtyDumpHexOfTheNewestCharacters) {
    for (char c : std::string("ok\n")) psx_guest_tty_putchar(c);
    // A negative tail is treated as 0.
    std::string r = ask(R"({"cmd":"guest_tty_dump","id":1,"tail":-5})");
    EXPECT_EQ(field(r, "hex"), "");
    EXPECT_EQ(num(r, "tail"), 0);
    // Only a lower bound, because other code in the process may have printed guest characters
    // before.
    EXPECT_GE(num(r, "total"), 3);
    r = ask(R"({"cmd":"guest_tty_dump","id":2,"tail":3})");
    // One byte is two hex digits, oldest first: o is 6f, k is 6b and the newline is 0a.
    EXPECT_EQ(field(r, "hex"), "6f6b0a");
}

TEST_F(DebugInstruments, BioscallDumpFiltersByIndexAndTable) {
    // Table and index together identify a call. The four records make three distinct pairs, with
    // index 7 of table 0xA0 seen twice.
    psx_bioscall_record(0xA0, 5, 0x80001000, 1, 2, 3, 4, 0x80002000);
    psx_bioscall_record(0xB0, 5, 0x80001100, 0, 0, 0, 0, 0);
    psx_bioscall_record(0xA0, 7, 0x80001200, 0, 0, 0, 0, 0);
    psx_bioscall_record(0xA0, 7, 0x80001200, 0, 0, 0, 0, 0);
    std::string r = ask(R"({"cmd":"bioscall_dump","id":1})");
    EXPECT_EQ(num(r, "unique"), 3);
    EXPECT_NE(r.find("{\"table\":\"0x000000A0\",\"index\":7,\"count\":2}"), std::string::npos);
    r = ask(R"({"cmd":"bioscall_dump","id":2,"index":5})");
    EXPECT_EQ(count_of(r, "\"index\":5"), 2u);
    // Counting the bare key as well shows that no row with another index slipped through.
    EXPECT_EQ(count_of(r, "\"index\":"), 2u);
    r = ask(R"({"cmd":"bioscall_dump","id":3,"tail":10,"index":5,"table":"0xB0"})");
    EXPECT_EQ(count_of(r, "\"seq\":"), 1u);
    EXPECT_EQ(field(r, "func"), "0x80001100");
    r = ask(R"({"cmd":"bioscall_dump","id":4,"tail":10,"index":5})");
    EXPECT_EQ(count_of(r, "\"seq\":"), 2u);
    // field reads the first match, so this also pins the order: the 0xA0 record, whose first
    // argument is 1, comes before the 0xB0 one.
    EXPECT_EQ(field(r, "a0"), "0x00000001");
}

TEST_F(DebugInstruments, ProbeTraceListsTheNewestRecordsOldestFirst) {
    // Unlike call_focus_dump, a count of 0 is taken literally here and lists nothing.
    std::string r = ask(R"({"cmd":"probe_trace","id":1,"count":0})");
    EXPECT_EQ(count_of(r, "\"seq\":"), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        ProbeTraceRecord p{};
        p.pc = 0x80050000 + i * 4;
        debug_probe_trace_append(&p);
    }
    // Of sequences 0, 1 and 2 the newest two are kept, then printed in ascending order.
    r = ask(R"({"cmd":"probe_trace","id":2,"count":2})");
    EXPECT_EQ(num(r, "available"), 3);
    EXPECT_EQ(count_of(r, "\"seq\":"), 2u);
    EXPECT_LT(r.find("\"seq\":1"), r.find("\"seq\":2"));
    EXPECT_EQ(r.find("\"seq\":0"), std::string::npos);
    ask(R"({"cmd":"probe_clear","id":3})");
    EXPECT_EQ(num(ask(R"({"cmd":"probe_trace","id":4})"), "total"), 0);
}

// ---- Phase sampler ----------------------------------------------------------

int fake_static_phase() { return 3; }

// Reads the steady clock, not the time of day, so it cannot jump backwards. The division drops the
// fraction, and two equal readings mean that no second boundary lay between them.
uint64_t wall_second() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) / 1000;
}

TEST_F(DebugInstruments, PhaseProfileCountsWholeSecondsOnly) {
    ASSERT_EQ(debug_sampler_running(), 1);  // started with the server
    // The sampler is stopped before its counters are reset and its phase source is replaced, so
    // that the samples start with the fake source.
    debug_sampler_stop();
    EXPECT_EQ(debug_sampler_running(), 0);
    debug_sampler_reset_for_test();
    debug_sampler_set_phase_source(fake_static_phase);
    // Within the second the sampler started in, no whole second exists yet.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Taken before the sampler starts, so that a boundary crossed anywhere between here and
        // the reply is noticed.
        const uint64_t s = wall_second();
        debug_sampler_start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string r = ask(R"({"cmd":"phase_profile","id":1})");
        // The reply may then already cover a whole second, which says nothing about the case under
        // test. The attempt is thrown away and repeated with empty counters.
        if (wall_second() != s) {
            debug_sampler_stop();
            debug_sampler_reset_for_test();
            continue;
        }
        EXPECT_EQ(num(r, "samples"), 0);
        EXPECT_EQ(field(r, "static_share"), "0.0000");
        // Samples do exist after 20 ms; they are just not reported for the window while their
        // second is incomplete.
        EXPECT_GT(num(r, "samples_total"), 0);
        break;
    }
    // An interval of 2.1 seconds contains at least one complete second wherever it begins, which a
    // window of 1 needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string r = ask(R"({"cmd":"phase_profile","id":2,"window":1})");
    EXPECT_GT(num(r, "samples"), 100);
    // The fake source reports the static phase every time; the margin below 1 tolerates a few
    // other samples.
    EXPECT_GT(std::strtod(field(r, "static_share").c_str(), nullptr), 0.9) << r;
    // The window is held to 1..62 seconds.
    EXPECT_EQ(num(ask(R"({"cmd":"phase_profile","id":3,"window":0})"), "window_s"), 1);
    EXPECT_EQ(num(ask(R"({"cmd":"phase_profile","id":4,"window":100})"), "window_s"), 62);
    debug_sampler_set_phase_source(nullptr);
}

TEST_F(DebugInstruments, PhaseHotListsTheLargestCountsFirst) {
    // With the sampler stopped and reset, the hand-fed counts below are the only ones in the
    // table.
    debug_sampler_stop();
    debug_sampler_reset_for_test();
    // Entry i is counted i times, except entry 50 with 500. It would otherwise rank in the middle,
    // so finding it first shows a sort by count and not by address.
    for (uint32_t i = 1; i <= 100; ++i) {
        for (uint32_t k = 0; k < (i == 50 ? 500 : i); ++k)
            debug_sampler_count_hot_for_test(0, 0x80100000 + i * 4);
    }
    std::string r = ask(R"({"cmd":"phase_hot","id":1,"top":1000})");
    EXPECT_EQ(field(r, "set"), "native");
    // A listing has at most 64 entries, even though 100 addresses were counted and 1000 requested.
    EXPECT_EQ(count_of(r, "\"addr\""), 64u);
    EXPECT_EQ(field(r, "addr"), "0x801000C8");              // entry 50, counted 500 times
    EXPECT_LT(r.find("0x80100190"), r.find("0x8010018C"));  // 100 before 99
    // A top of 0 is raised to 1, and an unknown set name falls back to native.
    r = ask(R"({"cmd":"phase_hot","id":2,"top":0,"set":"xyz"})");
    EXPECT_EQ(field(r, "set"), "native");
    EXPECT_EQ(count_of(r, "\"addr\""), 1u);
    r = ask(R"({"cmd":"phase_hot","id":3,"set":"static"})");
    EXPECT_EQ(field(r, "set"), "static");
    EXPECT_EQ(count_of(r, "\"addr\""), 0u);
    // Puts the sampler back in the running state it has after the server starts.
    debug_sampler_start();
}

TEST_F(DebugInstruments, IdleSkipSwitchAndPlaceholderProfiles) {
    EXPECT_EQ(num(ask(R"({"cmd":"idle_skip","id":1,"enable":1})"), "enabled"), 1);
    // Any nonzero value switches it on, and the flag is stored as 1, not as the 2 that was sent.
    EXPECT_EQ(num(ask(R"({"cmd":"idle_skip","id":2,"enable":2})"), "enabled"), 1);
    EXPECT_EQ(g_idle_skip_enabled, 1);
    EXPECT_EQ(num(ask(R"({"cmd":"idle_skip","id":3,"enable":0})"), "enabled"), 0);
    // This is 0xFFFFFFFF, the largest unsigned 32-bit value; num returns a long long, so it is not
    // read as -1.
    EXPECT_EQ(num(ask(R"({"cmd":"ce_profile","id":4})"), "cur_frame"), 4294967295LL);
    EXPECT_EQ(field(ask(R"({"cmd":"stack_profile","id":5})"), "ok"), "true");
}

// ---- Every reply is one JSON value ------------------------------------------

TEST_F(DebugInstruments, EveryReplyParsesWithPythonJson) {
    // Mostly bare requests, to reach the default paths and the refusals as well. Only the JSON
    // form of their replies matters here, so their fields are not examined.
    const char *const requests[] = {
        R"({"cmd":"pc_probe_arm","id":1,"qb_intro":3})",
        R"({"cmd":"pc_probe_dump","id":1})",
        R"({"cmd":"pc_probe_arm","id":1})",
        R"({"cmd":"cyc_watch","id":1,"pc":"0x80010000"})",
        R"({"cmd":"cyc_watch_dump","id":1})",
        R"({"cmd":"xprobe","id":1})",
        R"({"cmd":"xprobe_arm","id":1})",
        R"({"cmd":"xprobe_watch","id":1})",
        R"({"cmd":"call_focus_dump","id":1})",
        R"({"cmd":"call_focus_stats","id":1})",
        R"({"cmd":"insn_freeze_status","id":1})",
        R"({"cmd":"insn_freeze_target","id":1,"target":"0x80010000"})",
        R"({"cmd":"insn_freeze_snapshot","id":1})",
        R"({"cmd":"s3_smear_watch","id":1,"lo":"0x80010000","hi":"0x80020000"})",
        R"({"cmd":"ra_load_watch","id":1,"value":"0x80010000"})",
        R"({"cmd":"d44_ring","id":1})",
        R"({"cmd":"sp_ring","id":1,"count":0})",
        R"({"cmd":"dispatch_stats","id":1})",
        R"({"cmd":"dispatch_check","id":1,"addr":"0x80010000"})",
        R"({"cmd":"dispatch_tail","id":1})",
        R"({"cmd":"segment_misses","id":1})",
        R"({"cmd":"segment_misses","id":1,"tail":5})",
        R"({"cmd":"unknown_dispatch_log","id":1,"tail":3})",
        R"({"cmd":"fn_stats","id":1})",
        R"({"cmd":"fn_entry_dump","id":1})",
        R"({"cmd":"fn_exit_dump","id":1})",
        R"({"cmd":"fn_entry_tail","id":1})",
        R"({"cmd":"fntrace_dump","id":1})",
        R"({"cmd":"fntrace_dump","id":1,"seq_lo":"0","seq_hi":"5"})",
        R"({"cmd":"fntrace_armed","id":1})",
        R"({"cmd":"freeze_check","id":1})",
        R"({"cmd":"bioscall_dump","id":1,"tail":4})",
        R"({"cmd":"guest_tty_dump","id":1})",
        R"({"cmd":"bios_info","id":1})",
        R"({"cmd":"hle_dump","id":1})",
        R"({"cmd":"a0_history","id":1})",
        R"({"cmd":"c0_history","id":1})",
        R"({"cmd":"func_override","id":1})",
        R"({"cmd":"kernel_bless","id":1})",
        R"({"cmd":"probe_trace","id":1})",
        R"({"cmd":"phase_profile","id":1})",
        R"({"cmd":"phase_hot","id":1})",
        R"({"cmd":"stack_profile","id":1})",
        R"({"cmd":"ce_profile","id":1})",
        R"({"cmd":"idle_skip","id":1})",
    };
    for (const char *q : requests) ask(q);
    const fs::path file = s_instruments_dir / "replies.bin";
    {
        // The enclosing block closes the file, and so flushes it, before Python opens it.
        std::ofstream out(file, std::ios::binary);
        // The separator is byte 30, which JSON does not allow unescaped inside a string, so it
        // cannot split a valid reply. It also follows the last reply, which is why the script
        // drops the final empty part.
        for (const std::string &r : s_replies) out << r << '\x1e';
    }
    // json.loads raises on a malformed reply; its text is printed instead.
    const std::string cmd =
        "python3 -c \"import json,sys\n"
        "parts=open(sys.argv[1],'rb').read().decode().split(chr(30))[:-1]\n"
        "for p in parts:\n"
        "  try: json.loads(p)\n"
        "  except Exception as e: print(repr(p[:300]), e); sys.exit(1)\n"
        "print(len(parts))\" " +
        file.string();
    FILE *py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    char out[4096] = {};
    // One byte less than the buffer is read, and the buffer starts zeroed, so the text stays
    // terminated for strtoul.
    const size_t n = std::fread(out, 1, sizeof out - 1, py);
    const int status = pclose(py);
    EXPECT_EQ(status, 0) << std::string(out, n);
    // The script prints how many parts it parsed. Comparing that with the number stored catches a
    // reply lost or split on the way, which the exit status alone would miss.
    EXPECT_EQ(std::strtoul(out, nullptr, 10), s_replies.size()) << std::string(out, n);
}

}  // namespace
