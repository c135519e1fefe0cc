// Inside the DuckStation-layout texture pack: the pack object with its
// entry index, the worker record with its decode cache and dump queue, and
// the name, hash, image and config.yaml helpers the pack's files share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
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
#include <unordered_set>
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
// `text` with A to Z in lower case; other bytes stay as they are.
inline std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}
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

// --- VRAM tracking ---

struct PaletteRecord {
    Rect rect{};  // union of the sampled words, relative to the source
    uint16_t palette[256]{};
    uint64_t palette_hash = 0;
    uint16_t palette_size = 0;
    uint16_t clut_x = 0, clut_y = 0, page_x = 0, page_y = 0;
    uint8_t mode = 0;
    bool semi_transparent = false;
};

// One VRAM snapshot: an upload (kind 0) or a texture page (kind 1).
struct Source {
    Rect rect{};
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<PaletteRecord> records;
    const DuckTexturePack* pack = nullptr;
    uint8_t kind = 0;
    bool used = false;
    bool pending = false;
};
using SourceRef = std::shared_ptr<Source>;

// XXH3-64 of rectangle r of a source's snapshot, row after row (the same
// value as the VRAM rectangle hash of the same pixels); the empty input's
// hash when r is empty. r must lie inside the snapshot.
uint64_t snapshot_hash(const Source& source, Rect r);

struct Upload {
    SourceRef source;
    Rect rect{};
    uint32_t splits = 0;
};

struct PageSource {
    SourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct PendingCopy {
    Rect capture_rect{};
    Rect upload_rect{};
    uint32_t splits = 0;
};

struct HashCacheEntry {
    Rect rect{};
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

struct MatchCache {
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0, u_min = 0, u_max = 0, v_min = 0, v_max = 0;
    uint16_t clut_x = 0, clut_y = 0;
    const uint16_t* vram = nullptr;
    uint64_t vram_words = 0;
    int32_t semi = 0;
    int32_t code = 0;
    std::vector<DuckTextureMatch> matches;
};

// Names of dumps already queued, oldest first; shared by packs of one folder.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

inline constexpr size_t kMaxSources = 8192;
inline constexpr size_t kMaxUploads = 8192;
inline constexpr uint64_t kMaxPaletteRecords = 8192;
inline constexpr size_t kMaxDumpHistory = 8192;
inline constexpr size_t kMatchCacheSize = 256;
inline constexpr size_t kMaxMatches = 64;

inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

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
    // Tracking of VRAM uploads and texture pages, the matcher's caches and
    // the dump bookkeeping; used by one thread at a time.
    std::vector<duck_texture::Upload> uploads;
    std::vector<duck_texture::PageSource> page_sources;
    std::deque<duck_texture::SourceRef> sources;
    std::vector<duck_texture::PendingCopy> pending_copies;
    bool copy_pending = false;
    std::deque<duck_texture::HashCacheEntry> hash_cache;
    std::deque<duck_texture::MatchCache> match_cache;
    std::shared_ptr<duck_texture::DumpHistory> dump_history = std::make_shared<duck_texture::DumpHistory>();
    uint64_t source_bytes = 0;
    uint64_t palette_records = 0;
    bool page_budget_noted = false;
    uint32_t draw_count = 0;
    std::chrono::steady_clock::time_point next_checkpoint =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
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
// Snapshot of a VRAM rectangle; empty when the budgets allow none.
SourceRef capture_source(DuckTexturePack& pack, const Rect& rect, const uint16_t* vram, uint8_t kind);
// Adds or widens the usage record of one draw (rect in VRAM words).
bool record_usage(DuckTexturePack& pack, Source& source, const Rect& rect, const HdTextureDrawQuery& query,
                  bool semi_transparent);
// Finalizes and drops snapshots no upload or page source refers to.
void retire_unused(DuckTexturePack& pack);
// Queues the dumps of a snapshot's usage records; false on a dump failure
// (text in dump_error), records kept for a later try.
bool finalize_source(DuckTexturePack& pack, Source& source, bool checkpoint);
// Starts the worker thread once; called with the worker lock held.
void start_worker(Worker& worker);
// Copies text into a caller's buffer as "%s" would, cut to size - 1.
void copy_message(char* out, size_t size, const std::string& text);

}  // namespace duck_texture
