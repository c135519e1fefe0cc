// The texture pack install check: a bounded search for the pack folder
// (links never followed), the game ids of texture-pack.toml or the folder
// name, then every replacement image read, decoded and checked against the
// size its name gives.

#include "textures/hd_texture_install_check.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/regular_file.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace {

namespace fs = std::filesystem;

// Counts files as well as folders met during the search, so the 4097th entry ends it with a
// refusal. Contents of "replacements" and "dumps" folders are not entered and do not count.
constexpr size_t kMaxScanEntries = 4096;
// Depth 0 is a direct child of the picked folder, so folders at depths 0 to 3 are tested, four
// levels in all.
constexpr int kMaxDepth = 3;
constexpr uint64_t kMaxImages = 65536;
// Limits the size of one image file and is also passed to the decoder as its limit. kMaxTotalBytes
// applies to the sum of the file sizes.
constexpr uint64_t kMaxImageBytes = 67108864;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;

// A reason shown as "Not installed - " + text.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Needs a "replacements" folder first. If texture-pack.toml exists, its ids alone decide and a
// matching folder name does not help; without it the folder name must match. Both sides are
// normalized before comparing.
bool is_candidate(const fs::path& folder, const std::string& target) {
    std::error_code ec;
    if (!fs::is_directory(folder / "replacements", ec)) return false;
    const fs::path toml_file = folder / "texture-pack.toml";
    if (fs::is_regular_file(toml_file, ec)) {
        std::string text, reason;
        // An unreadable or oversized toml file throws instead of returning false, which ends the
        // whole search with that reason.
        if (!psx::read_regular_file(toml_file, kTexturePackTomlMaxBytes, text, &reason))
            throw Refusal(toml_file.string() + ": " + reason);
        const std::vector<std::string> ids = hd_textures_pack_game_ids(text, toml_file.string());
        const std::string want = hd_textures_normalized_game_id(target);
        for (const std::string& id : ids)
            if (hd_textures_normalized_game_id(id) == want) return true;
        return false;
    }
    return hd_textures_normalized_game_id(folder.filename().string()) ==
           hd_textures_normalized_game_id(target);
}

// Returns the one matching folder or throws a Refusal, so the caller never gets an empty path.
fs::path find_pack(const fs::path& picked, const std::string& target) {
    // A match on the picked folder itself ends the search, so packs nested inside it are not
    // considered and cannot make the choice ambiguous.
    if (is_candidate(picked, target)) return picked;
    std::vector<fs::path> found;
    size_t visited = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(picked, fs::directory_options::none, ec), end;
    if (ec) throw Refusal(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Refusal(ec.message());
        if (++visited > kMaxScanEntries)
            throw Refusal("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry& e = *it;
        if (e.is_symlink() || !e.is_directory()) {
            continue;  // links are never entered (the iterator does not follow them)
        }
        const std::string name = e.path().filename().string();
        // Stops the descent for this entry only; its siblings are still visited. Skipping
        // "replacements" also keeps large image folders from using up the entry limit.
        if (it.depth() > kMaxDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        if (is_candidate(e.path(), target)) found.push_back(e.path());
    }
    if (found.empty())
        throw Refusal(
            "Incompatible or unidentified pack: no target for " + target +
            ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    // Two matches are refused instead of taking the first, because directory order is unspecified
    // and the choice could vary.
    if (found.size() > 1) throw Refusal("Several compatible packs found; select the desired pack folder.");
    return found.front();
}

// Lowers only A to Z, independent of the locale, so ".PNG" and ".png" are treated alike.
std::string lower_extension(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

// Every replacement image checked; their number.
uint64_t validate_images(const fs::path& pack_folder) {
    uint64_t count = 0, total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(pack_folder / "replacements", fs::directory_options::none, ec), end;
    if (ec) throw Refusal(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Refusal(ec.message());
        const fs::directory_entry& e = *it;
        // Stricter than the folder search, which merely skips links: one link anywhere below
        // "replacements" refuses the pack.
        if (e.is_symlink()) throw Refusal("Linked replacement files are not supported.");
        if (!e.is_regular_file()) continue;
        const std::string ext = lower_extension(e.path());
        // Other files, such as a readme, are ignored and not counted. An image extension makes the
        // name binding: it must parse as a texture key or the pack is refused.
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp") continue;
        const std::string name = e.path().filename().string();
        DuckTextureKey key{};
        if (!duck_texture_parse_name(name.c_str(), &key))
            throw Refusal("Invalid replacement filename: " + name);
        const uint64_t size = e.file_size();
        total += size;
        ++count;
        // Checked before the file is read, so an oversized one is never loaded. The total and the
        // count include the current file, and empty files are refused too.
        if (size < 1 || size > kMaxImageBytes || total > kMaxTotalBytes || count > kMaxImages)
            throw Refusal("Replacement image exceeds installer limits.");
        std::vector<uint8_t> data;
        duck_texture::DecodedTextureImage image;
        std::string error;
        if (!duck_texture::read_image_file(e.path().string(), data) ||
            !duck_texture::texture_image_decode(data.data(), data.size(), kMaxImageBytes, image, error))
            throw Refusal("Invalid image " + name + ": " + error);
        // The zero tests come first and guard the divisions here; in the next test a false result
        // skips the divisions there.
        const bool whole =
            key.width && key.height && image.width % key.width == 0 && image.height % key.height == 0;
        // Both sides must be enlarged by the same whole factor. For a 64 x 32 key, 256 x 128
        // passes with 4 and 4, 256 x 64 fails with 4 and 2, and 100 x 50 fails because 100 is no
        // multiple of 64.
        if (!whole || image.width / key.width != image.height / key.height)
            throw Refusal("Replacement image has an incompatible scale: " + name);
    }
    return count;
}

void put(char* out, size_t size, const std::string& text) {
    if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

// Returns 1 with the absolute pack path in out_root, or 0 with out_root empty; status gets the
// text to show in both cases. The pack is opened only for checking and is destroyed again on every
// path once it has been opened.
extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* target_text, char* out_root,
                                                size_t out_root_size, char* status, size_t status_size) {
    if (out_root && out_root_size) out_root[0] = '\0';
    if (!folder || !folder[0]) {
        put(status, status_size, "No texture pack installed");
        return 0;
    }
    const std::string target = target_text ? target_text : "";
    DuckTexturePack* pack = nullptr;
    try {
        fs::path picked = fs::u8path(folder);
        std::error_code ec;
        if (!fs::is_directory(picked, ec)) {
            put(status, status_size, "No texture pack installed - selected folder is missing.");
            return 0;
        }
        // Picking the "replacements" folder itself means the pack around it, since is_candidate
        // looks for that folder inside the pack.
        if (picked.filename() == "replacements") picked = picked.parent_path();
        const fs::path pack_folder = find_pack(picked, target);
        char message[1024] = "";
        if (duck_texture_pack_create(pack_folder.string().c_str(), &pack, message, sizeof message) != 1)
            throw Refusal(message);
        DuckTexturePackInfo info{};
        duck_texture_pack_get_info(pack, &info);
        // Copied now because the pack is destroyed before this number is compared with the files
        // counted.
        const uint64_t replacements = info.replacement_count;
        // Any diagnostic refuses the pack, not just ambiguous names. The exception keeps its own
        // copy of the text, so it outlives the pack destroyed in the handler.
        if (info.ambiguous || (info.diagnostic && info.diagnostic[0]))
            throw Refusal(info.diagnostic && info.diagnostic[0] ? info.diagnostic
                                                                : "Ambiguous replacement names.");
        const uint64_t count = validate_images(pack_folder);
        duck_texture_pack_destroy(pack);
        // Cleared so that a Refusal thrown further down does not make the handler destroy the pack
        // a second time.
        pack = nullptr;
        if (count == 0) {
            put(status, status_size, "No texture pack installed");
            return 0;
        }
        // The pack's own index and the walk over the files must agree, so an image that the index
        // does not count as a separate replacement refuses the install.
        if (count != replacements)
            throw Refusal("Incomplete or aliased pack: replacement/image counts differ.");
        const std::string absolute = fs::absolute(pack_folder).string();
        // The extra 1 is for the closing zero byte: a path of 255 characters needs a buffer of
        // 256. A cut path would name another folder, so it is refused, as is a missing buffer.
        if (!out_root || absolute.size() + 1 > out_root_size) throw Refusal("Selected path is too long.");
        std::snprintf(out_root, out_root_size, "%s", absolute.c_str());
        put(status, status_size,
            "Installed - " + std::to_string(count) + " validated images; target " + target +
                ". Asset coverage depends on the pack.");
        return 1;
    } catch (const std::exception& e) {
        duck_texture_pack_destroy(pack);
        // The path may already have been written when building the status text runs out of memory,
        // so it is cleared again to keep a result of 0 paired with an empty path.
        if (out_root && out_root_size) out_root[0] = '\0';
        put(status, status_size, std::string("Not installed - ") + e.what());
        return 0;
    } catch (...) {
        duck_texture_pack_destroy(pack);
        if (out_root && out_root_size) out_root[0] = '\0';
        put(status, status_size, "Not installed - install check failed");
        return 0;
    }
}
