// The launcher's mod provider: the one function table through which the
// launcher lists, edits, installs and commits mods, and the two in-game
// settings entries that edit through the same code. Every operation takes
// the runtime's lock, so the launcher's main thread and a commit on its job
// thread never touch the store at once.
#pragma once

#include "mods/mod_launcher_records.h"

namespace TessaryV4 {

// The process's provider table, with the preparation slots filled; calling
// it again is harmless.
const DoderoLauncherCModProvider* mod_runtime_launcher_provider();
// Asks the launcher to keep features marked hidden out of its lists.
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace TessaryV4

extern "C" {
// The in-game settings menu's edits: 1 on success, 0 with the reason as
// the runtime's last error.
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option,
                               const char* value);
int psx_mod_feature_enable(const char* package, const char* feature, int enabled);
}
