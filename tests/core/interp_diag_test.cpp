// Interpreter dispatch diagnostics: the PC table with its probe limit, the
// re-entry site records, the boundary probe's watch list, trip and JSON
// report (read by an independent JSON parser), and the log marker.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "exec_harness.h"

namespace {

using namespace exec_test;

// Runs python3 with the JSON text on stdin; returns what the script printed,
// or "" when the text does not parse.
std::string python_json(const std::string &json, const std::string &script) {
    // The file has one fixed name, so each call overwrites the text the call before it left there.
    auto path = core_test::temp_dir() / "diag.json";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    // The shell receives the script inside single quotes, so a script must use double quotes only;
    // a single quote in it would end the argument early.
    std::string cmd = "python3 -c 'import json,sys; d=json.load(sys.stdin); " + script + "' < " +
                      path.string() + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Python exits nonzero both when the text does not parse and when the script itself raises,
    // such as on a missing key, so either case comes back as "". The pipe is read to its end
    // first, so the output is complete before the exit status decides whether it counts.
    return pclose(p) == 0 ? out : "";
}

// One bit stands for one instruction word and one bitmap element for 128 bytes. For 0x00123450
// that is element 0x2468, bit 20.
bool bit(const uint32_t *bitmap, uint32_t phys) { return (bitmap[phys >> 7] >> ((phys >> 2) & 31)) & 1; }

TEST_F(ExecTest, PcTableCountsEntriesAndKeepsMarkingWithoutASlot) {
    const uint32_t a = 0x80123450u;
    // With no chain target set, the first entry counts as not chained; the second one matches the
    // target, which is why dispatches ends at 2 but not_chained at 1.
    g_dirty_interp_chain_target = 0;
    dirty_ram_diag_note_entry(&cpu, a);
    g_dirty_interp_chain_target = a;  // the previous run handed over to a
    cpu.gpr[31] = 0x80011111u;
    dirty_ram_diag_note_entry(&cpu, a);
    // The table is keyed by physical address: the entry was noted as 0x80123450 and is found as
    // 0x00123450.
    const DirtyRamPcEntry *e = dirty_ram_pc_table_find(0x00123450u);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dispatches, 2u);
    EXPECT_EQ(e->not_chained, 1u);
    EXPECT_NE(e->last_ra, 0x80011111u) << "a chained entry does not refresh the return address";
    EXPECT_TRUE(bit(g_dirty_ram_dispatch_pc_bitmap, 0x00123450u));
    EXPECT_TRUE(bit(g_dirty_ram_dispatch_seg_bitmap[1], 0x00123450u)) << "KSEG0";
    EXPECT_FALSE(bit(g_dirty_ram_dispatch_seg_bitmap[2], 0x00123450u));

    // All 128 slots of another address taken: only the bitmaps record it.
    const uint32_t b = 0x00155550u;
    // This repeats the table's own hash and linear probing, so it has to change together with
    // them; otherwise the fillers land elsewhere and b finds a free slot.
    const uint32_t start = b * 0x9E3779B1u;
    for (uint32_t k = 0; k < 128; ++k) {
        DirtyRamPcEntry &s = g_dirty_ram_pc_table[(start + k) & (DIRTY_RAM_PC_TABLE_LEN - 1)];
        // Slots already in use keep their entry. The fillers run from 0x1FFFFFFC down to
        // 0x1FFFFE00, each different and none equal to b, so a probe for b passes over them.
        if (s.addr == 0) s.addr = 0x1FFFFFFCu - 4 * k;
    }
    dirty_ram_diag_note_entry(&cpu, 0xA0000000u | b);
    EXPECT_EQ(dirty_ram_pc_table_find(b), nullptr);
    EXPECT_TRUE(bit(g_dirty_ram_dispatch_pc_bitmap, b));
    EXPECT_TRUE(bit(g_dirty_ram_dispatch_seg_bitmap[2], b)) << "KSEG1";
    // The table is global and outlives this test, so the fillers are taken out again. Matching
    // both address and position leaves entries that were there before untouched.
    for (uint32_t k = 0; k < 128; ++k) {
        DirtyRamPcEntry &s = g_dirty_ram_pc_table[(start + k) & (DIRTY_RAM_PC_TABLE_LEN - 1)];
        if (s.addr == 0x1FFFFFFCu - 4 * k) s = DirtyRamPcEntry{};
    }
}

TEST(InterpDiag, SiteRecordsAndTheirJson) {
    // A current frame of 0xFFFFFFFF stands for no frame noted yet. It must not enter the history
    // once a real frame arrives, which the second check shows.
    DirtyRamSiteStats site = {{}, 0, 0, 0xFFFFFFFFu, 0};
    char buf[4096];
    // The function writes a single member ending in a comma, not a whole object, so the braces and
    // a closing "end" member are added before parsing.
    int n = site_json(buf, sizeof buf, "s", &site);
    std::string member(buf, size_t(n));
    EXPECT_EQ(
        python_json("{" + member + "\"end\": 0}", "print(d[\"s\"][\"cur_frame\"], d[\"s\"][\"history\"])"),
        "4294967295 []\n")
        << member;

    const uint64_t saved = s_frame_count;
    // Two notes in frame 7 and one in frame 8: the change of frame moves (7, 2) into the history
    // and restarts the count at 1, while the maximum stays 2.
    s_frame_count = 7;
    dirty_ram_site_note(&site);
    dirty_ram_site_note(&site);
    s_frame_count = 8;
    dirty_ram_site_note(&site);
    n = site_json(buf, sizeof buf, "s", &site);
    member.assign(buf, size_t(n));
    EXPECT_EQ(member.substr(0, 4), "  \"s");
    EXPECT_EQ(member.substr(member.size() - 2), ",\n");
    EXPECT_EQ(python_json("{" + member + "\"end\": 0}",
                          "s=d[\"s\"]; print(s[\"max_per_frame\"], s[\"cur_frame\"], s[\"cur_count\"], "
                          "[(h[\"f\"], h[\"n\"]) for h in s[\"history\"]])"),
              "2 8 1 [(7, 2)]\n")
        << member;
    s_frame_count = saved;

    // The three sites together, as the crash dump embeds them.
    n = dirty_ram_re954_json(buf, sizeof buf);
    // Three sites plus the added "end" make four keys.
    EXPECT_EQ(python_json("{" + std::string(buf, size_t(n)) + "\"end\": 0}", "print(len(d))"), "4\n");
}

TEST(InterpDiag, WatchListParsing) {
    // Comma, semicolon and blanks all separate entries, a word that is no number is skipped, and
    // the segment bits are dropped, so 0x8001A954 is kept as 0x0001A954.
    dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264;word 0x80010000");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 2);
    uint32_t v = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &v), 1);
    EXPECT_EQ(v, 0x0001A954u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &v), 1);
    EXPECT_EQ(v, 0x00046264u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &v), 0);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, &v), 0);

    std::string many;
    // These are decimal numbers, one more than the list holds. The 33rd is dropped and index 31
    // keeps 0x1000 + 124.
    for (int i = 0; i < 33; ++i) many += std::to_string(0x1000 + 4 * i) + " ";
    dirty_ram_xprobe_watch_set(many.c_str());
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(31, &v), 1);
    EXPECT_EQ(v, uint32_t(0x1000 + 4 * 31));
    // Setting a list replaces the old one rather than adding to it.
    dirty_ram_xprobe_watch_set("010\t0x10");
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &v), 1);
    EXPECT_EQ(v, 8u) << "a leading 0 reads octal";
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST(InterpDiag, ProbeCountsCrossingsAndReportsJson) {
    CPUState cpu{};
    dirty_ram_xprobe_watch_set("0x8001A954 0x80020000");
    dirty_ram_xprobe_arm(0, 0, 0);
    const uint64_t saved = s_frame_count;
    s_frame_count = 40;
    // Both values of the last argument count as crossings, so 50 rounds give 100 for frame 40.
    for (int i = 0; i < 50; ++i) {
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 0);
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80010008u, 1);
    }
    dirty_ram_xprobe_call_note(&cpu, 0x80030000u, 0x80010008u, 0);  // not watched
    s_frame_count = 41;
    cpu.gpr[4] = 0x1234;
    // This target is watched but is not 0x8001A954, so frame 41 shows one crossing and zero under
    // "a954". The a0 value set above comes back as "ds" in the newest detail row.
    dirty_ram_xprobe_call_note(&cpu, 0x80020000u, 0x80010010u, 0);
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 0) << "no thresholds armed";
    s_frame_count = saved;

    std::string buf(1 << 20, '\0');
    int n = dirty_ram_xprobe_json(buf.data(), int(buf.size()));
    buf.resize(size_t(n));
    // Python keeps the keys in document order, so the first eight also check the order of the
    // report. Taking the last two summary rows keeps the check independent of any earlier ones.
    EXPECT_EQ(
        python_json(buf,
                    "print(\",\".join(list(d.keys())[:8])); s=d[\"summary\"]; "
                    "print([(e[\"f\"], e[\"cr\"], e[\"a954\"]) for e in s[-2:]]); "
                    "w=d[\"detail\"][-1]; print(w[\"op\"], w[\"site\"], w[\"src\"], w[\"tgt\"], w[\"ds\"])"),
        "tripped,trip_frame,mixed_depth_now,first_depth_frame,first_depth_cycle,frame_trip,stk_kb_trip,"
        "warmup\n[(40, 100, 100), (41, 1, 0)]\nRES 20 0x80010010 0x80020000 0x00001234\n")
        << buf.substr(0, 2000);
    EXPECT_EQ(buf.substr(buf.size() - 4), "\n  }");

    // A small buffer keeps the report whole.
    std::string small(1500, '\0');
    // The report must shorten itself to fit and still close its brackets; text simply cut off at
    // 1500 bytes would not parse.
    n = dirty_ram_xprobe_json(small.data(), int(small.size()));
    small.resize(size_t(n));
    EXPECT_NE(python_json(small, "print(1)"), "") << small;
    dirty_ram_xprobe_watch_set(nullptr);
}

TEST(InterpDiagDeathTest, ProbeTripsOnTheFourthCrossingOfAFrame) {
    // The statement runs in a child process, so the armed probe and changed frame count do not
    // reach other tests. The threshold of 3 is a count still allowed. Exit code 0 is reached only
    // if the fourth crossing does not trip, and then the test fails; the printed line proves that
    // the first three passed.
    EXPECT_EXIT(
        {
            CPUState cpu{};
            dirty_ram_xprobe_watch_set("0x80020000");
            dirty_ram_xprobe_arm(3, 0, 0);
            s_frame_count = 1000;
            for (int i = 0; i < 3; ++i) dirty_ram_xprobe_call_note(&cpu, 0x80020000u, 0, 0);
            std::fprintf(stderr, "three crossings passed\n");
            dirty_ram_xprobe_call_note(&cpu, 0x80020000u, 0, 0);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "three crossings passed(.|\n)*xprobe: interp<->compiled boundary onset trip");
}

TEST(InterpDiag, LogMarkerUnlessFrozen) {
    const uint64_t seq = g_dirty_ram_insn_log_seq;
    const int frozen = g_insn_log_frozen;
    g_insn_log_frozen = 0;
    dirty_ram_log_marker(0x80012340u, 77, 60);
    // The record carries the sequence number from before the increment.
    EXPECT_EQ(g_dirty_ram_insn_log.seq, seq);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80012340u);
    EXPECT_EQ(g_dirty_ram_insn_log.value, 77u);
    EXPECT_EQ(g_dirty_ram_insn_log.kind, 4);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, seq + 1);
    g_insn_log_frozen = 1;
    // While frozen, a marker changes neither the record nor the sequence number.
    dirty_ram_log_marker(0x80099990u, 1, 57);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80012340u);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, seq + 1);
    g_insn_log_frozen = frozen;
}

// An override standing in for the callee: v0 set, and the stack pointer
// moved when the test asks it to break the calling convention.
uint32_t g_override_sp_shift;
// Returning 1 reports the call as handled, so the protocol goes on to check the state the callee
// left.
int override_callee(CPUState *cpu, uint32_t) {
    cpu->gpr[2] = 0x1234u;
    cpu->gpr[29] += g_override_sp_shift;
    return 1;
}

TEST_F(ExecTest, CallReturnWatchRecordsCallsInsideItsWindow) {
    constexpr uint32_t kCall = 0x80030000u, kTarget = 0x80031000u;
    const PsxDispatchHookFn saved_hook = g_psx_func_override_hook;
    g_psx_func_override_hook = override_callee;
    g_callret_lo = kCall;
    // The upper bound is exclusive: the last case calls from exactly this address and leaves no
    // record.
    g_callret_hi = kCall + 0x10u;
    g_callret_seq = 0;
    struct Case {
        uint32_t pc;
        int kind;
        uint32_t sp_shift;
        int left;       // what the protocol answers the interpreter
        uint32_t path;  // 0: no record
        uint32_t bail;
    } cases[] = {
        {kCall, DIRTY_RAM_CALL_JAL, 0, 0, 6, 0},             // the override ran it and it returned
        {kCall + 8, DIRTY_RAM_CALL_JAL, 0x10, 1, 6, 1},      // it returned with the stack moved
        {kCall + 4, DIRTY_RAM_CALL_JALR_OTHER, 0, 1, 1, 0},  // a link register other than ra: interpreted
        {kCall + 0x10, DIRTY_RAM_CALL_JAL, 0, 0, 0, 0},      // outside the window: not recorded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pc);
        // The case with the moved stack raises a bail, which must not carry over into the next
        // case.
        g_psx_call_bail = 0;
        g_override_sp_shift = c.sp_shift;
        cpu.gpr[29] = kStackTop;
        cpu.gpr[31] = c.pc + 8;
        cpu.gpr[16] = 0x16u;
        cpu.gpr[2] = 0;
        cpu.pc = kTarget;
        const uint64_t seq = g_callret_seq;
        uint32_t next = 0;
        // An answer of 0 means the call is complete and the interpreter goes on at next, past the
        // delay slot at pc + 8. For an answer of 1, next is not checked.
        EXPECT_EQ(dirty_ram_call_protocol(&cpu, c.pc, kTarget, kStackTop, c.kind, &next), c.left);
        // Recording is passive: outside the window the call still completes as usual.
        if (!c.path) {
            EXPECT_EQ(g_callret_seq, seq);
            EXPECT_EQ(next, c.pc + 8);
            continue;
        }
        ASSERT_EQ(g_callret_seq, seq + 1);
        // The ring holds 64 records, and the number before the call selects the slot, so these
        // cases fill slots 0 to 2.
        const CallRetRecord &r = g_callret_ring[seq % 64];
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.pc, c.pc);
        EXPECT_EQ(r.tgt, kTarget);
        EXPECT_EQ(r.sp_b, kStackTop);
        EXPECT_EQ(r.ra_b, c.pc + 8);
        EXPECT_EQ(r.s0_b, 0x16u);
        EXPECT_EQ(r.bail, c.bail);
        // Values from after the call are checked only where the override ran. With the shift of
        // 0x10, sp_a is kStackTop + 0x10 while sp_b stays kStackTop.
        if (c.path == 6) {
            EXPECT_EQ(r.v0_a, 0x1234u);
            EXPECT_EQ(r.sp_a, kStackTop + c.sp_shift);
        }
        if (!c.left) {
            EXPECT_EQ(next, c.pc + 8);
        }
    }
    g_psx_call_bail = 0;
    // An empty window turns recording off again for later tests.
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    g_psx_func_override_hook = saved_hook;
}

}  // namespace
