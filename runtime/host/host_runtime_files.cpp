// Runtime files found from the executable's folder: the folder itself, anchoring, the bounded
// upward search, the "disc.cfg"/"bios.cfg" sidecars (published whole) and the open-file dialog.

#include "host/host_runtime_files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/host_paths.h"
#include "base/messages.h"
#include "config/config_paths.h"
#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_path_exists.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// A remembered path longer than this is no path of this system.
constexpr std::size_t kSidecarLineMax = 4096;

// Anything at all is there (a failed query counts as nothing).
using host_path_exists::exists_any;

// An empty result means failure, which lets exe_dir_from move on to its next source.
fs::path parent_of_absolute(const fs::path& p) {
    std::error_code ec;
    const fs::path abs = TessaryV4::host_absolute(p, ec);
    return ec ? fs::path() : abs.parent_path();
}

// An empty path stays empty instead of turning into the folder itself, so callers can still test
// for "no path". The result is relative only if making it absolute failed.
fs::path anchor_absolute_on(const fs::path& dir, const fs::path& p) {
    if (p.empty()) return p;
    const fs::path q = TessaryV4::host_path_is_absolute(p) ? p : dir / p;
    if (TessaryV4::host_path_is_absolute(q)) return q;
    std::error_code ec;
    const fs::path abs = fs::absolute(q, ec);
    return ec ? q : abs;
}

fs::path host_absolute_or_empty(const fs::path& p) {
    std::error_code ec;
    const fs::path abs = TessaryV4::host_absolute(p, ec);
    return ec ? fs::path() : abs;
}

// One pattern of a Windows-style filter as a POSIX dialog matches it: "*.*"
// is every file, and letters match in either case.
std::string posix_pattern(const std::string& pattern) {
    // As a POSIX pattern "*.*" would miss names without a dot. Other patterns get a bracket pair
    // per ASCII letter: "*.cue" becomes "*.[cC][uU][eE]".
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower >= 'a' && lower <= 'z') {
            out += '[';
            out += lower;
            out += static_cast<char>(lower - 'a' + 'A');
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// The filter is a run of NUL-terminated pairs, a name and then its patterns, closed by an empty
// string. "Disc", "*.cue;*.bin" and the closing empty string give one filter with two patterns.
// Without that final extra NUL the loop would read past the end.
std::vector<PlatFileFilter> parse_filter(const char* filter) {
    std::vector<PlatFileFilter> out;
    if (!filter) return out;
    for (const char* p = filter; *p;) {
        PlatFileFilter f;
        f.name = p;
        p += std::strlen(p) + 1;
        const std::string patterns = p;
        p += patterns.size() + 1;
        std::size_t from = 0;
        // The bound includes the size itself because a trailing ';' leaves `from` there; substr
        // then returns an empty piece, which is skipped.
        while (from <= patterns.size()) {
            const std::size_t semi = patterns.find(';', from);
            const std::string one = patterns.substr(from, semi == std::string::npos ? semi : semi - from);
            if (!one.empty()) f.patterns.push_back(posix_pattern(one));
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        out.push_back(std::move(f));
        // A name with an empty pattern list ends the parse, since the empty string just consumed
        // may have been the closing one and `p` would then lie beyond the filter.
        if (patterns.empty()) break;
    }
    return out;
}

// The option to pass instead of a dialog that cannot be shown, with why
// it cannot ("headless" for a run that must not wait for a player).
void cannot_prompt(const char* why, const char* title, const char* cli_option) {
    psx_message(
        "%s \xE2\x80\x94 cannot prompt for '%s'.\n"
        "  Supply it on the command line:  %s <path>   (or set it in game.toml).",
        why, title ? title : "", cli_option ? cli_option : "");
}

}  // namespace

// Sources are tried in order: the module path, the AppImage path, argv[0], then the current
// folder. One that yields no folder is passed over, so a bare module name such as "game" falls
// through to the next. The result is never empty.
fs::path exe_dir_from(const std::string& module_path, const char* appimage, const char* argv0) {
    if (!module_path.empty()) {
        const fs::path dir = fs::path(module_path).parent_path();
        if (!dir.empty()) return dir;
    }
    if (appimage && *appimage) {
        const fs::path dir = parent_of_absolute(appimage);
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) {
        const fs::path dir = parent_of_absolute(argv0);
        if (!dir.empty()) return dir;
    }
    return ".";
}

fs::path exe_dir_from_argv(const char* argv0) {
    return exe_dir_from(plat_executable_path(), std::getenv("APPIMAGE"), argv0);
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& p) {
    if (p.empty()) return p;
    return anchor_absolute_on(exe_dir_from_argv(argv0), p);
}

// Returns the folder that holds `name`, not the path of the entry; callers join the two again.
// Empty means not found.
fs::path find_upward(fs::path start, const fs::path& name) {
    if (!TessaryV4::host_path_is_absolute(start)) {
        std::error_code ec;
        fs::path abs = fs::absolute(start, ec);
        // If the start cannot be made absolute, the search begins at the current folder.
        if (ec) abs = fs::current_path(ec);
        if (ec) return {};
        start = abs;
    }
    std::error_code ec;
    // A start that is a file, or does not exist, is replaced by its parent folder.
    if (fs::status(start, ec).type() != fs::file_type::directory) start = start.parent_path();
    // The start folder counts as the first level, so at most kFindUpwardLevels folders are looked
    // at.
    for (int level = 0; level < kFindUpwardLevels; ++level) {
        if (exists_any(start / name)) return start;
        const fs::path parent = start.parent_path();
        // The root is its own parent, which ends the climb there.
        if (parent.empty() || parent == start) break;
        start = parent;
    }
    return {};
}

fs::path resolve_existing_runtime_path_in(const char* name, const fs::path& exe_dir) {
    if (!name || !*name) return {};
    const fs::path p(name);
    // An absolute name is taken as it is or not at all; only relative names are searched for
    // upward.
    if (TessaryV4::host_path_is_absolute(p)) return exists_any(p) ? host_absolute_or_empty(p) : fs::path();
    if (exists_any(exe_dir / p)) return host_absolute_or_empty(exe_dir / p);
    const fs::path up = find_upward(exe_dir, p);
    return up.empty() ? fs::path() : host_absolute_or_empty(up / p);
}

// Climbs like find_upward, but does not enter a parent that holds "licenses/tessary-LICENSE".
// Starting in /pkg/bin with that file under /pkg, only /pkg/bin is searched. The starting folder
// itself is never tested for it.
fs::path find_own_game_description(const fs::path& exe_dir) {
    std::error_code ec;
    fs::path dir = fs::absolute(exe_dir, ec);
    // An empty folder finds nothing, so it cannot end up meaning the current folder.
    if (ec || exe_dir.empty()) return {};
    for (int level = 0; level < kFindUpwardLevels; ++level) {
        if (level > 0) {
            const fs::path parent = dir.parent_path();
            if (parent.empty() || parent == dir || exists_any(parent / "licenses" / "tessary-LICENSE")) break;
            dir = parent;
        }
        if (exists_any(dir / "game.toml")) return host_absolute_or_empty(dir / "game.toml");
    }
    return {};
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    return resolve_existing_runtime_path_in(name, exe_dir_from_argv(argv0));
}

namespace {
// Empty means no override, and the executable's folder is used. Sidecar reads and writes that
// start from argv0 both go through it, so setting it between a write and a read makes them use
// different folders.
fs::path s_player_files_folder;
}  // namespace

void host_set_player_files_folder(const fs::path& dir) { s_player_files_folder = dir; }

fs::path host_player_files_folder(const char* argv0) {
    return s_player_files_folder.empty() ? exe_dir_from_argv(argv0) : s_player_files_folder;
}

fs::path host_player_files_folder_in(const fs::path& exe_dir) {
    return s_player_files_folder.empty() ? exe_dir : s_player_files_folder;
}

// A null name gives the folder itself.
fs::path sidecar_cfg_path(const char* argv0, const char* file_name) {
    return host_player_files_folder(argv0) / fs::path(file_name ? file_name : "");
}

fs::path read_cached_path_in(const fs::path& exe_dir, const char* file_name) {
    const fs::path file = exe_dir / fs::path(file_name ? file_name : "");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // The first line and its line break, and one byte more to tell a line
    // that is too long.
    std::string head(kSidecarLineMax + 3, '\0');
    // A file shorter than the buffer makes this read fail, which is normal; gcount tells how much
    // arrived, so the stream state is not tested.
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t lf = head.find('\n');
    std::string line = lf == std::string::npos ? head : head.substr(0, lf);
    // A line of 4096 bytes with CR and LF takes 4098 of the 4099 bytes read. A full buffer without
    // a line feed therefore holds too long a line, and it is refused instead of being cut into a
    // wrong path.
    if (lf == std::string::npos && head.size() > kSidecarLineMax + 2) return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line.size() > kSidecarLineMax) return {};
    // A relative line is resolved against the sidecar's own folder, not the current one:
    // "games/a.cue" read in /opt/t gives /opt/t/games/a.cue.
    return anchor_absolute_on(exe_dir, fs::path(line));
}

fs::path read_cached_path(const char* argv0, const char* file_name) {
    return read_cached_path_in(host_player_files_folder(argv0), file_name);
}

// The value is made relative to the same folder that read_cached_path_in anchors on, so both must
// be given the same `exe_dir`. The line is written with forward slashes, and its line feed ends
// the path for the reader.
void write_cached_path_in(const fs::path& exe_dir, const char* file_name, const fs::path& value) {
    const fs::path r = TessaryV4::relative_to_folder(value, exe_dir);
    psx::atomic_write_file(exe_dir / fs::path(file_name ? file_name : ""), r.generic_string() + "\n");
}

void write_cached_path(const char* argv0, const char* file_name, const fs::path& value) {
    write_cached_path_in(host_player_files_folder(argv0), file_name, value);
}

// `out` is written only when a file was chosen; on every false result it keeps its old value.
bool pick_runtime_file(const char* title, const char* filter, fs::path& out, const char* cli_option) {
    // A dialog waits for a player; runs that must not wait get the option
    // to pass instead.
    if (g_headless || g_hidden_window || !g_host_message_boxes_allowed) {
        cannot_prompt("headless", title, cli_option);
        return false;
    }
    std::string chosen, reason;
    switch (plat_file_dialog_open(title ? title : "", parse_filter(filter), &chosen, &reason)) {
        case PlatFileDialog::kChosen:
            out = fs::path(chosen);
            return true;
        // Cancelling is the player's own choice, so it prints nothing, unlike a dialog that could
        // not be shown.
        case PlatFileDialog::kCancelled:
            return false;
        case PlatFileDialog::kUnavailable:
            cannot_prompt(("no file dialog (" + reason + ")").c_str(), title, cli_option);
            return false;
    }
    return false;
}
