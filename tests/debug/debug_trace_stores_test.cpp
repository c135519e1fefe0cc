// The write, I/O, thread and restore trace stores and the host profiling
// rings over real loopback connections, with the test polling as the
// emulation thread. Stores are filled through their producers, or through
// the machine's own paths (guest stores, the scheduler, the seams the
// register accessors and the serial port call); each test starts from
// freshly reset stores and range tables; a spinning guest's freeze dump
// carries them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/dirty_ram_dispatch.h"
#include "cpu_state.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/freeze_watchdog.h"
#include "debug/guest_cycle_profile.h"
#include "debug/host_span_ring.h"
#include "debug/io_trace_store.h"
#include "debug/parity_trace.h"
#include "debug/serial_trace_store.h"
#include "debug/thread_trace_store.h"
#include "debug/write_trace_store.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "json_check.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace fs = std::filesystem;

namespace {

// Bound to the server for the whole suite and zeroed only once, in SetUpTestSuite. Registers set
// by one test are still set in the next, so a test that depends on a register writes it first.
CPUState s_stores_cpu;
int s_stores_port;
fs::path s_stores_dir;
using debug_test::resident_kib;

// The helpers differ in how they treat line breaks. ask returns the raw reply, ask_json expects
// one line, and ask_joined is for commands whose reply arrives in several lines. Both JSON helpers
// report a malformed reply with EXPECT, so the test goes on and its later checks fail as well.
class TraceStores : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_stores_dir = server.dir;
        s_stores_port = server.port;
        psx_cpu_state_reset(&s_stores_cpu);
        debug_server_set_cpu(&s_stores_cpu);
    }

    // Order matters here: the boot range variable must be gone before wtrace_reset_at_start, which
    // reads it and would otherwise add its ranges to the table. The CPU is bound again for each
    // test because one test unbinds it. The parity, device, event, card-manager, serial control
    // and host rings are not named here, so tests that need those empty clear them on their own.
    void SetUp() override {
        unsetenv("PSX_WTRACE_BOOT_RANGES");
        wtrace_reset_at_start();
        mmio_trace_reset_at_start();
        thread_trace_clear();
        restore_trace_clear();
        sreg_trace_clear();
        thread_traces_reset_at_start();
        debug_server_set_cpu(&s_stores_cpu);
    }

    static std::string ask(const std::string &line) { return debug_test::ask_polling(s_stores_port, line); }

    // A one-line reply, checked to be one well-formed JSON object.
    static std::string ask_json(const std::string &line) {
        // Only line breaks at the end are dropped. One in the middle stays in the string, so a
        // fragmented reply is not joined here.
        std::string r = ask(line);
        while (!r.empty() && r.back() == '\n') r.pop_back();
        EXPECT_TRUE(debug_test::well_formed(r)) << line << " -> " << r.substr(0, 400);
        return r;
    }

    // A reply sent as fragments: the lines joined form one JSON object.
    static std::string ask_joined(const std::string &line) {
        std::string joined;
        for (char c : ask(line)) {
            if (c != '\n') joined.push_back(c);
        }
        EXPECT_TRUE(debug_test::well_formed(joined)) << line << " -> " << joined.substr(0, 400);
        return joined;
    }
};

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

// ---- Write traces ----------------------------------------------------------

TEST_F(TraceStores, WriteRangeTableArmsListsAndRemoves) {
    // The default table has 22 ranges, so slots run from 0 to 21. The checks take the first and
    // the last to fix both ends of the order.
    std::string r = ask_json(R"({"cmd":"wtrace_ranges","id":1})");
    EXPECT_EQ(num(r, "count"), 22);
    EXPECT_NE(r.find(R"({"slot":0,"lo":"0x00079EB0","hi":"0x00079EC0"})"), std::string::npos);
    EXPECT_NE(r.find(R"({"slot":21,"lo":"0x00007260","hi":"0x00007270"})"), std::string::npos);
    r = ask_json(R"({"cmd":"wtrace_stats","id":2})");
    EXPECT_EQ(num(r, "total"), 0);
    // An empty store reports 0 here too, the same as a store holding just record 0. Only total
    // tells the two apart.
    EXPECT_EQ(num(r, "newest_seq"), 0);
    EXPECT_EQ(num(r, "ranges"), 22);

    // lo equal to hi arms nothing; the next add takes slot 0, masked.
    ask_json(R"({"cmd":"wtrace_range","id":3,"lo":"0x80001000","hi":"0x80001000"})");
    // wtrace_range replaces the whole table: the 22 default ranges are gone even though the empty
    // range was not put in their place.
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_ranges","id":4})"), "count"), 0);
    r = ask_json(R"({"cmd":"wtrace_add","id":5,"lo":"0x80001000","hi":"0x80001010"})");
    EXPECT_EQ(num(r, "slot"), 0);
    // Bounds are stored as physical addresses, so 0x80001000 comes back as 0x00001000.
    EXPECT_EQ(field(r, "lo"), "0x00001000");
    // Each bound has its own error, and neither falls back to a default.
    EXPECT_EQ(field(ask_json(R"({"cmd":"wtrace_add","id":6,"hi":"10"})"), "error"), "missing lo");
    EXPECT_EQ(field(ask_json(R"({"cmd":"wtrace_add","id":6,"lo":"10"})"), "error"), "missing hi");

    // Removing slot 0 of 3 moves the others down; slot == count is refused.
    ask_json(R"({"cmd":"wtrace_arm","id":7,"lo":"2000","hi":"2010"})");
    ask_json(R"({"cmd":"wtrace_arm","id":8,"lo":"3000","hi":"3010"})");
    // The table now holds 0x1000, 0x2000 and 0x3000 in slots 0 to 2, so 3 is the first slot out of
    // range.
    EXPECT_EQ(field(ask_json(R"({"cmd":"wtrace_del","id":9,"slot":3})"), "error"), "invalid slot");
    // A request without a slot is refused. It must not be read as slot 0, which would silently
    // remove the first range.
    EXPECT_EQ(field(ask_json(R"({"cmd":"wtrace_del","id":10})"), "error"), "invalid slot");
    EXPECT_EQ(field(ask_json(R"({"cmd":"wtrace_disarm","id":11,"slot":0})"), "ok"), "true");
    r = ask_json(R"({"cmd":"wtrace_ranges","id":12})");
    EXPECT_EQ(num(r, "count"), 2);
    EXPECT_NE(r.find(R"({"slot":0,"lo":"0x00002000","hi":"0x00002010"},{"slot":1,"lo":"0x00003000")"),
              std::string::npos);

    // A full table refuses before looking at the fields.
    ask_json(R"({"cmd":"wtrace_disarm_all","id":13})");
    // Equal ranges are not merged: 64 copies of the same bounds take 64 slots.
    for (int i = 0; i < 64; ++i) ask(R"({"cmd":"wtrace_add","id":14,"lo":"100","hi":"200"})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_ranges","id":15})"), "count"), 64);
    // This request has neither bound. Had the fields been checked first the error would be
    // "missing lo", so any other error shows that the full table was noticed before them.
    r = ask_json(R"({"cmd":"wtrace_add","id":16})");
    EXPECT_EQ(field(r, "ok"), "false");
    EXPECT_NE(field(r, "error"), "missing lo");
}

// Builds a word-wide record as a CPU store would leave it. A dma_ch of -1 means that no DMA
// channel made the write. Fields not set here, the old value among them, stay zero.
WtraceRecord write_at(uint32_t addr, uint32_t value, uint32_t pc, uint32_t frame) {
    WtraceRecord w{};
    w.addr = addr;
    w.new_value = value;
    w.pc = pc;
    w.frame = frame;
    w.w = 4;
    w.dma_ch = -1;
    return w;
}

TEST_F(TraceStores, WriteDumpClampsCountAndFiltersByPcAndFrame) {
    // Value, frame and sequence number all equal i, which makes the expected results easy to work
    // out. Addresses cycle through the 16 words from 0x1000 to 0x103C, and the PC changes at
    // record 1500.
    for (uint32_t i = 0; i < 3000; ++i) {
        const WtraceRecord w = write_at(0x1000 + (i & 15) * 4, i, i < 1500 ? 0x80010000u : 0x80020000u, i);
        wtrace_record_write(&w);
    }
    std::string r = ask_json(R"({"cmd":"wtrace_dump","id":1,"count":5000})");
    EXPECT_EQ(num(r, "total"), 3000);
    EXPECT_GT(num(r, "emitted"), 0);
    // A count of 5000 is cut to 2048. The check is a bound and not an equality, so a dump that
    // ends earlier to fit its reply still passes.
    EXPECT_LE(num(r, "emitted"), 2048);
    // A count of 0 is raised to 1 here, whereas thread_trace takes 0 literally and emits nothing.
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_dump","id":2,"count":0})"), "emitted"), 1);

    // pc_lo alone filters from there up (no upper bound), header echoes as given.
    r = ask_json(R"({"cmd":"wtrace_dump","id":3,"count":4,"pc_lo":"0x80015000"})");
    EXPECT_EQ(num(r, "emitted"), 4);
    EXPECT_EQ(field(r, "pc_lo"), "0x80015000");
    EXPECT_EQ(field(r, "pc_hi"), "0xFFFFFFFF");
    EXPECT_EQ(count_of(r, "\"pc\":\"0x80020000\""), 4u);
    // Without "newest" the scan runs from the oldest record, so the first match is 1500, where the
    // PC becomes 0x80020000.
    EXPECT_EQ(num(r, "seq"), 1500);
    // Newest first with a frame window and an address filter.
    r = ask_json(
        R"({"cmd":"wtrace_dump","id":4,"newest":1,"frame_lo":10,"frame_hi":40,"addr_lo":"1000","addr_hi":"1004"})");
    // The address filter keeps only 0x1000, since addr_hi is exclusive, and that address is
    // written when i is a multiple of 16. Of 0, 16, 32, 48 and so on, two lie between frames 10
    // and 40. If 0x1004 were included, 17 and 33 would match too.
    EXPECT_EQ(num(r, "emitted"), 2);  // frames 32 and 16
    EXPECT_EQ(num(r, "seq"), 32);
    EXPECT_EQ(field(r, "dma_ch"), "-1");

    // Each wtrace_record_write call fed both the ring and the boot log, but this command empties
    // the ring alone.
    ask_json(R"({"cmd":"wtrace_clear","id":5})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_stats","id":6})"), "total"), 0);
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_boot_stats","id":7})"), "stored"), 3000);  // boot log kept
}

TEST_F(TraceStores, BootSummaryListsTransitionsPerAddress) {
    std::string r = ask_json(R"({"cmd":"wtrace_boot_summary","id":1})");
    EXPECT_EQ(num(r, "distinct"), 0);
    EXPECT_EQ(field(r, "overflow"), "false");
    EXPECT_NE(r.find("\"entries\":[]"), std::string::npos);

    // The first write counts as a transition even with value 0, and the repeated 5 does not, which
    // leaves 0, 5, 7. The repeat still counts as a write, so there are three nonzero writes. The
    // OR of the values is 0 | 5 | 7 = 7, and the first nonzero value is in the second record,
    // sequence 1.
    for (uint32_t v : {0u, 5u, 5u, 7u}) {
        const WtraceRecord w = write_at(0x2000, v, 0x80030000, 1);
        wtrace_record_write(&w);
    }
    for (uint32_t v = 0; v < 10; ++v) {  // nine changes after the first write
        // Replacing 3 by 0xFF still leaves ten values that each differ from the one before, and
        // gives has_ff something to find.
        const WtraceRecord w = write_at(0x3000, v == 3 ? 0xFFu : v, 0x80030000, 2);
        wtrace_record_write(&w);
    }
    // The exclusive upper bound of 0x2004 leaves 0x2000 as the only address in the summary.
    r = ask_json(R"({"cmd":"wtrace_boot_summary","id":2,"addr_hi":"0x2004"})");
    EXPECT_EQ(num(r, "distinct"), 1);
    EXPECT_NE(r.find(R"("transitions":["0x00000000","0x00000005","0x00000007"],"transition_count":3})"),
              std::string::npos)
        << r;
    EXPECT_EQ(num(r, "nonzero_writes"), 3);
    EXPECT_EQ(field(r, "min_new"), "0x00000000");
    EXPECT_EQ(field(r, "max_new"), "0x00000007");
    EXPECT_EQ(field(r, "or_new"), "0x00000007");
    EXPECT_EQ(field(r, "first_nonzero_new"), "0x00000005");
    EXPECT_EQ(num(r, "first_nonzero_seq"), 1);

    r = ask_json(R"({"cmd":"wtrace_boot_summary","id":3,"addr_lo":"0x3000"})");
    EXPECT_EQ(num(r, "transition_count"), 10);
    // The list holds at most eight values while transition_count goes on to 10. The search starts
    // at the list because fields before it, such as min_new, contain hex strings of their own.
    EXPECT_EQ(count_of(r.substr(r.find("\"transitions\"")), "\"0x"), 8u);
    EXPECT_EQ(field(r, "has_ff"), "true");

    // With room for one address, the entry kept is 0x2000, the first one written. Its four writes
    // are reported, and the ten to 0x3000 show up only as the overflow flag.
    r = ask_json(R"({"cmd":"wtrace_boot_summary","id":4,"max_addrs":1})");
    EXPECT_EQ(num(r, "distinct"), 1);
    EXPECT_EQ(field(r, "overflow"), "true");
    EXPECT_EQ(num(r, "writes"), 4);
}

TEST_F(TraceStores, BootRangesFromEnvironmentAreCountedOrRefused) {
    struct Case {
        const char *text;
        // The table has one built-in boot range, so ranges is env_ranges plus one. A list is taken
        // whole or not at all: "1000-2000," has a good first range, yet its empty second entry
        // brings the result back to 0 and 1.
        int env_ranges, ranges;
        const char *error;
    } cases[] = {
        {"1000-2000, 3000-4000", 2, 3, ""},
        {" 0x1000 -\t0x2000 ,3000-4000", 2, 3, ""},
        {"2000-1000", 0, 1, "range 1: hi must exceed lo (physical)"},
        {"80001000-1000", 0, 1, "range 1: hi must exceed lo (physical)"},  // equal once physical
        {"1000-2000,", 0, 1, "range 2: expected hex lo-hi"},
        {"1000-2000;3000-4000", 0, 1, "range 2: expected hex lo-hi"},
        {"1000 2000", 0, 1, "range 1: expected hex lo-hi"},
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", 8, 9, ""},
        {"1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2,1-2", 0, 1, "more than 8 ranges"},
    };
    for (const Case &c : cases) {
        setenv("PSX_WTRACE_BOOT_RANGES", c.text, 1);
        // The variable is read only in this reset, so it has to follow each setenv.
        wtrace_reset_at_start();
        // The boot log and the transition ring must report the same range counts and the same
        // error text.
        for (const char *cmd : {"wtrace_boot_stats", "wtrace_trans_stats"}) {
            const std::string r = ask_json(std::string(R"({"id":1,"cmd":")") + cmd + "\"}");
            EXPECT_EQ(num(r, "env_ranges"), c.env_ranges) << c.text << " " << cmd;
            EXPECT_EQ(num(r, "ranges"), c.ranges) << c.text << " " << cmd;
            EXPECT_EQ(field(r, "env_error"), c.error) << c.text << " " << cmd;
        }
    }
    // SetUp clears the variable too, but only ahead of tests in this fixture. Clearing it here
    // keeps the last case out of any other test in the process.
    unsetenv("PSX_WTRACE_BOOT_RANGES");
}

TEST_F(TraceStores, AllWritesAndTransitionRingsDumpByOrderAndSequence) {
    // Both rings get sequence numbers 0 to 5. The all-writes records are told apart by address,
    // the transition records by stk40, since they share one address.
    for (uint32_t i = 0; i < 6; ++i) {
        WtraceAllRecord a{};
        a.addr = 0x4000 + i;
        a.new_value = i;
        wtrace_record_all(&a);
        WtraceTransRecord t{};
        t.addr = 0x5000;
        t.new_value = i;
        t.stk40 = 0xABC0 + i;
        wtrace_record_transition(&t);
    }
    std::string r = ask_json(R"({"cmd":"wtrace_all_dump","id":1,"newest":1,"count":2})");
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_EQ(field(r, "addr"), "0x00004005");
    // Address bounds are physical: cached and uncached names of the same
    // RAM select the same records.
    for (const char *bounds : {R"("addr_lo":"0x80004002","addr_hi":"0x80004004")",
                               R"("addr_lo":"0xA0004002","addr_hi":"0x00004004")"}) {
        r = ask_json(std::string(R"({"cmd":"wtrace_all_dump","id":9,)") + bounds + "}");
        // The range 0x4002 to 0x4004 excludes its upper end, so the matches are 0x4002 and 0x4003.
        // The second pair of bounds mixes an uncached lower name with a plain physical upper one,
        // which selects a range only if both are masked before they are compared.
        EXPECT_EQ(num(r, "emitted"), 2) << bounds;
        EXPECT_EQ(field(r, "addr"), "0x00004002") << bounds;
    }
    // seq_lo is inclusive, so 4 and 5 remain, and the first of them has stk40 = 0xABC0 + 4.
    r = ask_json(R"({"cmd":"wtrace_trans_dump","id":2,"seq_lo":4})");
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_EQ(num(r, "seq"), 4);
    EXPECT_EQ(field(r, "stk40"), "0x0000ABC4");
    // A start beyond the newest record is a valid request with no matches, not an error.
    r = ask_json(R"({"cmd":"wtrace_trans_dump","id":3,"seq_lo":99})");
    EXPECT_EQ(num(r, "emitted"), 0);
    r = ask_json(R"({"cmd":"wtrace_all_stats","id":4})");
    EXPECT_EQ(num(r, "total"), 6);
    EXPECT_EQ(num(r, "newest_seq"), 5);
    ask_json(R"({"cmd":"wtrace_trans_reset","id":5})");
    ask_json(R"({"cmd":"wtrace_all_reset","id":6})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_trans_stats","id":7})"), "total"), 0);
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_all_dump","id":8})"), "available"), 0);
}

// ---- Read and I/O write traces, parity, device and event rings -------------

TEST_F(TraceStores, ReadRangesStartWithTwoAndHoldEight) {
    // This reply comes in fragments, so it has to go through ask_joined.
    std::string r = ask_joined(R"({"cmd":"rtrace_ranges","id":1})");
    EXPECT_EQ(num(r, "count"), 2);
    EXPECT_NE(
        r.find(
            R"({"slot":0,"lo":"0x1F801800","hi":"0x1F801804"},{"slot":1,"lo":"0x1F801070","hi":"0x1F801078"})"),
        std::string::npos);
    // Two default ranges fill slots 0 and 1, and six more make the table full at 8. As with write
    // ranges, identical bounds are given separate slots.
    for (int slot = 2; slot < 8; ++slot) {
        EXPECT_EQ(num(ask_json(R"({"cmd":"rtrace_arm","id":2,"lo":"1F801100","hi":"1F801130"})"), "slot"),
                  slot);
    }
    EXPECT_EQ(field(ask_json(R"({"cmd":"rtrace_arm","id":3,"lo":"1","hi":"2"})"), "error"),
              "max ranges reached");
    // The refused range has not changed the count.
    EXPECT_EQ(num(ask_json(R"({"cmd":"rtrace_stats","id":4})"), "ranges"), 8);
}

TEST_F(TraceStores, TraceRangeParserReadsSemicolonLists) {
    uint32_t out[4][2] = {};
    // The result is the number of ranges stored, with blanks allowed around each number. Failures
    // are negative: -1 for text or arguments that cannot be used, -2 for more ranges than max
    // allows.
    EXPECT_EQ(psx_debug_parse_trace_ranges(" 0x1000 , 0x2000 ; 0x3000,0x4000 ", out, 4), 2);
    EXPECT_EQ(out[1][0], 0x3000u);
    EXPECT_EQ(out[1][1], 0x4000u);
    // Text of nothing but blanks is a valid empty list and gives 0, while a trailing semicolon
    // promises another range and gives -1. A minus sign and a number too large for 64 bits are
    // refused rather than wrapped to some other address.
    struct Case {
        const char *text;
        int max, result;
    } cases[] = {
        {"0x2000,0x1000", 4, -1},
        {"0x1000,0x2000;", 4, -1},
        {"1,2;3,4;5,6", 2, -2},
        {"  \t", 4, 0},
        {"-1,5", 4, -1},
        {"1,", 4, -1},
        {"1 2", 4, -1},
        {"99999999999999999999,1", 4, -1},
        {"0x80001000,0xA0002000", 4, 1},  // both masked to physical
        {"010,9", 4, 1},                  // octal 8 below 9
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.max), c.result) << c.text;
    // A null text and a negative capacity are both reported as -1, like bad text, so a caller
    // needs only one check for them.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 4), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", out, -1), -1);
}

TEST_F(TraceStores, IoDumpsFitTheReplyLimitAndFilter) {
    // Each record goes into the read ring and the write ring alike, so either dump command can be
    // checked against the same numbers. Odd i lands on 0x1F801070 and even i on 0x1F801800, 300
    // records each.
    for (uint32_t i = 0; i < 600; ++i) {
        MmioTraceRecord m{};
        m.addr = i & 1 ? 0x1F801070u : 0x1F801800u;
        m.val = i;
        m.frame = i;
        m.w = 4;
        mmio_trace_ring_append(&g_mmio_rtrace, &m);
        mmio_trace_ring_append(&g_mmio_trace, &m);
    }
    // A small limit: the largest count must still give one complete reply.
    debug_server_set_reply_cap(64 * 1024);
    const std::string big = ask(R"({"cmd":"rtrace_dump","id":1,"count":262144})");
    // The limit belongs to the shared server, so it is set back as soon as the reply is in. The
    // checks below, and later tests, then run without it.
    debug_server_set_reply_cap(0);
    // Exactly one line break means that the reply was neither cut off nor split. The raw ask keeps
    // that line break, which is why it is taken off before the JSON check further down.
    EXPECT_EQ(count_of(big, "\n"), 1u) << big.substr(0, 200);
    EXPECT_EQ(field(big, "ok"), "true");
    EXPECT_GT(num(big, "emitted"), 50);
    EXPECT_TRUE(debug_test::well_formed(big.substr(0, big.size() - 1)));

    std::string r = ask_json(R"({"cmd":"mmio_dump","id":2,"addr":"1F801070","newest":1,"count":3})");
    EXPECT_EQ(num(r, "emitted"), 3);
    // The newest odd index is 599, so the three records are 599, 597 and 595.
    EXPECT_EQ(num(r, "seq"), 599);
    EXPECT_EQ(count_of(r, "\"addr\":\"0x1F801800\""), 0u);
    r = ask_json(R"({"cmd":"rtrace_dump","id":3,"frame_lo":10,"frame_hi":12})");
    // Frame bounds include both ends: 10, 11 and 12. Address bounds leave out the upper one.
    EXPECT_EQ(num(r, "emitted"), 3);
    ask_json(R"({"cmd":"rtrace_clear","id":4})");
    r = ask_json(R"({"cmd":"rtrace_stats","id":5})");
    EXPECT_EQ(num(r, "total"), 0);
    // Clearing drops the records but leaves the armed ranges in place.
    EXPECT_EQ(num(r, "ranges"), 2);
    // The two rings are cleared separately, so the write ring still has its 600 records.
    EXPECT_EQ(num(ask_json(R"({"cmd":"mmio_dump","id":6})"), "total"), 600);
    ask_json(R"({"cmd":"mmio_clear","id":7})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"mmio_dump","id":8})"), "available"), 0);
}

// The memory reader given to parity_trace_record. It returns 0 for each address, so whatever is
// read through it cannot make two records of a run differ.
uint32_t zero_reader(CPUState *, uint32_t) { return 0; }

TEST_F(TraceStores, ParityDumpFoldsRepeatedDispatches) {
    std::string r = ask_json(R"({"cmd":"parity_ctl","id":1,"reset":1,"arm":1})");
    EXPECT_EQ(num(r, "armed"), 1);
    EXPECT_EQ(num(r, "total"), 0);
    // An arm value of 2 leaves the trace reported as armed with 1.
    EXPECT_EQ(num(ask_json(R"({"cmd":"parity_ctl","id":2,"arm":2})"), "armed"), 1);
    // Three equal dispatches followed by two equal yields make five records. With transitions set,
    // the dispatches fold into one entry with reps 3 while the yields stay apart, so 1 + 2 = 3
    // entries come out.
    for (int i = 0; i < 3; ++i)
        parity_trace_record(0, 0x80010000, 0, 0, 0x80010000, zero_reader, &s_stores_cpu);
    parity_trace_record(3, 0x80020000, 0, 0, 0, zero_reader, &s_stores_cpu);
    parity_trace_record(3, 0x80020000, 0, 0, 0, zero_reader, &s_stores_cpu);
    r = ask_json(R"({"cmd":"parity_dump","id":3,"transitions":1})");
    EXPECT_EQ(num(r, "count"), 5);
    EXPECT_EQ(num(r, "emitted"), 3);
    EXPECT_EQ(num(r, "reps"), 3);
    EXPECT_EQ(num(r, "seq"), 2);  // the run's last record stands for it
    EXPECT_EQ(count_of(r, "\"kind\":\"yield\""), 2u);
    EXPECT_EQ(num(ask_json(R"({"cmd":"parity_dump","id":4})"), "emitted"), 5);
    // Arming outlives the connection and SetUp does not undo it, so the trace is emptied and
    // switched off here.
    ask_json(R"({"cmd":"parity_ctl","id":5,"reset":1,"arm":0})");
}

TEST_F(TraceStores, DeviceDumpFiltersBySourceAfterFetching) {
    ask_json(R"({"cmd":"devtrace_ctl","id":1,"reset":1,"arm":1})");
    device_trace_note(3, 7);
    device_trace_note(5, 8);
    device_trace_note(3, 9);
    const std::string r = ask_json(R"({"cmd":"devtrace_dump","id":2,"src":3})");
    // count is the number of records fetched before the source filter, and emitted is the number
    // that passed it. A source that is rare among the fetched records can therefore give far fewer
    // entries than were asked for.
    EXPECT_EQ(num(r, "count"), 3);
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_EQ(count_of(r, "\"srcn\":3"), 2u);
    EXPECT_EQ(num(r, "detail"), 7);
    // The same command that empties the trace also disarms it, so nothing is left running for
    // later tests.
    EXPECT_EQ(num(ask_json(R"({"cmd":"devtrace_ctl","id":3,"reset":1,"arm":0})"), "total"), 0);
}

TEST_F(TraceStores, EventRingTailIsBoundedAndDumpStaysInTheOutputFolder) {
    // SetUp does not clear this ring, and the totals below count from zero.
    ask_json(R"({"cmd":"event_ring_clear","id":1})");
    // The second argument wraps every 256 records. The checks rely on the sequence numbers alone.
    for (int i = 0; i < 5000; ++i) event_ring_record(4, uint8_t(i));
    std::string r = ask_json(R"({"cmd":"event_ring_tail","id":2,"n":10000})");
    // A tail is limited to 4000 entries even when more are held and asked for.
    EXPECT_EQ(count_of(r, "\"seq\""), 4000u);
    EXPECT_EQ(num(r, "total"), 5000);
    r = ask_json(R"({"cmd":"event_ring_tail","id":3,"n":0})");
    // An n of 0 is raised to 1, which returns the newest record, 4999.
    EXPECT_EQ(count_of(r, "\"seq\""), 1u);
    EXPECT_EQ(num(r, "seq"), 4999);

    r = ask_json(R"({"cmd":"event_ring_dump","id":4,"path":"ring_out.json"})");
    // Writing to a file is not bound by the tail limit, so all 5000 entries go out.
    EXPECT_EQ(num(r, "entries"), 5000);
    EXPECT_TRUE(fs::exists(s_stores_dir / "ring_out.json"));
    // Paths are taken relative to the output folder. One that climbs out of it is reported as a
    // failed open, and the check below makes sure that no file appeared outside.
    EXPECT_EQ(field(ask_json(R"({"cmd":"event_ring_dump","id":5,"path":"../escape.json"})"), "error"),
              "event_ring file open failed");
    EXPECT_FALSE(fs::exists(s_stores_dir.parent_path() / "escape.json"));
    ask_json(R"({"cmd":"event_ring_clear","id":6})");
    EXPECT_EQ(event_ring_total(), 0u);
}

// ---- Threads, interrupts and restores ---------------------------------------

TEST_F(TraceStores, ThreadKindNamesCoverTheTable) {
    // 14 and 25 are gaps within the table, and 34 is one past the last name. Neither may yield a
    // neighbour's name or a null pointer, because the name is used directly as text.
    for (uint32_t k : {0u, 14u, 25u, 34u, 0xFFFFFFFFu}) EXPECT_STREQ(thread_kind_name(k), "unknown") << k;
    EXPECT_STREQ(thread_kind_name(1), "save");
    EXPECT_STREQ(thread_kind_name(26), "fiber_dispatch_exit_in_exc");
    EXPECT_STREQ(thread_kind_name(33), "deferred_switch_stale");
    EXPECT_STREQ(restore_kind_name(4), "rfe_resume");
    EXPECT_STREQ(restore_kind_name(0), "unknown");
}

TEST_F(TraceStores, IrqStateReadsStatusBitsOfTheBoundCpu) {
    // Without a CPU, irq_state still answers, with the status register as zero, while
    // evcb_snapshot needs the CPU and refuses.
    debug_server_set_cpu(nullptr);
    std::string r = ask_json(R"({"cmd":"irq_state","id":1})");
    EXPECT_EQ(field(r, "cop0_sr"), "0x00000000");
    EXPECT_EQ(num(r, "IEc") + num(r, "IM2") + num(r, "BEV"), 0);
    EXPECT_EQ(field(ask_json(R"({"cmd":"evcb_snapshot","id":2})"), "error"), "no cpu ptr");
    debug_server_set_cpu(&s_stores_cpu);
    // Bit 22 is BEV, bit 10 is IM2 and bit 0 is IEc, so 0x00400000 + 0x400 + 0x1 sets one bit in
    // each field that the reply splits out.
    s_stores_cpu.cop0[12] = 0x00400401u;  // BEV, IM2, IEc
    r = ask_json(R"({"cmd":"irq_state","id":3})");
    EXPECT_EQ(num(r, "IEc"), 1);
    EXPECT_EQ(num(r, "IM2"), 1);
    EXPECT_EQ(num(r, "BEV"), 1);
    // The CPU is shared by the suite, so the status register goes back to zero for the tests that
    // follow.
    s_stores_cpu.cop0[12] = 0;
    for (const char *cmd : {"irq_exc_stats", "vblank_rate", "cycles_to_next_event", "timers_state",
                            "irqctx_ring", "thread_ctx_ring"}) {
        EXPECT_EQ(field(ask_json(std::string(R"({"id":4,"cmd":")") + cmd + "\"}"), "ok"), "true") << cmd;
    }
    r = ask_joined(R"({"cmd":"imask_trace","id":5,"count":10})");
    EXPECT_EQ(field(r, "ok"), "true");
}

// Kind 2 is the one that the dumps name "rfe_escape". Only byte_seq varies between records, which
// is the key that the window command selects by.
RestoreTraceRecord restore_at(uint32_t byte_seq) {
    RestoreTraceRecord r{};
    r.kind = 2;
    r.byte_seq = byte_seq;
    return r;
}

TEST_F(TraceStores, RestoreWindowSelectsByByteSequence) {
    EXPECT_EQ(field(ask_json(R"({"cmd":"restore_trace_window","id":1})"), "error"), "missing byte_seq");
    for (uint32_t b = 0; b <= 30; ++b) {
        const RestoreTraceRecord r = restore_at(b);
        restore_trace_append(&r);
    }
    // 5 - 8 would fall below zero, so the window starts at byte 0. It ends at 5 + 16 = 21, ends
    // included, which makes 22 records. An unsigned subtraction that wrapped would put the start
    // far above the records and select none.
    std::string r = ask_json(R"({"cmd":"restore_trace_window","id":2,"byte_seq":5,"before":8,"after":16})");
    EXPECT_EQ(num(r, "emitted"), 22);
    EXPECT_EQ(num(r, "byte_seq"), 5);
    EXPECT_NE(r.find("\"byte_seq\":0,"), std::string::npos);
    EXPECT_NE(r.find("\"byte_seq\":21,"), std::string::npos);
    EXPECT_EQ(r.find("\"byte_seq\":22,"), std::string::npos);
    // Negative distances shrink the window to its centre, byte 10, instead of giving an error or
    // an empty reply.
    r = ask_json(R"({"cmd":"restore_trace_window","id":3,"byte_seq":10,"before":-3,"after":-1})");
    EXPECT_EQ(num(r, "emitted"), 1);
    r = ask_json(R"({"cmd":"restore_trace","id":4,"count":2})");
    EXPECT_EQ(count_of(r, "\"name\":\"rfe_escape\""), 2u);
    // Of sequence numbers 0 to 30 the last two are 29 and 30, listed oldest first.
    EXPECT_EQ(num(r, "seq"), 29);
    ask_json(R"({"cmd":"restore_trace_clear","id":5})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"restore_trace","id":6})"), "total"), 0);
}

TEST_F(TraceStores, ThreadTraceWindowsAndFilters) {
    // Sequence number and frame equal i. Even records are kind 1 ("save"), odd ones kind 2, and
    // the thread address 0x100 + i is different in each record, so a tcb filter matches at most
    // one.
    for (uint32_t i = 0; i < 10; ++i) {
        ThreadTraceRecord t{};
        t.kind = i % 2 ? 2 : 1;
        t.current_tcb = 0x100 + i;
        t.frame = i;
        thread_trace_append(&t);
    }
    std::string r = ask_json(R"({"cmd":"thread_trace","id":1,"count":0})");
    EXPECT_EQ(num(r, "emitted"), 0);
    EXPECT_EQ(num(r, "oldest_seq"), 0);
    r = ask_json(R"({"cmd":"thread_trace","id":2,"count":2})");
    EXPECT_EQ(num(r, "seq"), 8);  // the last two
    // Count works differently once a filter is given: it stops the scan after two matches,
    // sequence 0 and 2, instead of choosing the last two records.
    r = ask_json(R"({"cmd":"thread_trace","id":3,"count":2,"kind":1})");
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_EQ(num(r, "seq"), 0);  // filtering scans from the oldest
    EXPECT_EQ(field(r, "name"), "save");
    r = ask_json(R"({"cmd":"thread_trace","id":4,"tcb":"0x105","newest":1})");
    EXPECT_EQ(num(r, "emitted"), 1);
    EXPECT_EQ(num(r, "frame"), 5);
    // Sequence numbers 7, 8 and 9 qualify, so the count of 10 is not reached.
    r = ask_json(R"({"cmd":"thread_trace","id":5,"seq_lo":7,"count":10})");
    EXPECT_EQ(num(r, "emitted"), 3);
}

TEST_F(TraceStores, SavedRegisterTraceFindAndDump) {
    // A search over an empty store is a normal reply with found false and an empty list.
    std::string r = ask_json(R"({"cmd":"sreg_trace_find","id":1,"tcb":"0x1234","window":80})");
    EXPECT_EQ(field(r, "found"), "false");
    EXPECT_EQ(num(r, "total"), 0);
    EXPECT_NE(r.find("\"entries\":[]"), std::string::npos);
    // Record 6 stands out by its function and by a zero s0. It is the one that sreg_trace_find has
    // to locate when no tcb is given.
    for (uint32_t i = 0; i < 10; ++i) {
        SregTraceRecord s{};
        s.tcb = 0x200;
        s.func = i == 6 ? 0x800171D4u : 0x80001000u;
        s.s0 = i == 6 ? 0 : 1;
        s.frame = i;
        sreg_trace_append(&s);
    }
    r = ask_json(R"({"cmd":"sreg_trace_dump","id":2,"count":2,"func_lo":"0"})");
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_EQ(num(r, "seq"), 8);  // func_lo 0 alone keeps the newest window
    // Giving both bounds turns on the function filter, which scans from the oldest record. The
    // upper bound just above 0x80001000 keeps that one function, and record 0 is its first match.
    r = ask_json(
        R"({"cmd":"sreg_trace_dump","id":3,"count":2,"func_lo":"0x80001000","func_hi":"0x80001001"})");
    EXPECT_EQ(num(r, "seq"), 0);
    r = ask_json(R"({"cmd":"sreg_trace_find","id":4,"window":1})");
    EXPECT_EQ(field(r, "found"), "true");
    EXPECT_EQ(num(r, "match_seq"), 6);
    // A window of 1 takes one neighbour on each side of the match: records 5, 6 and 7. The opening
    // quote in the pattern keeps "match_seq" from being counted.
    EXPECT_EQ(count_of(r, "\"seq\":"), 3u);
    EXPECT_EQ(num(ask_json(R"({"cmd":"sreg_trace_stats","id":5})"), "available"), 10);
    ask_json(R"({"cmd":"sreg_trace_clear","id":6})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"sreg_trace_stats","id":7})"), "total"), 0);
}

TEST_F(TraceStores, EventControlBlockSnapshotReadsGuestRam) {
    // The guest keeps the table's address at 0x120 and its size in bytes at 0x124. An entry is 28
    // bytes and begins with its class, so offset 28 is the class of entry 1.
    psx_write_word(0x80000120u, 0x80003000u);
    psx_write_word(0x80003000u + 28, 0xF0000011u);  // class of entry 1
    // The entry count is size / 28 rounded down, with a limit of 32. 1000 and 924 would give 35
    // and 33 and are cut to 32, 923 gives 32 directly, and 895 is one byte short of 32 entries
    // (896), so it gives 31. Less than one full entry gives 0.
    struct Case {
        uint32_t size, entries;
    } cases[] = {{1000, 32}, {924, 32}, {923, 32}, {895, 31}, {56, 2}, {27, 0}, {20, 0}};
    for (const Case &c : cases) {
        psx_write_word(0x80000124u, c.size);
        const std::string r = ask_joined(R"({"cmd":"evcb_snapshot","id":1})");
        EXPECT_EQ(num(r, "entry_count"), c.entries) << c.size;
        EXPECT_EQ(count_of(r, "\"fhandler\""), c.entries) << c.size;
        // A snapshot taken on request has no place in the walk ring, and its sequence field shows
        // the largest 64-bit value, 2^64 - 1, in place of a record number.
        EXPECT_EQ(field(r, "seq"), "18446744073709551615");
        if (c.entries > 1) {
            EXPECT_NE(r.find("\"i\":1,\"class\":\"0xF0000011\""), std::string::npos);
        }
    }
    std::string r = ask_joined(R"({"cmd":"evcb_walk_stats","id":2})");
    EXPECT_EQ(num(r, "ring_cap"), 4096);
    EvcbSnapshot s{};
    s.entry_count = 2;
    s.tag = 1;
    evcb_walk_append(&s);
    // A count of 0 still shows one snapshot, as with wtrace_dump.
    r = ask_joined(R"({"cmd":"evcb_walk_dump","id":3,"count":0})");
    EXPECT_EQ(num(r, "shown"), 1);
    EXPECT_EQ(field(r, "tag"), "exit");
    // Only as many entries are printed as entry_count says, here two, however many the record has
    // room for.
    EXPECT_EQ(count_of(r, "\"class\""), 2u);
}

// ---- Host profiling rings --------------------------------------------------

TEST_F(TraceStores, HostProfilingRingsAnswerFromTheirStores) {
    std::string r = ask_json(R"({"cmd":"starv_ring","id":1,"count":5})");
    EXPECT_EQ(num(r, "total"), 0);
    EXPECT_EQ(num(r, "returned"), 0);
    // With nothing sampled, the lists are still present and empty, so a client can read the reply
    // without a special case.
    r = ask_json(R"({"cmd":"host_profile","id":2,"frames":3,"pass":1,"top":9999})");
    EXPECT_NE(
        r.find(R"("supported":0,"seq":0,"image_base":"0x0","samples":0,"unbinned":0,"top":[],"modules":[]})"),
        std::string::npos)
        << r;

    // SetUp leaves this ring alone, and the stamp total below has to start from zero.
    host_span_ring_reset();
    for (uint32_t f = 0; f < 3; ++f) host_frame_stamp(f, 10 + f, 0);
    r = ask_json(R"({"cmd":"frame_wall_ring","id":3,"n":0})");
    EXPECT_EQ(num(r, "total"), 3);
    // The stamps are one flat list of numbers, so six values show as five commas. Counting to the
    // end of the reply works only while "f" is its last field.
    EXPECT_EQ(count_of(r.substr(r.find("\"f\":[")), ","), 5u);  // one stamp of six values
    // A start past the three stamps is echoed as given, with an empty list.
    r = ask_json(R"({"cmd":"frame_wall_ring","id":4,"from":7})");
    EXPECT_EQ(num(r, "from"), 7);
    EXPECT_NE(r.find("\"f\":[]"), std::string::npos);
    EXPECT_EQ(field(ask_json(R"({"cmd":"host_span_ring","id":5})"), "ok"), "true");

    // The summary has a "frames" count of its own; the raw list is an array.
    EXPECT_EQ(ask_json(R"({"cmd":"latency","id":6})").find("\"frames\":["), std::string::npos);
    EXPECT_NE(ask_json(R"({"cmd":"latency","id":7,"raw":1})").find("\"frames\":["), std::string::npos);
}

TEST_F(TraceStores, GuestCycleProfileGroupsAndWritesInsideTheOutputFolder) {
    guest_cycle_profile_reset();
    // The function address and the first argument to gcp_record both change on each pass, so
    // nothing merges and there are 400 separate blocks. Ten of them weigh 5 and 390 weigh 1, in
    // all 50 + 390 = 440.
    for (uint32_t i = 0; i < 400; ++i) {
        g_debug_current_func_addr = 0x80010000u + i * 4;
        gcp_record(1000 + i, i < 10 ? 5 : 1);
    }
    std::string r = ask_json(R"({"cmd":"gcp_ring","id":1})");
    EXPECT_EQ(num(r, "total"), 400);
    // Without a key nothing is grouped and the reply has no "top" at all. field returns "<absent>"
    // for that.
    EXPECT_EQ(field(r, "top"), "<absent>");
    r = ask_json(R"({"cmd":"gcp_ring","id":2,"key":"block","top":1000})");
    // A request for 1000 groups is cut to 256, while rows and weight still cover all 400 records.
    EXPECT_EQ(count_of(r, "\"addr\""), 256u);
    EXPECT_EQ(num(r, "rows"), 400);
    EXPECT_EQ(num(r, "weight"), 440);
    // The reply has a total weight ahead of the list, so the search is narrowed to the list to
    // read the first group's own weight. Its share is 5 / 440 = 0.01136, printed as 0.0114.
    const std::string top = r.substr(r.find("\"top\":["));
    EXPECT_EQ(num(top, "weight"), 5);  // the heaviest blocks lead
    EXPECT_EQ(field(top, "share"), "0.0114");
    EXPECT_EQ(count_of(top, "\"weight\":5,"), 10u);
    r = ask_json(R"({"cmd":"gcp_ring","id":3,"path":"gcp.csv","frame_hi":-1})");
    // A frame_hi of -1 sets no upper limit, so no row is lost.
    EXPECT_EQ(num(r, "rows"), 400);
    EXPECT_TRUE(fs::exists(s_stores_dir / "gcp.csv"));
    EXPECT_EQ(field(ask_json(R"({"cmd":"gcp_ring","id":4,"path":"../gcp.csv"})"), "error"),
              "cannot open path");
    // Directories are not created on the way: a path inside the output folder fails too when its
    // parent does not exist.
    EXPECT_EQ(field(ask_json(R"({"cmd":"gcp_ring","id":5,"path":"no/such/dir/gcp.csv"})"), "error"),
              "cannot open path");
    guest_cycle_profile_reset();
}

// ---- The machine's seams ------------------------------------------------------

// Guest RAM stores through the memory map reach the stores by their rules:
// every store the all-writes ring, stores inside an armed range the write
// ring and the boot log with the storing code's context, and those that
// change the word the transition ring too.
TEST_F(TraceStores, GuestStoresReachTheWriteStoresWithTheirContext) {
    ask_json(R"({"cmd":"wtrace_range","id":1,"lo":"0x80010000","hi":"0x80010010"})");
    psx_write_word(0x80010004u, 0x11111111u);  // a known word before the traced stores
    // These resets come after the priming store, which would otherwise be counted in the totals of
    // 3, 2 and 1 below. They empty the rings but keep the range armed above.
    wtrace_ring_reset();
    wtrace_boot_reset();
    wtrace_all_reset();
    wtrace_trans_reset();
    // The records take their PC and function from these two globals, and $sp and $ra from the
    // bound CPU, so the context has to be in place before the stores.
    g_debug_last_store_pc = 0x80020100u;
    g_debug_current_func_addr = 0x80020000u;
    s_stores_cpu.gpr[29] = 0x801FFF00u;
    s_stores_cpu.gpr[31] = 0x80020200u;
    psx_write_word(0x80010004u, 0xAABBCCDDu);
    // 0xA0010004 is the uncached name of 0x80010004. Guest memory is little endian, so the low
    // halfword there is already 0xCCDD. The store falls in the armed range and is logged with
    // equal old and new values.
    psx_write_half(0xA0010004u, 0xCCDDu);  // the same halfword again: no transition
    psx_write_byte(0x80020000u, 0x5Au);    // outside the armed range

    std::string r = ask_json(R"({"cmd":"wtrace_all_stats","id":2})");
    EXPECT_EQ(num(r, "total"), 3);
    r = ask_json(R"({"cmd":"wtrace_all_dump","id":3,"count":8})");
    // This is the third store, so its sequence number is 2. It is found only in this ring, and its
    // address is shown in physical form.
    EXPECT_NE(
        r.find(R"({"seq":2,"addr":"0x00020000","new":"0x0000005A","pc":"0x80020100","ra":"0x80020200")"),
        std::string::npos)
        << r;
    r = ask_json(R"({"cmd":"wtrace_dump","id":4,"count":8})");
    EXPECT_EQ(num(r, "total"), 2);
    EXPECT_NE(
        r.find(R"({"seq":0,"addr":"0x00010004","old":"0x11111111","new":"0xAABBCCDD","ra":"0x80020200",)"
               R"("func":"0x80020000","pc":"0x80020100",)"),
        std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("sp":"0x801FFF00",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("old":"0x0000CCDD","new":"0x0000CCDD",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("w":2,"dma_ch":-1})"), std::string::npos) << r;
    EXPECT_EQ(num(ask_json(R"({"cmd":"wtrace_boot_stats","id":5})"), "stored"), 2);
    r = ask_json(R"({"cmd":"wtrace_trans_dump","id":6})");
    // Of the two stores in the range only the word changed memory, from 0x11111111 to 0xAABBCCDD.
    EXPECT_EQ(num(r, "total"), 1);
    EXPECT_NE(r.find(R"("old":"0x11111111","new":"0xAABBCCDD","pc":"0x80020100")"), std::string::npos) << r;
}

// Register reads inside the armed read ranges and every register write are
// kept; writes of the GPU's control port and the serial control register
// go to their own traces as well.
TEST_F(TraceStores, RegisterAccessesFeedTheReadWriteAndPortTraces) {
    // The serial control trace is not among those that SetUp clears, and the total below counts
    // from zero.
    sio_ctrl_reg_trace_clear();
    // Calling through the hook table takes the same way in as the register accessors, without
    // running guest code.
    const CoreDebugHooks &h = g_core_debug_hooks;
    g_debug_last_store_pc = 0x80030010u;
    h.debug_server_trace_mmio_read(0x1F801070u, 0x1u, 4);  // I_STAT: a default read range
    h.debug_server_trace_mmio_read(0x1F801814u, 0x1C000000u, 4);
    h.debug_server_trace_mmio_write(0x1F80104Au, 0x1003u, 2);
    h.debug_server_trace_mmio_write(0x1F801040u, 0x01u, 1);
    std::string r = ask_json(R"({"cmd":"rtrace_dump","id":1})");
    // The GPU status read at 0x1F801814 lies outside both default read ranges, so one of the two
    // reads is kept.
    EXPECT_EQ(num(r, "total"), 1);
    EXPECT_NE(r.find(R"("addr":"0x1F801070","val":"0x00000001",)"), std::string::npos) << r;
    r = ask_json(R"({"cmd":"mmio_dump","id":2})");
    // Writes need no armed range, so both are here. Only the one to the control register at
    // 0x1F80104A is also in the port trace.
    EXPECT_EQ(num(r, "total"), 2);
    EXPECT_NE(r.find(R"("addr":"0x1F80104A","val":"0x00001003",)"), std::string::npos) << r;
    r = ask_json(R"({"cmd":"sio_ctrl_reg_trace","id":3})");
    EXPECT_EQ(num(r, "total"), 1);
    EXPECT_NE(r.find(R"("pc":"0x80030010",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("value":"0x00001003",)"), std::string::npos) << r;
    EXPECT_EQ(num(r, "width"), 2);
    // The serial byte counter is not set by this test, so the window's centre is read from the
    // record instead of being assumed.
    const long long byte_seq = num(r, "byte_seq");
    r = ask_json(std::string(R"({"cmd":"sio_ctrl_reg_window","id":4,"before":0,"after":-1,"byte_seq":)") +
                 std::to_string(byte_seq) + "}");
    EXPECT_EQ(num(r, "emitted"), 1);
    // The record lies one byte before the centre: inside the window that
    // reaches back one byte, outside the one that asks for the centre alone.
    const std::string next = std::to_string(byte_seq + 1);
    r = ask_json(R"({"cmd":"sio_ctrl_reg_window","id":7,"before":1,"after":0,"byte_seq":)" + next + "}");
    EXPECT_EQ(num(r, "emitted"), 1);
    r = ask_json(R"({"cmd":"sio_ctrl_reg_window","id":8,"before":1,"after":-1,"byte_seq":)" + next + "}");
    EXPECT_EQ(num(r, "emitted"), 0) << r;
    ask_json(R"({"cmd":"sio_ctrl_reg_clear","id":5})");
    EXPECT_EQ(num(ask_json(R"({"cmd":"sio_ctrl_reg_trace","id":6})"), "total"), 0);
}

// A context saved by the scheduler is a thread event with the saved
// registers read back from the thread's record; exception escapes are
// restore events; memory-card transactions are card-manager records whose
// repeats are counted.
TEST_F(TraceStores, ThreadEventsEscapesAndCardTransactionsAreKept) {
    // Card-manager records are not cleared in SetUp, and the sequence numbers below start from an
    // empty trace.
    card_mgr_trace_clear();
    const uint32_t tcb = 0x80008000u;
    s_stores_cpu.gpr[4] = 0xA0A0A0A0u;
    s_stores_cpu.gpr[29] = 0x801FF000u;
    // The save first writes the registers into guest RAM at the thread's record, and the event
    // then reads them back from there. The saved_ fields therefore show what reached memory: $a0
    // from gpr[4], $sp from gpr[29] and the PC passed here. A save involves one thread, so current
    // and target are equal.
    psx_save_context_to_tcb(&s_stores_cpu, tcb, 0x80012340u);
    std::string r = ask_json(R"({"cmd":"thread_trace","id":1,"count":1})");
    EXPECT_EQ(num(r, "total"), 1);
    EXPECT_EQ(field(r, "name"), "save");
    EXPECT_NE(r.find(R"("current_tcb":"0x80008000","target_tcb":"0x80008000",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("target_pc":"0x80012340",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("saved_a0":"0xA0A0A0A0",)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("saved_sp":"0x801FF000","saved_ra":)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("saved_pc":"0x80012340",)"), std::string::npos) << r;

    g_core_debug_hooks.debug_server_log_restore_event(2, 0x80012340u, 1);
    r = ask_json(R"({"cmd":"restore_trace","id":2})");
    EXPECT_EQ(num(r, "total"), 1);
    EXPECT_EQ(field(r, "name"), "rfe_escape");
    EXPECT_EQ(num(r, "jmp"), 1);

    g_debug_current_func_addr = 0x80040000u;
    // total counts the three transactions, but the two from source 1 share one entry with rep 2.
    // That entry carries the sequence number of its last repeat, 1, so the next entry is number 2.
    for (int src : {1, 1, 2}) g_core_debug_hooks.card_mgr_trace_record(src);
    r = ask_json(R"({"cmd":"card_mgr_trace","id":3})");
    EXPECT_EQ(num(r, "total"), 3);
    EXPECT_NE(r.find(R"({"seq":1,"src":1,"rep":2,)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"({"seq":2,"src":2,"rep":1,)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("s9f20":"0x)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"("s756c":"0x)"), std::string::npos) << r;
    r = ask_json(R"({"cmd":"card_mgr_trace","id":4,"count":1,"newest":1})");
    EXPECT_EQ(count_of(r, "\"src\":"), 1u);
    EXPECT_NE(r.find(R"({"seq":2,)"), std::string::npos) << r;
}

// Gives the heartbeat the same time on each call, so nothing in the test depends on when it runs.
int64_t fixed_wall_clock() { return 1700000500; }

// A guest that spins in place (frames go on, the guest stays at one
// function and one store, no instruction is interpreted) gets one spin
// dump that carries what the traces kept before: guest stores, thread
// events and the frame history.
TEST_F(TraceStores, FreezeDumpOfASpinningGuestCarriesItsTraces) {
    const fs::path dir = s_stores_dir / "spin";
    fs::create_directories(dir);
    // The dump is looked for in the current directory, so the test moves into a folder of its own
    // and goes back afterwards.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    freeze_heartbeat_reset_for_tests();
    freeze_heartbeat_set_wall_clock(fixed_wall_clock);
    const uint64_t saved_frame = s_frame_count;

    ask_json(R"({"cmd":"wtrace_range","id":1,"lo":"0x80010000","hi":"0x80010010"})");
    // The function log takes entries inside its filter. This range covers 0x80050000, the entry
    // logged below, and the filter is switched off again at the end.
    ask_json(R"({"cmd":"fn_filter","id":2,"lo":"0x80050000","hi":"0x80050100"})");
    g_debug_last_store_pc = 0x80050010u;
    g_debug_current_func_addr = 0x80050000u;
    psx_write_word(0x80010008u, 0x12345678u);
    psx_save_context_to_tcb(&s_stores_cpu, 0x80008000u, 0x80050000u);
    // The guest sits after a JAL to 0x80020000 (its return address 8 bytes
    // on), with a mark in the scratchpad.
    psx_write_word(0x80010100u, 0x0C008000u);
    psx_write_word(0x1F800000u, 0xDEADBEEFu);
    s_stores_cpu.pc = 0x80050010u;
    s_stores_cpu.gpr[31] = 0x80010108u;
    s_stores_cpu.gpr[16] = 0x80010300u;
    g_core_debug_hooks.debug_server_log_call_entry_cpu(&s_stores_cpu, 0x80050000u);
    g_core_debug_hooks.debug_server_log_restore_event(1, 0x80050040u, 0);
    // The dirty-RAM block log as its writer leaves it: the last block only.
    const DirtyRamBlockLog saved_block = g_dirty_ram_block_log;
    // The log's counter is the number of the next block, so 7 goes with a last block numbered 6.
    // Both the record and the counter are saved because they are process-wide.
    const uint64_t saved_block_seq = g_dirty_ram_block_log_seq;
    g_dirty_ram_block_log = DirtyRamBlockLog{};
    g_dirty_ram_block_log.seq = 6;
    g_dirty_ram_block_log.target = 0x80060000u;
    g_dirty_ram_block_log_seq = 7;
    for (int i = 0; i < 3; ++i) {
        ++s_frame_count;
        debug_frame_history_note_presented();
    }

    // The heartbeat is bound from a second thread, which stays alive while the test thread does
    // the ticking. The bound flag keeps the first tick from running before that thread has
    // registered itself.
    std::atomic<bool> bound{false}, stop{false};
    std::thread emu([&] {
        freeze_heartbeat_bind_emulation_thread("psx-runtime");
        bound = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!bound) std::this_thread::yield();
    // Frames advance by 5 before each tick while the guest's PC, function and last store stay put.
    // That is what makes this a spin rather than a stalled frame counter.
    for (int i = 0; i < 25; ++i) {
        s_frame_count += 5;
        freeze_heartbeat_tick();
    }
    stop = true;
    emu.join();
    // Has to be read ahead of the heartbeat reset below. Kind 5 is the value that the dump names
    // "spin_freeze".
    EXPECT_EQ(freeze_heartbeat_last_wedge_kind(), 5u);
    std::vector<fs::path> dumps;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) dumps.push_back(e.path());
    // Shared state is put back before the ASSERT below, because a failed ASSERT leaves the
    // function at once. The remaining tests would then run in the wrong directory with the fake
    // clock and frame count.
    freeze_heartbeat_reset_for_tests();
    freeze_heartbeat_set_wall_clock(nullptr);
    s_frame_count = saved_frame;
    g_dirty_ram_block_log = saved_block;
    g_dirty_ram_block_log_seq = saved_block_seq;
    ask_json(R"({"cmd":"fn_disable","id":3})");
    fs::current_path(before);
    // The guest was stuck through 25 ticks, yet one lasting spin is written out once and not on
    // each tick.
    ASSERT_EQ(dumps.size(), 1u);
    std::ifstream in(dumps[0]);
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(debug_test::well_formed(dump)) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\"wedge_kind_name\":\"spin_freeze\""), std::string::npos);
    EXPECT_NE(dump.find("\"wtrace_all\":[{\"seq\":"), std::string::npos);
    // The old value is left open, since this test does not set the word before its traced store.
    EXPECT_NE(dump.find("\"addr\":\"0x00010008\",\"old\":"), std::string::npos) << "the watched store";
    EXPECT_NE(dump.find("\"thread_trace\":[{\"seq\":"), std::string::npos);
    EXPECT_NE(dump.find("\"name\":\"save\",\"current_tcb\":\"0x80008000\""), std::string::npos);
    EXPECT_NE(dump.find("\"frame_history\":[{\"frame\":"), std::string::npos);
    // Each remaining piece from its ring: the function entry, the escape,
    // the block log's last block; the serial PC trace is not kept.
    EXPECT_NE(dump.find(",\"func\":\"0x80050000\",\"ra\":\"0x80010108\","), std::string::npos);
    EXPECT_NE(dump.find("\"restore_trace\":[{\"seq\":0,\"kind\":1,\"name\":\"restore_escape\",\"jmp\":0,"
                        "\"target\":\"0x80050040\","),
              std::string::npos);
    EXPECT_NE(dump.find("  \"dirty_block\":[{\"seq\":6,\"target\":\"0x80060000\","), std::string::npos);
    EXPECT_NE(dump.find("  \"sio_pc_trace\":[],\n"), std::string::npos);
    // The guest CPU, the scratchpad and the memory around $ra, $s0, the
    // call before $ra and the overlay area.
    EXPECT_NE(dump.find("  \"cpu\":{\"pc\":\"0x80050010\","), std::string::npos);
    // The scratchpad is printed byte by byte in address order, so the little-endian word
    // 0xDEADBEEF reads "efbeadde".
    EXPECT_NE(dump.find("]},\n  \"scratchpad\":\"efbeadde"), std::string::npos);
    // The peek starts 0x20 bytes before $ra: 0x80010108 - 0x20 = 0x800100E8. Its 64 bytes take in
    // the call at 0x80010100 as well as the code after the return.
    EXPECT_NE(dump.find(",\n  \"ram_peeks\":{\"ra\":{\"addr\":\"0x800100E8\",\"len\":64,\"hex\":\""),
              std::string::npos);
    // Starts 16 bytes before $s0: 0x80010300 - 0x10.
    EXPECT_NE(dump.find(",\"s0\":{\"addr\":\"0x800102F0\",\"len\":48,"), std::string::npos);
    // Decoded from the word 8 bytes before $ra, 0x0C008000. Its low 26 bits are 0x8000, shifted
    // left by two they give 0x20000, and the top four bits of the code address make it 0x80020000.
    EXPECT_NE(dump.find(",\"jal_target\":{\"addr\":\"0x80020000\",\"len\":64,"), std::string::npos);
    // This peek sits at a fixed address and does not follow any register.
    EXPECT_NE(dump.find(",\"overlay_80165000\":{\"addr\":\"0x80165000\",\"len\":64,"), std::string::npos);
}

// ---- Memory ------------------------------------------------------------------

TEST_F(TraceStores, StartedServerCommitsLittleMemoryUntilStoresFill) {
    const debug_test::SharedServer &server = debug_test::shared_server();
    // The two readings were taken around the server's start and kept with it, so stores filled by
    // earlier tests do not affect their difference. A negative first reading would make that
    // difference meaningless.
    ASSERT_GE(server.rss_before_kib, 0);
    EXPECT_LT(server.rss_after_kib - server.rss_before_kib, 64 * 1024);
    // Resets and stats over the empty stores commit nothing either.
    const long before = resident_kib();
    // A reset that wrote through a store's full capacity would make its pages resident and show up
    // in the difference. The limit is 64 * 1024 KiB, or 64 MiB.
    for (const char *cmd : {"wtrace_reset", "wtrace_boot_reset", "wtrace_all_reset", "wtrace_trans_reset",
                            "rtrace_clear", "mmio_clear", "thread_trace_clear", "sreg_trace_clear",
                            "wtrace_all_stats", "wtrace_boot_summary", "evcb_walk_stats"}) {
        // The raw ask is used because the list mixes one-line replies with fragmented ones, such
        // as evcb_walk_stats.
        ask(std::string(R"({"id":1,"cmd":")") + cmd + "\"}");
    }
    EXPECT_LT(resident_kib() - before, 64 * 1024);
}

}  // namespace
