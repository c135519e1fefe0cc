// The Hashes.ini pack's upload tracking as a self-checking blob ("HDT1"):
// written for save states and pack reloads, checked as a whole before it
// replaces the pack's tracking. Little-endian throughout.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "textures/hd_texture_pack_internal.h"

namespace hd_texture {
namespace {

// Turns a pack's upload list and next serial into one byte blob and back. Saving validates and
// measures the uploads first, then writes a 24-byte header, followed by a 20-byte record for each
// upload with its 12-byte fragments directly behind it. Checking and loading share one parser,
// which fills local storage and hands results out only once the whole blob has passed. Loading
// then swaps the list into the pack and rebuilds the lookup index, so a refused blob leaves the
// pack as it was.
constexpr size_t kHeaderBytes = 24;
constexpr size_t kUploadBytes = 20;
constexpr size_t kFragmentBytes = 12;
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 262144;
// With both counts at their limits a blob takes 24 + 8192 * 20 + 262144 * 12 = 3309592 bytes, so
// this cap leaves room to spare and mainly turns away oversized input before it is parsed.
constexpr size_t kMaxBlobBytes = 8388608;

// Keeps the low 16 bits of v and drops the rest, so callers must pass values already known to fit.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low half first: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Cursor over borrowed bytes. at never passes size, which keeps the subtraction in take() from
// wrapping.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Reads n bytes, at most 8, as a little-endian number. On a short read neither the position
    // nor *v changes.
    bool take(size_t n, uint64_t* v) {
        if (size - at < n) return false;
        uint64_t r = 0;
        for (size_t i = 0; i < n; ++i) r |= uint64_t(data[at + i]) << (8 * i);
        at += n;
        *v = r;
        return true;
    }
};

// A fragment inside VRAM and inside an upload of width x height.
bool fragment_fits(const Fragment& f, uint32_t width, uint32_t height) {
    // Right and bottom edges are exclusive, so x = 1023 with w = 1 fits and w = 2 does not. Parsed
    // fields are 16 bits wide, so these 32-bit sums cannot wrap for them.
    return f.w >= 1 && f.h >= 1 && f.x <= 1023 && f.y <= 511 && f.x + f.w <= 1024 && f.y + f.h <= 512 &&
           f.src_x < width && f.src_y < height && f.src_x + f.w <= width && f.src_y + f.h <= height;
}

// Shared edges do not count: x = 0, w = 16 beside x = 16 passes, while x = 15 overlaps if the rows
// also meet.
bool strictly_overlap(const Fragment& a, const Fragment& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Computes the smallest rectangle around the fragments, which must not be empty or the starting
// extremes would be used. Fragments at (10,20) sized 30x5 and (50,10) sized 10x20 give origin
// (10,10) and size 50x20.
void set_bounds(Upload& u) {
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const Fragment& f : u.fragments) {
        x0 = std::min(x0, f.x);
        y0 = std::min(y0, f.y);
        x1 = std::max(x1, f.x + f.w);
        y1 = std::max(y1, f.y + f.h);
    }
    u.bounds_x = int32_t(x0);
    u.bounds_y = int32_t(y0);
    u.bounds_w = int32_t(x1 - x0);
    u.bounds_h = int32_t(y1 - y0);
}

bool parse_tracking_state(const uint8_t* data, size_t size, uint64_t* next_serial_out,
                          std::vector<Upload>* uploads_out) {
    if (!data || size < kHeaderBytes || size > kMaxBlobBytes) return false;
    if (std::memcmp(data, "HDT1", 4) != 0) return false;
    Reader r{data, size, 4};
    uint64_t version, next_serial, count, reserved;
    // These results can go unchecked because the size test above guarantees the full header.
    r.take(4, &version);
    r.take(8, &next_serial);
    r.take(4, &count);
    r.take(4, &reserved);
    if (version != 1 || reserved != 0 || count > kMaxUploads || next_serial == 0) return false;
    std::vector<Upload> uploads;
    uploads.reserve(size_t(count));
    uint64_t fragments_total = 0, largest_serial = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t serial, hash, width, height, frags;
        if (!r.take(8, &serial) || !r.take(4, &hash) || !r.take(2, &width) || !r.take(2, &height) ||
            !r.take(4, &frags))
            return false;
        if (width < 1 || width > 1024 || height < 1 || height > 512 || serial == 0 || frags < 1) return false;
        // The running total is tested before the reserve below, so a forged count cannot request
        // more than kMaxFragments entries. The 64-bit sum has no trouble with a 32-bit count.
        fragments_total += frags;
        if (fragments_total > kMaxFragments) return false;
        Upload u;
        u.serial = serial;
        u.hash = uint32_t(hash);
        u.width = uint16_t(width);
        u.height = uint16_t(height);
        u.fragments.reserve(size_t(frags));
        for (uint64_t k = 0; k < frags; ++k) {
            uint64_t v[6];
            for (uint64_t& field : v)
                if (!r.take(2, &field)) return false;
            const Fragment f{uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]),
                             uint32_t(v[3]), uint32_t(v[4]), uint32_t(v[5])};
            if (!fragment_fits(f, u.width, u.height)) return false;
            for (const Fragment& earlier : u.fragments)
                if (strictly_overlap(f, earlier)) return false;
            u.fragments.push_back(f);
        }
        // The bounds are not stored in the blob, so they are derived again from the fragments.
        set_bounds(u);
        largest_serial = std::max(largest_serial, serial);
        uploads.push_back(std::move(u));
    }
    // Each serial must lie below the next one to be issued, or a later upload could repeat it.
    // Bytes left after the last record also refuse the blob.
    if (largest_serial >= next_serial || r.at != size) return false;
    // Lookups search the list by serial, so it is kept in serial order
    // whatever order the blob listed; a serial met twice refuses the blob.
    std::stable_sort(uploads.begin(), uploads.end(),
                     [](const Upload& a, const Upload& b) { return a.serial < b.serial; });
    // Sorting has put equal serials side by side, so comparing neighbours finds every duplicate.
    for (size_t i = 1; i < uploads.size(); ++i)
        if (uploads[i].serial == uploads[i - 1].serial) return false;
    *next_serial_out = next_serial;
    // A null uploads_out means the caller only wants the verdict.
    if (uploads_out) uploads_out->swap(uploads);
    return true;
}

}  // namespace
}  // namespace hd_texture

using namespace hd_texture;

extern "C" {

// On success the caller owns a malloc'd buffer and must release it with free(); on failure the
// outputs, if both were given, stay null and 0. A null pack gives a header-only blob with next
// serial 1.
bool hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, size_t* out_size) {
    if (!out_data || !out_size) return false;
    *out_data = nullptr;
    *out_size = 0;
    try {
        const uint64_t next_serial = pack ? pack->next_upload_serial : 1;
        const size_t count = pack ? pack->uploads.size() : 0;
        if (next_serial == 0 || count > kMaxUploads) return false;
        // First pass: validate and measure before writing. One upload with two fragments comes to
        // 24 + 20 + 2 * 12 = 68 bytes.
        size_t bytes = kHeaderBytes;
        uint64_t fragments_total = 0;
        if (pack) {
            for (const Upload& u : pack->uploads) {
                if (u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 || u.serial == 0 ||
                    u.serial >= next_serial || u.fragments.empty())
                    return false;
                for (const Fragment& f : u.fragments)
                    if (!fragment_fits(f, u.width, u.height)) return false;
                bytes += kUploadBytes + u.fragments.size() * kFragmentBytes;
                fragments_total += u.fragments.size();
                // The reader refuses a blob over either limit.
                if (bytes > kMaxBlobBytes || fragments_total > kMaxFragments) return false;
            }
        }
        std::vector<uint8_t> out;
        out.reserve(bytes);
        out.insert(out.end(), {'H', 'D', 'T', '1'});
        put32(out, 1);
        put64(out, next_serial);
        put32(out, uint32_t(count));
        put32(out, 0);
        if (pack) {
            for (const Upload& u : pack->uploads) {
                put64(out, u.serial);
                put32(out, u.hash);
                put16(out, u.width);
                put16(out, u.height);
                put32(out, uint32_t(u.fragments.size()));
                for (const Fragment& f : u.fragments) {
                    put16(out, f.x);
                    put16(out, f.y);
                    put16(out, f.w);
                    put16(out, f.h);
                    put16(out, f.src_x);
                    put16(out, f.src_y);
                }
            }
        }
        // The vector frees its storage on return, so the bytes are copied into memory that can
        // outlive this call.
        auto* buffer = static_cast<uint8_t*>(std::malloc(out.size()));
        if (!buffer) return false;
        std::memcpy(buffer, out.data(), out.size());
        *out_data = buffer;
        *out_size = out.size();
        return true;
    } catch (...) {
        // Allocation failures end here as false, since exceptions must not cross the C interface.
        return false;
    }
}

bool hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size) {
    try {
        uint64_t next_serial = 0;
        return parse_tracking_state(data, size, &next_serial, nullptr);
    } catch (...) {
        return false;
    }
}

// With a null pack this only validates, returning true for a good blob.
bool hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size) {
    try {
        uint64_t next_serial = 0;
        std::vector<Upload> uploads;
        if (!parse_tracking_state(data, size, &next_serial, &uploads)) return false;
        if (!pack) return true;
        // The old list moves into the local vector and is freed on return. The index is rebuilt
        // last because it has to describe the new list.
        pack->uploads.swap(uploads);
        pack->next_upload_serial = next_serial;
        upload_index_rebuild(pack);
        return true;
    } catch (...) {
        return false;
    }
}

}  // extern "C"
