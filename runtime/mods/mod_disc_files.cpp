// Disc files for mods: replacing a file of the disc's ISO 9660 volume with
// new Mode 2 Form 1 sectors appended after the disc, reading whole files of
// the drive's disc through the patched view, and the host's link to the
// disc in the drive.

#include "disc/iso_reader.h"
#include "mods/mod_disc.h"
#include "mods/mod_disc_detail.h"
#include "mods/mod_hooks_detail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

namespace TessaryV4 {

using namespace mod_runtime_detail;
using namespace mod_disc_detail;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxFileBytes = 737280000u;

const char* (*g_mounted_disc_path)(void) = nullptr;
int (*g_mounted_disc_index)(void) = nullptr;

// The disc mods read: the drive's, with the derived image standing for the
// player's disc.
fs::path mounted_disc_path(const RuntimeMods& mods) {
    if (!g_mounted_disc_path)
        return !mods.effective_disc_path.empty() ? mods.effective_disc_path : mods.stock_disc_path;
    const char* text = g_mounted_disc_path();
    if (!text || !*text) return {};
    const fs::path drive(text);
    if (!mods.effective_disc_path.empty()) {
        std::error_code ec;
        if (fs::equivalent(drive, mods.stock_disc_path, ec) && !ec) return mods.effective_disc_path;
    }
    return drive;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// Looks a non-directory file up on the drive's disc; the reader that found
// it (the session's or `fallback`), or null.
PS1::ISOReader* locate(const RuntimeMods& mods, PS1::ISOReader& fallback, const char* path, std::uint32_t& lba,
                       std::uint32_t& size) {
    PS1::ISOReader* reader = mod_disc_read_reader(mounted_disc_path(mods).string(), fallback);
    if (!reader) return nullptr;
    bool dir = false;
    const bool found =
        find_effective_file(*reader, path, lba, size, dir, nullptr) && !dir && size >= 1 && size <= kMaxFileBytes;
    return found ? reader : nullptr;
}

}  // namespace

std::uint32_t mod_disc_edc(const std::uint8_t* data, std::size_t length) {
    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        edc ^= data[i];
        for (int b = 0; b < 8; ++b) edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0u);
    }
    return edc;
}

bool mod_runtime_read_disc_file_sectors(const std::string& path, std::uint32_t max_bytes,
                                        std::vector<std::uint8_t>& out, std::uint32_t& lba,
                                        std::uint32_t& size, std::string* error) {
    out.clear();
    size = 0;
    lba = 0;
    auto fail = [&](const std::string& reason) {
        if (error) *error = path + ": " + reason;
        out.clear();
        return false;
    };
    const RuntimeMods& mods = state();
    const fs::path disc = mounted_disc_path(mods);
    if (disc.empty()) return fail("no disc mounted");
    PS1::ISOReader fallback;
    PS1::ISOReader* reader = mod_disc_read_reader(disc.string(), fallback);
    if (!reader) return fail("cannot open disc");
    bool dir = false;
    if (!find_effective_file(*reader, path, lba, size, dir, nullptr) || dir)
        return fail("not found on the disc");
    if (size == 0 || size > kMaxFileBytes || (max_bytes != 0 && size > max_bytes))
        return fail("unsupported size " + std::to_string(size));
    const std::uint32_t sectors = (size + 2047u) / 2048u;
    out.resize(static_cast<std::size_t>(sectors) * 2048);
    for (std::uint32_t i = 0; i < sectors; ++i)
        if (!read_effective_user_sector(*reader, lba + i, out.data() + static_cast<std::size_t>(i) * 2048))
            return fail("unreadable sector " + std::to_string(lba + i));
    return true;
}

}  // namespace TessaryV4

using namespace TessaryV4;
using namespace TessaryV4::mod_runtime_detail;

extern "C" {

int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* out_lba) {
    if (out_lba) *out_lba = 0;
    try {
        RuntimeMods& mods = state();
        if (!mods.activating || !mod_hooks_detail::context().plugin || !path || !*path || size < 1 ||
            size > kMaxFileBytes || !data || !out_lba)
            return 0;
        PS1::ISOReader reader;
        if (!mod_disc_detail::open_effective_disc(reader)) return 0;
        std::uint32_t old_lba = 0, old_size = 0;
        bool dir = false;
        std::uint64_t record = 0;
        if (!find_effective_file(reader, path, old_lba, old_size, dir, &record) || dir) return 0;

        const std::uint32_t sectors = (size + 2047u) / 2048u;
        const std::uint32_t start = mods.extents.empty() ? reader.GetSectorCount() : mods.extent_start;
        const std::uint32_t first = mods.extents.empty() ? start : mod_disc_detail::extension_end(mods);
        if (start == 0 || static_cast<std::uint64_t>(first) + sectors > 449850) return 0;

        const std::uint64_t at = record + 2;
        DerivedDiscPatch* same = nullptr;
        for (DerivedDiscPatch& p : mods.derived_patches) {
            if (p.address >= at + 16 || p.address + p.bytes.size() <= at) continue;
            if (p.address == at && p.bytes.size() == 16) {
                same = &p;
                continue;
            }
            return 0;
        }

        auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(sectors) * 2336);
        std::memset(buffer.get(), 0, static_cast<std::size_t>(sectors) * 2336);
        static const std::uint8_t kSubheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
        for (std::uint32_t i = 0; i < sectors; ++i) {
            std::uint8_t* r = buffer.get() + static_cast<std::size_t>(i) * 2336;
            std::memcpy(r, kSubheader, 8);
            const std::size_t from = static_cast<std::size_t>(i) * 2048;
            std::memcpy(r + 8, data + from, std::min<std::size_t>(2048, size - from));
            put_le32(r + 2056, mod_disc_edc(r, 2056));
        }
        std::vector<std::uint8_t> patch(16);
        put_le32(patch.data(), first);
        put_be32(patch.data() + 4, first);
        put_le32(patch.data() + 8, size);
        put_be32(patch.data() + 12, size);

        const std::uint8_t* records = buffer.get();
        mods.extent_storage.push_back(std::move(buffer));
        mods.extents.push_back(DiscExtent{first, sectors, records});
        if (same)
            same->bytes = std::move(patch);
        else
            mods.derived_patches.push_back(DerivedDiscPatch{at, std::move(patch)});
        mods.extent_start = start;
        *out_lba = first;
        return 1;
    } catch (...) {
        if (out_lba) *out_lba = 0;
        return 0;
    }
}

int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* out_size) {
    if (!out_size) return 0;
    *out_size = 0;
    if (!path || !*path || (!buffer && capacity != 0)) return 0;
    try {
        const RuntimeMods& mods = state();
        PS1::ISOReader fallback;
        std::uint32_t lba = 0, size = 0;
        PS1::ISOReader* reader = locate(mods, fallback, path, lba, size);
        if (!reader) return 0;
        if (!buffer) {
            *out_size = size;
            return 1;
        }
        if (capacity < size) return 0;
        void (*hook)(void) = progress_hook().load();
        std::uint8_t sector[2048];
        for (std::uint32_t o = 0; o < size; o += 2048) {
            if (hook && o % 0x200000u == 0) hook();
            if (!read_effective_user_sector(*reader, lba + o / 2048, sector)) return 0;
            std::memcpy(buffer + o, sector, std::min<std::uint32_t>(2048, size - o));
        }
        if (hook) hook();
        *out_size = size;
        return 1;
    } catch (...) {
        *out_size = 0;
        return 0;
    }
}

int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size) {
    if (out_lba) *out_lba = 0;
    if (out_size) *out_size = 0;
    if (!path || !*path || !out_lba || !out_size) return 0;
    try {
        PS1::ISOReader fallback;
        std::uint32_t lba = 0, size = 0;
        if (!locate(state(), fallback, path, lba, size)) return 0;
        *out_lba = lba;
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void)) {
    g_mounted_disc_path = path;
    g_mounted_disc_index = index;
}

}  // extern "C"
