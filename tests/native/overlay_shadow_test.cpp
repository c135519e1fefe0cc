// The shadow comparison of native overlay functions with the interpreter,
// over hand-written wrong translations built as a shared library: a wrong
// register, missing cycle charges, a device access that cannot be replayed,
// the per-address record limit, an escape out of the native run, and the
// JSON dumps.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <setjmp.h>

#include <cstdio>
#include <string>

#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/guest_runner.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "native/overlay_cache_fixture.h"
#include "native/overlay_guest_code.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_shadow.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

using namespace overlay_test;

// Runs small guest functions through overlay_loader_dispatch with comparison switched on, then
// reads the outcome from counters, candidate flags and dump text. The fixture puts the guest words
// in RAM, installs a module whose manifest names the same four ranges and starts the loader; the
// tests then drive it one dispatch at a time. The loader tables, core hooks and instruction cache
// switch are process-wide, so teardown puts them back. A divergence sets the candidate's
// device_touch, after which a dispatch of that address is declined until a test clears the flag.
struct ShadowTest : CacheTest {
    core_test::GuestMachine m;
    std::string module;
    int saved_icache = 0;

    void SetUp() override {
        CacheTest::SetUp();
        m.boot();
        m.cpu.gpr[29] = 0x801FFF00u;
        m.cpu.ld_last_reg = PSX_LD_NO_REG;  // as any interpreted instruction leaves it
        // One cycle an instruction in the interpreter, as in translated code.
        saved_icache = g_psx_icache_active;
        g_psx_icache_active = 0;
        put_code(0x80100000u, {0x24820001u, 0x03E00008u, 0u});
        put_code(0x80100100u, {0x24820001u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03E00008u, 0u});
        put_code(0x80100200u, {0x3C081F80u, 0x8D021070u, 0x03E00008u, 0u});
        put_code(0x80100300u, {0x24820001u, 0x03E00008u, 0u});
        // Manifest lengths are in bytes and cover exactly the words written above: 13 words at
        // 0x80100100 give 52, and 4 words at 0x80100200 give 16. A change to a function's words
        // needs the same change here.
        const std::string manifest = manifest_entry(0x80100000u, 12) + manifest_entry(0x80100100u, 52) +
                                     manifest_entry(0x80100200u, 16) + manifest_entry(0x80100300u, 12);
        module = place_lib(tag_dir(), "00100000_00000001", kModuleDir + "/libtest_overlay_module_shadow.so",
                           manifest);
        // The variable is set just for the loader's start-up and removed straight after, so that
        // tests later in the same process do not inherit it.
        setenv("PSX_OVERLAY_DIFF", "1", 1);
        overlay_loader_init(root.c_str(), "GAME", kConfigHash);
        unsetenv("PSX_OVERLAY_DIFF");
    }
    void TearDown() override {
        g_psx_icache_active = saved_icache;
        ovl::loader_reset();
        g_core_native_hooks = kCoreNativeHookDefaults;
        CacheTest::TearDown();
    }

    // One exact dispatch of a guest function with a0 = 41.
    int call(uint32_t address) {
        // Clearing gpr[2] means that a 42 found there afterwards was produced by this call and is
        // not left over from the one before. The result is 1 when the loader handled the address
        // and 0 when it declined.
        m.cpu.gpr[4] = 41;
        m.cpu.gpr[2] = 0;
        m.cpu.gpr[31] = 0;
        return overlay_loader_dispatch(&m.cpu, address);
    }
    // Follows the address index to the first candidate of that entry. The index result is used
    // unchecked, so the address must already be known to the loader; a test that cannot be sure
    // calls idx_find first.
    OverlayCandidate &cand(uint32_t physical) {
        return ovl::s_cand[ovl::s_idx[ovl::idx_find(physical)].first];
    }
    static std::string dump() {
        // The 64 KiB buffer is static to keep it off the stack. The return copies the text into a
        // string, so a later dump does not change an earlier result.
        static char buf[1 << 16];
        overlay_loader_dump_shadow(buf, sizeof buf);
        return buf;
    }
    static std::string detail() {
        char buf[4096];
        overlay_loader_dump_shadow_detail(buf, sizeof buf);
        return buf;
    }
    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

TEST_F(ShadowTest, WrongRegisterIsKindTwoAndTheInterpreterResultStands) {
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    ASSERT_EQ(call(0x80100000u), 1);
    EXPECT_EQ(m.cpu.gpr[2], 42u) << "the interpreter's run counts";
    uint64_t calls = 0, divs = 0;
    uint32_t detail_addr = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, &detail_addr);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divs, 1u);
    EXPECT_EQ(detail_addr, 0x00100000u);
    const std::string text = dump();
    // The native run left 43 (0x2B) in register 2 where the interpreter left 42 (0x2A). The
    // register values agree with the 42 checked above, which shows that the native result was
    // thrown away.
    EXPECT_NE(text.find("\"seq\":1,\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,"
                        "\"reg_native\":\"0x0000002B\",\"reg_interp\":\"0x0000002A\",\"hi\":0,\"lo\":0,"
                        "\"ram_off\":-1"),
              std::string::npos)
        << text;
    EXPECT_NE(detail().find("{\"r\":2,\"name\":\"v0\",\"native\":\"0x0000002B\",\"interp\":\"0x0000002A\"}"),
              std::string::npos);
    EXPECT_EQ(count(detail(), "\"r\":"), 1) << "only differing registers are listed";
    // Never run natively again; nothing it left behind is switched.
    EXPECT_EQ(cand(0x00100000u).device_touch, 1);
    // With device_touch set the loader declines the address, leaving the call to its caller. The
    // checks below show that this affects the one candidate: native execution as a whole stays
    // enabled.
    EXPECT_EQ(call(0x80100000u), 0);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(g_ls_replay_active, 0);
}

// The function is 13 words long and the fixture makes an interpreted instruction cost one cycle,
// hence 13 (0x0D) against the 3 that the native version charges. A clock that kept both runs would
// have moved by 16.
TEST_F(ShadowTest, MissingCycleChargesAreKindFifteen) {
    const uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(call(0x80100100u), 1);
    EXPECT_EQ(psx_get_cycle_count() - before, 13u) << "the real clock moved by the interpreted run only";
    // For this kind the two register value fields carry the cycle counts, and index and reg are -1
    // because no register is at fault.
    EXPECT_NE(dump().find("\"kind\":15,\"index\":-1,\"reg\":-1,\"reg_native\":\"0x00000003\","
                          "\"reg_interp\":\"0x0000000D\""),
              std::string::npos)
        << dump();
    EXPECT_NE(dump().find("\"cycle_native\":3,\"cycle_interp\":13"), std::string::npos);
}

TEST_F(ShadowTest, DeviceAccessIsSkippedNotCompared) {
    ASSERT_EQ(call(0x80100200u), 1);
    uint64_t skipped = 0;
    overlay_loader_get_shadow_counters(&skipped, nullptr, nullptr);
    EXPECT_EQ(skipped, 1u);
    uint64_t calls = 0, divs = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
    // A skipped comparison still counts as a call, but not as a divergence, and it leaves
    // device_touch clear, so the candidate is not shut out the way a wrong one is.
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divs, 0u);
    EXPECT_EQ(cand(0x00100200u).device_touch, 0);
    EXPECT_NE(dump().find("\"skipped_device\":1,"), std::string::npos);
}

TEST_F(ShadowTest, MatchingRunsPassAndTheGateStopsAfterThirtyTwo) {
    for (int i = 0; i < 32; ++i) ASSERT_EQ(call(0x80100300u), 1);
    EXPECT_EQ(cand(0x00100300u).diff_passes, 32u);
    uint64_t calls = 0, divs = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
    EXPECT_EQ(calls, 32u);
    EXPECT_EQ(divs, 0u);
    // The 33rd call runs natively without a comparison.
    EXPECT_EQ(call(0x80100300u), 1);
    // The call count staying at 32 shows that no comparison took place, while 42 in register 2
    // shows that the function did run.
    EXPECT_EQ(m.cpu.gpr[2], 42u);
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, 32u);
    // An address set inside the range keeps comparing beyond 32 passes.
    overlay_loader_set_diff_addr(0x80100304u);
    // The range starts at 0x80100300 and is 12 bytes long, so 0x80100304 falls inside it without
    // being its entry point.
    EXPECT_EQ(call(0x80100300u), 1);
    overlay_loader_get_shadow_summary(&calls, nullptr, nullptr);
    EXPECT_EQ(calls, 33u);
    EXPECT_FALSE(cand_selected_for_diff(&cand(0x00100000u)));
}

TEST_F(ShadowTest, SeventeenthDivergenceOfAnAddressIsCountedNotStored) {
    for (int i = 0; i < 17; ++i) {
        // The candidate exists from the first dispatch on.
        if (ovl::idx_find(0x00100000u) >= 0) cand(0x00100000u).device_touch = 0;
        ASSERT_EQ(call(0x80100000u), 1);
    }
    // All 17 divergences reach the counter although the dump holds 16 records for the address.
    // Clearing device_touch before each repeat is what lets the loop get that far, since the first
    // divergence would otherwise make the second dispatch return 0.
    uint64_t divs = 0;
    overlay_loader_get_shadow_summary(nullptr, &divs, nullptr);
    EXPECT_EQ(divs, 17u);
    const std::string text = dump();
    EXPECT_EQ(count(text, "\"addr\":\"0x00100000\""), 16);
    // Another address still has room.
    ASSERT_EQ(call(0x80100100u), 1);
    EXPECT_EQ(count(dump(), "\"kind\":15"), 1);
}

// The module's hook takes no arguments, so the jump target and the epoch reach escape_out through
// these two variables. Both must be filled in before the native run starts.
jmp_buf s_escape;
uint64_t s_escape_epoch;
// The fixup has to come before longjmp, which abandons the loader's frames and with them any
// clean-up that a normal return would have done.
void escape_out() {
    overlay_loader_shadow_escape_fixup(s_escape_epoch);
    longjmp(s_escape, 1);
}

TEST_F(ShadowTest, EscapeFromTheNativeRunRestoresEverySwitch) {
    ASSERT_EQ(call(0x80100300u), 1);  // loads the module; the comparison passes
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the dispatch above
    // must come first. The handle is an extra reference, and the dlclose below gives back just
    // that one.
    void *h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr) << "the loader has the module open";
    // dlsym returns the address of the module's hook variable, not of a function, hence the
    // pointer to a function pointer. Writing through it changes what the module calls.
    auto *hook = reinterpret_cast<void (**)(void)>(dlsym(h, "test_module_escape_hook"));
    ASSERT_NE(hook, nullptr);
    *hook = escape_out;
    // These values are chosen to be recognisable, such as a rate limit of 7, so the checks after
    // the escape can tell a restored setting from one merely reset.
    overlay_loader_set_irq_suppress(0, 7);
    g_exec_phase = 1;
    g_psx_call_bail = 0;
    g_debug_current_func_addr = 0x80012340u;
    g_shadow_mmio_watch = 0x1F801070u;
    // Volatile makes the later read come from memory, not from a register copy that longjmp may
    // have rolled back.
    volatile uint64_t real_before = psx_get_cycle_count();
    s_escape_epoch = psx_exception_setjmp_epoch();
    // setjmp returns 0 on the direct call and 1 when escape_out jumps back, so the block runs once
    // and its failure line is reached only if the native run returns normally.
    if (setjmp(s_escape) == 0) {
        call(0x80100300u);
        ADD_FAILURE() << "the native run did not escape";
    }
    *hook = nullptr;
    // The hook is cleared before this, because the last dispatch of the test would otherwise jump
    // to a setjmp that is no longer valid.
    dlclose(h);
    int on = -1;
    uint32_t ratelimit = 0;
    overlay_loader_get_irq_suppress(&on, &ratelimit, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ratelimit, 7u);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_debug_current_func_addr, 0x80012340u);
    EXPECT_EQ(g_shadow_mmio_watch, 0x1F801070u);
    EXPECT_EQ(g_ls_replay_active, 0);
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(psx_get_cycle_count() - real_before, 3u) << "the real clock is back from the replay";
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0);
    uint32_t escapes = 0, escapes_native = 0;
    overlay_loader_get_shadow_counters(nullptr, &escapes, &escapes_native);
    EXPECT_EQ(escapes, 1u);
    EXPECT_EQ(escapes_native, 1u);
    EXPECT_EQ(cand(0x00100300u).device_touch, 1);
    // The next comparison starts cleanly.
    cand(0x00100300u).device_touch = 0;
    // The escape set device_touch, so it is cleared first. A return of 1 with no divergence shows
    // that nothing from the abandoned run leaked into this one.
    EXPECT_EQ(call(0x80100300u), 1);
    uint64_t divs = 0;
    overlay_loader_get_shadow_summary(nullptr, &divs, nullptr);
    EXPECT_EQ(divs, 0u);
}

TEST_F(ShadowTest, DumpsAreJson) {
    // The three calls fill the dumps with different content: a wrong register, a cycle mismatch
    // and a skipped device access.
    call(0x80100000u);
    call(0x80100100u);
    call(0x80100200u);
    test_common::TempDir dir{"tessary-shadow-json"};
    for (const std::string &text : {dump(), detail()}) {
        const std::string path = (dir.path() / "dump.json").string();
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        // Python exits with a non-zero status when the file does not parse, and system passes that
        // on as a non-zero result.
        const std::string cmd = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + path;
        EXPECT_EQ(system(cmd.c_str()), 0) << text;
    }
    // A small buffer holds the header and closing brackets only.
    char small[300];
    // At 300 bytes there is no room for the records, yet the text must still end in closed
    // brackets and the returned length must stay below the buffer size.
    const int n = overlay_loader_dump_shadow(small, sizeof small);
    EXPECT_LT(n, int(sizeof small));
    EXPECT_EQ(std::string(small).substr(std::string(small).size() - 2), "]}");
}

}  // namespace
