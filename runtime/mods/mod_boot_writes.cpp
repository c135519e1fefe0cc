// The plan's writes into the game's executable: applied when the guest
// first dispatches the boot address, only if every expected byte is there,
// and put back after a save state is loaded when the loaded memory holds
// either the original or the written bytes.

#include "mods/mod_hooks_detail.h"

#include "base/messages.h"
#include "core/dirty_ram.h"
#include "psx_memory.h"

#include <unordered_map>

namespace {

using TessaryV4::ModPatchTarget;
using TessaryV4::ModResolution;
using TessaryV4::mod_runtime_detail::RuntimeMods;

// Guards and performs the plan's byte writes into guest memory, on state shared through
// RuntimeMods. Both entry points first compare all expected bytes of the executable's writes and
// call apply_all only when none fails, so a rejected plan changes no byte. They differ in what
// they accept: the dispatch path wants the original bytes only, the save state path also takes
// bytes the plan itself would have written. `boot_applied` ties them together, since once it is
// set the dispatch check does not run again.
bool main_exe(const ModResolution::Write& w) { return w.target == ModPatchTarget::main_exe; }

// Writes to the address as given, then marks the range with the top three bits cleared: 0x80010000
// is marked as 0x00010000.
void store_bytes(uint32_t address, const TessaryV4::ModBytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        psx_host_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, static_cast<uint32_t>(bytes.size()));
}

void apply_main_write(const ModResolution::Write& w) {
    const uint32_t base = static_cast<uint32_t>(w.address);
    // A write with fields replaces only those pieces, each at its offset from the base, and its
    // whole-block `replace` is not used. Base 0x80010000 with offset 8 writes at 0x80010008.
    if (w.fields.empty()) {
        store_bytes(base, w.replace);
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields)
        store_bytes(base + static_cast<uint32_t>(f.offset), f.replace);
}

// Goes in plan order, so where two writes overlap the later one stays. The result tells whether
// the plan has a write for the executable.
bool apply_all(const RuntimeMods& mods) {
    bool any = false;
    for (const ModResolution::Write& w : mods.plan.writes) {
        if (!main_exe(w)) continue;
        apply_main_write(w);
        any = true;
    }
    return any;
}

// Every guest byte the plan's executable writes put there, later writes
// winning.
std::unordered_map<uint32_t, uint8_t> replacement_map(const RuntimeMods& mods) {
    // Keyed by the unmasked address, the same form the lookup after a save state uses. It must
    // choose between fields and `replace` and keep the order just as apply_all does, or memory the
    // plan itself wrote would be rejected.
    std::unordered_map<uint32_t, uint8_t> map;
    const auto put = [&](uint32_t at, const TessaryV4::ModBytes& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) map[at + static_cast<uint32_t>(i)] = bytes[i];
    };
    for (const ModResolution::Write& w : mods.plan.writes) {
        if (!main_exe(w)) continue;
        const uint32_t base = static_cast<uint32_t>(w.address);
        if (w.fields.empty())
            put(base, w.replace);
        else
            for (const ModResolution::Write::Field& f : w.fields)
                put(base + static_cast<uint32_t>(f.offset), f.replace);
    }
    return map;
}

}  // namespace

extern "C" {

void mod_runtime_on_dispatch(uint32_t address) {
    RuntimeMods& mods = TessaryV4::mod_runtime_detail::state();
    // The mask lets 0x80010000 and 0xA0010000 both match a boot address of 0x00010000.
    if (!mods.initialized || mods.boot_applied || (address & 0x1FFFFFFFu) != mods.boot_address) return;
    // Set before the check, so a rejected plan is not tried again when the address is next
    // dispatched.
    mods.boot_applied = true;
    mod_dispatch_watch_update(mods);
    const char* fp = mods.plan.fingerprint.c_str();
    // This loop only reads. Writing inside it would leave a half-applied plan when a later byte
    // does not match.
    for (const ModResolution::Write& w : mods.plan.writes) {
        if (!main_exe(w)) continue;
        for (std::size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t at = static_cast<uint32_t>(w.address) + static_cast<uint32_t>(i);
            if (psx_read_byte(at) != w.expected[i]) {
                psx_message("mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)",
                            fp, at);
                return;
            }
        }
    }
    apply_all(mods);
    if (!mods.plan.writes.empty()) psx_message_out("applied mod plan %s", fp);
}

// Whatever the boot did, the loaded memory is checked first: it may hold
// the game from before or after the writes, never anything else.
void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& mods = TessaryV4::mod_runtime_detail::state();
    if (!mods.initialized || !mods.plan.ok || mods.own_features_only) return;
    const char* fp = mods.plan.fingerprint.c_str();
    // Built once for the whole plan, because with overlapping writes a byte may hold what another
    // write put there.
    const std::unordered_map<uint32_t, uint8_t> map = replacement_map(mods);
    for (const ModResolution::Write& w : mods.plan.writes) {
        if (!main_exe(w)) continue;
        for (std::size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t at = static_cast<uint32_t>(w.address) + static_cast<uint32_t>(i);
            const uint32_t b = psx_read_byte(at) & 0xFFu;
            // With 0x10 expected and 0x24 as the replacement, a loaded 0x10 or 0x24 passes and
            // 0x33 rejects the plan. Each byte is judged alone.
            if (b == w.expected[i]) continue;
            const auto it = map.find(at);
            if (it != map.end() && it->second == b) continue;
            psx_message("mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)",
                        fp, at);
            return;
        }
    }
    // Writing over bytes that are already replaced gives the same result, so both kinds of save
    // state end up alike.
    const bool applied = apply_all(mods);
    // Keeps a later dispatch of the boot address from checking for the original bytes, which are
    // now replaced.
    mods.boot_applied = true;
    mod_dispatch_watch_update(mods);
    // Plugins are called only after the writes are in place, in plan order, and not at all if the
    // loaded memory was rejected.
    for (const TessaryV4::mod_hooks_detail::PlanPlugin& plugin : mods.plan.plugins) {
        TessaryV4::mod_hooks_detail::PluginCall call(&plugin, nullptr);
        try {
            TessaryV4::mod_invoke_savestate_plugin(plugin.id);
        } catch (...) {
            // Restored by hand on both ways out, here before the exception goes on to the caller.
            // A throw also skips the remaining plugins.
            call.restore();
            throw;
        }
        call.restore();
    }
    if (applied) psx_message_out("reapplied mod plan %s after savestate restore", fp);
}

}  // extern "C"
