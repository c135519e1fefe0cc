// The exit trace JSON (final registers, trace tail, stack words), the shared service shutdown and
// the program's normal end.

#include "host/host_shutdown.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/fatal_halt.h"
#include "base/messages.h"
#include "core/interpreter.h"
#include "core/precise_slices.h"
#include "debug/debug_server.h"
#include "debug/freeze_watchdog.h"
#include "devices/audio_ring.h"
#include "devices/memcard.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/present/present_globals.h"
#include "gpu/vulkan/vk_renderer.h"
#include "host/host_card_claim.h"
#include "host/host_globals.h"
#include "host/host_netplay_link.h"
#include "host/host_options.h"
#include "host/host_overlay_worker.h"
#include "host/host_player_devices.h"
#include "host/host_sdl.h"
#include "host/host_video.h"
#include "host/local_mouse_sdl.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/lobby_requests.h"
#include "netplay/netplay_session.h"
#include "psx_scheduler.h"

bool host_write_exit_trace(const char* path, const CPUState* cpu, std::uint64_t seq,
                           const HostTraceEntry* ring, std::uint64_t ring_entries) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "{\n");
    std::fprintf(f, "  \"final_pc\": \"0x%08X\",\n", cpu->pc);
    std::fprintf(f, "  \"final_ra\": \"0x%08X\",\n", cpu->gpr[31]);
    std::fprintf(f, "  \"final_sp\": \"0x%08X\",\n", cpu->gpr[29]);
    std::fprintf(f, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(seq));
    std::fprintf(f, "  \"tail\": [\n");
    const std::uint64_t count = seq < 128 ? seq : 128;
    for (std::uint64_t n = seq - count; n < seq; ++n) {
        const HostTraceEntry& e = ring[n % ring_entries];
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(n), e.host_frame, e.target, e.ra, e.sp, e.a0, e.a1,
                     n + 1 < seq ? "," : "");
    }
    std::fprintf(f, "  ],\n");
    std::fprintf(f, "  \"stack\": [\n");
    const std::uint32_t base = (cpu->gpr[29] & ~3u) - 64u;
    for (int k = 0; k < 40; ++k) {
        const std::uint32_t addr = base + 4u * static_cast<std::uint32_t>(k);
        const std::uint32_t val = cpu->read32 ? cpu->read32(addr) : 0u;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, k + 1 < 40 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
    return true;
}

void shutdown_runtime() {
    // The background compiler stops first, then the captures end.
    host_overlay_shutdown();
    // A running match says goodbye to its peers first.
    psx_netplay_shutdown();
    TessaryV4::mod_runtime_end_netplay();
    psx_local_mouse_clear();
    memcard_flush_all();
    // The device stops before its ring is freed.
    psx_audio_session_shutdown();
    // The in-game menu lets go of its GL objects before the renderer does.
    dodero_overlay_teardown();
    // The OpenGL and Vulkan renderers return their resources while the
    // window exists.
    gl_renderer_shutdown();
    vk_renderer_shutdown();
    close_player(g_players[0]);
    close_player(g_players[1]);
    debug_server_shutdown();
    freeze_heartbeat_stop();
    psx_rewind_shutdown();
}

void host_teardown_session_keep_launcher() {
    psx_netplay_shutdown();
    host_netplay_after_match();
    TessaryV4::mod_runtime_end_netplay();
    psx_local_mouse_clear();
    psx_rewind_shutdown();
    memcard_flush_all();
    // The cards are free for another copy while the launcher shows.
    host_release_card_files();
    psx_audio_session_shutdown();
    dodero_overlay_teardown();
    freeze_heartbeat_stop();
    // Renderers, the game window, the players' gamepads and SDL itself; the
    // launcher starts SDL again for its own window.
    host_front_end_stop();
    // The room starts over unless the player left the game for the match
    // waiting there.
    if (!g_ovl_launch_to_start) {
        psx_lobby_set_ready(0);
        psx_lobby_clear_launch_pending();
        psx_lobby_clear_signals();
        psx_lobby_set_ice_signal_accept(0);
    }
    psx_clear_return_to_lobby();
}

std::string host_slice_diag_line() {
    const PsxSliceDiag& d = g_psx_slice_diag;
    char line[320];
    std::snprintf(line, sizeof line,
                  "tessary runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                  "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u",
                  static_cast<unsigned long long>(d.fired), static_cast<unsigned long long>(d.irqs_taken),
                  static_cast<unsigned long long>(g_dirty_ram_insns_run), d.exit_pc, d.exit_reason,
                  d.exit_insns, d.exit_dispatchable, d.exit_dirty, d.exit_in_text, d.exit_wanted);
    return line;
}

int host_normal_end(const CPUState* cpu) {
    host_write_exit_trace("psx_cps_exit_trace.json", cpu, g_fntrace_seq, g_fntrace_ring,
                          kHostTraceRingEntries);
    if (host_env_switch("PSX_EXIT_HALT")) {
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    }
    psx_line_out("tessary runtime: execution completed, PC=0x%08X", cpu->pc);
    psx_line_out("%s", host_slice_diag_line().c_str());
    std::fflush(stdout);
    shutdown_runtime();
    g_gl_active = 0;
    g_vk_active = 0;
    host_front_end_stop();
    return 0;
}
