// The registries of compiled-in mod code: first registration wins, the id
// rule, the address and opcode checks of guest hooks, what the queries list
// and find, and a plugin registered from a static initialiser of a file
// nothing refers to.
#include "mods/mod_registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TessaryV4 {
namespace {

// The two counters tell which of two callbacks offered for one id really runs. The registries are
// shared by all tests in the process, so each test uses ids of its own.
int activations_first = 0;
int activations_second = 0;
std::vector<std::string> reset_order;

void first_activation() { ++activations_first; }
void second_activation() { ++activations_second; }
void reset_b() { reset_order.push_back("reg-reset-b"); }
void reset_a() { reset_order.push_back("reg-reset-a"); }
// This stub and the three after it do nothing; the tests compare their addresses and do not run
// them.
void on_entry(CPUState*, std::uint32_t) {}
std::int32_t on_filter(CPUState*, std::uint32_t) { return 0; }
std::uint32_t on_access(const CPUState*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
void on_pcm(std::int16_t*, std::uint32_t) {}

// Asks the id listing, which is a narrower question than mod_plugin_registered: a plugin with
// nothing but a marker is registered and still not listed.
bool listed(const std::string& id) {
    const std::vector<std::string> ids = mod_registered_plugin_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(ModRegistry, StaticallyRegisteredPluginSurvivesTheLink) {
    EXPECT_TRUE(mod_plugin_registered("test-linked-plugin"));
    EXPECT_TRUE(listed("test-linked-plugin"));
    const std::vector<std::string> ids = mod_registered_plugin_ids();
    // The listing comes back in ascending id order, so callers get the same order however
    // registration went.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(ModRegistry, FirstSingleCallbackWins) {
    EXPECT_TRUE(mod_register_activation_plugin("reg-activation", first_activation));
    EXPECT_FALSE(mod_register_activation_plugin("reg-activation", second_activation));
    mod_invoke_activation_plugin("reg-activation");
    EXPECT_EQ(activations_first, 1);
    EXPECT_EQ(activations_second, 0);
    mod_invoke_activation_plugin("reg-never-registered");  // nothing happens
    mod_invoke_vblank_plugin("reg-activation");            // no vblank callback

    // First wins holds for each kind of callback on its own: an id that already has an activation
    // callback can still take a PCM callback.
    EXPECT_TRUE(mod_register_pcm_plugin("reg-activation", on_pcm));
    EXPECT_EQ(mod_pcm_callback("reg-activation"), &on_pcm);
    EXPECT_EQ(mod_pcm_callback("reg-never-registered"), nullptr);

    // Registered as b, then a, so that the expected order below can only come from sorting by id
    // and not from the order of registration.
    EXPECT_TRUE(mod_register_session_reset_plugin("reg-reset-b", reset_b));
    EXPECT_TRUE(mod_register_session_reset_plugin("reg-reset-a", reset_a));
    reset_order.clear();
    mod_reset_plugin_sessions();
    EXPECT_EQ(reset_order, (std::vector<std::string>{"reg-reset-a", "reg-reset-b"}));
}

TEST(ModRegistry, BadIdsAndNullCallbacksCreateNothing) {
    // One id for each broken rule: 97 characters is one too long, then an upper-case letter, a
    // leading dot, a trailing dot and the empty id.
    for (const std::string id : {std::string(97, 'a'), std::string("Upper"), std::string(".lead"),
                                 std::string("trail."), std::string()}) {
        EXPECT_FALSE(mod_register_vblank_plugin(id, first_activation)) << id;
        EXPECT_FALSE(mod_register_function_override_marker(id)) << id;
        EXPECT_FALSE(mod_plugin_registered(id)) << id;
    }
    // 96 characters is the longest id accepted, the other side of the limit tried in the loop.
    EXPECT_TRUE(mod_register_vblank_plugin(std::string(96, 'a'), first_activation));
    // The psx_mod_ functions take plain C strings, so a null id can reach them and must be
    // refused, not turned into a string.
    EXPECT_FALSE(psx_mod_register_vblank_plugin(nullptr, first_activation));
    EXPECT_FALSE(psx_mod_register_vblank_plugin("reg-null-callback", nullptr));
    // Looks into the map itself, because mod_plugin_registered would also answer false for an
    // entry that exists but is empty.
    EXPECT_EQ(registered_plugins().count("reg-null-callback"), 0u);
    EXPECT_TRUE(psx_mod_register_savestate_plugin("reg-flat", first_activation));
    EXPECT_TRUE(mod_plugin_registered("reg-flat"));
}

TEST(ModRegistry, GuestFunctionsLiveInTheirWindowOnce) {
    EXPECT_TRUE(mod_register_guest_function_plugin("reg-gf-one", 0x0F000000, on_entry));
    // Masked to its physical part, 0x8F000000 is 0x0F000000, which "reg-gf-one" holds. The claim
    // is for the whole process, so a different plugin id does not help.
    EXPECT_FALSE(mod_register_guest_function_plugin("reg-gf-two", 0x8F000000, on_entry));  // same physical
    EXPECT_FALSE(mod_register_guest_function_plugin("reg-gf-two", 0x0F000002, on_entry));  // not aligned
    EXPECT_FALSE(mod_register_guest_function_plugin("reg-gf-two", 0x80010000, on_entry));  // guest RAM
    // Masked, this would be 0x0F000004, which is aligned, free and inside the window, so only the
    // check of the address segment can refuse it.
    EXPECT_FALSE(mod_register_guest_function_plugin("reg-gf-two", 0xCF000004, on_entry));  // above kseg1
    // The physical address is 0x0FFFFFFC, the last aligned word below 0x10000000, and it is the
    // masked form that is stored.
    EXPECT_TRUE(mod_register_guest_function_plugin("reg-gf-two", 0xAFFFFFFC, on_entry));
    const std::vector<ModFunctionEntryHook> hooks = mod_guest_functions("reg-gf-two");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address, 0x0FFFFFFCu);
    EXPECT_TRUE(mod_guest_functions("reg-gf-unknown").empty());
    // Asking about an unknown id must not add an entry for it to the registry.
    EXPECT_EQ(registered_plugins().count("reg-gf-unknown"), 0u);
}

TEST(ModRegistry, EntryHooksAndFiltersShareOneSlotPerFunction) {
    EXPECT_TRUE(mod_register_function_entry_plugin("reg-entry", 0x80010000, on_entry));
    // 0x00010000 and 0x80010000 are the same physical address, and this plugin already has an
    // entry hook there.
    EXPECT_FALSE(mod_register_function_filter_plugin("reg-entry", 0x00010000, on_filter));
    // The slot belongs to one plugin, unlike a guest function address, so another plugin may hook
    // the same function.
    EXPECT_TRUE(mod_register_function_filter_plugin("reg-entry-other", 0x00010000, on_filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("reg-entry-zero", 0, on_entry));
    EXPECT_FALSE(mod_plugin_registered("reg-entry-zero"));  // the empty entry stays invisible
    EXPECT_FALSE(listed("reg-entry-zero"));
    const std::vector<ModFunctionEntryHook> hooks = mod_function_entry_hooks("reg-entry");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address, 0x80010000u);  // kept as given
    EXPECT_EQ(hooks[0].entry, &on_entry);
    EXPECT_EQ(hooks[0].filter, nullptr);
}

TEST(ModRegistry, InstructionAndMemoryAccessHooks) {
    // The primary opcode is in the top six bits of a MIPS instruction: 0x0F is LUI, which does not
    // touch memory, and 0x23 is LW, which does. The u suffix matters, as 0x23 shifted by 26 does
    // not fit a signed int.
    const std::uint32_t lui = 0x0F << 26, lw = 0x23u << 26;
    EXPECT_FALSE(mod_register_memory_address_plugin("reg-mem", 0x80001000, lui, on_access));
    EXPECT_FALSE(mod_plugin_registered("reg-mem"));
    EXPECT_TRUE(mod_register_memory_address_plugin("reg-mem", 0x80001000, lw, on_access));
    // 0xA0001000 is the same physical place as 0x80001000, which already has a memory-access hook.
    EXPECT_FALSE(mod_register_memory_address_plugin("reg-mem", 0xA0001000, lw, on_access));
    // The order counts: an instruction hook cannot be added where a memory-access hook already is,
    // while the reverse is accepted below.
    EXPECT_FALSE(mod_register_instruction_plugin("reg-mem", 0xA0001000, lw, on_entry));
    EXPECT_TRUE(mod_register_instruction_plugin("reg-mem", 0x80001004, lw, on_entry));
    // A memory-access hook may join an instruction hook at one place.
    EXPECT_TRUE(mod_register_memory_address_plugin("reg-mem", 0x00001004, lw, on_access));
    EXPECT_FALSE(mod_register_instruction_plugin("reg-mem", 0x80001002, lw, on_entry));  // not aligned
    // The physical part is 0x800000, exactly 8 MiB and so the first address out of range.
    EXPECT_FALSE(mod_register_instruction_plugin("reg-mem", 0x80800000, lw, on_entry));  // past 8 MiB
    const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("reg-mem");
    // The three are the memory hook at 0x1000 and the pair at 0x1004; the refused attempts added
    // nothing. Addresses are kept in physical form, unlike those of entry hooks.
    ASSERT_EQ(hooks.size(), 3u);
    EXPECT_EQ(hooks[0].address, 0x00001000u);
    EXPECT_EQ(hooks[0].memory_access, &on_access);
    EXPECT_EQ(hooks[1].callback, &on_entry);
}

TEST(ModRegistry, MarkerAloneIsRegisteredButNotListed) {
    EXPECT_TRUE(mod_register_function_override_marker("reg-marker"));
    // A marker carries no callback, but it still obeys the rule that the first registration wins.
    EXPECT_FALSE(mod_register_function_override_marker("reg-marker"));
    EXPECT_TRUE(mod_plugin_registered("reg-marker"));
    EXPECT_FALSE(listed("reg-marker"));
}

TEST(ModRegistry, ResolversAndPreparersByIdFirstWins) {
    const ModBuiltinResolver first = [](const ModPackage&, const ModSelection&,
                                        const ModBuiltinResolverContext&, std::vector<ModResolution::Write>&,
                                        std::vector<std::string>& errors) {
        errors.push_back("first");
        return false;
    };
    const ModBuiltinResolver second = [](const ModPackage&, const ModSelection&,
                                         const ModBuiltinResolverContext&, std::vector<ModResolution::Write>&,
                                         std::vector<std::string>& errors) {
        errors.push_back("second");
        return true;
    };
    EXPECT_FALSE(mod_register_builtin_resolver("reg-resolver", nullptr));
    EXPECT_FALSE(mod_register_builtin_resolver("Bad", first));
    EXPECT_TRUE(mod_register_builtin_resolver("reg-resolver", first));
    EXPECT_FALSE(mod_register_builtin_resolver("reg-resolver", second));
    const auto hit = builtin_resolvers().find("reg-resolver");
    ASSERT_NE(hit, builtin_resolvers().end());
    // Two std::function objects cannot be compared, but the two lambdas have different types, so
    // the stored type tells which one was kept.
    EXPECT_EQ(hit->second.target_type(), first.target_type());
    EXPECT_EQ(builtin_resolvers().count("reg-missing"), 0u);
    // Empties the whole resolver map and not just this test's id, so the checks on "reg-resolver"
    // have to come before it.
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_TRUE(builtin_resolvers().empty());

    const ModPrepareCallback prepare = [](const ModPrepareContext&,
                                          std::map<std::string, std::filesystem::path>&,
                                          std::string&) { return true; };
    EXPECT_TRUE(mod_register_media_preparer("reg-prep", prepare, nullptr));
    // The refused second registration brings a probe. The stored entry must not take it over,
    // which the check for an empty probe below confirms.
    EXPECT_FALSE(mod_register_media_preparer("reg-prep", prepare, prepare));
    // The prepare callback is required and the probe is optional, so a probe alone is refused and
    // leaves no entry.
    EXPECT_FALSE(mod_register_media_preparer("reg-prep-none", nullptr, prepare));
    ASSERT_EQ(media_preparers().count("reg-prep"), 1u);
    EXPECT_FALSE(static_cast<bool>(media_preparers().at("reg-prep").probe));
    EXPECT_EQ(media_preparers().count("reg-prep-none"), 0u);
}

}  // namespace
}  // namespace TessaryV4
