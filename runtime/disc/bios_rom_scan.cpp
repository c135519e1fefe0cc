// BIOS image look-up by model token, one folder level at a time.
#include "disc/bios_rom_scan.h"

#include <system_error>

#include "disc/disc_text.h"

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

enum class FolderScan { kFound, kNone, kError };

// First regular file in `folder` (not below it) with a BIOS extension and
// the model token `token`.
FolderScan scan_folder(const fs::path& folder, const std::string& token, fs::path* found) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return FolderScan::kNone;
    fs::directory_iterator it(folder, ec);
    if (ec) return FolderScan::kError;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return FolderScan::kError;
        const fs::path& p = it->path();
        std::error_code type_ec;
        if (!fs::is_regular_file(p, type_ec)) continue;
        const std::string ext = uppercase_ascii(p.extension().string());
        if (ext != ".BIN" && ext != ".ROM") continue;
        if (bios_model_token(p) == token) {
            *found = p;
            return FolderScan::kFound;
        }
    }
    return ec ? FolderScan::kError : FolderScan::kNone;
}

}  // namespace

std::string bios_model_token(const fs::path& p) {
    std::string stem = p.stem().string();
    const std::size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return uppercase_ascii(stem);
}

fs::path resolve_bios_rom(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
    const std::string token = bios_model_token(p);
    if (token.empty()) return p;
    const fs::path parent = p.parent_path();
    fs::path found;
    switch (scan_folder(parent, token, &found)) {
        case FolderScan::kFound:
            return found;
        case FolderScan::kError:
            return p;
        case FolderScan::kNone:
            break;
    }
    if (scan_folder(parent / "bios", token, &found) == FolderScan::kFound) return found;
    return p;
}

}  // namespace TessaryV4
