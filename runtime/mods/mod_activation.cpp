// Plugin activation at each game-session start: the resets, the arming of
// function overrides, the plan plugins' activation callbacks and the
// address-sorted hook tables the guest side reads; also the hook context
// with its save and restore, and the flat registration entry points.

#include "mods/mod_hooks_detail.h"

#include "core/direct_gate.h"
#include "core/func_override.h"
#include "core/imm_patch_sites.h"
#include "core/ram_geometry.h"
#include "devices/spu.h"
#include "gpu/core/gpu_ws.h"
#include "mods/host_enhancements.h"
#include "mods/ironveil_plugins.h"
#include "mods/mod_commands.h"
#include "textures/hd_texture_session.h"

#include <algorithm>

namespace TessaryV4::mod_hooks_detail {

using namespace mod_runtime_detail;

namespace {

// Activation first resets state left by the previous session, then arms the function overrides,
// runs each plan plugin's callback in plan order, and finally builds the hook tables from the
// registries. Table entries point into the plan's plugin list, so that list must not move or
// change while the tables are in use. The global counters mirror the table sizes and must be
// updated with them. One shared HookContext names the running plugin, and each plugin call saves
// it beforehand and puts it back afterwards. An arming failure is kept as text for
// mod_runtime_activation_error.
std::string& activation_error() {
    static std::string text;
    return text;
}

constexpr int kStagePluginActivation = 13;
constexpr int kStagePluginCallback = 14;

}  // namespace

// One instance serves the whole process and is not per thread, so nested plugin calls must save
// and restore it.
HookContext& context() {
    static HookContext ctx;
    return ctx;
}

HookTables& tables() {
    static HookTables t;
    return t;
}

// Saves the current context before overwriting it, so a nested call can hand the outer plugin back
// through restore(). The finish flag starts false, so an outer call's request does not leak into
// this one; the depth counters are left as they are.
PluginCall::PluginCall(const PlanPlugin* plugin, const CPUState* cpu) {
    mod_runtime_function_entry_context_save(&saved);
    HookContext& ctx = context();
    ctx.plugin = plugin;
    ctx.cpu = cpu;
    ctx.finish = false;
}

void PluginCall::restore() const { mod_runtime_function_entry_context_restore(&saved); }

void update_function_entry_count() {
    const HookTables& t = tables();
    // Counts two tables together. With three plugin hooks and one netplay hook it is 4, and after
    // clear_function_entry_hooks it is 1, since that function leaves game_netplay alone.
    g_psx_mod_function_entry_hooks = static_cast<int>(t.function_entry.size() + t.game_netplay.size());
}

void clear_function_entry_hooks() {
    HookTables& t = tables();
    // The overlay is detached before its callback list is emptied.
    spu_set_pcm_overlay(nullptr);
    t.pcm.clear();
    t.function_entry.clear();
    update_function_entry_count();
    t.guest_functions.clear();
    g_psx_mod_guest_functions = 0;
    psx_direct_gate_refresh();
    t.instructions.clear();
    g_psx_mod_instruction_hooks = 0;
}

namespace {

// Appends to the tables without emptying them, so clear_function_entry_hooks must run first or
// every hook would be entered twice. Addresses lose their top three bits, which makes the mirrors
// 0x80012340 and 0xA0012340 both sort as 0x00012340.
void build_function_entry_hooks(const ModResolution& plan) {
    HookTables& t = tables();
    const auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    for (const PlanPlugin& plugin : plan.plugins)
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(plugin.id))
            t.function_entry.push_back({h.address & 0x1FFFFFFFu, h.entry, h.filter, &plugin});
    // The stable sort keeps plan order among hooks on the same address. The guest functions below
    // use std::sort, which promises no order between equal addresses.
    std::stable_sort(t.function_entry.begin(), t.function_entry.end(), by_address);
    update_function_entry_count();

    for (const PlanPlugin& plugin : plan.plugins)
        for (const ModFunctionEntryHook& h : mod_guest_functions(plugin.id))
            t.guest_functions.push_back({h.address & 0x1FFFFFFFu, h.entry, nullptr, &plugin});
    std::sort(t.guest_functions.begin(), t.guest_functions.end(), by_address);
    g_psx_mod_guest_functions = static_cast<std::int32_t>(t.guest_functions.size());
    // Refreshed after the new count is stored, in the same order as when the tables are cleared.
    psx_direct_gate_refresh();

    for (const PlanPlugin& plugin : plan.plugins)
        for (const ModInstructionHook& h : mod_instruction_hooks(plugin.id))
            t.instructions.push_back(
                {h.address & 0x1FFFFFFFu, h.instruction, h.callback, &plugin, h.memory_access});
    std::stable_sort(t.instructions.begin(), t.instructions.end(), by_address);
    g_psx_mod_instruction_hooks = static_cast<int>(t.instructions.size());

    for (const PlanPlugin& plugin : plan.plugins)
        if (ModPcmCallback cb = mod_pcm_callback(plugin.id)) t.pcm.push_back({cb, &plugin});
    // Installed only when some plugin supplies a PCM callback; otherwise the overlay stays
    // detached.
    if (!t.pcm.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

// Runs one plugin callback taking nothing, with no CPU state current.
void invoke_plain(const PlanPlugin& plugin, void (*invoke)(const std::string&)) {
    PluginCall call(&plugin, nullptr);
    try {
        invoke(plugin.id);
    } catch (...) {
        // Restored before rethrowing, or the shared context would go on naming this plugin after
        // its call has ended.
        call.restore();
        throw;
    }
    call.restore();
}

}  // namespace

}  // namespace TessaryV4::mod_hooks_detail

using namespace TessaryV4;
using namespace TessaryV4::mod_hooks_detail;

extern "C" {

void mod_runtime_activate_plugins(void) {
    RuntimeMods& mods = mod_runtime_detail::state();
    mod_runtime_detail::TimedStage stage(kStagePluginActivation);
    // The HUD seam is optional, so it is tested before the old callback is removed.
    if (mod_runtime_seams().set_hud_draw_cb) mod_runtime_seams().set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();

    activation_error().clear();
    disarm_function_overrides();

    mods.ticket_valid = false;
    // A provider of the previous session is the activation's to set again.
    mod_runtime_detail::clear_disc_request_provider();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    mod_runtime_detail::clear_disc_additions(mods);
    // Also keeps the built-in plugins' registrations in every program that
    // links the runtime.
    (void)psx_builtin_plugins_registered();
    (void)psx_ironveil_plugins_registered();

    // The resets above run even when there is no usable plan; everything from here on needs one.
    if (mods.initialized && mods.plan.ok) {
        std::string error;
        if (!arm_function_overrides(mods, &error)) {
            // Overrides may be partly armed at this point, so they are disarmed again and the hook
            // tables emptied. Marking the plan as not ok keeps later code that tests it from
            // treating it as active. The early return skips the line that marks the stage as
            // successful.
            activation_error() = error;
            mods.last_error = error;
            mods.plan.ok = false;
            disarm_function_overrides();
            clear_function_entry_hooks();
            return;
        }
        func_override_install();
        // Set only while the callbacks run. The flag and the immediate-patch bracket opened next
        // must be closed on both the normal and the throwing path.
        mods.activating = true;
        psx_mod_immediate_begin_activation();
        try {
            for (const PlanPlugin& plugin : mods.plan.plugins) {
                mod_runtime_detail::TimedStage callback(kStagePluginCallback, plugin.package_id.c_str(),
                                                        plugin.feature_id.c_str());
                invoke_plain(plugin, mod_invoke_activation_plugin);
                // Reached only when the callback returns normally. A throw skips the remaining
                // plugins and passes on to the caller.
                callback.ok = true;
            }
        } catch (...) {
            psx_mod_immediate_end_activation();
            mods.activating = false;
            throw;
        }
        psx_mod_immediate_end_activation();
        mods.activating = false;
        // Emptied first because the build appends. The plan is tested again, since plugin
        // callbacks have run since the first check.
        clear_function_entry_hooks();
        if (mods.initialized && mods.plan.ok) build_function_entry_hooks(mods.plan);
    }
    stage.ok = true;
}

// Returns null when the last activation recorded no error. The pointer refers to the stored text,
// so it is good only until the next activation clears or replaces it.
const char* mod_runtime_activation_error(void) {
    const std::string& text = activation_error();
    return text.empty() ? nullptr : text.c_str();
}

void mod_runtime_function_entry_context_save(ModHookContext* out) {
    if (!out) return;
    const HookContext& ctx = context();
    out->function_entry_depth = ctx.function_entry_depth;
    // The replacement depth is kept outside HookContext, so it is fetched here and put back
    // through its own functions.
    out->replacement_depth = psx_mod_function_replacement_depth();
    out->plugin = ctx.plugin;
    out->cpu = ctx.cpu;
    out->finish = ctx.finish ? 1 : 0;
}

// Must receive a record filled by the matching save; a null one is ignored. Calls have to be
// undone in reverse order, because each restore overwrites the whole context.
void mod_runtime_function_entry_context_restore(const ModHookContext* in) {
    if (!in) return;
    HookContext& ctx = context();
    ctx.function_entry_depth = in->function_entry_depth;
    psx_mod_function_replacement_restore_depth(in->replacement_depth);
    ctx.plugin = static_cast<const PlanPlugin*>(in->plugin);
    ctx.cpu = in->cpu;
    ctx.finish = in->finish != 0;
}

// True while any of three mechanisms is running: a function-entry hook, a function override or a
// function replacement.
int psx_mod_function_entry_active(void) {
    return context().function_entry_depth != 0 || func_override_active() ||
                   psx_mod_function_replacement_depth() != 0
               ? 1
               : 0;
}

int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           void (*fn)(CPUState*, uint32_t)) {
    // A null id, address 0 or a null callback is refused here with 0, before the registry is
    // asked.
    if (!id || address == 0 || !fn) return 0;
    return mod_register_function_entry_plugin(id, address, fn) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            int (*fn)(CPUState*, uint32_t)) {
    if (!id || address == 0 || !fn) return 0;
    return mod_register_function_filter_plugin(id, address, fn) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* id, uint32_t address,
                                           void (*fn)(CPUState*, uint32_t)) {
    // Only the id is checked at this point; address and callback reach the registry as given. The
    // two registrations below work the same way.
    if (!id) return 0;
    return mod_register_guest_function_plugin(id, address, fn) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t word,
                                        void (*fn)(CPUState*, uint32_t)) {
    if (!id) return 0;
    return mod_register_instruction_plugin(id, address, word, fn) ? 1 : 0;
}

int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           uint32_t (*fn)(const CPUState*, uint32_t, uint32_t, uint32_t)) {
    if (!id) return 0;
    return mod_register_memory_address_plugin(id, address, word, fn) ? 1 : 0;
}

}  // extern "C"
