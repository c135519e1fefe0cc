// The Hashes.ini texture pack object: finding its folders in either layout,
// indexing the numeric PNG files by key with their Hashes.ini names, the
// pack identity, lookups and the texture and palette hashes.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "base/fnv1a.h"
#include "textures/hd_texture_pack_internal.h"

namespace fs = std::filesystem;

namespace hd_texture {
namespace {

// Has to stay in lower case, because it is compared with lower-cased folder names.
constexpr const char* kReplacementSuffix = "-texture-replacements";

void set_error(char* err, size_t err_size, const char* text) {
    // Longer messages are cut to the buffer and still end in a null byte; without a buffer the
    // message is dropped.
    if (err && err_size) std::snprintf(err, err_size, "%s", text);
}

std::string lower_copy(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    // The error_code form doesn't throw, so a missing or unreadable path simply counts as no file.
    return fs::is_regular_file(p, ec);
}

// Whether the folder holds at least one regular file named as a key. A
// listing error counts as none.
bool has_numeric_png(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (parse_png_filename(it->path().filename().string(), nullptr)) return true;
    }
    return false;
}

// The root's subfolders whose lower-cased names end with the replacement
// suffix; a listing error keeps what was found so far.
std::vector<fs::path> replacement_dirs(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        if (!it->is_directory(dec)) continue;
        if (ends_with(lower_copy(it->path().filename().string()), kReplacementSuffix))
            found.push_back(it->path());
    }
    return found;
}

// A fingerprint of the key set alone: labels, paths and image contents don't change it, while
// adding or removing a key normally does. Ambiguous keys take part as well.
uint32_t key_set_identity(const HdTexturePack& pack) {
    std::vector<uint64_t> keys;
    keys.reserve(pack.entries.size());
    for (const auto& [key, entry] : pack.entries) keys.push_back(key);
    // Sorting makes the result independent of the order in which the container yields its entries.
    std::sort(keys.begin(), keys.end());
    uint32_t h = kFnv1a32Offset;
    for (uint64_t key : keys) {
        uint8_t bytes[8];
        // The bytes are taken lowest first by shifting, so the value is the same on hosts of
        // either byte order.
        for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(key >> (8 * i));
        h = fnv1a32_update(h, bytes, sizeof bytes);
    }
    // Zero is what hd_texture_pack_identity returns for a null pack, so a real pack never uses it.
    return h ? h : 1;
}

// Every step of creation that can fail; the message goes to the caller.
bool build_pack(HdTexturePack& pack, const fs::path& root_in, std::string& error) {
    fs::path root = fs::absolute(root_in).lexically_normal();
    // "pack/" and "pack/x/.." normalise with a trailing separator; drop it so
    // the parent folder is the folder above the pack.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "HD asset root is not a directory";
        return false;
    }
    fs::path repl_dir;
    fs::path ini_path;
    // Key-named PNG files directly in the root decide the layout: the root is then the replacement
    // folder itself. Otherwise it has to hold Hashes.ini and one replacement subfolder.
    if (has_numeric_png(root)) {
        repl_dir = root;
        ini_path = root / "Hashes.ini";
        // A root that is itself the replacement folder takes the labels of
        // the pack folder above it.
        if (!is_regular(ini_path)) ini_path = root.parent_path() / "Hashes.ini";
    } else {
        ini_path = root / "Hashes.ini";
        if (!is_regular(ini_path)) {
            error = "no numeric PNGs or Hashes.ini + replacement directory found";
            return false;
        }
        const std::vector<fs::path> dirs = replacement_dirs(root);
        // With several candidates the choice would depend on listing order, so anything but
        // exactly one is an error.
        if (dirs.size() != 1) {
            error = "pack root must contain exactly one *-texture-replacements directory";
            return false;
        }
        repl_dir = dirs[0];
    }
    pack.root = root.string();
    pack.replacement_dir = repl_dir.lexically_normal().string();

    // Labels are optional once the images are found: an unreadable Hashes.ini gives an empty map
    // and entries without names.
    const std::unordered_map<uint64_t, std::string> names = parse_hashes_ini(ini_path.string());
    pack.ini_entries = names.size();

    std::vector<std::pair<std::string, uint64_t>> files;
    fs::directory_iterator it(repl_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        uint64_t key = 0;
        if (parse_png_filename(it->path().filename().string(), &key))
            files.emplace_back(it->path().lexically_normal().string(), key);
    }
    // Unlike the probing helpers above, a listing that breaks off fails the whole pack, so a
    // partly indexed folder is never taken for a complete one.
    if (ec) {
        error = "failed to scan replacement directory";
        return false;
    }
    if (files.empty()) {
        error = "replacement directory has no numeric PNGs";
        return false;
    }
    // Directory order isn't defined. Sorting by path makes the same file stand for a duplicated
    // key on each run.
    std::sort(files.begin(), files.end());
    for (auto& [path, key] : files) {
        ++pack.png_files;
        auto found = pack.entries.find(key);
        // Names such as "1a-ff.png" and "1a-00ff.png" give the same key. The first file keeps the
        // entry, now marked ambiguous, and the key is counted once: three such files add 3 to
        // png_files and 1 to ambiguous_keys.
        if (found != pack.entries.end()) {
            if (!found->second.ambiguous) ++pack.ambiguous_keys;
            found->second.ambiguous = true;
            continue;
        }
        EntryRecord entry;
        entry.texture_hash = uint32_t(key >> 32);
        entry.palette_hash = uint32_t(key);
        // The path is moved out of the file list, which isn't read again for this file.
        entry.path = std::move(path);
        if (auto n = names.find(key); n != names.end()) entry.name = n->second;
        pack.entries.emplace(key, std::move(entry));
        // Kept beside the full keys so that hd_texture_pack_has_texture can answer without knowing
        // a palette.
        pack.texture_hashes.insert(uint32_t(key >> 32));
    }
    pack.identity = key_set_identity(pack);
    return true;
}

}  // namespace

bool create_pack(const char* root_text, const char* env_root, HdTexturePack** out_pack, char* err,
                 size_t err_size) {
    if (err && err_size) err[0] = '\0';
    if (!out_pack) {
        set_error(err, err_size, "out_pack is null");
        return false;
    }
    *out_pack = nullptr;
    // An explicit root wins; a null or empty one falls back to the environment value.
    const char* root = (root_text && *root_text) ? root_text : env_root;
    if (!root || !*root) {
        set_error(err, err_size, "HD asset root is unset (TESSARY_HD_TEXTURE_ROOT)");
        return false;
    }
    // Declared outside the try block so that the handlers can delete it. If the allocation itself
    // throws it is still null, and deleting null does nothing.
    HdTexturePack* pack = nullptr;
    try {
        pack = new HdTexturePack();
        std::string error;
        if (!build_pack(*pack, fs::path(root), error)) {
            delete pack;
            // The message lives in the local `error` string and not in the pack, so it can still
            // be copied after the delete.
            set_error(err, err_size, error.c_str());
            return false;
        }
    } catch (const std::exception& e) {
        delete pack;
        set_error(err, err_size, e.what());
        return false;
    } catch (...) {
        delete pack;
        set_error(err, err_size, "HD texture pack creation failed");
        return false;
    }
    *out_pack = pack;
    return true;
}

}  // namespace hd_texture

extern "C" {

bool hd_texture_pack_create(const char* root_text, HdTexturePack** out_pack, char* err, size_t err_size) {
    // The environment is read once per process, the first time a pack is
    // created without an explicit root.
    static std::once_flag once;
    // Static, so the pointer passed to create_pack stays valid after the block that fills it.
    static std::string env_root;
    // Tells an unset variable from a set one; when unset, create_pack gets a null pointer.
    static bool env_set = false;
    if (!root_text || !*root_text) {
        // Concurrent first calls wait here until the value is stored. Later changes to the
        // environment have no effect.
        std::call_once(once, [] {
            if (const char* v = std::getenv("TESSARY_HD_TEXTURE_ROOT")) {
                env_root = v;
                env_set = true;
            }
        });
    }
    return hd_texture::create_pack(root_text, env_set ? env_root.c_str() : nullptr, out_pack, err, err_size);
}

void hd_texture_pack_destroy(HdTexturePack* pack) {
    if (!pack) return;
    // The worker uses state inside the pack, so it has to stop before that memory is freed.
    hd_texture::stop_decode_worker(&pack->decode);
    delete pack;
}

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!pack) return;
    // The strings are borrowed from the pack, so they must not be used after
    // hd_texture_pack_destroy.
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_files = pack->png_files;
    // Ambiguous keys stay in `entries`, so they are taken off here: 10 entries with 2 ambiguous
    // leave 8 usable.
    out->usable_keys = pack->entries.size() - pack->ambiguous_keys;
    out->ambiguous_keys = pack->ambiguous_keys;
    out->ini_entries = pack->ini_entries;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                           HdTexturePackEntry* out) {
    // Returns -1 without a pack, 0 for an unknown key, 1 when found and 2 for an ambiguous key.
    // Only 1 fills `out`, with pointers borrowed from the pack.
    if (out) std::memset(out, 0, sizeof *out);
    if (!pack) return -1;
    auto it = pack->entries.find(hd_texture::make_key(texture_hash, palette_hash));
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (out) {
        out->texture_hash = it->second.texture_hash;
        out->palette_hash = it->second.palette_hash;
        out->path = it->second.path.c_str();
        out->name = it->second.name.c_str();
    }
    return 1;
}

bool hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash) {
    // True for a texture with any palette, including one whose only keys are ambiguous, so a
    // lookup may still return no entry.
    return pack && pack->texture_hashes.count(texture_hash) != 0;
}

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (!words || count == 0) return 0;
    // Feed the words in blocks as little-endian bytes, whatever the host order.
    uint32_t crc = 0xFFFFFFFFu;
    // Holds 256 words at a time, so 600 words are fed as 256, 256 and 88.
    uint8_t block[512];
    size_t i = 0;
    while (i < count) {
        const size_t n = std::min(count - i, sizeof block / 2);
        for (size_t k = 0; k < n; ++k) {
            // The low byte goes first: 0x1234 is hashed as 34, then 12.
            block[2 * k] = uint8_t(words[i + k]);
            block[2 * k + 1] = uint8_t(words[i + k] >> 8);
        }
        crc = crc32_update(crc, block, 2 * n);
        i += n;
    }
    // The register starts with all bits set and is inverted once after the last block, not after
    // each one.
    return ~crc;
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode) {
    // Zero stands for no palette. It is also returned when the buffer is smaller than the full
    // 1024 by 512 words, since the reads below may touch any row.
    if (mode == 2 || !vram || vram_words < 1024u * 512u) return 0;
    size_t n;
    if (mode == 0)
        n = 16;
    else if (mode == 1)
        n = 256;
    else
        return 0;
    uint16_t palette[256];
    const size_t row = size_t(clut_y & 511) * 1024;
    // Wraps within the same row and doesn't run on into the next: 16 entries from x = 1020 read
    // 1020 to 1023 and then 0 to 11.
    for (size_t i = 0; i < n; ++i) palette[i] = vram[row + ((clut_x + i) & 1023)];
    return hd_texture_crc32_words_le(palette, n);
}

}  // extern "C"
