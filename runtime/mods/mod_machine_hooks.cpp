// Connects the mod runtime to the machine: the core's mod hook table, the
// GPU's vblank note and the disc reader's extension, sector patches and
// CD-DA tracks. The host calls this with the other services' attach
// functions before guest code runs.

#include "mods/mod_hooks.h"

#include "disc/disc_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "mods/mod_commands.h"
#include "mods/mod_disc.h"
#include "mods/mod_texture_banks.h"

#include <cstring>

namespace {

static_assert(sizeof(ModHookContext) <= sizeof(PsxModEntryContext), "the core keeps the hook context");

void save_context(PsxModEntryContext* out) {
    if (!out) return;
    ModHookContext ctx;
    mod_runtime_function_entry_context_save(&ctx);
    *out = PsxModEntryContext{};
    std::memcpy(out->bytes, &ctx, sizeof ctx);
}

// An all-zero record (the scheduler's after a long jump) restores the
// empty context.
void restore_context(const PsxModEntryContext* in) {
    if (!in) return;
    ModHookContext ctx;
    std::memcpy(&ctx, in->bytes, sizeof ctx);
    mod_runtime_function_entry_context_restore(&ctx);
}

}  // namespace

extern "C" void mod_attach_machine_hooks(void) {
    CoreModHooks& h = g_core_mod_hooks;
    h.psx_mod_instruction = psx_mod_instruction;
    h.psx_mod_memory_address = psx_mod_memory_address;
    h.psx_mod_function_entry = psx_mod_function_entry;
    h.psx_mod_try_function_replacement = psx_mod_try_function_replacement;
    h.mod_runtime_on_dispatch = mod_runtime_on_dispatch;
    h.psx_mod_dispatch_guest_function = psx_mod_dispatch_guest_function;
    h.psx_mod_function_entry_active = psx_mod_function_entry_active;
    h.mod_runtime_function_entry_context_save = save_context;
    h.mod_runtime_function_entry_context_restore = restore_context;
    h.psx_mod_host_output_scope = psx_mod_host_output_scope;
    g_gpu_service_hooks.mod_runtime_on_vblank = mod_runtime_on_vblank;
    g_gpu_service_hooks.mod_texture_packet_bank = mod_texture_packet_bank;
    g_gpu_service_hooks.mod_texture_packet_precision = mod_texture_packet_precision;
    g_gpu_service_hooks.mod_counter_add = psx_mod_counter_add;
    g_disc_hooks.mod_runtime_disc_extent_start = mod_runtime_disc_extent_start;
    g_disc_hooks.mod_runtime_disc_sector_count = mod_runtime_disc_sector_count;
    g_disc_hooks.mod_runtime_read_disc_extent = mod_runtime_read_disc_extent;
    g_disc_hooks.mod_runtime_patch_disc_sector = mod_runtime_patch_disc_sector;
    g_disc_hooks.mod_runtime_cdda_track_count = mod_runtime_cdda_track_count;
    g_disc_hooks.mod_runtime_cdda_track_start = mod_runtime_cdda_track_start;
    g_disc_hooks.mod_runtime_read_cdda_sector = mod_runtime_read_cdda_sector;
}
