// Configuration path rules: the project root found from a configuration file, paths written
// back relative to a folder, and the image stem without .bin or .exe.

#include "config/config_paths.h"

#include "base/host_paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

// True when anything (file, folder, link, even a dangling one) is there.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::exists(st);
}

constexpr int kMaxClimb = 8;

}  // namespace

fs::path find_project_root(const fs::path& config_file) {
    std::error_code ec;
    fs::path absolute = host_absolute(config_file, ec);
    if (ec) absolute = config_file;
    const fs::path start = absolute.parent_path();

    if (entry_exists(start / "licenses" / "tessary-LICENSE")) return start;

    fs::path dir = start;
    for (int i = 0; i < kMaxClimb; ++i) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
            if (entry_exists(dir / marker)) return dir;
        }
        fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = std::move(parent);
    }
    return start;
}

fs::path relative_to_folder(const fs::path& p, const fs::path& folder) {
    if (p.empty() || folder.empty() || !p.is_absolute()) return p;
    std::error_code ec;
    const fs::path canon_folder = fs::weakly_canonical(folder, ec);
    if (ec) return p;
    const fs::path canon_p = fs::weakly_canonical(p, ec);
    if (ec) return p;
    fs::path rel = canon_p.lexically_relative(canon_folder);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return p;
    return rel;
}

std::string derive_out_stem(std::string_view name) {
    if (name.size() >= 4) {
        std::string tail(name.substr(name.size() - 4));
        for (char& c : tail) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (tail == ".bin" || tail == ".exe") return std::string(name.substr(0, name.size() - 4));
    }
    return std::string(name);
}

}  // namespace TessaryV4
