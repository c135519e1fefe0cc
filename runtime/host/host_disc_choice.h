// The disc of a run as the host chooses it: the command line, then the
// configured disc, then the one remembered in "disc.cfg", then a dialog
// that asks until a usable disc is chosen (and remembers it). A disc that
// does not open, or holds no ISO 9660 volume (no PlayStation disc can boot
// from it), is refused with a warning naming it and what to give instead;
// one that opens but does not look like this game is accepted with a
// warning (refused in netplay). Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "config/game_config.h"

// The game's name in dialog titles ("Tessary" until the game description
// names it).
extern std::string s_picker_game_name;

// Takes from the game description what the disc choice checks: the roster
// serials and netplay fingerprints by file stem, the netplay expectation,
// the required content lists and the game's name. `netplay` marks a run
// that plays online.
void host_disc_choice_configure(const TessaryV4::GameConfig& game, bool netplay);

// Checks a disc and warns; true when the run may use it. `given` is the
// path the player gave when it differs from the disc checked (a track file
// read through its cue sheet); the warnings name it.
bool validate_disc_for_launch(const std::filesystem::path& disc, const std::string& expected_serial,
                              const std::filesystem::path& given = {});

// The disc of the run; empty when none was chosen. A rejected `cli_disc`
// ends the search.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured, const char* cli_disc,
                                               const std::string& expected_serial, const char* argv0);

// The path to mount: the mod plan's private disc when it replaces the
// player's (said on standard output), else `stock`.
std::string session_disc_path(const std::filesystem::path& stock);
