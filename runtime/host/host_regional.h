// Regional releases in one package: the catalog "regional-launch.toml" at
// the package root names one executable per release and the disc that
// release is for; the running executable hands a disc of another release to
// that release's executable, and remembers the last disc in
// "europe-selection.toml" beside the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4::regional {

// One catalog entry.
struct Profile {
    std::string id;                 // boot serial of the release's disc, form ABCD-12345
    std::string sha256;             // digest of the disc's data file, 64 lower-case hex digits
    std::int64_t size = 0;          // size in bytes of the disc's data file
    std::filesystem::path backend;  // the release's executable, weakly canonical, inside root
};

// Process-wide state; main thread only.
extern std::vector<Profile> profiles;          // catalog order; empty without a catalog
extern std::filesystem::path self;             // the running executable, weakly canonical
extern std::filesystem::path root;             // the folder that holds the catalog
extern bool disc_selection_locked;             // the catalog fixes the disc choice
extern std::vector<std::string> launch_flags;  // arguments forwarded to another executable
extern const Profile* pending;                 // hand-off prepared by picked; null when none
extern std::string pending_disc;               // its disc (UTF-8, absolute, normalised)
extern std::string selected_disc;              // the disc this executable was started for

// First step of start-up: -1 lets this executable carry on; any other value
// is the process's exit code (the regional options answered, a disc handed
// to another executable, or a catalog refused with
// "regional launcher: <reason>" on standard error).
int startup(int argc, char** argv);

// Fills self, root, disc_selection_locked and profiles from the catalog
// found in the executable's folder or one of its three parents (nothing
// when there is none). Throws std::runtime_error for a catalog it refuses.
void load(const char* argv0);

// The same for the executable at `exe` (weakly canonical), which becomes
// self.
void load_for(const std::filesystem::path& exe);

// The profile whose serial, data-file size and content digest the disc
// carries (and, when require_backend, whose executable exists as a regular
// file), or null. A disc that mounts only through the single-image fallback
// of an unusable cue sheet never matches.
const Profile* identify(const std::filesystem::path& disc, bool require_backend);

// Publishes the selection record atomically through
// "europe-selection-<pid>.tmp" in root. Throws "Cannot save regional
// selection" or "Cannot commit regional selection"; the old record then
// stays.
void remember(const Profile& profile, const std::string& disc);

// Starts the profile's executable with "--disc", the disc and launch_flags,
// without waiting; 0 when it started (the selection is then remembered),
// 1 when it could not be started.
int spawn(const Profile& profile, const std::string& disc);

// A disc the player picked in the launcher: 0 carry on (no catalog, or the
// disc is this executable's own and was remembered), 1 a hand-off to
// another executable is pending, -1 no profile matches or an error occurred
// ("regional selection: <reason>" on standard error).
int picked(const char* disc);

// Starts the pending hand-off: the result of spawn, 1 when none is pending
// or it failed ("regional handoff: <reason>" on standard error for an
// error).
int handoff();

// Forgets everything above (tests run several catalogs in one process).
void reset();

// One argument quoted for the Windows command-line parser: wrapped in
// double quotes; backslashes before a double quote are doubled and one more
// is added; backslashes at the end are doubled; other backslashes stay. An
// empty argument is "". Linux passes the argument vector itself and needs
// no quoting; these give the Windows form of the same argument list.
std::string quote_argument(const std::string& arg);

// The arguments quoted one by one and joined with single spaces.
std::string command_line(const std::vector<std::string>& args);

}  // namespace TessaryV4::regional
