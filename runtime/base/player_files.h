// The one rule for every file of the player's that the program replaces
// (settings, key bindings, save-state slots and their thumbnails, memory
// cards): a symbolic link is written through to the file it leads to and
// stays a link; a file the player made read-only is never replaced; the new
// file keeps the permissions of the one it replaces; and a copy kept aside
// for the player (".bad", ".bak") is never replaced or removed: each new
// one takes the first free numbered name. What goes wrong is told once per
// file, on standard error and on screen.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/host_paths.h"

namespace psx {

enum class PlayerFileWrite {
    kWritten,
    kReadOnly,    // the file (or the file a link leads to) has no write permission left for us
    kBrokenLink,  // a symbolic link that leads nowhere
    kFailed,      // the write itself failed (folder not writable, disk full)
};

// True for an existing regular file that has no write permission bit left
// or that this process may not write.
bool player_file_read_only(const std::filesystem::path& file);

// Replaces the file at `path` by the bytes under the rule above, published
// whole (a crash leaves the old file or the new one). `target` receives the
// file the write was meant for (the link's target). On anything but
// kWritten nothing is changed on disk and `error` (when given) holds the
// reason, worded to follow the path in a message (for kFailed the step and
// the system's reason: "temporary write failed: No space left on device",
// or "it is a folder, not a file"); for kFailed `fault` (when given) names
// the step of the write that failed.
PlayerFileWrite write_player_file(const std::filesystem::path& path, std::string_view bytes,
                                  std::string* error = nullptr, std::filesystem::path* target = nullptr,
                                  AtomicWriteFault* fault = nullptr);

// How one kind of file is named when its write is refused: the kind in the
// line ("settings", "state slot 3"), what the refusal costs ("the settings
// are not saved"), and its short name on screen ("Settings": "Settings not
// saved: the file is read-only").
struct PlayerFileTelling {
    std::string what;
    std::string lost;
    std::string screen;
};

// The player's files as the refusals name them.
inline const PlayerFileTelling kSettingsFile{"settings", "the settings are not saved", "Settings"};
inline const PlayerFileTelling kKeyBindingsFile{"key bindings", "the key bindings are not saved", "Key bindings"};
inline const PlayerFileTelling kPadMapsFile{"gamepad maps", "the gamepad maps are not saved", "Gamepad maps"};
inline const PlayerFileTelling kSaveStateFile{"save state", "the state is not saved", "State"};
inline const PlayerFileTelling kSaveStateThumbnailFile{"save-state picture", "the slot's picture is not updated",
                                                       "Slot picture"};
inline const PlayerFileTelling kLauncherIniFile{"launcher file", "the change is not saved", "Change"};

// write_player_file, telling the player once per file when the file is
// read-only or a link that leads nowhere, and once per file and reason when
// the write fails:
//   "tessary: <what> <file> is read-only, so <lost>; make the file writable to keep your changes"
//   "tessary: <what> <link> is a symbolic link to X, which does not exist, so <lost>; ..."
//   "tessary: <what> <file> could not be written (<step>: <reason>), so <lost>"
// and on screen "<screen> not saved: the file is read-only", "...: its link
// leads nowhere" or "...: <reason>" ("No space left on device").
PlayerFileWrite save_player_file(const std::filesystem::path& path, std::string_view bytes,
                                 const PlayerFileTelling& telling, std::string* error = nullptr,
                                 AtomicWriteFault* fault = nullptr);

// The broken-link line of save_player_file, for a reader that finds the
// link first (`why` as follow_file_link words it): told once for both.
void tell_broken_link(const std::filesystem::path& path, const std::string& why, const PlayerFileTelling& telling);

// The first free name for a copy kept aside for the player: "<path><suffix>",
// then "<path><suffix>.2", ".3" and on; false when every name up to 999 is
// taken (or a name is held by something that is not a regular file, which
// is never replaced either).
bool free_kept_name(const std::filesystem::path& path, const char* suffix, std::filesystem::path& out);

// Moves the file at `path` aside to the first free kept name (never over
// another file); false, with the file left where it is, when it cannot be.
bool move_aside(const std::filesystem::path& path, const char* suffix, std::filesystem::path& out);

// Tells the player once in this process for each key: `line` on standard
// error as one "tessary: " line and, when `screen` is not empty, `screen`
// through the on-screen notice hook. True when this call told it.
bool tell_player_once(const std::string& key, const std::string& line, const std::string& screen);

// The host's on-screen notice (a short text); without one, notices are only
// lines on standard error.
void player_notice_set_hook(void (*hook)(const char* text));

// Shows `text` through that hook (nothing without one): for a caller that
// tells its own line.
void player_notice_show(const char* text);

}  // namespace psx
