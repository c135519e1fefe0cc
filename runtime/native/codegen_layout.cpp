// The code-generation host's project layout: the project root and the
// translator script, the build folder and program path, the disc set the
// game description lists, the wizard's disc and BIOS choices in one-line
// sidecar files, the host's stamps, and the small path, file and process
// helpers every step of the host uses.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "native/codegen_detail.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace codegen_detail {

// The local static is built on the first call and shared through the returned reference, so a
// value one step stores, such as project_root or child_env, is what later steps read.
HostState& state() {
    static HostState s;
    return s;
}

// An empty string counts as unset, the same as null. The chosen pointer is handed back without a
// copy, so it lives only as long as the text behind it.
const char* cfg_or(const char* value, const char* fallback) { return value && *value ? value : fallback; }

// The result is relative; callers join it to the project root before testing for the file.
const char* dispatch_marker() {
    const HostState& s = state();
    return cfg_or(s.cfg ? s.cfg->dispatch_marker_relpath : nullptr, "generated/SLUS_926.05_dispatch.c");
}

// Cuts the text so that it and its terminator fit: size 4 with "abcdef" stores "abc" and the zero.
// A null buffer or a size of zero or less does nothing, so callers can pass optional output
// buffers straight through.
void copy_out(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// ---- Paths and files ----

std::string join(const std::string& left, const std::string& right) {
    // An empty left side returns the right side alone, which keeps it relative to the current
    // folder instead of turning it into a path from the root.
    if (left.empty() || left.back() == '/') return left + right;
    return left + "/" + right;
}

bool is_file(const std::string& p) {
    std::error_code ec;
    // The status check follows symbolic links, and the error-code overload makes a path that
    // cannot be examined answer false instead of throwing.
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool is_dir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool exists_any(const std::string& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing here, while is_file and is_dir answer false for it.
    return !p.empty() && fs::exists(fs::symlink_status(p, ec));
}

bool is_symlink(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_symlink(fs::symlink_status(p, ec));
}

// Works on the text alone, without touching the disk: "/a/b/" gives "/a", "b" gives "." and "/"
// gives "/". The last two fixed points are what let the upward walks below detect that they can
// climb no further.
std::string dirname_of(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    std::string d = p.substr(0, slash);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // The parent of "/x" is the root, not the current folder.
    return d.empty() ? "/" : d;
}

// Trims trailing slashes as dirname_of does, so "/a/b/" gives "b". The root alone gives an empty
// string, because nothing follows its only slash.
std::string basename_of(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool mkdir_p(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports false when the folder was already there, so the answer comes from
    // looking at the result. A regular file in the way gives false.
    return is_dir(path);
}

// Compares absolute, normalised text, so neither path has to exist and "." or ".." parts are
// folded first. A folder counts as under itself.
bool path_is_under_dir(const std::string& path, const std::string& dir) {
    std::error_code ec;
    const std::string p = fs::absolute(path, ec).lexically_normal().string();
    if (ec) return false;
    std::string d = fs::absolute(dir, ec).lexically_normal().string();
    if (ec || d.empty()) return false;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (p.compare(0, d.size(), d) != 0) return false;
    // A shared prefix is not enough: with d "/a/b", "/a/b/c" passes but "/a/bc" does not, since
    // the next character must be a slash. The root needs its own case because its slash is already
    // part of the prefix.
    return p.size() == d.size() || p[d.size()] == '/' || d == "/";
}

// Returns an empty string for a file that cannot be read as well as for a blank first line, so
// callers treat both as no value. Trailing blanks and a carriage return are dropped; leading
// blanks stay.
std::string read_line_file(const std::string& path) {
    std::string text;
    if (!psx::read_regular_file(path, 65536, text)) return {};
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void write_line_file(const std::string& path, const std::string& value) {
    std::error_code ec;
    // An empty value means no file at all, which read_line_file reports as empty again. The folder
    // test matters because fs::remove would also delete an empty directory of that name.
    if (value.empty()) {
        if (!is_dir(path)) fs::remove(path, ec);
        return;
    }
    psx::atomic_write_file(path, value + "\n");
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    // remove_all removes a symbolic link itself, never what it points to.
    if (!path.empty()) fs::remove_all(path, ec);
}

std::string temp_root() {
    std::error_code ec;
    const fs::path t = fs::temp_directory_path(ec);
    return ec ? std::string() : t.string();
}

std::string make_temp_dir(const std::string& parent, const std::string& prefix) {
    if (parent.empty()) return {};
    // mkdtemp needs the six X characters at the end and overwrites them in place, so templ holds
    // the real name afterwards. The new folder stays until a caller removes it.
    std::string templ = join(parent, prefix + "XXXXXX");
    if (::mkdtemp(templ.data()) == nullptr) return {};
    return templ;
}

// ---- Environment of children ----

const char* env_get(const char* name) {
    const HostState& s = state();
    // Overrides win over the process environment, even when their value is empty, so the host
    // looks things up with the values its children will get. A pointer from child_env is good only
    // until that entry changes.
    auto it = s.child_env.find(name);
    if (it != s.child_env.end()) return it->second.c_str();
    return std::getenv(name);
}

std::vector<std::string> child_environment() {
    std::vector<std::pair<std::string, std::string>> set(state().child_env.begin(), state().child_env.end());
    return plat_environment_with(set);
}

bool run_child(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms,
               PlatProcessResult* result, bool stdout_only) {
    PlatProcessOptions o;
    o.inherit_stderr = stdout_only;
    o.argv = argv;
    // A bare command name is looked up through find_in_path, which honours the PATH in child_env,
    // so an activated toolchain's programs are found. A name containing a slash is used as given.
    if (!argv.empty() && argv[0].find('/') == std::string::npos) o.argv[0] = find_in_path(argv[0]);
    // A failed lookup leaves the name empty. The result is reset first so that no output of an
    // earlier run stays in it.
    if (o.argv[0].empty()) {
        *result = PlatProcessResult{};
        result->error = "not found";
        return false;
    }
    o.working_dir = cwd;
    o.timeout_ms = timeout_ms;
    for (const auto& [k, v] : state().child_env) o.extra_env.emplace_back(k, v);
    return plat_process_run(o, result);
}

// Success means a non-empty first line; what run_child returns is not consulted, so callers check
// the text themselves, as find_python does with is_file. Output without a newline is taken whole,
// because substr accepts npos as its length.
bool capture_first_line(const std::vector<std::string>& argv, std::string* out) {
    PlatProcessResult r;
    run_child(argv, "", 8000, &r, true);
    std::string line = r.output.substr(0, r.output.find('\n'));
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.size() > 1099) line.resize(1099);
    *out = line;
    return !line.empty();
}

std::string find_in_path(const std::string& name) { return plat_find_executable(name, env_get("PATH")); }

// ---- Project root ----

bool looks_like_project_root(const std::string& dir, std::string* cli) {
    const HostState& s = state();
    const CodegenHostConfig* c = s.cfg;
    // A root needs both the marker file and a translator script. The marker is tested first, so a
    // folder without it is rejected before any script is looked for.
    if (dir.empty() || !is_file(join(dir, cfg_or(c ? c->root_marker_relpath : nullptr, "game.toml"))))
        return false;
    // The configured script goes first and the default second; with no configured path both
    // entries are the same. The cli output is written only on success.
    for (const char* rel :
         {cfg_or(c ? c->cli_relpath : nullptr, "tessary/tessary_cli.py"), "tessary/tessary_cli.py"}) {
        const std::string p = join(dir, rel);
        if (is_file(p)) {
            if (cli) *cli = p;
            return true;
        }
    }
    return false;
}

// Tests at most ten folders, the start included, and stores the first match in project_root. The
// climb ends early where dirname_of returns its own argument, at "/" or ".".
bool walk_up_for_project_root(const std::string& start) {
    std::string dir = start;
    for (int i = 0; i < 10 && !dir.empty(); ++i) {
        if (looks_like_project_root(dir, nullptr)) {
            state().project_root = dir;
            return true;
        }
        const std::string parent = dirname_of(dir);
        if (parent == dir) break;
        dir = parent;
    }
    return false;
}

// Handles a program started from inside a "releases" folder whose sources sit beside it. From
// "/g/releases/v2/bin" the first step yields no candidate; the next has p "/g/releases/v2", whose
// parent is "releases", and tries "/g/src/current". The name is matched without regard to letter
// case, and a candidate that is not a project root lets the climb go on.
bool try_release_layout(const std::string& start) {
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::string p = start;
    for (int step = 0; step < 8 && !p.empty(); ++step) {
        const std::string d = dirname_of(p);
        std::string candidate;
        if (lower(basename_of(p)) == "releases")
            candidate = join(d, "src/current");
        else if (lower(basename_of(d)) == "releases")
            candidate = join(dirname_of(d), "src/current");
        if (!candidate.empty() && looks_like_project_root(candidate, nullptr)) {
            state().project_root = candidate;
            return true;
        }
        if (d == p) break;
        p = d;
    }
    return false;
}

bool discover_project_root() {
    HostState& s = state();
    const char* var = std::getenv(cfg_or(s.cfg ? s.cfg->project_root_env : nullptr, "TESSARY_PROJECT_ROOT"));
    // A variable that does not name a valid root is passed over, and the search goes on with the
    // current folder and then the program's own folder. In both, the upward walk is tried before
    // the release layout.
    if (var && *var && looks_like_project_root(var, nullptr)) {
        s.project_root = var;
        return true;
    }
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).string();
    if (!ec && (walk_up_for_project_root(cwd) || try_release_layout(cwd))) return true;
    const std::string exe_dir = plat_executable_dir();
    if (!exe_dir.empty() && (walk_up_for_project_root(exe_dir) || try_release_layout(exe_dir))) return true;
    return false;
}

// ---- Build folder and program ----

bool resolve_build_paths() {
    HostState& s = state();
    const CodegenHostConfig* c = s.cfg;
    std::string build;
    const char* var = std::getenv(cfg_or(c ? c->build_dir_env : nullptr, "TESSARY_BUILD_DIR"));
    // An explicit build folder is taken without checking that it exists, and no other name is
    // tried.
    if (var && *var) {
        build = var;
    } else {
        // The first folder that exists wins. With nothing configured, an existing "build" is taken
        // ahead of "build-release"; if none of them exists, "build-release" is the name chosen for
        // a new one.
        for (const char* name :
             {cfg_or(c ? c->build_dir_name : nullptr, "build"), "build-release", "build", "build-ci"}) {
            if (is_dir(join(s.project_root, name))) {
                build = join(s.project_root, name);
                break;
            }
        }
        if (build.empty())
            build = join(s.project_root, cfg_or(c ? c->build_dir_name : nullptr, "build-release"));
    }
    if (build.size() >= 1100) return false;
    std::string base = s.exe_basename;
    if (!s.cmake_target.empty()) {
        // The published name replaces exe_basename only when it passes the checks below. With
        // target "game" and a file "tessary_exe_name-game.txt" holding "Game-1", the program path
        // ends in "Game-1"; a missing file leaves the basename as it was.
        std::string published = read_line_file(join(build, "tessary_exe_name-" + s.cmake_target + ".txt"));
        if (published.size() > 255) published.resize(255);
        // The build writes a bare program name; anything that would lead out
        // of the build folder is not one.
        if (!published.empty() && published.find('/') == std::string::npos && published != "." &&
            published != "..")
            base = published;
    }
    const std::string exe = join(build, base);
    if (exe.size() >= 1100) return false;
    // Both fields are stored only after both length checks, so a false return leaves the earlier
    // pair untouched and consistent.
    s.build_dir = build;
    s.exe_path = exe;
    return true;
}

std::string absolutize_existing_file(const std::string& name) {
    const HostState& s = state();
    // A relative name is tried against the current folder, the project root and the program's
    // folder, in that order; an absolute one only as it stands. The first regular file wins, and
    // an empty result means there was none.
    std::vector<std::string> candidates{name};
    if (name.empty() || name[0] != '/') {
        if (!s.project_root.empty()) candidates.push_back(join(s.project_root, name));
        if (!s.exe_path.empty()) candidates.push_back(join(dirname_of(s.exe_path), name));
    }
    for (const std::string& c : candidates) {
        if (!is_file(c)) continue;
        std::error_code ec;
        const fs::path full = fs::absolute(c, ec);
        return ec ? c : full.lexically_normal().string();
    }
    return {};
}

// ---- Disc set ----

void load_game_toml_disc_roster() {
    HostState& s = state();
    // The count drops to zero before the strings are cleared, because roster entries hold pointers
    // into disc_paths. Any early return below therefore leaves an empty set.
    s.num_discs = 0;
    s.disc_paths.clear();
    if (s.game_toml.empty()) return;
    std::ifstream in(s.game_toml);
    if (!in) return;
    std::string line;
    bool in_game = false, in_array = false, done = false;
    std::vector<std::string> found;
    while (!done && std::getline(in, line)) {
        if (line.size() > 1599) line.resize(1599);
        std::size_t i = 0;
        if (!in_array) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i >= line.size() || line[i] == '#') continue;
            if (line[i] == '[') {
                // Each table header outside the array decides anew whether the following keys
                // belong to [game].
                in_game = line.compare(i, 6, "[game]") == 0;
                continue;
            }
            if (!in_game || line.compare(i, 5, "discs") != 0) continue;
            std::size_t j = i + 5;
            while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
            // Requiring '=' right after the key and blanks rejects longer names: "discs_extra =
            // ..." also matches the five letters but stops here at '_'.
            if (j >= line.size() || line[j] != '=') continue;
            in_array = true;
            i = j + 1;
        }
        // Once the array is open, scanning resumes at the start of each new line, so it may span
        // several. Characters such as '[' and ',' are skipped, '#' ends the line, and only a ']'
        // outside quotes closes the array.
        while (i < line.size()) {
            const char c = line[i];
            if (c == ']') {
                done = true;
                break;
            }
            if (c == '#') break;
            if (c == '"') {
                const std::size_t end = line.find('"', i + 1);
                if (end == std::string::npos) break;  // an open string is dropped
                const std::string value = line.substr(i + 1, end - i - 1);
                // The limit of eight also bounds the roster index used at the end.
                if (found.size() < 8 && value.size() < 1024) found.push_back(value);
                i = end + 1;
                continue;
            }
            ++i;
        }
    }
    for (std::string& p : found) {
        if (p.empty() || p[0] != '/') {
            const std::string joined = join(s.project_root, p);
            // A relative entry is anchored at the project root, unless the joined path would reach
            // 1024 characters; then it stays as written.
            if (joined.size() < 1024) p = joined;
        }
    }
    // A single disc is not a set: num_discs stays 0 and the list is dropped.
    if (found.size() < 2) return;
    s.disc_paths = found;
    s.num_discs = static_cast<int>(found.size());
    // Disc numbers start at 1. The entries borrow their text from disc_paths, so that vector must
    // not be changed while the roster is in use.
    for (int n = 0; n < s.num_discs; ++n) s.roster[n] = {n + 1, nullptr, s.disc_paths[n].c_str()};
}

// ---- Sidecars ----

void write_sidecar_near_exe(const std::string& exe_path, const std::string& name, const std::string& value) {
    if (exe_path.empty() || name.empty()) return;
    write_line_file(join(dirname_of(exe_path), name), value);
}

namespace {

// Every place a sidecar is kept: the project root, the current folder,
// beside the built program and in the build folder.
void write_sidecar_everywhere(const std::string& name, const std::string& value) {
    const HostState& s = state();
    if (!s.project_root.empty()) write_line_file(join(s.project_root, name), value);
    write_line_file(name, value);
    write_sidecar_near_exe(s.exe_path, name, value);
    if (!s.build_dir.empty()) write_line_file(join(s.build_dir, name), value);
}

}  // namespace

int host_persist_setup(void*, const char* disc, const char* bios) {
    HostState& s = state();
    // Null leaves the BIOS choice alone, while an empty string clears it. A name that resolves to
    // no file also becomes empty, and the empty value then deletes bios.cfg in each place it is
    // kept.
    if (bios != nullptr) {
        s.wizard_bios_explicit = true;
        s.wizard_bios = *bios ? absolutize_existing_file(bios) : std::string();
        write_sidecar_everywhere("bios.cfg", s.wizard_bios);
    }
    if (disc != nullptr && *disc) write_sidecar_everywhere("disc.cfg", disc);
    return 0;
}

int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios) {
    // Null for the disc stops this call from writing a one-line disc.cfg; the full list is written
    // below.
    host_persist_setup(user, nullptr, bios);
    if (discs == nullptr || count <= 0) return 0;
    HostState& s = state();
    const int n = std::min(count, 8);
    s.wizard_discs.assign(n, std::string());
    s.wizard_disc_count = 0;
    std::string text;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        s.wizard_discs[i] = discs[i] ? discs[i] : "";
        if (!s.wizard_discs[i].empty()) {
            // The count reaches the last filled slot, and gaps before it are kept so positions
            // still match disc numbers. For "a", null, "c" it ends at 3 and the text is "a", an
            // empty line, then "c".
            s.wizard_disc_count = i + 1;
            any = true;
        }
        if (i > 0) text += '\n';
        text += s.wizard_discs[i];
    }
    // With no disc chosen an existing disc.cfg is left as it is, although the choices in the state
    // have already been replaced.
    if (!any || text.size() > 8237) return 0;
    write_sidecar_everywhere("disc.cfg", text);
    return 0;
}

// ---- Stamps ----

void host_clear_generate_stamp() {
    const HostState& s = state();
    if (s.project_root.empty()) return;
    std::error_code ec;
    fs::remove(join(s.project_root, ".tessary_last_generate"), ec);
}

void write_project_toolchain_stamp(const std::string& bin) {
    const HostState& s = state();
    if (s.project_root.empty() || bin.empty()) return;
    // The folder has to exist before the stamp can be written into it. resolve_toolchain_bin reads
    // this stamp back.
    mkdir_p(join(s.project_root, "toolchain"));
    write_line_file(join(s.project_root, "toolchain/.tessary-bin"), bin);
}

void clear_project_toolchain_stamp() {
    const HostState& s = state();
    if (s.project_root.empty()) return;
    std::error_code ec;
    fs::remove(join(s.project_root, "toolchain/.tessary-bin"), ec);
}

}  // namespace codegen_detail
