// This game's code-generation host: its configuration record and the three
// entry points start-up calls (the self-check answer, filling the
// launcher's game description, and the relaunch after a rebuild).
#pragma once

#include <string>

#include "launcher/launcher_records.h"
#include "native/codegen_host.h"

extern const CodegenHostConfig kCodegenConfig;

// Returns unless "--setup-selfcheck" is among the arguments; then prints
// the self-check report and exits with its status.
void psx_game_codegen_forward_if_built(int argc, char** argv);

// Fills the code-generation members of `info` (after the rest of it was
// filled, before the launcher runs).
// Toolchain zips are read with the mod installer's archive reader.
bool psx_game_toolchain_zip_extract(const std::string& zip, const std::string& folder, std::string* error);

void psx_game_codegen_setup_apply(DoderoLauncherCGameInfo* info);

// Copies the host's launcher offer into the launcher's game description.
void psx_game_codegen_offer_to_info(const CodegenLauncherOffer& offer, DoderoLauncherCGameInfo* info);

// Starts the relaunch the launcher asked for (its stored path) with `disc`
// remembered; returns only the exit code of a failure.
int psx_game_codegen_relaunch(const char* disc);
