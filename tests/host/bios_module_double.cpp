// The native BIOS module double: the module functions the BIOS choice calls,
// answering from bios_module_double::state(). An acquisition registers a
// backend whose image is the file's size and CRC-32, as a built module's is.

#include "bios_module_double.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/crc32.h"
#include "native/bios_module.h"

namespace bios_module_double {

namespace {

State s_state;
PsxBiosImage s_image;
PsxBiosBackend s_backend;

}  // namespace

State &state() { return s_state; }

void reset() {
    s_state = State{};
    s_image = PsxBiosImage{};
    s_backend = PsxBiosBackend{};
}

}  // namespace bios_module_double

using bios_module_double::s_backend;
using bios_module_double::s_image;
using bios_module_double::s_state;

extern "C" {

int psx_bios_module_supported(const char *exe_dir) { return s_state.supported && exe_dir && *exe_dir; }

const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    return size == 524288u && s_state.known_crc != 0 && crc32 == s_state.known_crc ? "SCPH-1001" : nullptr;
}

int psx_bios_module_is_cached(const char *, const char *) { return s_state.cached; }

PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *, int build, char *error,
                                        size_t error_size) {
    if (s_state.build_fails || !build) {
        std::snprintf(error, error_size, "%s", s_state.failure.c_str());
        return nullptr;
    }
    std::ifstream in(bios_path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s_image = PsxBiosImage{};
    s_image.size = uint32_t(bytes.size());
    s_image.crc32 = crc32_compute(bytes.data(), bytes.size());
    s_image.image_id = "SCPH-1001";
    s_backend = PsxBiosBackend{};
    s_backend.image = &s_image;
    psx_bios_register(&s_backend);
    s_state.cached = true;
    ++s_state.acquired;
    return &s_backend;
}

}  // extern "C"
