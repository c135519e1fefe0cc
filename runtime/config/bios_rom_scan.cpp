// BIOS image look-up by model token, one folder level at a time.
#include "config/bios_rom_scan.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

std::string ascii_upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// First regular file in `folder` (not below it) with a BIOS extension and
// the model token `token`; empty when none or when the folder can't be read.
fs::path scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (token.empty() || folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const fs::path& p = it->path();
        std::error_code type_ec;
        if (!fs::is_regular_file(p, type_ec)) continue;
        const std::string ext = ascii_upper(p.extension().string());
        if (ext != ".BIN" && ext != ".ROM") continue;
        if (bios_model_token(p) == token) return p;
    }
    return {};
}

}  // namespace

std::string bios_model_token(const fs::path& p) {
    std::string stem = p.stem().string();
    const std::size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return ascii_upper(stem);
}

fs::path resolve_bios_rom(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return p;
    const std::string token = bios_model_token(p);
    const fs::path parent = p.parent_path();
    if (fs::path found = scan_folder(parent, token); !found.empty()) return found;
    if (fs::path found = scan_folder(parent / "bios", token); !found.empty()) return found;
    return p;
}

}  // namespace TessaryV4
