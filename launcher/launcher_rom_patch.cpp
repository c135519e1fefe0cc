// The ROM patch row and the MSU-1 offer: choosing, toggling and clearing a
// patch file, preparing the patched copy in the host's cache folder before
// Play (named by the ROM's and the patch's SHA-1 so the same pair always
// maps to one file), and writing the MSU-1 copy beside the player's ROM.
// Both copies are published whole: a failed write never leaves a partial
// file under the final name, and the player's ROM is never modified.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_paths.h"
#include "base/messages.h"
#include "launcher_model_internal.h"
#include "launcher_rom_patch.h"
#include "launcher_text_helpers.h"
#include "loomkit_digest.h"
#include "rom_patch.h"

namespace {

using launcher_text_helpers::bytes_of;

// Keeps the patch choice in the model's settings and turns it into a file that can be launched.
// Choosing, clearing or switching a patch empties prepared_rom_path and prepared_rom_sha1, and
// launcher_model_prepare_rom_patch fills them again once it has read, patched, hashed and
// published the ROM. That step needs a verified ROM, whose SHA-1 goes into the cache name. The
// MSU-1 functions work apart from this: they run on their own pending and handled flags and pass
// the written copy to launcher_model_set_rom.
void sha1_hex(const void* data, std::uint64_t size, char out[41]) {
    std::uint8_t digest[20];
    loomkit_sha1_compute(data, size, digest);
    loomkit_sha1_hex(digest, out);
}

// Position just after the last path separator (0 without one).
std::size_t file_name_start(const char* path) {
    // Both kinds of separator count and the later one wins: "a/b\c.sfc" gives 4, the index of 'c'.
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* sep = slash > back ? slash : back;
    return sep != nullptr ? static_cast<std::size_t>(sep - path) + 1 : 0;
}

// The extension of the file name (from its last '.'), or ".rom" when it has
// none or it is longer than 12 characters with the dot.
std::string cache_extension(const char* path) {
    const char* name = path + file_name_start(path);
    // Searching from the file name on keeps dots in folder names out of the result: "v1.0/game"
    // gives ".rom", while "a.tar.gz" gives ".gz".
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot) > 12) return ".rom";
    return dot;
}

// Leaves the text for the patch row and returns the 0 with which launcher_model_prepare_rom_patch
// stops a launch, so each failing step is a single return statement.
int fail(LauncherModel* m, const char* message) {
    lm_copy(m->rom_patch_message, message);
    return 0;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* model, const char* path) {
    if (model == nullptr || !model->rom_patch_offered) return;
    lm_copy(model->settings.rom_patch_path, path);
    // The flag follows the stored path, so an empty selection switches patching off. The file
    // itself is not opened here; an unreadable or unsuitable patch shows up in
    // launcher_model_prepare_rom_patch.
    model->settings.rom_patch_enabled = model->settings.rom_patch_path[0] != '\0';
    model->prepared_rom_path[0] = '\0';
    model->prepared_rom_sha1[0] = '\0';
    model->rom_patch_message[0] = '\0';
}

// Unlike setting and toggling, this does not ask for rom_patch_offered, so a patch left in the
// settings can be dropped even where patching is not offered. The patched_rom_ fields go too,
// since they describe a result of that patch.
void launcher_model_clear_rom_patch(LauncherModel* model) {
    if (model == nullptr) return;
    DoderoLauncherCSettings& s = model->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
    s.patched_rom_path[0] = '\0';
    s.patched_rom_digest[0] = '\0';
    s.patched_rom_crc32[0] = '\0';
    model->prepared_rom_path[0] = '\0';
    model->prepared_rom_sha1[0] = '\0';
    model->rom_patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* model) {
    if (model == nullptr || !model->rom_patch_offered) return;
    // Without a patch file the switch is forced off rather than flipped, and the row says why.
    if (model->settings.rom_patch_path[0] == '\0') {
        model->settings.rom_patch_enabled = 0;
        lm_copy(model->rom_patch_message, "Select a patch file first.");
        return;
    }
    // A prepared copy belongs to the earlier position of the switch, so it is forgotten before the
    // flip.
    model->prepared_rom_path[0] = '\0';
    model->prepared_rom_sha1[0] = '\0';
    model->settings.rom_patch_enabled = model->settings.rom_patch_enabled != 0 ? 0 : 1;
}

// Reads and patches both files afresh on each call with patching on; a cache file from an earlier
// run is replaced, not reused. The prepared_rom_ fields are filled after publishing, so a new name
// is not recorded before its file is complete.
int launcher_model_prepare_rom_patch(LauncherModel* model) {
    if (model == nullptr) return 1;
    LauncherModel* m = model;
    DoderoLauncherCSettings& s = m->settings;
    // Patching being off is a success, not an error: the launch goes ahead with the plain ROM, so
    // the result fields are emptied and patched_rom_path names the ROM itself.
    if (!m->rom_patch_offered || s.rom_patch_enabled == 0) {
        m->prepared_rom_path[0] = '\0';
        m->prepared_rom_sha1[0] = '\0';
        lm_copy(s.patched_rom_path, m->rom_path);
        s.patched_rom_digest[0] = '\0';
        s.patched_rom_crc32[0] = '\0';
        return 1;
    }
    if (!m->rom_loaded || m->rom_status != kRomStatusVerified || m->rom_sha1[0] == '\0')
        return fail(m, "The source ROM must verify before applying a patch.");
    if (s.rom_patch_path[0] == '\0' || lm_empty(m->rom_patch_cache_dir))
        return fail(m, "Patch file or cache directory is unavailable.");

    std::string rom;
    std::string patch;
    if (!lm_read_whole_file(m->rom_path, &rom, kMaxCartridgeBytes) ||
        !lm_read_whole_file(s.rom_patch_path, &patch, kMaxCartridgeBytes))
        return fail(m, "Could not read the source ROM or patch file.");
    std::vector<std::uint8_t> result;
    if (rom_patch_apply(bytes_of(rom), rom.size(), bytes_of(patch), patch.size(), &result) == 0)
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");

    char patch_sha1[41];
    char result_sha1[41];
    sha1_hex(patch.data(), patch.size(), patch_sha1);
    sha1_hex(result.data(), result.size(), result_sha1);
    // This compares the patched output, not the patch file, so any patch that yields the expected
    // bytes passes. With no expected SHA-1 the check is skipped. strcmp minds letter case, so the
    // expected text must be written in the same case as loomkit_sha1_hex writes.
    if (!lm_empty(m->rom_patch_expected_sha1) && std::strcmp(m->rom_patch_expected_sha1, result_sha1) != 0)
        return fail(m, "This executable was built for a different patch release.");
    std::snprintf(s.patched_rom_crc32, sizeof s.patched_rom_crc32, "%08x",
                  loomkit_crc32_compute(result.data(), result.size()));

    const char* dir = m->rom_patch_cache_dir;
    const std::size_t dir_len = std::strlen(dir);
    // The directory was tested for being empty above, so dir_len - 1 is a valid index. "/cache"
    // and "/cache/" lead to the same file name.
    const bool has_sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\';
    char name[512];
    const int len = std::snprintf(name, sizeof name, "%s%s%s-%s%s", dir, has_sep ? "" : "/", m->rom_sha1,
                                  patch_sha1, cache_extension(m->rom_path).c_str());
    // snprintf returns the length it wanted, so 512 or more means the name was cut, and publishing
    // would go to the wrong path.
    if (len < 0 || len >= static_cast<int>(sizeof name))
        return fail(m, "The patched-ROM cache path is too long.");

    // Published through "<name>.tmp" beside it, replaced in one rename.
    std::string error;
    const std::string_view data(reinterpret_cast<const char*>(result.data()), result.size());
    if (!psx::atomic_write_file_through(name, std::string(name) + ".tmp", data, 0644, &error)) {
        // The choice of message hangs on the exact error text of psx::atomic_write_file_through;
        // if that wording changes, a failed rename is reported as a failed write.
        return fail(m, error == "atomic replace failed" ? "Could not publish the patched-ROM cache."
                                                        : "Could not write the patched-ROM cache.");
    }
    lm_copy(m->prepared_rom_path, name);
    lm_copy(m->prepared_rom_sha1, result_sha1);
    // The settings pair the source ROM's path with the digest of the patched result; the path of
    // the cache file is kept in prepared_rom_path alone.
    lm_copy(s.patched_rom_path, m->rom_path);
    lm_copy(s.patched_rom_digest, result_sha1);
    lm_copy(m->rom_patch_message, "Patch prepared and checksum-verified.");
    return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel* model) {
    if (model == nullptr || !model->msu1_offer_pending || !model->rom_loaded ||
        lm_empty(model->msu1_patch_path))
        return;
    std::string rom;
    std::string patch;
    if (!lm_read_whole_file(model->rom_path, &rom, kMaxCartridgeBytes) ||
        !lm_read_whole_file(model->msu1_patch_path, &patch, kMaxCartridgeBytes))
        return;
    std::vector<std::uint8_t> result;
    if (ips_apply(bytes_of(rom), rom.size(), bytes_of(patch), patch.size(), &result) == 0) {
        psx_line_err("launcher: IPS patch failed (%s)\n", model->msu1_patch_path);
        return;
    }
    // game.sfc -> game.msu1.sfc in the same folder.
    const char* path = model->rom_path;
    // The name is split at its last dot: "/roms/my.game.sfc" becomes "/roms/my.game.msu1.sfc", and
    // "/roms/game" without a dot becomes "/roms/game.msu1".
    const std::size_t name_at = file_name_start(path);
    const char* dot = std::strrchr(path + name_at, '.');
    const std::size_t stem_end = dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    char out[1100];
    std::snprintf(out, sizeof out, "%.*s%.*s.msu1%s", static_cast<int>(name_at), path,
                  static_cast<int>(stem_end - name_at), path + name_at, dot != nullptr ? dot : "");
    const std::string_view data(reinterpret_cast<const char*>(result.data()), result.size());
    if (!psx::atomic_write_file(out, data)) {
        psx_line_err("launcher: cannot write %s\n", out);
        return;
    }
    // The flags change only after the file is written, so a failed read, patch or write leaves the
    // offer pending and it can be accepted again.
    model->msu1_offer_handled = true;
    model->msu1_offer_pending = false;
    psx_line_err("launcher: wrote MSU-1 patched ROM: %s\n", out);
    launcher_model_set_rom(model, out);
}

// Declining marks the offer handled just as a written copy does; with no offer pending, nothing
// changes.
void launcher_model_skip_msu1_patch(LauncherModel* model) {
    if (model == nullptr || !model->msu1_offer_pending) return;
    model->msu1_offer_pending = false;
    model->msu1_offer_handled = true;
}
