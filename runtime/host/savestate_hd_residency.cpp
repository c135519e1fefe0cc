// The slot's HD texture residency file. It is published whole through a
// temporary file after the slot file, so a slot never pairs with a
// half-written block; a block that no longer fits the VRAM is refused by the
// session, never by a partial read.

#include "host/savestate_hd_residency.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "host/savestate_slots.h"
#include "textures/hd_texture_residency.h"

namespace {

constexpr std::uint64_t kMaxBlock = 64ull * 1024 * 1024;

int (*s_save)(uint8_t **, size_t *) = gpu_hd_textures_residency_save;
int (*s_load)(const uint8_t *, size_t) = gpu_hd_textures_residency_load;

}  // namespace

void savestate_set_hd_residency_for_tests(int (*save)(uint8_t **, size_t *), int (*load)(const uint8_t *, size_t)) {
    s_save = save ? save : gpu_hd_textures_residency_save;
    s_load = load ? load : gpu_hd_textures_residency_load;
}

void savestate_write_hd_residency(int slot) {
    char path[600];
    if (!savestate_slot_file_path(slot, "hdres", path, sizeof path)) return;
    uint8_t *block = nullptr;
    size_t length = 0;
    if (!s_save(&block, &length) || !block || length == 0) {
        std::free(block);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    std::string error;
    if (!psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char *>(block), length), &error)) {
        // No block of an older save may stay beside the new blob.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    std::free(block);
}

void savestate_read_hd_residency(int slot) {
    char path[600];
    if (slot < 0 || slot > 11 || !savestate_slot_file_path(slot, "hdres", path, sizeof path)) return;
    std::string block;
    if (!psx::read_regular_file(path, kMaxBlock, block) || block.empty()) return;
    if (!s_load(reinterpret_cast<const uint8_t *>(block.data()), block.size()))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); "
                     "replacements resume on new uploads\n",
                     slot + 1);
}
