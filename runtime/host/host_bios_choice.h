// The BIOS of a run: which image file, checked by size and CRC-32 against
// the registered backends (the built-in OpenBIOS and native modules for
// retail images), with the matching backend activated; an image found by
// its model number when a named file is missing; the player's messages
// naming the accepted images; and a netplay match's agreed BIOS. Main
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "native/bios_backend.h"

// Whether the built-in OpenBIOS may be used (the game description's
// [runtime] openbios; true until the host sets it).
extern bool s_openbios_allowed;
// Where the built-in BIOS's image is expected, relative to the executable.
extern std::string s_bundled_bios_rel;
// The executable's folder, set by resolve_bios_for_runtime.
extern std::string s_bios_exe_dir;

// The retail images native modules exist for.
struct PsxKnownBiosImage {
    const char* short_id;  // "SCPH1001"
    const char* label;     // "SCPH-1001"
    std::uint32_t crc32;   // checksum of the image (0 where this build supports none)
    std::uint32_t size;    // bytes
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

// The expected BIOS file name shown in messages (".BIN").
const char* psx_expected_bios_label();

// The BIOS of the run with its backend activated; empty when none. Tries
// the given BIOS (`bios_arg` with `bios_arg_given`), then the one
// remembered in "bios.cfg", then the built-in image when it is allowed,
// else asks in a dialog (remembering the choice). A build that runs only
// its built-in BIOS checks a given file and otherwise uses the built-in
// image; it never reads "bios.cfg" or asks. Refusals are shown as warnings.
std::filesystem::path resolve_bios_for_runtime(const char* bios_arg, const char* argv0, bool bios_arg_given);

// An existing BIOS file for an argument: as given (relative to the current
// folder), an image with the same model token beside it or in its "bios"
// folder, the name in a folder above the executable, a model-token match in
// the executable's folder or one above, or under a "tessary-v4" folder
// above. The argument unchanged when nothing is found; empty for an empty
// argument.
std::filesystem::path resolve_bios_path(const char* bios_arg, const char* argv0);

// The built-in BIOS's image beside the program (bios/openbios.bin) when it
// is there and is the built-in's own; empty otherwise (no built-in BIOS,
// or its file missing or changed). Activates nothing.
std::filesystem::path bundled_bios_image_present(const char* argv0);
// The built-in image's path as the program looks for it, relative to its folder.
const std::string& bundled_bios_image_name();

// The first registered backend whose image has the file's size and CRC-32;
// null when none or when the file cannot be read. *out_size and *out_crc
// (when given) receive what was measured.
PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& p, std::uint32_t* out_crc,
                                      std::uint64_t* out_size);

// Activates the file's backend (building a native module first for a known
// retail image when that is possible); false with a warning when no
// backend runs it.
bool validate_bios_for_launch(const std::filesystem::path& p);

// The images this build accepts, for the player: each registered backend's
// name and size, then the retail models modules can be built for.
std::string bios_accepted_images();

// Always empty: no retail image is looked for on the player's disk.
std::filesystem::path discover_retail_bios_near(const char* argv0);

// The local file of a netplay match's agreed BIOS (g_lnch_session_bios):
// false for no or an unknown token (*out unchanged); "openbios" gives an
// empty *out (the built-in BIOS); "scph1001" the first existing image a
// selectable backend runs with CRC `session_crc` (any for 0) among
// `current`, the given BIOS and the remembered one, *out_name naming its
// backend; an empty *out when none qualifies.
bool resolve_match_session_bios_path(std::uint32_t session_crc, const std::filesystem::path& current,
                                     const char* bios_arg, const char* argv0, std::filesystem::path* out,
                                     const char** out_name);
