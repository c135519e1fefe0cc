// The plugin interface: guest memory under the own-view netplay rules, the
// mod arenas, option values and resources of the running plugin, and live
// option changes with their rollback. Expected values follow the interface
// rules: little-endian guest words, peeks limited to RAM, scratchpad and
// BIOS, overrides shadowing the plan until the next installation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "core/core_session_hooks.h"
#include "core/mod_arenas.h"
#include "mod_interface_fixture.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_registry.h"
#include "mods/mod_texture_banks.h"

namespace mod_hook_test {
namespace {

// The "if-host" entry hook is registered for this address, and in_host_output passes the same one
// to psx_mod_function_entry. If the two differ, the hook does not fire and the probe body never
// runs.
constexpr uint32_t kProbeFn = 0x80010300u;
constexpr uint32_t kWord = 0x80001000u;

// The hooks are registered once as captureless lambdas, so this slot is what gives them a
// different body in each test. Calling an empty std::function throws, which is why the fixture
// parks a do-nothing lambda here instead of clearing the slot.
std::function<void()>& probe() {
    static std::function<void()> fn;
    return fn;
}

struct LiveKnobs {
    // What live_a and live_b return: 1 accepts the new option value, 0 refuses it. SetUp puts both
    // back to 0, so a test names only the callbacks that should accept.
    int answer_a = 0, answer_b = 0;
    std::vector<std::string> calls;
    std::string seen_value;  // what "if-live-a" read back through the interface
};
LiveKnobs& live() {
    static LiveKnobs k;
    return k;
}

// Records the call, then asks the interface for the same option before answering. That order lets
// a test see whether the new value is already readable while the callbacks are still deciding on
// it.
int live_a(const char* option, const char* value) {
    live().calls.push_back(std::string("a ") + option + "=" + value);
    char buf[32];
    // Only the option is named: package and feature come from the plugin whose callback is
    // running, so this call answers only inside a callback.
    psx_mod_current_option_value(option, buf, sizeof buf);
    live().seen_value = buf;
    return live().answer_a;
}
int live_b(const char* option, const char* value) {
    live().calls.push_back(std::string("b ") + option + "=" + value);
    return live().answer_b;
}

// Runs once during static initialization, before any test. The && chain stops at the first refused
// registration, so the constant is true only when all four hooks are in place, and SetUp asserts
// that before each test.
const bool interface_hooks_registered = [] {
    return psx_mod_register_function_entry_plugin("if-host", kProbeFn,
                                                  [](CPUState*, uint32_t) { probe()(); }) &&
           psx_mod_register_activation_plugin("if-act", [] { probe()(); }) &&
           psx_mod_register_option_changed_plugin("if-live-a", live_a) &&
           psx_mod_register_option_changed_plugin("if-live-b", live_b);
}();

struct ModInterface : PlanFixture {
    void SetUp() override {
        ASSERT_TRUE(interface_hooks_registered);
        PlanFixture::SetUp();
        // A probe left by an earlier test may hold references to that test's locals, which are
        // gone by now. Replacing it keeps a later activation from calling into them.
        probe() = [] {};
        live() = LiveKnobs{};
        // Starts the mod arenas afresh. The tests compare exact block addresses and a used count
        // of 0, which would depend on test order if allocations carried over.
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    }
    // Runs `fn` inside the host-output hook of an own-view plan.
    static void in_host_output(std::function<void()> fn) {
        // The second argument marks the plugin as host output, and the second argument of activate
        // turns the own-view mode on. Writes are dropped only when both are true.
        auto p = plan_plugin("if-host", true);
        activate({p}, true);
        probe() = std::move(fn);
        CPUState cpu{};
        // Register 31 is the MIPS return address, so the hook sees the state of a guest function
        // that has just been called from there.
        cpu.gpr[31] = 0x80012340u;
        psx_mod_function_entry(&cpu, kProbeFn);
        // The body usually captures the calling test's locals by reference, so it must not stay in
        // the slot after this function returns.
        probe() = [] {};
    }
};

TEST_F(ModInterface, HostOutputHookPeeksWithoutSideEffectsAndDropsWrites) {
    core_test::put_ram_word(kWord, 0x11223344u);
    // Each variable starts at a value other than the one expected, so a hook that never ran fails
    // the checks: io and both arenas start at 1 because 0 is the right answer, the others at 0
    // because it is not.
    uint32_t byte3 = 0, half1 = 0, word = 0, io = 1, after_writes = 0;
    uint32_t arena = 1, dma_arena = 1;
    in_host_output([&] {
        // In memory the word 0x11223344 is the bytes 44 33 22 11, so offset 3 holds 0x11.
        byte3 = psx_mod_read_byte(kWord + 3);
        // The low address bit is dropped: 0x80001001 reads the halfword at 0x80001000, which is
        // 0x3344.
        half1 = psx_mod_read_half(kWord + 1);
        // A word read drops the two low address bits, so 0x80001002 gives the whole word at
        // 0x80001000 and not a mix of two words.
        word = psx_mod_read_word(kWord + 2);
        io = psx_mod_read_word(0x1F801070u);
        psx_mod_write_word(kWord, 0);
        psx_mod_write_half(kWord, 0);
        psx_mod_write_byte(kWord, 0);
        psx_mod_write_code_word(kWord, 0);
        // Reading back inside the hook shows that the writes were dropped at once. The check of
        // RAM after the hook shows that they were not merely put off until it ended.
        after_writes = psx_mod_read_word(kWord);
        arena = psx_mod_alloc_guest_memory(16, 4);
        dma_arena = psx_mod_alloc_gpu_dma_memory(16, 4);
    });
    EXPECT_EQ(byte3, 0x11u) << "the top byte of the aligned word";
    EXPECT_EQ(half1, 0x3344u) << "an odd address reads the halfword below it";
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(io, 0u) << "a device register is not read";
    EXPECT_EQ(after_writes, 0x11223344u);
    EXPECT_EQ(core_test::ram_word(kWord), 0x11223344u);
    EXPECT_EQ(arena, 0u);
    EXPECT_EQ(dma_arena, 0u);
    // A refused allocation must leave the arena's count alone, otherwise a host-output plugin
    // would shift the addresses of later blocks.
    EXPECT_EQ(mod_memory_used, 0u);
}

TEST_F(ModInterface, OwnViewDropsWritesOfHostOutputPluginsOnly) {
    for (bool host_output : {true, false}) {
        for (bool own_view : {true, false}) {
            // Written again for each of the four combinations, because a round that does not drop
            // its writes leaves the word changed.
            core_test::put_ram_word(kWord, 0x11223344u);
            // When the writes get through, the halfword turns 0x11223344 into 0x1122BEEF, and the
            // byte at offset 3 then makes it 0x7F22BEEF. The activation callback runs within
            // activate, so RAM can be checked straight after it.
            probe() = [] {
                psx_mod_write_half(kWord, 0xBEEF);
                psx_mod_write_byte(kWord + 3, 0x7F);
            };
            activate({plan_plugin("if-act", host_output)}, own_view);
            const bool dropped = own_view && host_output;
            EXPECT_EQ(core_test::ram_word(kWord), dropped ? 0x11223344u : 0x7F22BEEFu)
                << "host output " << host_output << ", own view " << own_view;
        }
    }
    // Outside any callback nothing is dropped, even in the own-view mode.
    activate({}, true);
    psx_mod_write_word(kWord, 0xCAFEF00Du);
    EXPECT_EQ(psx_mod_read_word(kWord), 0xCAFEF00Du);
    // 0xCAFEF00D is stored as 0D F0 FE CA, so offset 1 reads 0xF0.
    EXPECT_EQ(psx_mod_read_byte(kWord + 1), 0xF0u);
}

TEST_F(ModInterface, ArenaAllocationsFollowTheAlignmentRules) {
    // Leave stale bytes where the blocks will go: blocks come back zeroed.
    std::memset(mod_memory, 0xA5, 64);
    // Three bytes put the next free offset at 3, an odd place that shows how the following calls
    // round up.
    const uint32_t first = psx_mod_alloc_guest_memory(3, 1);
    EXPECT_EQ(first, 0x9F000000u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(1, 0), 0x9F000003u) << "alignment 0 acts as 1";
    // Four bytes are used by now, and an alignment of 16 lifts the offset from 4 to 0x10. The
    // block then covers 0x10 to 0x17.
    EXPECT_EQ(psx_mod_alloc_guest_memory(8, 16), 0x9F000010u);
    EXPECT_EQ(mod_memory[0x10], 0u);
    EXPECT_EQ(mod_memory[0x17], 0u);
    EXPECT_EQ(mod_memory[0x18], 0xA5u) << "nothing past the block is touched";
    // The rows are an alignment that is no power of two, a power of two that is too large, an
    // empty block, and a block as big as the whole arena when part of it is already taken. Refusal
    // is reported as address 0.
    const struct {
        uint32_t size, alignment;
    } refused[] = {{4, 3}, {4, 8192}, {0, 4}, {PSX_MOD_MEMORY_BYTES, 4}};
    for (const auto& r : refused)
        EXPECT_EQ(psx_mod_alloc_guest_memory(r.size, r.alignment), 0u) << r.size << " / " << r.alignment;
    // The DMA arena has its own base and its own position: the blocks taken above do not move it.
    // An alignment of 4096 is still accepted here.
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(4, 4096), 0x80800000u);
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(4, 0), 0x80800004u);
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(4, 3), 0u);
}

TEST_F(ModInterface, OptionValuesFitTheirBufferOrReadEmpty) {
    add_package("pkg", {{"feat", "mode", "fast"}, {"feat", "blank", ""}});
    // The selection gives "mode" the value "slow" over the package's default "fast", so reading
    // "slow" shows that the committed plan is what answers.
    commit({plugin("if-act", "pkg", "feat")}, {{{"pkg", "feat"}, {{"mode", "slow"}}}});
    char buf[8];
    // Filling the buffer with 'x' makes sure that the terminator and any empty result were really
    // written by the call.
    std::memset(buf, 'x', sizeof buf);
    // "slow" needs four characters and the NUL, so 5 is the smallest size that works and 4 fails.
    // A value that does not fit is not cut short: the buffer reads empty.
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "mode", buf, 5), 1);
    EXPECT_STREQ(buf, "slow");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "mode", buf, 4), 0) << "no room for the NUL";
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "blank", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "missing", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    EXPECT_EQ(psx_mod_current_option_value("mode", buf, sizeof buf), 0) << "no plugin is running";
    EXPECT_STREQ(buf, "");

    // Inside the plugin's activation the current plugin's values are read.
    std::string seen;
    // Replaces the do-nothing probe just before the activation callbacks are run, so the read
    // happens with the plugin of "pkg" and "feat" as the current one.
    probe() = [&] {
        char v[16];
        seen = psx_mod_current_option_value("mode", v, sizeof v) ? v : "(none)";
    };
    auto& mods = TessaryV4::mod_runtime_detail::state();
    mod_runtime_activate_plugins();
    EXPECT_EQ(seen, "slow");

    // A plan that is not ok answers nothing.
    mods.plan.ok = false;
    // The buffer is large enough and the option exists, so only the plan's ok flag can cause this
    // refusal.
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "mode", buf, sizeof buf), 0);
}

TEST_F(ModInterface, ResourceBytesSkipUnloadedMatchesWhilePathsTakeTheFirst) {
    add_package("pkg", {{"feat", "mode", "x"}});
    commit({plugin("if-act", "pkg", "feat")});
    auto& plan = TessaryV4::mod_runtime_detail::state().plan;
    ModResolution::Resource first, second, other;
    first.package_id = second.package_id = other.package_id = "pkg";
    first.feature_id = second.feature_id = "feat";
    other.feature_id = "elsewhere";
    first.id = second.id = other.id = "art";
    first.path = "/first/path";
    second.path = "/second/path";
    second.data = std::make_shared<const TessaryV4::ModBytes>(TessaryV4::ModBytes{1, 2, 3});
    other.data = std::make_shared<const TessaryV4::ModBytes>(TessaryV4::ModBytes{9});
    // The order matters. "other" stands first with the same resource id but another feature, so it
    // must be passed over. "first" has a path but no data, so a byte lookup goes on to "second"
    // while a path lookup stops at "first".
    plan.resources = {other, first, second};

    const uint8_t* data = nullptr;
    uint64_t size = 7;
    char path[64];
    int bytes_found = -1, path_found = -1, short_path = -1;
    std::string path_text;
    probe() = [&] {
        bytes_found = psx_mod_current_resource_bytes("art", &data, &size);
        path_found = psx_mod_current_resource_path("art", path, sizeof path);
        path_text = path;
        char tiny[11];  // "/first/path" needs 12
        short_path = psx_mod_current_resource_path("art", tiny, sizeof tiny);
    };
    mod_runtime_activate_plugins();
    EXPECT_EQ(bytes_found, 1);
    // Stops the test on a wrong size, because data[2] is read next. The plan still holds the
    // resource's bytes although the callback has returned.
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(path_found, 1);
    EXPECT_EQ(path_text, "/first/path");
    EXPECT_EQ(short_path, 0) << "a path that does not fit is not replaced by a later one";
    // Both outputs still hold the earlier success, so the null and 0 below show that a failing
    // call resets them.
    EXPECT_EQ(psx_mod_current_resource_bytes("art", &data, &size), 0) << "outside any callback";
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(ModInterface, LiveChangesKeepOverridesOnlyWhenACallbackAccepts) {
    add_package("pkg", {{"feat", "mode", "plan"}});
    commit({plugin("if-live-a", "pkg", "feat"), plugin("if-live-b", "pkg", "feat")});
    char buf[16];
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat"), 1);

    // Both called, in plan order; the first refusing does not stop the second.
    live().answer_b = 1;
    // The result is 1 as soon as one callback accepts: here the first answers 0 and the second 1.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "mode", "one"), 1);
    EXPECT_EQ(live().calls, (std::vector<std::string>{"a mode=one", "b mode=one"}));
    EXPECT_EQ(live().seen_value, "one") << "callbacks see the new value";
    ASSERT_EQ(psx_mod_option_value("pkg", "feat", "mode", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "one");

    // Nobody accepts: the earlier override comes back.
    live().answer_b = 0;
    // Both callbacks are offered "two" and refuse it, so the override goes back to "one", the
    // value in force before the call, and not to the plan's.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "mode", "two"), 0);
    psx_mod_option_value("pkg", "feat", "mode", buf, sizeof buf);
    EXPECT_STREQ(buf, "one");

    // Nobody accepts a first override: the plan's value comes back.
    TessaryV4::reset_live_option_overrides();
    // With the overrides just cleared there is no earlier one to go back to, so the refused
    // "three" must leave no override behind at all.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "mode", "three"), 0);
    psx_mod_option_value("pkg", "feat", "mode", buf, sizeof buf);
    EXPECT_STREQ(buf, "plan");
    EXPECT_EQ(psx_mod_current_option_value("mode", buf, sizeof buf), 0) << "the hook context was restored";
}

TEST_F(ModInterface, LiveChangesNeedALiveCapablePluginOfTheFeature) {
    add_package("pkg", {{"feat", "mode", "plan"}, {"other", "mode", "plan"}});
    // The first plugin belongs to the feature but has no option-changed callback. The second has
    // one but sits in a feature that is not asked about. Neither makes "feat" live capable.
    commit({plugin("if-act", "pkg", "feat"), plugin("if-live-a", "pkg", "absent-feature")});
    // If the callback were wrongly reached it would accept, and the change would then show in the
    // results below.
    live().answer_a = 1;
    char buf[16];
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat"), 0);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "mode", "x"), 0) << "no option-changed callback";
    EXPECT_EQ(psx_mod_set_option_live("pkg", "other", "mode", "x"), 0) << "no plugin in the plan";
    EXPECT_TRUE(live().calls.empty());
    psx_mod_option_value("pkg", "feat", "mode", buf, sizeof buf);
    EXPECT_STREQ(buf, "plan");
    EXPECT_EQ(psx_mod_set_option_live(nullptr, "feat", "mode", "x"), 0);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("", live_a), 0);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("if-x", nullptr), 0);
}

TEST_F(ModInterface, HostOnlyNeedsEveryPluginOfTheFeatureToBeHostOnly) {
    auto host_only = [](std::string id, std::string feature) {
        auto p = plugin(id, "pkg", feature);
        p.netplay_host_only = true;
        return p;
    };
    // The answer is worked out per feature, even where the same plugin id serves two of them:
    // "all" has two host-only plugins, "mixed" has one of each kind.
    commit({host_only("if-live-a", "all"), host_only("if-live-b", "all"), host_only("if-live-a", "mixed"),
            plugin("if-live-b", "pkg", "mixed")});
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "all"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "mixed"), 0);
    // No plugin at all gives 0, although "every plugin is host-only" would hold for an empty set.
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "absent"), 0);
}

int netplay_on() { return 1; }

TEST_F(ModInterface, DuringNetplayOnlyHostOnlyFeaturesChangeLive) {
    add_package("host", {{"feat", "mode", "plan"}}, true);
    add_package("shared", {{"feat", "mode", "plan"}}, false);
    // The two plugins are declared alike. Only the last argument of add_package differs between
    // the packages, so that flag alone decides which change is let through.
    commit({plugin("if-live-a", "host", "feat"), plugin("if-live-a", "shared", "feat")});
    live().answer_a = 1;
    // The hook table is global. Both results are kept in locals and the old hook is put back
    // before anything is checked, so no later test finds netplay switched on.
    const auto saved = g_core_netplay_hooks.psx_netplay_active;
    g_core_netplay_hooks.psx_netplay_active = netplay_on;
    const int shared = psx_mod_set_option_live("shared", "feat", "mode", "x");
    const int host = psx_mod_set_option_live("host", "feat", "mode", "x");
    g_core_netplay_hooks.psx_netplay_active = saved;
    // -1 tells a change barred by netplay from one that the callbacks refused, which gives 0.
    EXPECT_EQ(shared, -1);
    EXPECT_EQ(host, 1);
    // A single entry shows that the barred change was turned away before its callback was called.
    EXPECT_EQ(live().calls, (std::vector<std::string>{"a mode=x"}));
}

TEST_F(ModInterface, GuestServicesChangeNothingInsideTheHostOutputHook) {
    core_test::put_ram_word(kWord, 0x11223344u);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint16_t voice[8] = {};
    int results[8];
    // Every service answers a refusal with 0, so -1 marks a call that was never made. The same
    // goes for overran, which the refused guest call must set to 0.
    std::fill(std::begin(results), std::end(results), -1);
    int32_t overran = -1;
    in_host_output([&] {
        CPUState cpu{};
        results[0] = int(psx_mod_call_guest(&cpu, kProbeFn, 0x80012340u, 1, 2, 3, 4));
        results[1] = int(psx_mod_call_guest_uncharged(&cpu, kProbeFn, 0x80012340u, 1, 2, 3, 4, 0, &overran));
        results[2] = psx_mod_host_write_ram(kWord, bytes, 8);
        results[3] = psx_mod_dma_write_ram(kWord, bytes, 8, -1);
        results[4] = psx_mod_spu_upload(0, kWord, 8, 1);
        results[5] = psx_mod_psyq_load_image(0, 0, 2, 2, kWord);
        results[6] = psx_mod_spu_private_voice_play(0, 1, voice, 0);
        results[7] = int(psx_mod_alloc_texture_packet_memory(64, 4));
    });
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(overran, 0);
    // Had either RAM write gone through, the bytes 1, 2, 3, 4 would read back as 0x04030201.
    EXPECT_EQ(core_test::ram_word(kWord), 0x11223344u);
}

}  // namespace
}  // namespace mod_hook_test
