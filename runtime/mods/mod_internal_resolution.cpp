// The parser of the built-in internal-resolution plugin's option (over the
// presets of the host's own setting) and the internal resolution a mod may
// request in lines.

#include "mods/host_enhancements.h"

#include "config/video_values.h"

#include <cstring>

namespace {
// 0 = no request.
uint32_t requested_lines = 0;
}  // namespace

extern "C" {

int psx_host_enh_parse_internal_resolution(const char* text) {
    constexpr int kDefault = -104;  // "4x"
    if (!text) return kDefault;
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (std::strcmp(p.name, text) == 0) return p.code;
    return kDefault;
}

int psx_mod_set_internal_resolution(uint32_t lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    requested_lines = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return requested_lines; }

void psx_mod_internal_resolution_reset(void) { requested_lines = 0; }

}  // extern "C"
