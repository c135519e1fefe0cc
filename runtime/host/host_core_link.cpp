// One-line forwards from the host to the core's session services: hook attachment (with the GTE's
// frame and store counters), interrupts, the CPU binding, the HLE scheduler and the guest run.

#include "host/host_core_link.h"

#include "core/core_debug_hooks.h"
#include "core/fntrace.h"
#include "core/memory_timing.h"
#include "debug/crash_trace.h"
#include "debug/debug_machine_hooks.h"
#include "debug/debug_server.h"
#include "devices/gte_hooks.h"
#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/render_transaction.h"
#include "gpu/vulkan/vk_renderer.h"
#include "host/host_mod_services.h"
#include "host/rewind.h"
#include "host/savestate_machine_hooks.h"
#include "mods/mod_hooks.h"
#include "native/bios_cd_read.h"
#include "native/overlay_capture.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_machine_hooks.h"
#include "netplay/netplay_snap_glue.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "text/text_xlate.h"
#include "textures/hd_texture_session.h"

namespace {

// The machine's own counters as the GTE's statistics read them: the
// presented-frame count and the guest address of the latest store.
uint32_t gte_frame_count() { return static_cast<uint32_t>(s_frame_count); }
uint32_t gte_last_store_pc() { return g_debug_last_store_pc; }

}  // namespace

void host_core_attach_services() {
    debug_attach_machine_hooks();
    savestate_attach_machine_hooks();
    // Netplay's diagnostic switches and snapshot audit are read again for
    // this run.
    np_diag_switches_reload();
    netplay_snap_audit_forget();
    netplay_attach_machine_hooks();
    Tessary::GTE::g_gte_hooks.frame_count = gte_frame_count;
    Tessary::GTE::g_gte_hooks.last_store_pc = gte_last_store_pc;
    // The widescreen engine decides per frame whether projections are
    // squeezed, counts them as scene evidence and says whether NCLIP takes
    // the precise sign.
    Tessary::GTE::g_gte_hooks.present_native_43 = gpu_ws_present_native_43;
    Tessary::GTE::g_gte_hooks.note_project = psx_ws_note_gte_project;
    Tessary::GTE::g_gte_hooks.precise_nclip_enabled = gpu_ws_precise_nclip_enabled;
    // Projected screen positions reach the widescreen grid while a mod
    // tracks them.
    gpu_ws_attach_gte_sxy_note();
    pgxp_attach_gte_hooks();
    // The precision timeline, geometry correction and frame sources; the
    // projective render scope; arming's switches; the store ring's trace
    // sources.
    gte_attach_precision_hooks();
    Tessary::GTE::g_gte_hooks.projective_enabled = gpu_render_projective_enabled;
    g_pgxp_session_hooks = PgxpSessionHooks{gte_geometry_correction_set, gpu_texture_correction_set};
    pgxp_set_trace_sources(&g_debug_last_store_pc, &s_frame_count);
    gl_attach_machine_hooks();
    frame_gen_attach_machine_hooks();
    frame_gen_attach_render_thread();
    vk_attach_machine_hooks();
    text_attach_machine_hooks();
    hd_textures_attach_machine_hooks();
    gl_attach_hd_texture_services();
    overlay_capture_attach_device_hooks();
    mod_attach_machine_hooks();
    // Mod hooks run as usual inside a local-view render pass in the
    // own-view netplay mode: the render transactions say when one runs.
    mod_hook_services().local_view_scope = psx_mod_local_view_scope;
    host_mod_services_attach();
    render_pass_attach_machine_hooks(psx_rewind_is_open);
    // The BIOS's disc read routine runs natively wherever the translated
    // BIOS carries its native form.
    psx_bios_cd_read_attach();
}

void host_core_interrupts_init() { interrupts_init(); }

void host_core_icache_reset() { psx_icache_reset(); }

void host_core_bind_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
    debug_server_set_cpu(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
}

void host_core_hle_scheduler_set_default(bool on) { psx_hle_scheduler_set_default(on ? 1 : 0); }

int host_core_hle_scheduler_enabled() { return psx_hle_scheduler_enabled(); }

void host_core_run(CPUState* cpu) { psx_scheduler_run(cpu); }

void host_core_set_game_range(std::uint32_t entry) { fntrace_set_game_range(entry); }
