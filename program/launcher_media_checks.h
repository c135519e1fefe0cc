// The host's answers to the launcher about media: disc, BIOS and memory-card
// checks, BIOS preparation through the native BIOS modules, conversion of a
// raw 2448-byte disc dump, and the input-source kinds of the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/launcher_records.h"
#include "netplay/lobby_host_values.h"

// What start-up tells the checks before the launcher runs.
extern std::filesystem::path g_lnch_exe_dir;  // the program's folder (from argv[0] when empty)
extern std::string g_lnch_expected_serial;    // boot serial the game description expects
extern std::uint32_t g_lnch_expected_crc;     // CRC-32 of the expected disc image
extern bool g_lnch_has_crc;                   // whether that CRC-32 is checked
extern bool g_lnch_netplay_available;         // the game offers netplay (two players)
extern bool g_lnch_can_regen;                 // this installation can regenerate and rebuild

// Results the host keeps from the last disc check.
extern std::filesystem::path g_launcher_disc_path;

// 0 for a null or empty path or a null record (nothing touched), else 1
// with the record filled; verdict 1 accepted, 2 accepted with a warning,
// 3 rejected.
int ae_disc_verify(const char* path, DoderoLauncherCDiscVerify* out);
// 0 only for a null record; a null or empty path means no BIOS is chosen.
int ae_bios_verify(const char* path, DoderoLauncherCBiosVerify* out);
// 1 with the card summarised (an absent or malformed file is unformatted);
// 0 for a null or empty path or a null record.
int ae_memcard_inspect(const char* path, DoderoLauncherCMemcard* out);
// Runs tools/prepare_disc.py of the program's own folder on a raw dump; 1
// with the prepared image (as it will be mounted) in `result`.
int ae_prepare_disc(const char* source, char* result, int result_size, char* error, int error_size);
// Takes the native BIOS module for the image from the cache or builds it;
// 1 when it is ready, else 0 with the builder's reason.
int ae_bios_prepare(const char* bios_path, char* error, int error_size, DoderoLauncherCProgressFn progress,
                    void* user);

// The conversion script the launcher may offer: tools/prepare_disc.py in
// the executable's folder, never one found further up. Empty when absent.
std::filesystem::path launcher_prepare_disc_script(const std::filesystem::path& exe_dir);
namespace TessaryV4 {
// 0 none (empty or "none"), 1 keyboard, 2 any device word; blanks around
// the text and letter case do not matter.
int launcher_source_from_device(const std::string& text);
}  // namespace TessaryV4
