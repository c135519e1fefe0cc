// Guest-side dispatch of the plugin hooks: function entries (with the
// own-view netplay rules and the game's own netplay hooks), plugin guest
// functions, interpreted instructions and load/store addresses, the finish
// request, and the per-vblank and PCM plugin calls.

#include "mods/mod_hooks_detail.h"

#include "base/fatal_halt.h"
#include "mods/mod_commands.h"
#include "core/core_session_hooks.h"
#include "psx_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TessaryV4::mod_hooks_detail {

namespace {

// Counts the host-output hooks now running, one inside another. psx_mod_host_output_scope turns it
// into the answer that the memory and guest services act on.
std::int32_t s_host_output_depth = 0;
std::uint64_t s_vblanks = 0;
// -1 means the environment has not been read yet; 0 and 1 are the remembered answer.
int s_offline_probe = -1;

// Until another service is installed, `local_view_scope` answers 0 and the own-view flag decides
// alone. A nonzero scope lifts the restriction.
bool own_view_only() {
    return mod_runtime_detail::state().own_features_only && mod_hook_services().local_view_scope() == 0;
}

// Makes the guest continue at the caller, as if the function had returned; the 1 reports that its
// body must not run.
int return_to_ra(CPUState* cpu) {
    cpu->pc = cpu->gpr[31];
    return 1;
}

// Reads of a host-output hook's private CPU state: RAM, scratchpad and BIOS
// ROM only, never a device.
uint32_t ho_peek_word(uint32_t a) {
    uint32_t v = 0;
    return psx_peek_word(a & ~3u, &v) ? v : 0;
}
uint32_t ho_peek_half(uint32_t a) { return ho_peek_word(a) >> (8 * (a & 2)); }
uint32_t ho_peek_byte(uint32_t a) { return ho_peek_word(a) >> (8 * (a & 3)); }
void ho_drop(uint32_t, uint32_t) {}

bool offline_probe_on() {
    if (s_offline_probe < 0) {
        const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        // Only the exact text "1" turns the probe on. The answer is kept until
        // forget_offline_probe runs.
        s_offline_probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    return s_offline_probe == 1;
}

int game_netplay_function_entry(CPUState* cpu, uint32_t address) {
    const auto& hooks = tables().game_netplay;
    if (hooks.empty()) return 0;
    if (!g_core_netplay_hooks.psx_netplay_active() && !offline_probe_on()) return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    // Hooks are sorted by address, so those for one function stand side by side. The first filter
    // that answers nonzero ends the function, and later hooks for it do not run.
    for (auto it = lower_bound_address(hooks, p); it != hooks.end() && it->address == p; ++it) {
        if (it->entry) it->entry(cpu, address);
        if (it->filter && it->filter(cpu, address)) return return_to_ra(cpu);
    }
    return 0;
}

void run_host_output_hooks(CPUState* cpu, uint32_t address) {
    const auto& hooks = tables().function_entry;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (auto it = lower_bound_address(hooks, p); it != hooks.end() && it->address == p; ++it) {
        // Only plugins marked for host output take part here; the other entry hooks are passed
        // over in this mode.
        if (!it->entry || !it->plugin || !it->plugin->netplay_host_output) continue;
        // Each hook gets a fresh copy whose reads peek and whose writes are dropped, so changed
        // registers reach neither the guest nor the next hook.
        CPUState copy = *cpu;
        copy.read32 = ho_peek_word;
        copy.write32 = ho_drop;
        copy.read16 = ho_peek_half;
        copy.write16 = ho_drop;
        copy.read8 = ho_peek_byte;
        copy.write8 = ho_drop;
        // Raised before the hook runs, so the memory and guest services called from it already see
        // the restricted scope.
        const std::int32_t depth = s_host_output_depth++;
        PluginCall call(it->plugin, &copy);
        try {
            it->entry(&copy, address);
        } catch (...) {
            call.restore();
            s_host_output_depth = depth;
            throw;
        }
        call.restore();
        s_host_output_depth = depth;
    }
}

// The code word at pc as the hook check reads it.
uint32_t code_word(uint32_t pc) {
    // In host-output scope the word is peeked, so the check itself cannot touch a device.
    if (psx_mod_host_output_scope()) {
        uint32_t v = 0;
        return psx_peek_word(pc & ~3u, &v) ? v : 0;
    }
    return psx_read_word(pc);
}

bool instruction_hooks_closed(const CPUState* cpu, uint32_t pc) {
    // Addresses from 0xC0000000 up are shut out because the segment mask would make them look like
    // low RAM.
    return g_psx_mod_instruction_hooks == 0 || !cpu || pc >= 0xC0000000u || own_view_only();
}

}  // namespace

void forget_offline_probe() { s_offline_probe = -1; }

}  // namespace TessaryV4::mod_hooks_detail

using namespace TessaryV4;
using namespace TessaryV4::mod_hooks_detail;

namespace {

int no_local_view() { return 0; }

int register_game_netplay_hook(uint32_t address, ModEntryCallback entry, ModFilterCallback filter) {
    auto& hooks = tables().game_netplay;
    const uint32_t p = address & 0x1FFFFFFFu;
    // Registering the same hook twice succeeds without a second record, so it still runs once per
    // entry.
    for (const ActiveFunctionEntryHook& h : hooks)
        if (h.address == p && h.entry == entry && h.filter == filter) return 1;
    hooks.push_back({p, entry, filter, nullptr});
    // The binary search needs sorted addresses, and the stable sort keeps hooks of one address in
    // the order they were registered.
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const auto& a, const auto& b) { return a.address < b.address; });
    // psx_mod_function_entry returns at once while the published count is 0, so the count has to
    // follow each change of the table.
    update_function_entry_count();
    return 1;
}

}  // namespace

ModHookServices& mod_hook_services() {
    static ModHookServices services{no_local_view};
    return services;
}

extern "C" {

// Runs the plugin hooks for a function entry, then the game's own. With only own-view features,
// the plugin hooks run on copies and cannot end the function.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0 || !cpu) return 0;
    if (own_view_only()) {
        run_host_output_hooks(cpu, address);
        return game_netplay_function_entry(cpu, address);
    }
    const auto& hooks = tables().function_entry;
    const uint32_t p = address & 0x1FFFFFFFu;
    HookContext& ctx = context();
    for (auto it = lower_bound_address(hooks, p); it != hooks.end() && it->address == p; ++it) {
        PluginCall call(it->plugin, cpu);
        ++ctx.function_entry_depth;
        bool done = false;
        try {
            if (it->entry) {
                it->entry(cpu, address);
                // An entry hook ends the function by calling psx_mod_finish_function, which sets
                // this flag; it is read while the plugin call is still open.
                done = ctx.finish;
            }
            // Skipped when the entry hook already ended the function.
            if (!done && it->filter) done = it->filter(cpu, address) != 0;
        } catch (...) {
            call.restore();
            throw;
        }
        call.restore();
        // The first hook to end the function also skips the remaining plugin hooks and the game's
        // netplay hooks.
        if (done) return return_to_ra(cpu);
    }
    return game_netplay_function_entry(cpu, address);
}

int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (g_psx_mod_guest_functions == 0 || !cpu || address > 0xBFFFFFFFu) return 0;
    if (own_view_only()) return 0;
    const auto& fns = tables().guest_functions;
    const uint32_t p = address & 0x1FFFFFFFu;
    auto it = lower_bound_address(fns, p);
    // The search gives the first record at or above the address, so equality must be checked. Only
    // that one record runs.
    if (it == fns.end() || it->address != p) return 0;
    PluginCall call(it->plugin, cpu);
    try {
        it->entry(cpu, address);
    } catch (...) {
        call.restore();
        throw;
    }
    call.restore();
    // gpr[31] is read after the plugin's code has run, so that code must leave the guest's return
    // address in it.
    return return_to_ra(cpu);
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    if (instruction_hooks_closed(cpu, pc)) return;
    const auto& hooks = tables().instructions;
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (auto it = lower_bound_address(hooks, p); it != hooks.end() && it->address == p; ++it) {
        // A hook is tied to the instruction it was made for: if other code now sits at the
        // address, it stays silent.
        if (!it->on_instruction || it->instruction_word != word) continue;
        // Memory is read again for each hook, since an earlier one may have rewritten the
        // instruction.
        if (code_word(pc) != word) continue;
        const uint32_t pending = cpu->pc;
        PluginCall call(it->plugin, nullptr);
        try {
            it->on_instruction(cpu, pc);
        } catch (...) {
            call.restore();
            throw;
        }
        call.restore();
        // An instruction hook may change registers but not the flow of control; a changed pc stops
        // the program with the plugin's name.
        if (cpu->pc != pending)
            psx_fatal_haltf("mod plugin %s changed pc in an instruction hook at 0x%08X",
                            it->plugin->id.c_str(), pc);
        // Register 0 reads as zero on MIPS, so a value the hook stored there is wiped before the
        // guest can see it.
        cpu->gpr[0] = 0;
    }
}

uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    if (instruction_hooks_closed(cpu, pc)) return address;
    const auto& hooks = tables().instructions;
    const uint32_t p = pc & 0x1FFFFFFFu;
    // Each hook receives the address its predecessor left, so several can redirect one access in
    // turn.
    uint32_t current = address;
    for (auto it = lower_bound_address(hooks, p); it != hooks.end() && it->address == p; ++it) {
        if (!it->on_memory_address || it->instruction_word != word) continue;
        if (code_word(pc) != word) continue;
        PluginCall call(it->plugin, nullptr);
        uint32_t next;
        try {
            next = it->on_memory_address(cpu, pc, word, current);
        } catch (...) {
            call.restore();
            throw;
        }
        call.restore();
        // The two lowest bits must stay as they are. From 0x80010002 a move to 0x80010006 is
        // taken, while 0x80010004 is counted as bad and the former address goes on to the next
        // hook.
        if (((next ^ current) & 3u) != 0)
            psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
        else
            current = next;
    }
    return current;
}

int psx_mod_finish_function(const void* token) {
    HookContext& ctx = context();
    // The token has to be the CPU record of the plugin call in progress, so one kept from an
    // earlier call with another record is refused.
    if (psx_mod_host_output_scope() || !token || token != ctx.cpu || !ctx.plugin) return 0;
    ctx.finish = true;
    return 1;
}

int psx_mod_host_output_scope(void) {
    return s_host_output_depth > 0 && mod_runtime_detail::state().own_features_only ? 1 : 0;
}

void mod_runtime_on_vblank(void) {
    // Counted before the checks below, so the number also grows while no plan is active.
    ++s_vblanks;
    const mod_runtime_detail::RuntimeMods& mods = mod_runtime_detail::state();
    if (!mods.initialized || !mods.plan.ok || mods.own_features_only) return;
    for (const PlanPlugin& plugin : mods.plan.plugins) {
        PluginCall call(&plugin, nullptr);
        try {
            mod_invoke_vblank_plugin(plugin.id);
        } catch (...) {
            call.restore();
            throw;
        }
        call.restore();
    }
}

uint64_t mod_runtime_vblank_count(void) { return s_vblanks; }

void mix_plugin_pcm(int16_t* samples, uint64_t frames) {
    // All hooks work on the same buffer in table order, so each one hears what those before it
    // mixed in.
    for (const PcmHook& hook : tables().pcm) {
        PluginCall call(hook.plugin, nullptr);
        try {
            hook.callback(samples, static_cast<uint32_t>(frames));
        } catch (...) {
            call.restore();
            throw;
        }
        call.restore();
    }
}

int psx_game_register_netplay_function_entry(uint32_t address, void (*fn)(CPUState*, uint32_t)) {
    if (address == 0 || !fn) return 0;
    return register_game_netplay_hook(address, fn, nullptr);
}

int psx_game_register_netplay_function_filter(uint32_t address, int (*fn)(CPUState*, uint32_t)) {
    if (address == 0 || !fn) return 0;
    return register_game_netplay_hook(address, nullptr, fn);
}

}  // extern "C"
