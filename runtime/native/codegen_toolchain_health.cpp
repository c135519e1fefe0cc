// Whether the active toolchain pack is usable: cmake runs, clang compiles
// and links a one-line program with lld, the pack is not older than the
// minimum; broken "latest" pointers and packs are removed or set aside with
// a note for the launcher; and the installed and published versions.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "native/codegen_detail.h"

namespace fs = std::filesystem;

namespace codegen_detail {

namespace {

// The limit applies to each tool start and to the probe compile alike, so one health check may
// wait for three such runs in a row: cmake, clang, then the compile and link.
constexpr int kToolRunLimitMs = 60000;
constexpr const char* kBrokenCacheNote =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest "
    "pack "
    "to continue.";
constexpr const char* kBrokenPackNote =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest "
    "pack.";

// An unset variable and an empty one both give "1.0.14". The environment is read afresh on each
// call, so a change made while the process runs takes effect at the next check.
std::string min_version() {
    const char* v = std::getenv("ORVANE_TOOLCHAIN_MIN_VERSION");
    return v && *v ? v : "1.0.14";
}

// Drops what the shared state remembers about the chosen pack, together with the project's stamp.
// The checks below look for a pack only while toolchain_bin is empty, so a path left here after
// its folder was removed or renamed would keep being used.
void forget_active_pack() {
    HostState& s = state();
    clear_project_toolchain_stamp();
    s.toolchain_bin.clear();
    s.cli_toolchain_bin.clear();
    s.cmake.clear();
}

}  // namespace

// Being present is not enough: a binary can exist and still fail to start, for instance when a
// shared library is missing. Running it with --version proves that it loads, without needing any
// input.
bool program_runs(const std::string& program) {
    if (!is_file(program)) return false;
    PlatProcessResult r;
    return run_child({program, "--version"}, "", kToolRunLimitMs, &r);
}

// The checks run from cheap to costly: cmake starts, clang and a linker exist, clang starts, and
// last a real compile and link. Both "ld.lld" and "lld" are accepted as the linker's file name. An
// empty bin is refused at once, since joining a tool name to it would no longer name a file inside
// a pack.
bool toolchain_bin_is_healthy(const std::string& bin) {
    if (bin.empty()) return false;
    const std::string cmake = join(bin, "cmake"), clang = join(bin, "clang");
    if (!program_runs(cmake)) return false;
    if (!is_file(clang) || !(is_file(join(bin, "ld.lld")) || is_file(join(bin, "lld")))) return false;
    if (!program_runs(clang)) return false;
    // Compile and link a one-line program in a private folder.
    const std::string dir = make_temp_dir(temp_root(), "tessary-tc-probe-");
    if (dir.empty()) return false;
    const std::string src = join(dir, "probe.c"), prog = join(dir, "probe");
    bool ok = psx::atomic_write_file(src, "int main(void){return 0;}\n");
    if (ok) {
        // PATH is replaced in the shared child_env for this one run, with the pack's bin in front
        // so that its own tools are found before the host's. For bin "/p/bin" and an old value
        // "/usr/bin" the child gets "/p/bin:/usr/bin". With no old value no colon is added,
        // because an empty PATH entry means the current folder.
        HostState& s = state();
        const std::string saved = s.child_env.count("PATH") ? s.child_env["PATH"] : std::string();
        const bool had = s.child_env.count("PATH") != 0;
        const char* old = env_get("PATH");
        s.child_env["PATH"] = bin + (old && *old ? std::string(":") + old : std::string());
        PlatProcessResult r;
        ok = run_child({clang, "-fuse-ld=lld", src, "-o", prog}, dir, kToolRunLimitMs, &r);
        // The earlier entry comes back whether or not the compile worked. When there was none the
        // key is erased rather than set to an empty string, as an empty PATH is not the same as an
        // absent one.
        if (had)
            s.child_env["PATH"] = saved;
        else
            s.child_env.erase("PATH");
    }
    remove_tree(dir);
    return ok;
}

// The full readiness test: a cmake that runs, a pack that meets the minimum version, and a pack
// that can build. find_cmake() has to come before s.cmake is read, and the compile probe comes
// last because it is the slowest step.
bool host_portable_cmake_ready() {
    HostState& s = state();
    if (!find_cmake() || !is_file(s.cmake) || !program_runs(s.cmake)) return false;
    if (!active_toolchain_meets_min()) return false;
    if (s.toolchain_bin.empty() && !resolve_toolchain_bin(&s.toolchain_bin)) return false;
    return toolchain_bin_is_healthy(s.toolchain_bin);
}

// Scans the manifest's text for the first "version" key instead of parsing JSON. Only the first
// 4095 bytes are looked at, so the key must stand near the top of the file. On failure *out is
// left untouched; callers start from an empty string and rely on that.
bool read_pack_version(const std::string& root, std::string* out) {
    std::string text;
    if (!psx::read_regular_file(join(root, "orvane-toolchain.json"), 1u << 20, text)) return false;
    if (text.size() > 4095) text.resize(4095);
    const std::size_t key = text.find("\"version\"");
    if (key == std::string::npos) return false;
    // The quoted key is 9 characters long, so the search for the value's opening quote starts just
    // behind it. In "version": "1.0.14" it passes the colon and the space, and the value taken is
    // 1.0.14. A value without a closing quote runs to the end of the text, and at most 63
    // characters are kept.
    const std::size_t open = text.find('"', key + 9);
    if (open == std::string::npos) return false;
    std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) close = text.size();
    *out = text.substr(open + 1, std::min<std::size_t>(close - open - 1, 63));
    return true;
}

// Returns -1, 0 or 1, going number by number, so "1.0.9" is below "1.0.14" although it sorts after
// it as text. A null counts as an empty string. Comparing stops at the first place where neither
// side has a digit, so "1.2-rc1" equals "1.2".
int version_cmp(const char* a, const char* b) {
    const char* p = a ? a : "";
    const char* q = b ? b : "";
    // A leading v is skipped only when a digit follows, so "v1.2" equals "1.2" while a word such
    // as "vnext" is left whole and counts as having no number.
    auto skip_v = [](const char*& t) {
        if ((*t == 'v' || *t == 'V') && std::isdigit(static_cast<unsigned char>(t[1]))) ++t;
    };
    skip_v(p);
    skip_v(q);
    for (;;) {
        const bool hp = std::isdigit(static_cast<unsigned char>(*p)) != 0;
        const bool hq = std::isdigit(static_cast<unsigned char>(*q)) != 0;
        if (!hp && !hq) return 0;
        // The side that still has a number is the greater: "1.0.1" is above "1.0", and so is
        // "1.0.0". Any numbered version is likewise above an empty one.
        if (hp && !hq) return 1;
        if (!hp && hq) return -1;
        // Compare the digit runs by value without overflow: skip leading
        // zeros, then the longer run is the greater.
        while (*p == '0' && std::isdigit(static_cast<unsigned char>(p[1]))) ++p;
        while (*q == '0' && std::isdigit(static_cast<unsigned char>(q[1]))) ++q;
        const char* pe = p;
        const char* qe = q;
        while (std::isdigit(static_cast<unsigned char>(*pe))) ++pe;
        while (std::isdigit(static_cast<unsigned char>(*qe))) ++qe;
        // With leading zeros gone, a longer run of digits is a larger number: 14 beats 9 by length
        // alone. Runs of equal length compare as text, which for digits gives the same order as
        // their values.
        if (pe - p != qe - q) return pe - p < qe - q ? -1 : 1;
        const int c = std::strncmp(p, q, static_cast<std::size_t>(pe - p));
        if (c != 0) return c < 0 ? -1 : 1;
        p = pe;
        q = qe;
        if (*p == '.') ++p;
        if (*q == '.') ++q;
    }
}

// "0", "off" and "none", in any letter case, switch the minimum off. A pack with no readable
// manifest is then accepted too, since active_toolchain_meets_min() returns before reading it.
bool min_version_off() {
    std::string v = min_version();
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "0" || v == "off" || v == "none";
}

// Looks up the pack when none is remembered and leaves the result in the shared state. The
// manifest lies in the parent of bin. With a minimum in force, a version that cannot be read
// counts as too old.
bool active_toolchain_meets_min() {
    HostState& s = state();
    if (s.toolchain_bin.empty() && !resolve_toolchain_bin(&s.toolchain_bin)) return false;
    if (min_version_off()) return true;
    std::string version;
    return read_pack_version(dirname_of(s.toolchain_bin), &version) &&
           version_cmp(version.c_str(), min_version().c_str()) != -1;
}

// The caller's buffer is emptied first, so an empty string is the answer both when no pack is
// found and when its manifest gives no version.
void host_local_toolchain_version(char* out, int capacity) {
    copy_out(out, capacity, "");
    if (!refresh_toolchain()) return;
    std::string version;
    if (read_pack_version(dirname_of(state().toolchain_bin), &version)) copy_out(out, capacity, version);
}

// Bad settings do not raise an error here. They give empty fields, which callers must test before
// building an address. The two hosts have defaults, while the repository has none, so release
// lookups stay off until it is configured.
ReleaseService release_service() {
    ReleaseService r;
    // Trailing slashes are cut because callers add their own "/" after the host. A value with
    // another scheme, or with a space or control character in it, becomes empty as a whole; it
    // does not fall back to the default.
    auto host = [](const char* name, const char* fallback) {
        const char* v = std::getenv(name);
        std::string h = v && *v ? v : fallback;
        while (!h.empty() && h.back() == '/') h.pop_back();
        const bool web = h.rfind("https://", 0) == 0 || h.rfind("http://", 0) == 0;
        for (char c : h)
            if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
                return std::string();
        return web ? h : std::string();
    };
    r.web_host = host("ORVANE_TOOLCHAIN_WEB_HOST", "https://github.com");
    r.api_host = host("ORVANE_TOOLCHAIN_API_HOST", "https://api.github.com");
    // "owner/name", each part made of letters, digits, '-', '_' and '.', so
    // the value only ever names a repository in the paths below.
    const char* repo = std::getenv("ORVANE_TOOLCHAIN_REPO");
    const std::string text = repo ? repo : "";
    const std::size_t slash = text.find('/');
    auto part_ok = [](const std::string& part) {
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                return false;
        return true;
    };
    // The text is split at the first slash only. In "a/b/c" the second part is "b/c", whose slash
    // is not an allowed character, so the value is refused and repository stays empty.
    if (slash != std::string::npos && part_ok(text.substr(0, slash)) && part_ok(text.substr(slash + 1)))
        r.repository = text;
    return r;
}

namespace {

// The tag of a release answer: the API's "tag_name", else the text after
// "/releases/tag/" of the address the release page redirected to.
std::string release_tag(const std::string& text) {
    const std::size_t key = text.find("\"tag_name\"");
    if (key != std::string::npos) {
        // The quoted key is 10 characters long, so this finds the quote that opens the value. An
        // answer holding the key but no value gives an empty tag and does not go on to the address
        // form.
        const std::size_t open = text.find('"', key + 10);
        if (open == std::string::npos) return {};
        std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos) close = text.size();
        return text.substr(open + 1, close - open - 1);
    }
    const std::size_t at = text.find("/releases/tag/");
    if (at == std::string::npos) return {};
    // The marker is 14 characters long. An address ending in "/releases/tag/v1.2.0" gives
    // "v1.2.0", and a query or fragment behind it is cut off. strchr also matches the string's own
    // terminator, so a zero byte ends the tag as well.
    std::size_t end = at + 14;
    while (end < text.size() && std::strchr("\"\n\r #'?", text[end]) == nullptr) ++end;
    return text.substr(at + 14, end - at - 14);
}

}  // namespace

// Returns 1 only when a non-empty tag was found. The work folder is removed before the result is
// judged, so the later returns need no cleanup. Curl's own 15 second limit lies below the 20000
// given to run_child, which leaves curl time to stop by itself first.
int host_remote_toolchain_version(char* out, int capacity) {
    if (out == nullptr || capacity <= 1) return 0;
    out[0] = '\0';
    const ReleaseService service = release_service();
    if (service.repository.empty() || service.api_host.empty()) return 0;
    const std::string dir = make_temp_dir(temp_root(), "tessary-tc-latest-");
    if (dir.empty()) return 0;
    const std::string answer = join(dir, "latest.json");
    // The release interface's latest release, then the release page's
    // redirect target when the interface does not answer.
    PlatProcessResult r;
    bool answered =
        run_child({"curl", "-fsSL", "--proto", "=http,https", "--connect-timeout", "5", "--max-time", "15",
                   "-A", "tessary-codegen", "-H", "Accept: application/vnd.github+json", "-o", answer,
                   service.api_host + "/repos/" + service.repository + "/releases/latest"},
                  "", 20000, &r) &&
        is_file(answer);
    std::string text;
    if (answered) {
        psx::read_regular_file(answer, 8191, text);
    } else if (!service.web_host.empty()) {
        answered =
            run_child({"curl", "-fsSIL", "--proto", "=http,https", "--connect-timeout", "5", "--max-time",
                       "15", "-A", "tessary-codegen", "-o", "/dev/null", "-w", "%{url_effective}",
                       service.web_host + "/" + service.repository + "/releases/latest"},
                      "", 20000, &r, true);
        if (answered) text = r.output.substr(0, 8191);
    }
    remove_tree(dir);
    if (!answered) return 0;
    const std::string tag = release_tag(text);
    copy_out(out, capacity, tag);
    return tag.empty() ? 0 : 1;
}

// Both buffers are emptied before any early return, so callers can read them whatever the result.
// They may also be filled when the result is 0, for example when both versions are equal. Any skip
// value that is not empty and does not begin with "0" turns the check off.
int host_toolchain_update_available(char* local, int local_size, char* remote, int remote_size) {
    copy_out(local, local_size, "");
    copy_out(remote, remote_size, "");
    const char* skip = std::getenv("ORVANE_TOOLCHAIN_SKIP_UPDATE");
    if ((skip && *skip && *skip != '0') || state().project_root.empty()) return 0;
    // Runs before the local version is read, so that a pack known only from the older location is
    // already reachable through the shared base.
    migrate_legacy_tessary_toolchain();
    host_local_toolchain_version(local, local_size);
    host_remote_toolchain_version(remote, remote_size);
    return local && remote && *local && *remote && version_cmp(local, remote) == -1 ? 1 : 0;
}

// True for ".../latest" and ".../latest/bin", the two shapes in which the pointer itself is the
// path in use. A folder such as ".../latest/pack" does not match.
bool path_is_toolchain_latest_leaf(const std::string& path) {
    const std::string last = basename_of(path);
    if (last == "latest") return true;
    return last == "bin" && basename_of(dirname_of(path)) == "latest";
}

// Goes through all cache bases and drops each "latest" that leads to no pack or to one failing the
// health check. The remembered pack is forgotten once, after the loop, since it may have been
// reached through a pointer that is now gone.
void heal_broken_toolchain_pointers() {
    bool broken = false;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const std::string latest = join(base, "latest");
        if (!exists_any(latest)) continue;
        const std::string root = unwrap_toolchain_pack_root(latest);
        if (!root.empty() && toolchain_bin_is_healthy(join(root, "bin"))) continue;
        broken = true;
        if (is_dir(latest) || is_symlink(latest)) remove_tree(latest);
    }
    if (!broken) return;
    forget_active_pack();
    state().tc_repair_note = kBrokenCacheNote;
}

// Repairs as well as checks: broken pointers go first, then up to three rounds each find a pack,
// test it, and take a bad one out of the way so the next round can find another. The note is
// cleared at the start and so describes this call alone.
int host_toolchain_is_ready() {
    HostState& s = state();
    if (s.project_root.empty()) return 0;
    s.tc_repair_note.clear();
    migrate_legacy_tessary_toolchain();
    heal_broken_toolchain_pointers();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool found = refresh_toolchain();
        if (host_portable_cmake_ready()) return 1;
        if (!found || s.toolchain_bin.empty()) break;
        // The pack itself works, so the failure came from the minimum version or the chosen cmake.
        // Such a pack is neither deleted nor set aside; the loop just looks again.
        if (toolchain_bin_is_healthy(s.toolchain_bin)) continue;
        const std::string bin = s.toolchain_bin;
        const std::string root = dirname_of(bin);
        if (path_is_toolchain_latest_leaf(root) || path_is_toolchain_latest_leaf(bin)) {
            remove_tree(root);
        } else if (is_dir(root)) {
            // A versioned folder is kept under another name: "1.0.14" becomes "1.0.14.broken". An
            // older folder of that name is removed first, because a rename cannot replace a folder
            // that has content. If the rename fails the pack is deleted instead, or the next round
            // could pick it again.
            const std::string aside = root + ".broken";
            remove_tree(aside);
            std::error_code ec;
            fs::rename(root, aside, ec);
            if (ec && is_dir(root)) remove_tree(root);
        }
        forget_active_pack();
        // A note already set by the pointer repair is kept, so the first problem found is the one
        // reported.
        if (s.tc_repair_note.empty()) s.tc_repair_note = kBrokenPackNote;
    }
    const std::string bin = !s.cli_toolchain_bin.empty() ? s.cli_toolchain_bin : s.toolchain_bin;
    if (bin.empty() || unwrap_toolchain_pack_root(dirname_of(bin)).empty()) return 0;
    if (min_version_off()) return host_portable_cmake_ready() ? 1 : 0;
    std::string version;
    if (!read_pack_version(dirname_of(bin), &version) ||
        version_cmp(version.c_str(), min_version().c_str()) == -1)
        return 0;
    return host_portable_cmake_ready() ? 1 : 0;
}

// Null means there is nothing to report. Otherwise the pointer leads into the shared state's own
// string and holds only until the note is next changed, so a caller that keeps the text must copy
// it.
const char* host_toolchain_repair_note() {
    const std::string& note = state().tc_repair_note;
    return note.empty() ? nullptr : note.c_str();
}

}  // namespace codegen_detail
