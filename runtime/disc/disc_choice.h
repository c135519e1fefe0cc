// The disc-side facts of choosing a run's disc: the image a chosen path
// mounts, the verdict on an image, the boot serial and netplay expectation a
// disc file carries (looked up by its file stem), region labels, the place
// of a file in a multi-disc roster, and the reference copy of the game's
// code that native dispatch of game code is checked against. What needs the
// player (warnings, the dialog, remembered paths) is the host's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "disc/disc_identity.h"

// Boot serial of each roster disc, keyed by the ASCII upper-cased file stem
// of the game description's discs; filled by the host at start-up.
extern std::unordered_map<std::string, std::string> g_disc_serials;
// TOC fingerprint netplay requires of each roster disc, same keys.
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
// What netplay requires of the disc (the game description's [netplay]).
extern TessaryV4::NetplayDiscExpect g_netplay_disc_expect;
// The TOC fingerprint of the session's disc as last identified, and
// whether that disc is fit for online play (it opens, netplay's
// expectation holds and it has a fingerprint).
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
// Set for a netplay run: an image that opens but does not carry the
// expected game is then refused instead of accepted with a warning.
extern bool g_disc_choice_netplay;

struct DiscImageVerdict {
    bool opened = false;      // the identity's `opened`
    bool iso_header = false;  // the identity's `iso_header`
    bool serial_ok = false;   // no serial expected, or the identity's `serial_matches`
    bool unreadable = false;  // the identity's `unreadable`: part of the disc cannot be read
    std::string message;      // the identity's error, or the expected-serial sentence
};

// The image TessaryV4::resolve_disc_path mounts for `p`. A cue sheet that
// falls back to one of its files (its other files are missing) is told once
// in the run with the resolution's note, which names the missing files.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& p);

// Empty for an empty `remembered`; else the mounted image of `remembered`
// anchored on `base` (host-absolute paths as they are).
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& remembered,
                                                  const std::filesystem::path& base);

// Identifies the disc (no CRC, no netplay check) with the serial expected of
// that file.
DiscImageVerdict validate_disc_image(const std::filesystem::path& disc, const std::string& expected_serial);

// The serial expected of `disc`: `fallback` when no roster serials are
// known, else the serial of its stem (empty when the stem is not listed).
std::string expected_serial_for_disc(const std::filesystem::path& disc, const std::string& fallback);

// g_netplay_disc_expect with the roster fingerprint of `disc`'s stem, when
// one is listed.
TessaryV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc);

// "(USA)", "(Europe)", "(Japan)" or empty, from a serial's prefix.
std::string region_label_from_serial(const std::string& serial);

// 0-based place of `disc` in the roster, compared by upper-cased file
// stem; -1 when absent or when either is empty.
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& disc);

// Disc `slot` (1-based) of a roster of two or more discs, except that `disc`
// is kept when its stem equals that entry's; `disc` for a smaller roster or
// a slot outside it.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int slot,
                                            const std::filesystem::path& disc);

// Makes the game's code without its 2048-byte PS-X EXE header the
// reference image at `load_address`: from `local_exe` when it can be read,
// else from the boot file of `disc` (the root file `local_exe` names, or
// the file SYSTEM.CNF boots), at most guest RAM's size. With translated
// games built in, the code chooses the one made from it (code no
// translation was made from arms nothing). Prints what was armed on
// standard output, or a warning when nothing was.
void arm_text_image_guard(const std::string& local_exe, std::uint32_t load_address, const std::string& disc);
