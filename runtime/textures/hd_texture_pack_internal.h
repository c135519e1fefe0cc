// Inside the Hashes.ini texture pack: the pack object with its key index,
// upload tracking and decode cache, and the parsers, geometry helpers and
// image decoder the pack's source files share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "textures/hd_texture_pack.h"

namespace hd_texture {

// Largest replacement file read, and the decode budget of a new pack.
inline constexpr uint64_t kMaxImageFileBytes = 67108864;
inline constexpr uint64_t kDefaultDecodeBudget = 67108864;
// Largest Hashes.ini read; a larger one labels nothing.
inline constexpr uint64_t kMaxHashesIniBytes = 16u << 20;
// Requests beyond this many queued keys are asked to come back later.
inline constexpr size_t kMaxQueuedDecodes = 32;

inline uint64_t make_key(uint32_t texture_hash, uint32_t palette_hash) {
    return uint64_t(texture_hash) << 32 | palette_hash;
}

// --- Keys and Hashes.ini ---

// "<1-8 hex>-<1-8 hex>" or "<1-8 hex>-index" (any case). False otherwise.
bool parse_key_text(std::string_view text, uint64_t* key);
// A file name whose extension is ".png" (any case) and whose stem is a key.
bool parse_png_filename(std::string_view file_name, uint64_t* key);
// Trims space, tab, CR, LF, vertical tab and form feed at both ends.
std::string_view trim(std::string_view text);
// The key = value lines of a Hashes.ini text; later lines win.
std::unordered_map<uint64_t, std::string> parse_hashes_ini_text(std::string_view text);
// The same for a file; a file that cannot be read gives an empty map.
std::unordered_map<uint64_t, std::string> parse_hashes_ini(const std::string& path);

// --- Image decoding (PNG and JPEG only) ---

// Width and height from the image header, without decoding. False when the
// data is no PNG or JPEG image the decoder accepts.
bool probe_image(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);

// RGBA8 pixels of a PNG or JPEG image as the reader decodes them (after the
// same guards as probe_image), with their size; null on failure. Freed with
// free_rgba.
uint8_t* load_rgba(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
void free_rgba(uint8_t* pixels);

struct DecodedImage {
    std::vector<uint8_t> pixels;  // RGBA8, rows top first, width * 4 bytes each
    uint32_t width = 0;
    uint32_t height = 0;
};

// Decodes to RGBA8 after checking the header: both sizes non-zero and
// width * height * 4 at most max_bytes. Null on any failure, or when the
// decoded size differs from the header.
std::shared_ptr<const DecodedImage> decode_image(const uint8_t* data, size_t size, uint64_t max_bytes);

// --- Upload tracking geometry ---

struct Rect {
    uint32_t x, y, w, h;
};

struct Fragment {
    uint32_t x, y, w, h;
    uint32_t src_x, src_y;
};

struct Upload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t bounds_x = 0, bounds_y = 0, bounds_w = 0, bounds_h = 0;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;
    bool indexed = false;  // present in the serial map
};

inline constexpr int kCellColumns = 32;
inline constexpr int kCellRows = 16;
inline constexpr int kCellCount = kCellColumns * kCellRows;

inline uint16_t upload_index_cell(uint32_t column, uint32_t row) {
    return uint16_t(column + row * kCellColumns);
}

// Splits a rectangle at the VRAM edges (at most four pieces, with their
// positions inside the source image). Returns the count; 0 for sizes
// outside 1-1024 x 1-512.
int physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Fragment out[4]);
int physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rect out[4]);
// Appends what is left of f after removing r (above, below, left, right).
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out);

// --- Decode cache ---

struct DecodeItem {
    int state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<const DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct DecodeCache {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = kDefaultDecodeBudget;
    uint64_t used = 0;
    uint64_t use_clock = 0;
    bool worker_started = false;
    bool stop = false;
};

void decode_worker(DecodeCache* cache);
// Evicts least recently used ready, unpinned items until used + extra fits
// the budget or none is left. Called with the lock held.
void evict_decode_cache(DecodeCache* cache, uint64_t extra_bytes);
// Stops and joins the worker (destruction).
void stop_decode_worker(DecodeCache* cache);

// --- The pack ---

struct EntryRecord {
    uint32_t texture_hash = 0;
    uint32_t palette_hash = 0;
    std::string path;
    std::string name;
    bool ambiguous = false;
};

}  // namespace hd_texture

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hd_texture::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 0;
    uint64_t png_files = 0;
    uint64_t ambiguous_keys = 0;
    uint64_t ini_entries = 0;

    // Upload tracking: uploads in increasing serial order; the serial map is
    // a search of that list by serial, limited to uploads marked indexed.
    uint64_t next_upload_serial = 1;
    std::vector<hd_texture::Upload> uploads;
    std::array<std::vector<uint64_t>, hd_texture::kCellCount> cells;
    hd_texture::Rect tracked_bounds{0, 0, 0, 0};
    std::vector<uint64_t> collect_scratch;
    std::vector<hd_texture::Fragment> fragment_scratch;

    hd_texture::DecodeCache decode;
};

namespace hd_texture {

void upload_index_add(HdTexturePack* pack, Upload& upload);
void upload_index_remove(HdTexturePack* pack, Upload& upload);
void upload_index_clear(HdTexturePack* pack);
void upload_index_rebuild(HdTexturePack* pack);
// Sorted, distinct serials registered in the cells the rectangles touch.
void upload_index_collect(HdTexturePack* pack, const Rect* rects, int count, std::vector<uint64_t>& serials);
// The indexed upload with this serial, or null.
Upload* find_upload(HdTexturePack* pack, uint64_t serial);

// Creation with the environment's root given by the caller (null: unset).
bool create_pack(const char* root_text, const char* env_root, HdTexturePack** out_pack, char* err,
                 size_t err_size);

}  // namespace hd_texture
