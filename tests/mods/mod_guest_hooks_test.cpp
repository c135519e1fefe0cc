// The mod hooks met by running guest code: the probe program (tests/guest/
// mod_probe) dispatched through the interpreter and through its translation
// built with the mod entry prologue on hooked_fn and plain_fn. Both copies
// must give the same results, which follow from the probe's code and the
// hook rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/guest_runner.h"
#include "mod_hooks_fixture.h"
#include "mod_probe_tables.h"
#include "psx_dispatch.h"

namespace mod_hook_test {
namespace {

using Log = std::vector<std::string>;

struct GuestHooks : ModHooksFixture {
    core_test::GuestMachine m;
    core_test::GuestProgram p;
    std::vector<uint8_t> image;

    void TearDown() override {
        psx_dispatch_register_game_tables(nullptr);
        ModHooksFixture::TearDown();
    }

    // Loads the probe on a fresh machine; the plan's boot writes and hooks
    // are set up by the caller between load() and run().
    void load(bool translated) {
        m.boot();
        ASSERT_TRUE(core_test::load_guest_program("mod_probe", p));
        ASSERT_EQ(p.symbol("hooked_fn"), kHookedFn);
        ASSERT_EQ(p.symbol("plain_fn"), kPlainFn);
        ASSERT_EQ(p.symbol("boot_probe"), kBootProbe);
        const uint8_t* ram = memory_get_ram_ptr() + (p.load & 0x1FFFFFFFu & g_psx_ram_mask);
        image.assign(ram, ram + p.size);
        dirty_ram_register_text_image(p.load & 0x1FFFFFFFu, image.data(), p.size);
        if (translated) xl_mod_probe::psx_generated_register();
    }

    // Runs the probe to its end; translated runs must not interpret.
    void run(bool translated, bool boot_writes = false) {
        m.start(p);
        const uint64_t interpreted_before = g_dirty_ram_insns_run;
        m.run_dispatched(p.entry);
        if (translated && !boot_writes)
            EXPECT_EQ(g_dirty_ram_insns_run, interpreted_before) << "the translated copy ran";
        EXPECT_EQ(out(3), 0x600DC0DEu) << "main ran to its end";
    }
    uint32_t out(int i) { return core_test::ram_word(p.symbol("out") + 4u * uint32_t(i)); }
};

TEST_F(GuestHooks, EntryHooksAndReplacementsActOnInterpretedAndTranslatedCode) {
    struct Case {
        std::vector<const char*> plan;
        bool first_finishes;
        Log log;
        uint32_t hooked;  // out[1]
    } cases[] = {
        {{"hk-first", "hk-second"}, false, {"first", "second 4"}, 41},
        {{"hk-first", "hk-second"}, true, {"first", "first finish accepted"}, 0x77},
        {{"hk-filter", "hk-first"}, false, {"filter", "first"}, 41},
    };
    for (bool translated : {false, true}) {
        for (const Case& c : cases) {
            load(translated);
            std::vector<ModResolution::Plugin> plan;
            for (const char* id : c.plan) plan.push_back(plan_plugin(id));
            activate(plan);
            reset();
            knobs().first_finishes = c.first_finishes;
            run(translated);
            const std::string what = std::string(translated ? "translated " : "interpreted ") + c.plan[0];
            EXPECT_EQ(log(), c.log) << what;
            EXPECT_EQ(out(1), c.hooked) << what;
            EXPECT_EQ(out(2), 0x105u) << what;
        }
        // A replacement of plain_fn, then one that declines.
        load(translated);
        activate({});
        ASSERT_EQ(psx_mod_set_function_replacement(kPlainFn,
                                                   [](CPUState* cpu, uint32_t) {
                                                       cpu->gpr[2] = 0x4242;
                                                       return 1;
                                                   }),
                  1);
        run(translated);
        EXPECT_EQ(out(2), 0x4242u) << translated;
        EXPECT_EQ(out(1), 41u);
        load(translated);
        ASSERT_EQ(psx_mod_set_function_replacement(kPlainFn, [](CPUState*, uint32_t) { return 0; }), 1);
        run(translated);
        EXPECT_EQ(out(2), 0x105u) << translated;
        psx_mod_clear_function_replacements();
    }
}

// A function that makes a call is entered once per call of it: coming back
// into its body at the call's return asks the mod runtime nothing again,
// whether the callee ran inside the caller's body or the dispatcher ran it
// and re-entered the caller at the return. A replacement that declines
// counts how often it was asked.
TEST_F(GuestHooks, ReturningIntoAnInstrumentedFunctionIsNoNewEntry) {
    static int asked;
    struct Case {
        bool translated;
        int32_t direct;
    } cases[] = {{false, 1}, {true, 1}, {true, 0}};
    for (const Case& c : cases) {
        const bool translated = c.translated;
        g_psx_direct_transfers = c.direct;
        load(translated);
        activate({});
        asked = 0;
        ASSERT_EQ(psx_mod_set_function_replacement(p.symbol("calling_fn"),
                                                   [](CPUState*, uint32_t) {
                                                       ++asked;
                                                       return 0;
                                                   }),
                  1);
        run(translated);
        EXPECT_EQ(asked, 1) << (translated ? "translated" : "interpreted") << ", direct " << c.direct;
        EXPECT_EQ(out(4), 0x103u) << "calling_fn(2) = plain_fn(2) + 1";
        psx_mod_clear_function_replacements();
    }
    g_psx_direct_transfers = 1;
}

// The boot address is the program's entry; the probe runs later, patched.
TEST_F(GuestHooks, BootWritesPatchTheProbeBeforeItRuns) {
    struct Case {
        uint8_t expected_high;  // the guard's second byte (0x11 is right)
        uint32_t marker;
        const char* out;
        const char* err;
    } cases[] = {
        {0x11, 0x2222, "tessary: applied mod plan feedf00d\n", ""},
        {0x12, 0x1111, "",
         "tessary: mod plan feedf00d rejected at 0x80010045 (expected-byte guard failed; booting "
         "unmodified)\n"},
    };
    for (bool translated : {false, true}) {
        for (const Case& c : cases) {
            load(translated);
            activate({});
            auto& mods = TessaryV4::mod_runtime_detail::state();
            mods.plan.fingerprint = "feedf00d";
            mods.boot_address = p.entry & 0x1FFFFFFFu;  // the program's entry, as a loader starts it
            mods.boot_applied = false;
            TessaryV4::mod_runtime_detail::mod_dispatch_watch_update(mods);
            ModResolution::Write w;
            w.address = kBootMarker;  // ori v0, zero, 0x1111: the immediate's two bytes
            w.expected = {0x11, c.expected_high};
            w.replace = {0x22, 0x22};
            mods.plan.writes = {w};
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            run(translated, true);
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string got = testing::internal::GetCapturedStdout();
            EXPECT_NE(got.find(c.out), std::string::npos) << got;
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
            EXPECT_EQ(out(0), c.marker) << (translated ? "translated" : "interpreted");
            EXPECT_EQ(out(1), 41u);
        }
    }
}

}  // namespace
}  // namespace mod_hook_test
