// Sectors and CD-DA tracks that plugins append after the game disc during
// activation, and the drive's questions about them: where the extension
// starts, how long the disc is, the appended sectors themselves and the
// plan's own CD-DA track layout.

#include "disc/iso_reader.h"
#include "mods/mod_disc.h"
#include "mods/mod_disc_detail.h"
#include "mods/mod_hooks_detail.h"

#include <cstring>

namespace TessaryV4::mod_disc_detail {

using namespace mod_runtime_detail;

bool current_resource(const char* id, const std::uint8_t** data, std::size_t* size) {
    const ModResolution::Plugin* plugin = mod_hooks_detail::context().plugin;
    if (!id || !plugin) return false;
    for (const ModResolution::Resource& r : state().plan.resources) {
        if (r.package_id != plugin->package_id || r.feature_id != plugin->feature_id || r.id != id) continue;
        if (!r.data) return false;
        *data = r.data->data();
        *size = r.data->size();
        return true;
    }
    return false;
}

bool open_effective_disc(PS1::ISOReader& reader) {
    const RuntimeMods& mods = state();
    const std::filesystem::path& disc =
        !mods.effective_disc_path.empty() ? mods.effective_disc_path : mods.stock_disc_path;
    return !disc.empty() && reader.Open(disc.string());
}

std::uint32_t extension_end(const RuntimeMods& mods) {
    if (mods.extents.empty()) return 0;
    return mods.extents.back().first + mods.extents.back().count;
}

namespace {

bool append_audio_track(std::uint32_t sector_count, std::uint32_t source_lba, const std::uint8_t* samples,
                        std::uint32_t* out_start) {
    RuntimeMods& mods = state();
    *out_start = 0;
    if (!mods.activating || sector_count == 0 || mods.audio_tracks.size() >= 98) return false;
    const std::uint32_t start =
        mods.audio_tracks.empty() ? 150 : mods.audio_tracks.back().start + mods.audio_tracks.back().count;
    if (static_cast<std::uint64_t>(start) + sector_count + 150 > 449999) return false;
    mods.audio_tracks.push_back(AudioTrack{start, sector_count, source_lba, samples});
    *out_start = start;
    return true;
}

bool append_disc_audio_track(std::uint32_t disc_track, std::uint32_t* out_start, std::uint32_t* out_count) {
    *out_start = 0;
    *out_count = 0;
    if (!state().activating) return false;
    PS1::ISOReader reader;
    if (!open_effective_disc(reader)) return false;
    const int tracks = reader.TrackCount();
    const int n = static_cast<int>(disc_track);
    if (disc_track == 0 || n > tracks || !reader.TrackIsAudio(n)) return false;
    const std::uint32_t start = reader.TrackStartLBA(n);
    const std::uint32_t end = n == tracks ? reader.GetSectorCount() : reader.TrackPregapLBA(n + 1);
    if (start >= end) return false;
    if (!append_audio_track(end - start, start, nullptr, out_start)) return false;
    *out_count = end - start;
    return true;
}

std::uint8_t bcd(std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

}  // namespace TessaryV4::mod_disc_detail

using namespace TessaryV4::mod_runtime_detail;
using namespace TessaryV4::mod_disc_detail;

extern "C" {

int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t sector_count,
                               uint32_t* out_lba) {
    if (!out_lba) return 0;
    *out_lba = 0;
    try {
        RuntimeMods& mods = state();
        if (!mods.activating || sector_count == 0) return 0;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (!current_resource(resource, &data, &size)) return 0;
        const std::uint64_t need = static_cast<std::uint64_t>(sector_count) * 2336;
        if (offset > size || size - offset < need) return 0;
        std::uint32_t first = 0;
        if (mods.extents.empty()) {
            PS1::ISOReader reader;
            if (!open_effective_disc(reader) || reader.TrackCount() > 98 || reader.GetSectorCount() == 0)
                return 0;
            first = reader.GetSectorCount();
        } else {
            first = extension_end(mods);
        }
        if (static_cast<std::uint64_t>(first) + sector_count > 449850) return 0;
        const std::uint8_t* records = data + offset;
        for (std::uint32_t i = 0; i < sector_count; ++i) {
            const std::uint8_t* r = records + static_cast<std::size_t>(i) * 2336;
            if (std::memcmp(r, r + 4, 4) != 0) return 0;
        }
        mods.extents.push_back(DiscExtent{first, sector_count, records});
        if (mods.extent_start == 0) mods.extent_start = first;
        *out_lba = first;
        return 1;
    } catch (...) {
        *out_lba = 0;
        return 0;
    }
}

int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_counts) {
    if (count < 1 || count > 98 || !out_starts || !out_counts) return 0;
    std::memset(out_starts, 0, sizeof(uint32_t) * count);
    std::memset(out_counts, 0, sizeof(uint32_t) * count);
    RuntimeMods& mods = state();
    if (!mods.activating || !tracks || mods.audio_tracks.size() + count > 98) return 0;
    const std::size_t before = mods.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i) {
            const PSXModCddaTrack& t = tracks[i];
            if (!t.resource) {
                ok = t.offset == 0 && t.sector_count == 0 &&
                     append_disc_audio_track(t.disc_track, &out_starts[i], &out_counts[i]);
                continue;
            }
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            ok = t.disc_track == 0 && t.sector_count != 0 && current_resource(t.resource, &data, &size) &&
                 t.offset <= size && size - t.offset >= static_cast<std::uint64_t>(t.sector_count) * 2352 &&
                 append_audio_track(t.sector_count, 0, data + t.offset, &out_starts[i]);
            if (ok) out_counts[i] = t.sector_count;
        }
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    mods.audio_tracks.resize(before);
    std::memset(out_starts, 0, sizeof(uint32_t) * count);
    std::memset(out_counts, 0, sizeof(uint32_t) * count);
    return 0;
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& mods = state();
    return mods.disc_patches_enabled && !mods.extents.empty() ? mods.extent_start : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t image_count) {
    const RuntimeMods& mods = state();
    if (!mods.disc_patches_enabled || mods.extents.empty() || mods.extent_start == 0) return image_count;
    const std::uint32_t end = extension_end(mods);
    return end > image_count ? end : image_count;
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* out, uint32_t out_size) {
    const RuntimeMods& mods = state();
    if (!out || out_size < (raw ? 2352u : 2048u)) return 0;
    if (!mods.disc_patches_enabled || mods.extents.empty() || mods.extent_start == 0) return 0;
    for (const DiscExtent& e : mods.extents) {
        if (lba < e.first || lba - e.first >= e.count) continue;
        const std::uint8_t* record = e.sectors + static_cast<std::size_t>(lba - e.first) * 2336;
        if (!raw) {
            std::memcpy(out, record + 8, 2048);
            return 1;
        }
        static const std::uint8_t kSync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        std::memcpy(out, kSync, 12);
        const std::uint32_t a = lba + 150;
        out[12] = bcd(a / 4500);
        out[13] = bcd((a / 75) % 60);
        out[14] = bcd(a % 75);
        out[15] = 2;
        std::memcpy(out + 16, record, 2336);
        return 1;
    }
    return 0;
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& mods = state();
    if (!mods.disc_patches_enabled || mods.audio_tracks.empty()) return 0;
    return static_cast<int>(mods.audio_tracks.size()) + 1;
}

uint32_t mod_runtime_cdda_track_start(int track) {
    const RuntimeMods& mods = state();
    if (!mods.disc_patches_enabled || mods.audio_tracks.empty()) return 0;
    if (track == 0) return mods.audio_tracks.back().start + mods.audio_tracks.back().count;
    if (track == 1) return 0;
    if (track >= 2 && track <= static_cast<int>(mods.audio_tracks.size()) + 1)
        return mods.audio_tracks[static_cast<std::size_t>(track - 2)].start;
    return 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* out, uint32_t out_size, uint32_t* image_lba) {
    const RuntimeMods& mods = state();
    if (out_size < 2352 || !out || !image_lba) return 0;
    if (!mods.disc_patches_enabled || mods.audio_tracks.empty()) return 0;
    for (const AudioTrack& t : mods.audio_tracks) {
        if (lba < t.start || lba - t.start >= t.count) continue;
        if (!t.samples) {
            *image_lba = lba - t.start + t.source_lba;
            return 2;
        }
        std::memcpy(out, t.samples + static_cast<std::size_t>(lba - t.start) * 2352, 2352);
        return 1;
    }
    return 0;
}

}  // extern "C"
