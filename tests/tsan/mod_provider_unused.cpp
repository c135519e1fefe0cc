// The ThreadSanitizer build of the launcher's mod provider compiles the
// provider, the mod store and runtime it edits and commits through, and the
// disc readers a commit hashes with. The machine, the texture-pack reader,
// the CHD image reader, the mounted-disc link and the netplay lobby answer
// here as if absent: the provider's threaded test commits with no disc, no
// running program and no texture feature. The only one it reaches is the
// SPU's overlay, cleared (to none) with the plugin hooks on each start-up
// and commit.

#include "core/direct_gate.h"
#include "core/fntrace.h"
#include "core/func_override.h"
#include "core/imm_patch_sites.h"
#include "core/ram_geometry.h"
#include "devices/spu.h"
#include "disc/chd_image.h"
#include "gpu/core/gpu_ws.h"
#include "mods/host_enhancements.h"
#include "mods/mod_disc.h"
#include "mods/ironveil_plugins.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/lobby_client.h"
#include "psx_memory.h"
#include "textures/hd_texture_install_check.h"
#include "textures/hd_texture_session.h"

namespace PS1 {
void chd_state_destroy(CHDState*) {}
bool chd_open_image(const std::string&, std::unique_ptr<CHDState, CHDStateDeleter>&, std::vector<CDTrack>&,
                    uint32_t&) {
    return false;
}
bool read_chd_raw(CHDState&, uint32_t, uint8_t*, CHDTrackMode*) { return false; }
uint32_t chd_user_data_offset(CHDTrackMode) { return 0; }
bool chd_mode_is_raw(CHDTrackMode) { return false; }
}  // namespace PS1

namespace TessaryV4 {
bool mod_runtime_commit_netplay(const std::filesystem::path&, std::string*) { return false; }
}  // namespace TessaryV4

PsxLobbyMatchCaps psx_lobby_match_caps() { return {}; }

void mod_runtime_set_mounted_disc_resolver(const char* (*)(void), int (*)(void)) {}
void psx_direct_gate_refresh(void) {}
int fntrace_is_game_started(void) { return 0; }
int func_override_active(void) { return 0; }
int func_override_add_package_scoped(const char*, uint32_t, FuncOverrideHandler, const uint32_t*, uint32_t, int,
                                     FuncOverrideScopeWrapper, void*) {
    return 0;
}
void func_override_install(void) {}
int func_override_reset_package_armed(void) { return 0; }
int gpu_hd_textures_validate_install(const char*, const char*, char*, size_t, char*, size_t) { return 0; }
void gpu_hd_textures_shutdown(void) {}
void gpu_ws_set_native_scene_predicate(GpuWsScenePredicate) {}
int psx_builtin_plugins_registered(void) { return 0; }
int psx_ironveil_plugins_registered(void) { return 0; }
void psx_mod_immediate_begin_activation(void) {}
void psx_mod_immediate_end_activation(void) {}
int psx_peek_word(uint32_t, uint32_t*) { return 0; }
void psx_ram_reset_size_request(void) {}
uint32_t psx_read_word(uint32_t) { return 0; }
void spu_set_pcm_overlay(SpuPcmOverlayFn) {}
