// Load/store shadow: recording through the memory accessors, replay rules
// (served loads, compared stores, first mismatch only, consumption), the
// refusals of the shadow primitives, overflow, the function check with its
// divergence report, and the reports read by an independent JSON parser.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ls_shadow.h"
#include "exec_harness.h"

namespace {

using namespace exec_test;

// Copies the word straight into the RAM array, so no accessor, recording or store count is
// involved. The mask folds a segment address to an offset: 0x80020004 lands at 0x20004.
void put_ram(uint32_t addr, uint32_t word) { std::memcpy(g_psx_ram + (addr & 0x1FFFFFu), &word, 4); }

// Recording and replay state is global and outlives a single test, so it is aborted on both sides:
// a test that stops halfway in a recording or replay cannot make the next record_begin refuse.
struct ShadowTest : ExecTest {
    void SetUp() override {
        ExecTest::SetUp();
        ls_shadow_abort();
    }
    void TearDown() override {
        ls_shadow_abort();
        ExecTest::TearDown();
    }
    // Records: R4 A (0x11), W4 B (0x22), R2 C (0x33), W1 D (0x44).
    void record_four() {
        // The two words to be loaded are seeded before recording begins, so the seeding stores are
        // not among the four entries.
        psx_host_write_word(0x80001000u, 0x11u);
        psx_host_write_half(0x80001008u, 0x33u);
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        EXPECT_EQ(psx_read_word(0x80001000u), 0x11u);
        psx_write_word(0x80001004u, 0x22u);
        EXPECT_EQ(psx_read_half(0x80001008u), 0x33u);
        psx_write_byte(0x8000100Cu, 0x44u);
        uint32_t count = 0;
        // Starts at 1 so that the check for 0 below proves that record_end wrote it.
        int saw = 1;
        ASSERT_EQ(ls_shadow_record_end(&count, &saw), 1);
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(saw, 0);
    }
};

TEST_F(ShadowTest, ReplayServesLoadsAndComparesStoresWithoutTouchingMemory) {
    record_four();
    psx_host_write_word(0x80001000u, 0x99u);  // memory changes: the replay must not see it
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_shadow_replay_begin(), 0) << "already replaying";
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "replaying";
    EXPECT_EQ(psx_read_word(0x80001000u), 0x11u);
    psx_write_word(0x80001004u, 0x22u);
    EXPECT_EQ(psx_read_half(0x80001008u), 0x33u);
    psx_write_byte(0x8000100Cu, 0x44u);
    uint32_t index = 0;
    int kind = -1;
    // Returns 1 only for a full match: index is the number of entries consumed, here all four, and
    // kind 0 means no mismatch. Out pointers the caller does not need may be null.
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(kind, 0);
    uint32_t ram;
    std::memcpy(&ram, g_psx_ram + 0x1004, 4);
    EXPECT_EQ(ram, 0x22u) << "the recorded run stored; the replay did not store again";
    // With the replay over, loads come from memory again, so the word changed after the recording
    // is now visible.
    EXPECT_EQ(psx_read_word(0x80001000u), 0x99u);
}

TEST_F(ShadowTest, ReplayMismatchRules) {
    record_four();
    // One row for each replay of the same recording. For kind 3, expected is the value the
    // replaying run stored and actual the recorded one; for kinds 1 and 2 both are addresses, the
    // replay's and then the recorded entry's. The index is how many entries were consumed by the
    // end.
    struct Case {
        const char *what;
        void (*run)();
        int kind;
        uint32_t addr, expected, actual, index;
    } cases[] = {
        {"store value differs: consumed, replay goes on",
         [] {
             // The load takes entry 0. The store matches entry 1 in size and address and differs
             // only in value, so it is still consumed, and the last two accesses line up: index 4,
             // yet the replay fails.
             psx_read_word(0x80001000u);
             psx_write_word(0x80001004u, 0x23u);
             psx_read_half(0x80001008u);
             psx_write_byte(0x8000100Cu, 0x44u);
         },
         3, 0x80001004u, 0x23u, 0x22u, 4},
        {"load of another size at the position: yields 0, not consumed",
         [] { EXPECT_EQ(psx_read_half(0x80001000u), 0u); }, 1, 0x80001000u, 0x80001000u, 0x80001000u, 0},
        {"store where the recording has another address",
         [] {
             // The load consumes one entry. The store's address 0x80001010 does not match the
             // recorded 0x80001004, so that entry stays and the index remains 1.
             psx_read_word(0x80001000u);
             psx_write_word(0x80001010u, 0x22u);
         },
         2, 0x80001010u, 0x80001010u, 0x80001004u, 1},
        {"first mismatch only",
         [] {
             // The wrong value is reported as kind 3 and its entry consumed. The word load then
             // meets the recorded half load and consumes nothing, so the index stays 2 and the
             // report still describes the store.
             psx_read_word(0x80001000u);
             psx_write_word(0x80001004u, 0x1u);
             psx_read_word(0x80001008u);
         },
         3, 0x80001004u, 0x1u, 0x22u, 2},
        {"fewer entries consumed than recorded", [] { psx_read_word(0x80001000u); }, 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        // Ending a replay, even a failed one, keeps the recording, so each row can start again
        // from entry 0.
        ASSERT_EQ(ls_shadow_replay_begin(), 1) << c.what;
        ls_set_replay_pc(0x80012340u);
        c.run();
        uint32_t index = 0, pc = 0, addr = 0, expected = 0, actual = 0;
        int kind = -1;
        EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        // The short replay fails through its count alone, 1 of 4, with kind 0; there is no
        // mismatching access whose pc and values could be checked.
        if (c.kind) {
            EXPECT_EQ(pc, 0x80012340u) << c.what;
            EXPECT_EQ(addr, c.addr) << c.what;
            EXPECT_EQ(expected, c.expected) << c.what;
            EXPECT_EQ(actual, c.actual) << c.what;
        }
    }
    // Running past the end fails even when every entry matched.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_read_word(0x80001000u);
    psx_write_word(0x80001004u, 0x22u);
    psx_read_half(0x80001008u);
    psx_write_byte(0x8000100Cu, 0x44u);
    // A fifth access finds no entry left. It yields 0, neither the recorded 0x11 nor the word in
    // memory.
    EXPECT_EQ(psx_read_word(0x80001000u), 0u);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ShadowTest, UnusableRecordings) {
    // Overflow: the 65,537th operation is not recorded.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "already recording";
    // The inclusive bound makes LS_TRACE_LEN + 1 calls. The hook is called directly, so the log
    // fills without any guest loads; the count stops at LS_TRACE_LEN and the recording as a whole
    // becomes unusable.
    for (uint32_t i = 0; i <= LS_TRACE_LEN; ++i) ls_read_hook(0x80001000u, 4, i);
    uint32_t count = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 0);
    EXPECT_EQ(count, LS_TRACE_LEN);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // A store the accessors cannot replay, and an exception meanwhile.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // Both notes must fall between begin and end to affect this recording. The exception is
    // reported through saw, separately from the result.
    ls_shadow_record_unreplayable();
    ls_note_exception_entry();
    int saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 0);
    EXPECT_EQ(saw, 1);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0) << "nothing recording";

    // Suppression nests and never goes below zero.
    g_ls_suppress_record = 0;
    // An end without a begin must leave the counter at 0; at -1, the next begin would only bring
    // it back to 0 and suppress nothing.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 1);
    // Suppression does not stop a recording from starting; it only keeps accesses out of it, hence
    // a count of 0.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(0x80001000u);
    ls_shadow_record_end(&count, nullptr);
    EXPECT_EQ(count, 0u) << "suppressed accesses are not recorded";
    // Balances the remaining begin, so that later tests record again.
    ls_suppress_end();
}

// Runs python3 on a JSON text; returns what the script printed, or "" when
// the text does not parse.
std::string python_on_report(const std::string &json, const std::string &script) {
    auto path = core_test::temp_dir() / "report.json";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    // The script sits inside single quotes for the shell, so it may contain only double quotes
    // itself.
    std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); " + script + "' " +
                      path.string() + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Bad JSON or a missing key makes Python exit with a nonzero status, and anything printed
    // before that is discarded.
    return pclose(p) == 0 ? out : "";
}

// The report function returns the length it wrote; cutting the string to it removes the zero
// padding, which the JSON parser would reject as extra data.
std::string report(int (*fn)(char *, int), int size = 8192) {
    std::string s(size_t(size), '\0');
    int n = fn(s.data(), size);
    s.resize(size_t(n));
    return s;
}

TEST_F(ShadowTest, BlockReportParsesWithItsKeysInOrder) {
    ls_set_window(3, 9);
    std::string json = report(ls_get_diverge_json);
    // Python dictionaries keep insertion order, so the joined keys show the order in the text. The
    // space in [3, 9] comes from Python's printing, not from the report.
    EXPECT_EQ(
        python_on_report(json, "print(\",\".join(d.keys())); print(d[\"kind\"], d[\"window\"])"),
        "found,kind,frame,block,pc,addr,interp_expected,compiled_actual,reg,blocks_checked,window,div_idx,"
        "trace\nnone [3, 9]\n")
        << json;
    EXPECT_EQ(json.find(' '), std::string::npos) << "no white space";
    ls_set_window(0, 0);
}

// A guest function: t1 = 0x80030000; *t1 = t0; return.
constexpr uint32_t kShadowFn = 0x80020000u;
constexpr uint32_t kRet = 0x80020100u;

TEST_F(ShadowTest, FunctionCheckFindsAStoreValueDivergence) {
    put_ram(kShadowFn + 0, 0x3C098003u);   // lui t1, 0x8003
    put_ram(kShadowFn + 4, 0xAD280000u);   // sw t0, 0(t1)
    put_ram(kShadowFn + 8, 0x03E00008u);   // jr ra
    put_ram(kShadowFn + 12, 0x00000000u);  // nop
    s_frame_count = 5;
    ls_func_set_window(1, 10);
    // The counters run on across checks, so the test compares them with this starting point and
    // not with fixed numbers.
    LsFuncCounters before;
    ls_func_counters(&before);

    // Outside the window: counted as disabled.
    s_frame_count = 11;
    ls_func_enter(kShadowFn, &cpu);
    s_frame_count = 5;
    // Recording never started (no block leader): unhandled.
    ls_func_enter(kShadowFn, &cpu);
    // Enter and exit without ls_at_leader between them: there is no recording to check, so the
    // call counts as skipped.
    ls_func_exit(kShadowFn, &cpu, 1);
    LsFuncCounters c;
    ls_func_counters(&c);
    EXPECT_EQ(c.skipped_disabled, before.skipped_disabled + 1);
    EXPECT_EQ(c.skipped_unhandled, before.skipped_unhandled + 1);

    // The translated run stores 8 where the code stores t0 = 7.
    cpu.gpr[8] = 7;
    cpu.gpr[31] = kRet;
    ls_func_enter(kShadowFn, &cpu);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "a function check is armed";
    // Recording starts here, so the registers must already hold the entry state: t0 = 7 and the
    // return address.
    ls_at_leader(kShadowFn, &cpu);
    // From here the test plays the translated run by hand. The t1 value is what lui gives, 0x8003
    // << 16, and pc ends at the return address, so the stored value is the one thing that differs.
    cpu.gpr[9] = 0x80030000u;
    psx_write_word(0x80030000u, 8);
    cpu.pc = kRet;
    // Exit runs the guest code against the recording. Its sw at entry + 4 stores 7 where 8 was
    // recorded, which gives pc 0x80020004, expected 7 and actual 8 in the report below.
    ls_func_exit(kShadowFn, &cpu, 1);
    EXPECT_EQ(g_ls_mode, 0);
    ls_func_counters(&c);
    EXPECT_EQ(c.checked, before.checked + 1);

    std::string json = report(ls_get_func_json);
    EXPECT_EQ(
        python_on_report(json,
                         "print(\",\".join(d.keys())); "
                         "print(d[\"found\"], d[\"kind\"], d[\"entry\"], d[\"pc\"], d[\"addr\"], "
                         "d[\"interp_expected\"], d[\"compiled_actual\"], d[\"trace\"], d[\"trace_ops\"], "
                         "d[\"frame\"])"),
        "found,kind,frame,entry,pc,addr,interp_expected,compiled_actual,reg,segments_checked,skipped_irq,"
        "skipped_overflow,skipped_unhandled,skipped_conflict,skipped_disabled,window,trace_ops,replay_ops,"
        "steps,div_idx,trace\n"
        "1 write-val 0x80020000 0x80020004 0x80030000 0x00000007 0x00000008 ['W4:80030000=00000008'] 1 5\n")
        << json;

    // A divergence is kept: later calls do not arm the check.
    ls_func_enter(kShadowFn, &cpu);
    EXPECT_EQ(ls_func_check_active(), 0);
    // A small buffer keeps the object whole but drops trace items.
    std::string tight = report(ls_get_func_json, int(json.size()) + 20);
    // Whatever length is printed passes. An object cut off in the middle would not parse and would
    // give an empty string.
    EXPECT_NE(python_on_report(tight, "print(len(d[\"trace\"]))"), "") << tight;
    ls_func_set_window(0, 0);
}

}  // namespace
