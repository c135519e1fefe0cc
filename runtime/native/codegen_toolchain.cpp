// Finding the toolchain the code-generation host needs: the pack's bin
// folder (cmake, clang, lld) among the translator's report, the toolchain
// variables, the project and the shared per-user caches; Python and cmake;
// and activating the pack for every child the host starts afterwards.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "native/codegen_detail.h"

namespace fs = std::filesystem;

namespace codegen_detail {

// The order is the search order: the explicit cache first, used exactly as given, then the data
// home, the XDG folder and the home folder. Unset and empty variables add nothing.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        if (p.empty() || p.size() >= 1400) return;
        // Duplicates are common: with HOME "/home/u" and XDG_DATA_HOME "/home/u/.local/share" the
        // last four candidates shrink to two.
        for (const std::string& have : out)
            if (have == p) return;  // Linux paths differ by letter case
        if (out.size() < 12) out.push_back(p);
    };
    auto var = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v && *v ? std::string(v) : std::string();
    };
    add(var("ORVANE_TOOLCHAIN_CACHE"));
    if (!var("ORVANE_DATA_HOME").empty()) add(join(var("ORVANE_DATA_HOME"), "toolchains/cmake-clang-v1"));
    if (!var("XDG_DATA_HOME").empty()) {
        add(join(var("XDG_DATA_HOME"), "orvane/toolchains/cmake-clang-v1"));
        add(join(var("XDG_DATA_HOME"), "tessary/toolchains/cmake-clang-v1"));
    }
    if (!var("HOME").empty()) {
        add(join(var("HOME"), ".local/share/orvane/toolchains/cmake-clang-v1"));
        add(join(var("HOME"), ".local/share/tessary/toolchains/cmake-clang-v1"));
    }
    return out;
}

// Takes the first base whose path contains "orvane", else the first base of all. The result is
// empty when no variable supplied one.
std::string shared_cache_base() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string& b : bases)
        if (b.find("orvane") != std::string::npos) return b;
    return bases.empty() ? std::string() : bases.front();
}

bool pack_root_has_cmake_direct(const std::string& dir) { return is_file(join(dir, "bin/cmake")); }

// Accepts either a pack itself or a folder that holds packs one level down, and returns the bin
// folder inside. The pack test runs first, so the subfolders of a real pack are not searched.
std::string resolve_toolchain_bin_under(const std::string& dir) {
    if (!is_dir(dir)) return {};
    if (pack_root_has_cmake_direct(dir)) return join(dir, "bin");
    std::error_code ec;
    std::vector<std::string> subs;
    // A listing error ends the loop but keeps the names gathered so far. Directory order is
    // unspecified, so with several usable packs the choice among them is too.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Packs set aside as broken are not offered again.
        const bool aside = name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0;
        if (!name.empty() && name[0] != '.' && !aside) subs.push_back(it->path().string());
    }
    for (const std::string& sub : subs)
        if (pack_root_has_cmake_direct(sub)) return join(sub, "bin");
    return {};
}

// Turns either form into the pack's own root: for "/c" holding "/c/v1/bin/cmake" the bin is
// "/c/v1/bin" and the result "/c/v1". Empty means no pack was found.
std::string unwrap_toolchain_pack_root(const std::string& dir) {
    if (pack_root_has_cmake_direct(dir)) return dir;
    const std::string bin = resolve_toolchain_bin_under(dir);
    if (bin.empty()) return {};
    const std::string root = dirname_of(bin);
    return pack_root_has_cmake_direct(root) ? root : std::string();
}

// Tries the places from most to least specific and writes out only on success. Each accepted
// folder has been seen to contain cmake.
bool resolve_toolchain_bin(std::string* out) {
    HostState& s = state();
    auto accept = [&](const std::string& bin) {
        if (bin.empty()) return false;
        *out = bin;
        return true;
    };
    if (!s.cli_toolchain_bin.empty() && is_dir(s.cli_toolchain_bin) &&
        is_file(join(s.cli_toolchain_bin, "cmake")))
        return accept(s.cli_toolchain_bin);
    // Reading through env_get matters after activate_toolchain_path has run: its
    // ORVANE_TOOLCHAIN_DIR is then seen here, so the active pack is tried before the project's
    // stamp and the caches.
    for (const char* name :
         {"ORVANE_TOOLCHAIN_DIR", "TESSARY_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "KRO_TOOLCHAIN_DIR"}) {
        const char* v = env_get(name);
        if (v && *v && accept(resolve_toolchain_bin_under(v))) return true;
    }
    if (!s.project_root.empty()) {
        const std::string stamped = read_line_file(join(s.project_root, "toolchain/.tessary-bin"));
        // The stamp is a remembered path that may have gone stale, so the folder and its cmake are
        // checked again; otherwise the project's toolchain folder is searched.
        if (!stamped.empty() && is_dir(stamped) && is_file(join(stamped, "cmake"))) return accept(stamped);
        if (accept(resolve_toolchain_bin_under(join(s.project_root, "toolchain")))) return true;
    }
    for (const std::string& base : collect_toolchain_cache_bases()) {
        for (const std::string& dir : {join(base, "latest"), join(base, "offline"), base})
            if (accept(resolve_toolchain_bin_under(dir))) return true;
    }
    return false;
}

std::string python_exe_under_py_root(const std::string& dir) {
    if (!is_dir(dir)) return {};
    for (const char* rel : {"bin/python3", "bin/python", "python3", "python"}) {
        const std::string p = join(dir, rel);
        if (is_file(p)) return p;
    }
    return {};
}

// Changes child_env only, not the host's own environment, so the effect reaches children and
// lookups made through env_get. With a pack at "/p" that carries Python, PATH becomes
// "/p/python/bin:/p/bin:" followed by the old value.
void activate_toolchain_path() {
    HostState& s = state();
    const std::string& bin = s.toolchain_bin;
    if (bin.empty()) return;
    const std::string root = dirname_of(bin);
    const std::string python = python_exe_under_py_root(join(root, "python"));
    std::string path;
    if (!python.empty()) path = dirname_of(python) + ":";
    path += bin;
    const char* old = env_get("PATH");
    if (old && *old) path += std::string(":") + old;
    s.child_env["PATH"] = path;
    if (!python.empty()) s.child_env["ORVANE_PYTHON"] = python;
    s.child_env["ORVANE_TOOLCHAIN_DIR"] = root;
    s.child_env["ZLIB_ROOT"] = root;
    // An existing prefix list is kept behind the pack's root, so the pack's packages are searched
    // first. If the root is already in the list, nothing is added.
    const char* prefix = env_get("CMAKE_PREFIX_PATH");
    if (!prefix || !*prefix)
        s.child_env["CMAKE_PREFIX_PATH"] = root;
    else if (std::string(prefix).find(root) == std::string::npos)
        s.child_env["CMAKE_PREFIX_PATH"] = root + ":" + prefix;
}

bool refresh_toolchain() {
    HostState& s = state();
    // Cleared first, so a failed search leaves no stale folder behind; the rebuild script then
    // omits TC_BIN. Values already in child_env stay.
    s.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&s.toolchain_bin)) return false;
    activate_toolchain_path();
    return true;
}

bool find_python() {
    HostState& s = state();
    // An explicit interpreter comes first, and one from an activated pack is seen here too, as
    // activate_toolchain_path stores it under ORVANE_PYTHON.
    for (const char* name : {"ORVANE_PYTHON", "PYTHON"}) {
        const char* v = env_get(name);
        if (v && is_file(v)) {
            s.python = v;
            return true;
        }
    }
    std::string bin;
    if (resolve_toolchain_bin(&bin)) {
        const std::string p = python_exe_under_py_root(join(dirname_of(bin), "python"));
        if (!p.empty()) {
            s.python = p;
            return true;
        }
    }
    // The interpreter a command name starts, as it names itself: a wrapper
    // or a versioned install resolves to the program that runs.
    for (const char* name : {"python3", "python"}) {
        std::string p;
        if (capture_first_line({name, "-c", "import sys; print(sys.executable)"}, &p) && is_file(p)) {
            s.python = p;
            return true;
        }
    }
    // Reached when neither command named an existing interpreter: the path found in PATH is
    // accepted without running it. If this fails too, s.python keeps its earlier value.
    for (const char* name : {"python3", "python"}) {
        const std::string p = find_in_path(name);
        if (!p.empty()) {
            s.python = p;
            return true;
        }
    }
    return false;
}

// Follows the same order as find_python: the explicit variable, the resolved pack, then PATH.
// s.cmake is changed only when one of them succeeds.
bool find_cmake() {
    HostState& s = state();
    const char* v = env_get("CMAKE");
    if (v && is_file(v)) {
        s.cmake = v;
        return true;
    }
    std::string bin;
    if (resolve_toolchain_bin(&bin) && is_file(join(bin, "cmake"))) {
        s.cmake = join(bin, "cmake");
        return true;
    }
    const std::string p = find_in_path("cmake");
    if (p.empty()) return false;
    s.cmake = p;
    return true;
}

}  // namespace codegen_detail
