#pragma once
// Services of other subsystems that the crash report and the debug commands
// read. Those of lower layers are declared in their owners' headers,
// included here (the core's segment-miss log, load/store shadow, dirty-RAM
// records and interpreter diagnostics; the GPU's GP0 ring and widescreen
// frame geometry; netplay; the native code providers; text translation; the
// game options; the renderers' read-back; the present path's stack
// profile). Those of the host above come through the table of
// debug_host_services.h.

#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "core/interp_diag.h"
#include "core/ls_shadow.h"
#include "debug/debug_host_services.h"
#include "debug/freeze_watchdog.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/present/present_ring.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "mods/game_options_debug.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_status.h"
#include "netplay/netplay_session.h"
#include "text/text_xlate_debug.h"
