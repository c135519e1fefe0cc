// Helpers shared by the launcher model's files: truncating copies, whole
// small files, the folders sidecars go to, and the sidecar writers.
#pragma once

#include <cstddef>
#include <string>

#include "launcher_model.h"

// Largest cartridge file read whole (hashing, patching).
inline constexpr std::size_t kMaxCartridgeBytes = std::size_t{1} << 30;

// Copies at most size - 1 characters of src (null: empty) and terminates.
void lm_copy(char* dst, std::size_t size, const char* src);
template <std::size_t N>
void lm_copy(char (&dst)[N], const char* src) {
    lm_copy(dst, N, src);
}
bool lm_empty(const char* s);
// Appends formatted text when room is left.
void lm_appendf(char* buffer, std::size_t size, const char* format, ...);
// True when the path names a regular file that opens for reading.
bool lm_file_opens(const char* path);
// The whole file (at most max_size bytes); false when it cannot be read.
bool lm_read_whole_file(const char* path, std::string* out, std::size_t max_size);
// Full path of `path` when it fits in 259 characters, else the path as given.
void lm_full_path(const char* path, char* out, std::size_t size);

// The executable's folder ("" when unknown), or the folder the host keeps
// the player's files in (g_launcher_exe_dir, dodero_launcher_set_files_folder).
extern std::string g_launcher_exe_dir;
std::string lm_exe_dir();
// `dir` joined with `name` ("/" unless dir ends in a separator).
void lm_cache_candidate_path(const char* dir, const char* name, char* out, std::size_t size);
// Publishes value + "\n" as dir/name, or deletes the file for an empty value.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);

const char* lm_disc_entry_path(const LauncherModel* model, int index);
void lm_path_stem(const char* path, char out[128]);
bool lm_same_cache_name(const char* a, const char* b);
bool lm_try_cached_rom_name(const char* name, char out[1024]);
void lm_persist_setup_sidecars(LauncherModel* model);
void lm_persist_cart_rom(LauncherModel* model);
void lm_rom_requirement(const LauncherModel* model, char out[640]);
bool lm_bios_applies(const LauncherModel* model);
bool lm_media_ready(const LauncherModel* model);
// Asks the host's inspector about the card in `slot` (0 or 1) and keeps its
// summary; an unanswered card stays uninspected.
void lm_inspect_memcard(LauncherModel* model, int slot);
// Asks the host's pak inspector about `port` (cartridge and save paths of
// the settings) and keeps its answer; the answer is cleared first.
void lm_inspect_tpak(LauncherModel* model, int port);
