// Reading resident pack files back (every table, bound and digest checked
// before the pack is used), the sector index, and the queries mods make of
// a prepared pack.

#include <algorithm>
#include <cstring>

#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "mods/mod_interface.h"
#include "mods/mod_resident_detail.h"

namespace TessaryV4::mod_resident_detail {

namespace {

std::uint32_t get_u32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t get_u64(const std::uint8_t *p) { return get_u32(p) | std::uint64_t(get_u32(p + 4)) << 32; }

}  // namespace

std::unique_ptr<PSXResidentPack> load(const std::filesystem::path &path, const Key &key,
                                      std::uint32_t expected_file_count) {
    psx::RegularFile file;
    if (!file.open(path, kMaxPackFile)) return nullptr;
    const std::uint64_t file_size = file.size();
    if (file_size < kHeaderBytes) return nullptr;
    std::uint8_t header[kHeaderBytes];
    if (!file.read_at(0, header, sizeof header)) return nullptr;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || get_u32(header + 8) != 1 ||
        get_u32(header + 12) != expected_file_count || std::memcmp(header + 24, key.data(), key.size()) != 0)
        return nullptr;
    const std::uint64_t F = get_u32(header + 12), D = get_u32(header + 16), B = get_u32(header + 20);
    const std::uint64_t S = get_u64(header + 56);
    const std::uint64_t T = 20 * F + 28 * D + 48 * B;
    if (file_size < 96 + T || S != file_size - (96 + T)) return nullptr;

    std::vector<std::uint8_t> tables(static_cast<std::size_t>(T + 32));
    if (!file.read_at(kHeaderBytes, tables.data(), tables.size())) return nullptr;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, header, sizeof header);
    psx_sha256_update(&ctx, tables.data(), static_cast<std::size_t>(T));
    std::uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    if (std::memcmp(digest, tables.data() + T, 32) != 0) return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    const std::uint8_t *p = tables.data();
    pack->files.resize(F);
    for (auto &f : pack->files) {
        f = {get_u32(p), get_u32(p + 4), get_u32(p + 8), get_u32(p + 12), get_u32(p + 16)};
        p += 20;
    }
    pack->derived.resize(D);
    for (auto &d : pack->derived) {
        d.file = get_u32(p);
        d.id = get_u32(p + 4);
        std::memcpy(d.tag.data(), p + 8, 16);
        d.blob = get_u32(p + 24);
        p += 28;
    }
    pack->blobs.resize(B);
    for (auto &b : pack->blobs) {
        b.offset = get_u64(p);
        b.size = get_u32(p + 8);
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += 48;
        if (b.offset > S || S - b.offset < b.size) return nullptr;
    }
    for (const auto &f : pack->files) {
        if (f.blob >= B || f.padded_size != pack->blobs[f.blob].size || f.padded_size % 2048 != 0 ||
            f.size > f.padded_size || f.padded_size - f.size > 2047)
            return nullptr;
    }
    for (const auto &d : pack->derived)
        if (d.blob >= B || d.file >= expected_file_count) return nullptr;

    pack->data.resize(static_cast<std::size_t>(S));
    if (S && !file.read_at(kHeaderBytes + T + 32, pack->data.data(), pack->data.size())) return nullptr;
    for (const auto &b : pack->blobs) {
        sha(digest, pack->data.data() + b.offset, b.size);
        if (std::memcmp(digest, b.sha256.data(), 32) != 0) return nullptr;
    }
    index_lba(*pack);
    return pack;
}

void index_lba(PSXResidentPack &pack) {
    const auto n = static_cast<std::uint32_t>(pack.files.size());
    pack.by_lba.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) pack.by_lba[i] = i;
    std::sort(pack.by_lba.begin(), pack.by_lba.end(),
              [&](std::uint32_t a, std::uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = static_cast<std::uint32_t>(
        std::count_if(pack.files.begin(), pack.files.end(), [](const auto &f) { return f.stock == 0; }));
}

}  // namespace TessaryV4::mod_resident_detail

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack *pack) {
    return pack ? static_cast<uint32_t>(pack->files.size()) : 0;
}

const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size,
                                 uint32_t *padded_size) {
    if (!pack || index >= pack->files.size()) return nullptr;
    const auto &f = pack->files[index];
    if (size) *size = f.size;
    if (padded_size) *padded_size = f.padded_size;
    return pack->blob_bytes_of(f.blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack *pack) { return pack ? pack->modified : 0; }

const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t sector, uint32_t bytes,
                                     uint32_t *file) {
    if (!pack || pack->by_lba.empty()) return nullptr;
    const auto it = std::upper_bound(pack->by_lba.begin(), pack->by_lba.end(), sector,
                                     [&](uint32_t s, uint32_t i) { return s < pack->files[i].lba; });
    if (it == pack->by_lba.begin()) return nullptr;
    const uint32_t i = *(it - 1);
    const auto &f = pack->files[i];
    const uint64_t offset = uint64_t(sector - f.lba) * 2048u;
    if (offset > f.padded_size || f.padded_size - offset < bytes) return nullptr;
    if (file) *file = i;
    return pack->blob_bytes_of(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack *pack) {
    return pack ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, int32_t *id,
                                    uint8_t tag[16], uint32_t *size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const auto &d = pack->derived[index];
    if (file) *file = d.file;
    if (id) *id = static_cast<int32_t>(d.id);
    if (tag) std::memcpy(tag, d.tag.data(), d.tag.size());
    if (size) *size = pack->blobs[d.blob].size;
    return pack->blob_bytes_of(d.blob);
}

int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count,
                                    const char *expected) {
    if (count == 0 || !expected || !ranges) return 0;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; ++r) {
        if (ranges[r].end < ranges[r].start) return 0;
        for (uint32_t at = ranges[r].start; at != ranges[r].end;) {
            const uint32_t n = std::min<uint32_t>(sizeof chunk, ranges[r].end - at);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = psx_mod_read_byte(at + i);
            psx_sha256_update(&ctx, chunk, n);
            at += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_sha256_hex(digest) == expected ? 1 : 0;
}

}  // extern "C"
