// Netplay's entries in the machine's tables: whether a session runs (the
// core and the GTE's projection settings), the rollback driver's sticky pc
// (the GPU's present hold) and whether frames are being re-simulated (the
// host audio path), the determinism self-check's entries; reads the
// diagnostic switches once.

#include "netplay/netplay_machine_hooks.h"

#include "core/core_session_hooks.h"
#include "devices/device_hooks.h"
#include "devices/gte_hooks.h"
#include "disc/disc_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_selfcheck.h"

extern "C" void netplay_attach_machine_hooks(void) {
    g_core_netplay_hooks.psx_netplay_active = psx_netplay_active;
    g_core_netplay_hooks.psx_netplay_pump = psx_netplay_pump;
    Tessary::GTE::g_gte_hooks.netplay_active = psx_netplay_active;
    g_gpu_service_hooks.psx_netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc;
    g_device_hooks.psx_netplay_is_resimulating = psx_netplay_is_resimulating;
    g_core_netplay_hooks.psx_netplay_poll_snap = psx_netplay_poll_snap;
    g_core_netplay_hooks.psx_netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc;
    g_disc_hooks.psx_netplay_cd_bisect_active = psx_netplay_cd_bisect_active;
    g_core_netplay_hooks.psx_selfcheck_enabled = psx_selfcheck_enabled;
    g_core_netplay_hooks.psx_selfcheck_poll = psx_selfcheck_poll;
    g_device_hooks.psx_selfcheck_resim_active = psx_selfcheck_resim_active;
    np_diag_read_switches();
    netplay_media_snap_interval();
}
