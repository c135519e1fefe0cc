// Inside the DuckStation-layout texture pack: the pack object with its
// entry index, the worker record with its decode cache and dump queue, and
// the name, hash, image and config.yaml helpers the pack's files share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "textures/duck_texture_pack.h"
#include "textures/hd_texture_records.h"

namespace duck_texture {

inline constexpr uint64_t kMiB = 1048576;
// Largest replacement file read and largest decoded image, whatever the budget.
inline constexpr uint64_t kMaxImageBytes = 64 * kMiB;
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr size_t kVramWords = 524288;
inline constexpr size_t kMaxNameBytes = 192;
inline constexpr size_t kMaxEntries = 262144;
inline constexpr size_t kMaxScanEntries = 1048576;
inline constexpr int kMaxNesting = 16;
inline constexpr uint64_t kMaxConfigBytes = kMiB;
inline constexpr size_t kMaxConfigLine = 4096;
inline constexpr uint64_t kMaxHashCacheEntries = 4096;
// Notes stop being appended once the text has this many characters.
inline constexpr size_t kNotesTextLimit = 2048;
// Request path limits of the decode cache.
inline constexpr size_t kMaxQueuedDecodes = 32;
inline constexpr size_t kMaxUnpinnedDecodes = 512;
// Dump producers wait beyond these.
inline constexpr size_t kMaxQueuedDumps = 7;
inline constexpr uint64_t kMaxPendingDumpBytes = 32 * kMiB;

// --- Names ---

bool valid_key(const DuckTextureKey& key);
// The key's name, or "" for an invalid key or a name of 192 characters or more.
std::string stem(const DuckTextureKey& key);
// True for ".png", ".jpg", ".jpeg" and ".webp" in any ASCII case.
bool image_extension(const std::filesystem::path& path);
// Well-formed UTF-8 throughout.
bool utf8_valid(std::string_view text);

// A whole field of digits in base 10 or 16 (no sign, prefix or blank) that
// fits T.
template <typename T>
bool number(std::string_view text, T& out, int base) {
    static_assert(std::is_unsigned_v<T>);
    if (text.empty()) return false;
    T value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        if (value > (std::numeric_limits<T>::max() - digit) / T(base)) return false;
        value = T(value * T(base) + digit);
    }
    out = value;
    return true;
}

// "<w>x<h>", split at the first lower-case 'x'; both decimal, 16-bit, >= 1.
bool dimensions(std::string_view text, uint16_t& width, uint16_t& height);

// --- Hashes ---

struct Rect {
    uint32_t x, y, w, h;
};

// The VRAM rectangle of words a textured draw samples.
bool query_rect(const HdTextureDrawQuery* query, Rect& r);

// --- Images ---

struct TextureImageProbe {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t kind = 0;  // 0 PNG, 1 JPEG, 2 WebP
};

// RGBA8 pixels, rows top first, width * 4 bytes each. Immutable once stored
// in the cache.
struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};
using Image = DecodedTextureImage;

// Header checks only: format, sides of 1-8192 and an RGBA size within the
// smaller of rgba_budget and 64 MiB. False with the reason in error.
bool texture_image_probe(const uint8_t* data, size_t size, uint64_t rgba_budget, TextureImageProbe& probe,
                         std::string& error);
// The same checks, then the decode to RGBA8. False with image empty and the
// reason in error.
bool texture_image_decode(const uint8_t* data, size_t size, uint64_t rgba_budget, DecodedTextureImage& image,
                          std::string& error);

// --- config.yaml text ---

std::string trim(const std::string& text);
std::string unquote(std::string text);

// --- Worker ---

struct Decode {
    int state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<const Image> image;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct Dump {
    std::filesystem::path target;
    std::shared_ptr<const Image> image;
};

struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, Decode> decodes;
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    std::thread thread;
    bool started = false;
    uint64_t budget = 64 * kMiB;
    uint64_t decoded_bytes = 0;
    uint64_t pending_dump_bytes = 0;
    uint64_t use_clock = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    uint64_t preloaded_entries = 0;
    bool stop = false;
    bool busy = false;
    std::string error;
};

void worker_main(Worker* worker);
// Evicts the ready, unpinned entry used longest ago; false when there is
// none. Called with the lock held.
bool evict_one(Worker& worker);
// Writes one dump job (the worker took it and set busy); finishes it under
// the lock.
void write_dump(Worker& worker, const Dump& dump);
// The stored-deflate RGBA or RGB PNG of the pixels into file. 1 when every
// buffer was had and the stream shows no error.
int png_write_channels(std::FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height, int channels);
// Reads a replacement file of 1 to 64 MiB whole; false otherwise.
bool read_image_file(const std::string& utf8_path, std::vector<uint8_t>& data);

// --- Pack index ---

struct Entry {
    DuckTextureKey key{};
    std::string path;  // UTF-8
    bool ambiguous = false;
};

struct PageGroup {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
};

}  // namespace duck_texture

struct DuckTexturePack {
    std::string root;
    std::string notes;
    uint64_t notes_count = 0;
    std::string info_text;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<duck_texture::Entry> entries;
    // Per colour mode: texupload entries by texture hash, texpage entries by
    // region geometry and then texture hash.
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];
    std::unordered_map<uint64_t, duck_texture::PageGroup> page_groups[3];
    std::unordered_map<std::string, uint32_t> names;
    DuckTextureConfig config{0, 0, 0, 16, 16, 128, 128, false, false, false, true, false, true, false, false};
    uint64_t tracked_bytes_limit = 64 * duck_texture::kMiB;
    uint64_t max_hash_cache_entries = 256;
    uint64_t revision = 1;
    uint64_t duplicate_count = 0;
    uint64_t dumped_textures = 0;
    std::string dump_error;
    duck_texture::Worker worker;

    ~DuckTexturePack();
};

namespace duck_texture {

// Records one warning: always counted, appended while the text is short.
void note(DuckTexturePack& pack, const std::string& message);
// Indexes one replacement file under its key; an existing name marks that
// entry ambiguous instead. Throws when the entry list is full.
void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& utf8_path);
// Reads root/config.yaml when it exists; every problem is noted. Throws
// only for an alias path that is not valid UTF-8.
void read_config(DuckTexturePack& pack, const std::filesystem::path& file);
// The same for the file's text.
void read_config_text(DuckTexturePack& pack, const std::string& text);
// Applies one top-level option; false for an unknown key.
bool option(DuckTexturePack& pack, const std::string& key, const std::string& value);
// Queues one dump (the pack's dumper and tests): waits for room, starts the
// worker. 1 queued, -1 refused with the worker's error in message.
int queue_dump(DuckTexturePack& pack, const std::filesystem::path& target, std::shared_ptr<const Image> image,
               char* message, size_t message_size);
// Copies text into a caller's buffer as "%s" would, cut to size - 1.
void copy_message(char* out, size_t size, const std::string& text);

}  // namespace duck_texture
