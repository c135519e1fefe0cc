// Finding and ordering a game's cover images in its artwork folder.

#include "launcher_artwork.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace launcher_artwork {

namespace {

constexpr std::uintmax_t kMaxImageBytes = 33554432;  // 32 MiB

// Folds A to Z alone and leaves other bytes as they are, so the extension test and rank give the
// same answer in every locale.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A folder name of 1 to 64 letters, digits, '_', '-' or '.', not starting
// with '.', so it can never leave the artwork folder.
bool plain_name(const char* name) {
    if (name == nullptr) return false;
    const std::size_t n = std::strlen(name);
    if (n == 0 || n > 64 || name[0] == '.') return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool accepted_extension(const std::filesystem::path& path) {
    // extension() keeps the dot, so "Cover.PNG" becomes ".png" here; a name without an extension
    // gives an empty string and matches nothing.
    const std::string ext = ascii_lower(path.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

}  // namespace

// A name holding several of the words takes the first match in this order: "disc_back.png" ranks
// 1. The words are found anywhere, so "background.png" ranks 1 as well.
int rank(const std::filesystem::path& path) {
    const std::string name = ascii_lower(path.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

std::vector<std::filesystem::path> scan(const std::filesystem::path& base, const char* name) {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    if (!plain_name(name)) return found;
    try {
        std::error_code ec;
        fs::path folder = fs::absolute(base / name, ec);
        if (ec) return {};
        folder = folder.lexically_normal();
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            // Each entry has its own error code, so a file that can't be examined is skipped while
            // the listing goes on.
            std::error_code entry_ec;
            // Links are dropped first because is_regular_file follows them and would accept a link
            // to an image elsewhere.
            if (entry.is_symlink(entry_ec) || entry_ec) continue;
            if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
            if (!accepted_extension(entry.path())) continue;
            const std::uintmax_t size = entry.file_size(entry_ec);
            if (entry_ec || size > kMaxImageBytes) continue;
            found.push_back(entry.path().lexically_normal());
        }
        // An error while listing ends it; what was collected is still shown.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            // The directory gives its entries in no fixed order; rank and then path make the order
            // repeatable.
            const int ra = rank(a);
            const int rb = rank(b);
            if (ra != rb) return ra < rb;
            return a.string() < b.string();  // byte-wise: upper-case letters first
        });
    } catch (...) {
        // Catches what has no error code, such as a failed allocation, and drops the images
        // collected so far.
        return {};
    }
    return found;
}

}  // namespace launcher_artwork
