// Interpreted spans and the limits of the dirty-RAM dispatch: the recursion
// and mixed-stack limits, the instruction guard of an endless loop, calls
// from interpreted code into translated code (inline continuation and bails
// that resume at RA), host-requested spans, and what the dispatch records
// of its entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/func_override.h"
#include "core/interp_diag.h"
#include "guest_runner.h"

namespace {

using core_test::put_ram_word;

constexpr uint32_t kNop = 0;
// The target's top four bits do not fit in the word and come from the delay slot's address, so
// caller and target must share one 256 MiB segment. For 0x80010B90 the field is 0x42E4 and the
// word 0x0C0042E4.
uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t j(uint32_t target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); }
constexpr uint32_t kSpanJrRa = 0x03E00008u;
// The immediate must fit in 16 bits, since higher bits would run into the register and opcode
// fields.
uint32_t ori_v0(uint32_t imm) { return 0x34020000u | imm; }
constexpr uint32_t kAddiuV0V0_1 = 0x24420001u;
// A JAL overwrites ra, so guest code that makes a call and then has to return keeps its own return
// address in t9 and leaves through JR t9.
constexpr uint32_t kSaveRaInT9 = 0x03E0C821u;  // ADDU t9, ra, zero
constexpr uint32_t kJrT9 = 0x03200008u;

// Translated set: one function at 0x80010B90 whose body returns 40 in v0.
int g_span_native_runs;
// Gives the same result as the guest words SetUp plants at this address, so v0 cannot show which
// of the two ran; the run counter can. Copying ra into pc is how the body returns.
void span_translated_fn(CPUState *cpu) {
    ++g_span_native_runs;
    cpu->gpr[2] = 40;
    cpu->pc = cpu->gpr[31];
}
// Slot 0 stands for 0x80010B90 and names the single entry. 0x80010B98 lands on slot 2, which is 0,
// so a lookup there finds no body.
uint16_t s_span_index[4] = {1};
const GameDispatchEntry s_span_entries[] = {{0x80010B90u, 0, 0, 1, span_translated_fn}};
const GameCodeRange s_span_ranges[] = {{0x80010B90u, 8}};
const PsxGameDispatchTables s_span_tables = {s_span_index,  0x10B90u, 4,        s_span_entries, 1,
                                             s_span_ranges, 1,        0x10000u, 0x3DFFFu};

// The limits, dispatch tables, reference image and counters behind these tests are process-wide,
// so SetUp and TearDown both reset what a test may have changed. Counters that are not reset are
// compared with a value taken beforehand.
struct SpanTest : testing::Test {
    core_test::GuestMachine m;
    std::vector<uint8_t> image;
    // The order matters. The variables are cleared before the remembered limits are forgotten, and
    // the callee's words are planted before the image is copied, so that RAM matches the reference
    // and the translated text counts as intact.
    void SetUp() override {
        unsetenv("PSX_RECURSION_LIMIT");
        unsetenv("PSX_MIXED_STACK_KB");
        dirty_ram_dispatch_switches_forget();
        m.boot();
        put_ram_word(0x80010B90u, kSpanJrRa);
        put_ram_word(0x80010B94u, ori_v0(40));
        image.assign(memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x20000);
        dirty_ram_register_text_image(0x10000u, image.data(), uint32_t(image.size()));
        psx_dispatch_register_game_tables(&s_span_tables);
        g_span_native_runs = 0;
        func_override_reset_package_armed();
    }
    // The reference pointer is dropped here because the image vector dies with the fixture.
    void TearDown() override {
        psx_dispatch_register_game_tables(nullptr);
        text_ref_image = nullptr;
        func_override_reset_package_armed();
        unsetenv("PSX_RECURSION_LIMIT");
        unsetenv("PSX_MIXED_STACK_KB");
        dirty_ram_dispatch_switches_forget();
    }
    // Writing the words is not enough: the dispatch refuses clean RAM in this area, so the range
    // is also marked executable. The mark takes an offset into the 2 MiB of RAM, for example
    // 0x100000 for 0x80100000.
    void code(uint32_t at, std::initializer_list<uint32_t> words) {
        uint32_t a = at;
        for (uint32_t w : words) {
            put_ram_word(a, w);
            a += 4;
        }
        dirty_ram_mark_executable_range(at & 0x1FFFFFu, uint32_t(words.size() * 4));
    }
};

TEST_F(SpanTest, LimitsReadFromTheEnvironmentAreClamped) {
    EXPECT_EQ(dirty_ram_recursion_limit(), 256u);
    EXPECT_EQ(dirty_ram_mixed_stack_limit_kb(), 700u);
    setenv("PSX_RECURSION_LIMIT", "5", 1);
    setenv("PSX_MIXED_STACK_KB", "10", 1);
    // The limits are remembered once read, so a changed variable takes effect only after this
    // call. The values 5 and 10 are raised to the minimums 32 and 64, while 300 further down
    // passes unchanged.
    dirty_ram_dispatch_switches_forget();
    EXPECT_EQ(dirty_ram_recursion_limit(), 32u);
    EXPECT_EQ(dirty_ram_mixed_stack_limit_kb(), 64u);
    setenv("PSX_RECURSION_LIMIT", "300", 1);
    dirty_ram_dispatch_switches_forget();
    EXPECT_EQ(dirty_ram_recursion_limit(), 300u);
}

TEST_F(SpanTest, RunawayRecursionStopsTheRun) {
    code(0x80100000u, {kSpanJrRa, kNop});
    // One above the default limit of 256. The exit happens in the death test's child process, so
    // this process still holds the raised depth and must put it back to 0.
    g_psx_dispatch_depth = 257;
    EXPECT_EXIT(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), testing::ExitedWithCode(1),
                "dispatch recursion guard tripped");
    g_psx_dispatch_depth = 0;
}

// Calls through a frame of at least 80 KiB, more than the 64 KiB limit set by the test. The
// volatile writes before and after the call keep the array from being optimised away. pad[0] is 1,
// so the sum returns r unchanged.
int deep_enter(CPUState *cpu, uint32_t addr) {
    volatile char pad[80 * 1024];
    pad[0] = 1;
    int r = interp_enter_compiled(cpu, addr);
    pad[sizeof pad - 1] = 2;
    return r + pad[0] - 1;
}

TEST_F(SpanTest, DeepHostStackUnwindsThroughABailInsteadOfCallingTranslatedCode) {
    setenv("PSX_MIXED_STACK_KB", "10", 1);  // clamped to 64 KiB
    dirty_ram_dispatch_switches_forget();
    m.cpu.gpr[31] = 0;
    EXPECT_EQ(interp_enter_compiled(&m.cpu, 0x80010B90u), 1);
    EXPECT_EQ(g_span_native_runs, 1) << "a shallow stack calls the body";
    // The result is 1 here as well, because the entry was handled by leaving a pending pc. Only
    // the run counter and the bail flag tell this apart from a real call.
    EXPECT_EQ(deep_enter(&m.cpu, 0x80010B90u), 1);
    EXPECT_EQ(g_span_native_runs, 1) << "a deep stack does not";
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(m.cpu.pc, 0x80010B90u) << "the dispatcher runs it from a shallow stack";
    g_psx_call_bail = 0;
    EXPECT_EQ(interp_enter_compiled(&m.cpu, 0x80010B98u), 0) << "no body there";
}

TEST_F(SpanTest, EndlessLoopYieldsAfterAMillionInstructionsAndResumes) {
    // The branch offset is -1 word from the delay slot: 0x80100004 - 4 = 0x80100000, the branch
    // itself.
    code(0x80100000u, {0x1000FFFFu, kNop});  // B . ; NOP
    uint64_t yields = g_dirty_guard_yields;
    uint64_t insns = g_dirty_ram_insns_run;
    const uint64_t midblock = g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), 1);
    EXPECT_EQ(m.cpu.pc, 0x80100000u) << "yielded at the loop, to be dispatched again";
    EXPECT_EQ(g_dirty_guard_yields, yields + 1);
    EXPECT_GE(g_dirty_ram_insns_run - insns, 1000000u);
    // The margin of two leaves room for a branch and its delay slot to finish together.
    EXPECT_LE(g_dirty_ram_insns_run - insns, 1000002u);
    EXPECT_STREQ(g_unsupported_reason, "instruction guard");
    // The last-refusal record the debug server and crash reports show names
    // the yield, and a yield is not a refusal mid-run.
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, 0x80100000u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insn, 0x1000FFFFu);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, 0x80100000u);
    EXPECT_GE(g_dirty_ram_last_unsupported_insns, 1000000u);
    EXPECT_LE(g_dirty_ram_last_unsupported_insns, 1000002u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock);
}

TEST_F(SpanTest, InterpretedCallIntoTranslatedCodeContinuesAfterTheCall) {
    // ADDU t9,ra,zero; JAL translated; NOP; ADDIU v0,v0,1; JR t9; NOP
    code(0x80100000u, {kSaveRaInT9, jal(0x80010B90u), kNop, kAddiuV0V0_1, kJrT9, kNop});
    // Address 0 is saved in t9 and becomes the final pc, which ends the dispatched run. A v0 of 40
    // + 1 = 41 then shows that the ADDIU after the call ran exactly once.
    m.cpu.gpr[31] = 0;
    m.run_dispatched(0x80100000u);
    EXPECT_EQ(g_span_native_runs, 1);
    EXPECT_EQ(m.cpu.gpr[2], 41u);
    EXPECT_EQ(m.cpu.pc, 0u);
}

// The value 5 marks this path: the guest code at the same address would leave 1 in v0.
int stack_breaker(CPUState *cpu) {
    cpu->gpr[29] -= 16;  // returns with a different stack pointer
    cpu->gpr[2] = 5;
    return 1;
}

TEST_F(SpanTest, CalleeBreakingTheConventionBailsAndResumesAtItsRa) {
    code(0x80100000u, {kSaveRaInT9, jal(0x80110000u), kNop, kAddiuV0V0_1, kJrT9, kNop});
    code(0x80110000u, {kSpanJrRa, ori_v0(1)});
    ASSERT_EQ(func_override_add_package("mod", 0x80110000u, stack_breaker, nullptr, 0, 0), 0);
    func_override_install();
    m.cpu.gpr[29] = 0x801FFF00u;
    m.cpu.gpr[31] = 0;
    uint64_t first = g_psx_bail_first;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    // The JAL sits at 0x80100004, so ra is that plus 8, past the delay slot.
    EXPECT_EQ(m.cpu.pc, 0x8010000Cu) << "pending pc is the callee's ra";
    // A direct dispatch leaves the bail pending for its caller; it is cleared by hand so that the
    // second half starts without one.
    g_psx_call_bail = 0;

    // Through the dispatcher the bail is flattened and execution resumes at RA.
    m.cpu.gpr[29] = 0x801FFF00u;
    m.cpu.gpr[31] = 0;
    uint64_t flattened = g_psx_bail_flattened;
    m.run_dispatched(0x80100000u);
    EXPECT_EQ(g_psx_bail_flattened, flattened + 1);
    EXPECT_EQ(m.cpu.gpr[2], 6u) << "the code after the call ran once";
    EXPECT_EQ(m.cpu.pc, 0u);
}

// Reason 6 covers an empty span, an end that is not word-aligned and an end in another segment
// than the start. For a null CPU only the return value is checked.
TEST_F(SpanTest, SpanArgumentsAreChecked) {
    DirtyRamSpanFailure f{};
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x80100000u, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x80100002u, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0xA0100010u, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    EXPECT_EQ(f.hi, 0xA0100010u);
    EXPECT_EQ(dirty_ram_run_span(nullptr, 0x80100000u, 0x80100010u, 100), 0);
}

TEST_F(SpanTest, SpanCallsOutAndContinuesAtTheReturnAddress) {
    // In the span: JAL callee; NOP; ADDIU v0,v0,1. Outside: JR ra; ORI v0,41.
    code(0x80100000u, {jal(0x80110000u), kNop, kAddiuV0V0_1});
    code(0x80110000u, {kSpanJrRa, ori_v0(41)});
    m.cpu.gpr[2] = 0;
    m.cpu.gpr[29] = 0x801FFF00u;
    // The end address is exclusive: three words from 0x80100000 end at 0x8010000C. The callee
    // leaves 41 in v0 and the ADDIU after the call makes it 42.
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x8010000Cu, 1000000), 1);
    EXPECT_EQ(m.cpu.gpr[2], 42u);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0u) << "the span is cleared afterwards";

    // A call out of the span goes through the dispatcher, which runs an
    // intact translated callee natively.
    code(0x80100000u, {jal(0x80010B90u), kNop, kAddiuV0V0_1});
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x8010000Cu, 1000000), 1);
    EXPECT_EQ(m.cpu.gpr[2], 41u);
    EXPECT_EQ(g_span_native_runs, 1);
}

TEST_F(SpanTest, SpanEntriesKeepNoPcTableEntryOtherEntriesDo) {
    code(0x80150000u, {kAddiuV0V0_1, kNop});
    // The table lives for the process: counts are taken against what it held.
    auto counts = [] {
        const DirtyRamPcEntry *e = dirty_ram_pc_table_find(0x150000u);
        return std::make_pair(e ? e->dispatches : 0, e ? e->insns : 0);
    };
    const auto before = counts();
    m.cpu.gpr[2] = 0;
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80150000u, 0x80150004u, 1000), 1);
    EXPECT_EQ(m.cpu.gpr[2], 1u);
    EXPECT_EQ(counts(), before);
    // The last argument is the stop address one word further on, so exactly one instruction runs
    // and both counts rise by 1.
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80150000u, 0x80150004u), 1);
    EXPECT_EQ(m.cpu.gpr[2], 2u);
    EXPECT_EQ(counts(), std::make_pair(before.first + 1, before.second + 1));
}

// A value of one watched site's record in the crash trace's JSON.
unsigned site_value(const char *name, const char *field) {
    char buf[16384];
    dirty_ram_re954_json(buf, sizeof buf);
    const std::string json = buf;
    const size_t at = json.find(std::string("\"") + name + "\"");
    EXPECT_NE(at, std::string::npos) << json;
    const std::string key = std::string("\"") + field + "\": ";
    // The search starts at the site's name, so the same field in an earlier record is not picked
    // up. A field that is not found reads as 0.
    const size_t count = json.find(key, at);
    return count == std::string::npos ? 0 : unsigned(std::stoul(json.substr(count + key.size())));
}
unsigned site_count(const char *name) { return site_value(name, "cur_count"); }

void watched_fn(CPUState *cpu) { cpu->pc = cpu->gpr[31]; }
uint16_t s_watched_index[1] = {1};
const GameDispatchEntry s_watched_entries[] = {{0x8001A954u, 0, 0, 1, watched_fn}};
const GameCodeRange s_watched_ranges[] = {{0x8001A954u, 8}};
const PsxGameDispatchTables s_watched_tables = {s_watched_index,  0x1A954u, 1,        s_watched_entries, 1,
                                                s_watched_ranges, 1,        0x10000u, 0x3DFFFu};

TEST_F(SpanTest, WatchedDispatchSitesCountEveryDispatchWhicheverRouteTakesIt) {
    psx_dispatch_register_game_tables(&s_watched_tables);
    // A frame neither record has seen: both counts start again at 1.
    s_frame_count = uint64_t(std::max(site_value("dispatch_8001A954", "cur_frame") + 1,
                                      site_value("dispatch_80046264", "cur_frame") + 1));
    // Intact translated text, run natively.
    m.cpu.gpr[31] = 0x80123450u;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x8001A954u, 0), 1);
    EXPECT_EQ(m.cpu.pc, 0x80123450u);
    EXPECT_EQ(site_count("dispatch_8001A954"), 1u);
    // Clean RAM below the overlay region: refused, but asked for.
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80046264u, 0), 0);
    EXPECT_EQ(site_count("dispatch_80046264"), 1u);
    // Modified code there: interpreted.
    code(0x80046264u, {kSpanJrRa, kNop});
    // ra equals the stop address passed below, so the JR ra ends the interpreted run there.
    m.cpu.gpr[31] = 0x8004626Cu;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80046264u, 0x8004626Cu), 1);
    EXPECT_EQ(m.cpu.pc, 0x8004626Cu);
    EXPECT_EQ(site_count("dispatch_80046264"), 2u);
    EXPECT_EQ(site_count("dispatch_8001A954"), 1u);
}

TEST_F(SpanTest, SpanThatJumpsOutFailsAndNamesTheWordBeforeItsReturnAddress) {
    code(0x80100000u, {j(0x80110000u), kNop, kNop, kNop});
    code(0x80110000u, {kSpanJrRa, kNop});
    // J does not write ra, so the value set here stays and the code outside returns with it. The
    // failure record takes its opcode from ra - 8 = 0x80100000, where the J (opcode 2) stands; the
    // word at ra - 4 is a NOP.
    m.cpu.gpr[31] = 0x80100008u;
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x80100010u, 1000000), 0);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u);
    EXPECT_EQ(f.opcode, 2u) << "J";
    EXPECT_EQ(f.pc, 0x80110000u);

    // Budget exceeded.
    code(0x80100000u, {0x1000FFFFu, kNop, kNop, kNop});  // B .
    // The loop never leaves the span, so only the budget of 10 instructions can end it.
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, 0x80100000u, 0x80100010u, 10), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 4u);
}

}  // namespace
