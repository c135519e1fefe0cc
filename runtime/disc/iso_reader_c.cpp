// The handle interface of the disc reader, with the mod plan's extents,
// sector patches and CD-DA tracks folded in.
#include "disc/iso_reader_c.h"

#include "disc/disc_hooks.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"

#include <cstring>
#include <new>

namespace {

// Wraps one ISOReader behind an opaque handle and merges the mod hooks into what it reports.
// Sector reads share read_patched, which tries the mod extent, then the image, then applies
// patches. The track and Q functions show an extent as one more data track after the image's own.
// The iso_cdda_ functions switch to the plan's track table when it has tracks, and otherwise fall
// back to their plain counterparts.
constexpr int kSpanDiscRead = 16;

// Unchecked cast: the handle must come from iso_open and not be closed yet.
PS1::ISOReader *reader(IsoHandle h) { return static_cast<PS1::ISOReader *>(h); }

uint8_t to_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Writes exactly three BCD bytes, minute, second, frame: 1150 frames become 00 15 25.
void put_msf(uint8_t *dst, uint32_t frames) {
    dst[0] = to_bcd(frames / 4500);
    dst[1] = to_bcd((frames / 75) % 60);
    dst[2] = to_bcd(frames % 75);
}

// Same calculation as the reader's own Q record, so both kinds of record carry matching checksums.
uint16_t crc16_zero_init(const uint8_t *data, std::size_t len) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// Shared body of the cooked and raw reads: extent first, then the image,
// timed as one span; patches apply to whatever was read.
int read_patched(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size, int raw) {
    // The reader's methods take no buffer size, so the length is checked here before anything is
    // written.
    const uint32_t need = raw ? PS1::ISOReader::kRawSectorSize : PS1::ISOReader::kUserDataSize;
    if (!h || !out || out_size < need) return 0;
    const uint64_t start = g_disc_hooks.host_span_begin();
    // A nonzero result means the extent supplied the sector, and the image is not consulted.
    bool ok = g_disc_hooks.mod_runtime_read_disc_extent(lba, raw, out, out_size) != 0;
    if (!ok) ok = raw ? reader(h)->ReadRawSector(lba, out) : reader(h)->ReadSector(lba, out);
    g_disc_hooks.host_span_end(kSpanDiscRead, start, lba);
    // The span is closed before this return, so failed reads are timed too, and patches never run
    // on a sector that was not read.
    if (!ok) return 0;
    g_disc_hooks.mod_runtime_patch_disc_sector(lba, raw, out, need);
    return 1;
}

int plan_cdda_tracks() { return g_disc_hooks.mod_runtime_cdda_track_count(); }

}  // namespace

extern "C" {

IsoHandle iso_open(const char *path) {
    if (!path) return nullptr;
    // The nothrow form turns a failed allocation into a null handle instead of an exception.
    auto *r = new (std::nothrow) PS1::ISOReader();
    if (!r) return nullptr;
    // A reader that could not open is deleted here, so a non-null handle always has an open disc,
    // which the caller must release with iso_close.
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return r;
}

void iso_close(IsoHandle h) {
    if (!h) return;
    reader(h)->Close();
    delete reader(h);
}

int iso_read_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size) {
    return read_patched(h, lba, out, out_size, 0);
}

int iso_read_raw_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size) {
    return read_patched(h, lba, out, out_size, 1);
}

int iso_read_subq(IsoHandle h, uint32_t lba, uint8_t *q, uint32_t q_size, int *valid_out) {
    if (!h || !q || q_size < 12 || !valid_out) return 0;
    // A start of 0 stands for no extent. The reader's track table does not know the extent's
    // sectors, so their Q record is built here.
    const uint32_t e = g_disc_hooks.mod_runtime_disc_extent_start();
    if (e != 0 && lba >= e && lba < g_disc_hooks.mod_runtime_disc_sector_count(e)) {
        q[0] = 0x41;
        // The extent takes the number after the image's last track: 3 image tracks give 0x04.
        // Relative time counts from the extent's start.
        q[1] = to_bcd(static_cast<uint32_t>(reader(h)->TrackCount() + 1));
        q[2] = 1;
        put_msf(q + 3, lba - e);
        put_msf(q + 6, lba + 150);
        q[9] = 0;
        const uint16_t crc = static_cast<uint16_t>(~crc16_zero_init(q, 10));
        q[10] = static_cast<uint8_t>(crc & 0xFF);
        q[11] = static_cast<uint8_t>(crc >> 8);
        *valid_out = 1;
        return 1;
    }
    // Other sectors use the reader's record; its bool is converted to the int of this interface.
    bool valid = false;
    if (!reader(h)->ReadSubChannelQ(lba, q, &valid)) return 0;
    *valid_out = valid ? 1 : 0;
    return 1;
}

uint32_t iso_sector_count(IsoHandle h) {
    if (!h) return 0;
    // The hook receives the image's own count and returns the one to report.
    return g_disc_hooks.mod_runtime_disc_sector_count(reader(h)->GetSectorCount());
}

int iso_track_count(IsoHandle h) {
    if (!h) return 1;
    const int n = reader(h)->TrackCount();
    // However many sectors are appended, they add a single track.
    return g_disc_hooks.mod_runtime_disc_extent_start() != 0 ? n + 1 : n;
}

uint32_t iso_track_start_lba(IsoHandle h, int track) {
    if (!h) return 0;
    const uint32_t e = g_disc_hooks.mod_runtime_disc_extent_start();
    // Keep this number in step with iso_track_count and the Q record; the reader itself would
    // answer 0 for it.
    if (e != 0 && track == reader(h)->TrackCount() + 1) return e;
    return reader(h)->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(IsoHandle h, int track) {
    if (!h) return 0;
    const uint32_t e = g_disc_hooks.mod_runtime_disc_extent_start();
    // The same value as its start: the appended track has no pregap.
    if (e != 0 && track == reader(h)->TrackCount() + 1) return e;
    return reader(h)->TrackPregapLBA(track);
}

int iso_track_is_audio(IsoHandle h, int track) {
    if (!h) return 0;
    // The reader does not know the appended track and answers false, so it counts as data, in line
    // with the 0x41 in its Q record.
    return reader(h)->TrackIsAudio(track) ? 1 : 0;
}

int iso_disc_identity(IsoHandle h, uint8_t out[32]) {
    if (!h || !out) return 0;
    TessaryV4::disc_state_identity(*reader(h), out);
    return 1;
}

int iso_cdda_track_count(IsoHandle h) {
    // Plan tracks replace the image's table instead of adding to it, and this answer does not
    // depend on the handle.
    const int n = plan_cdda_tracks();
    if (n > 0) return n;
    return iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(IsoHandle h, int track) {
    if (plan_cdda_tracks() > 0) return g_disc_hooks.mod_runtime_cdda_track_start(track);
    return iso_track_start_lba(h, track);
}

uint32_t iso_cdda_track_pregap_lba(IsoHandle h, int track) {
    // Plan tracks report their start here too, so they show no pregap.
    if (plan_cdda_tracks() > 0) return g_disc_hooks.mod_runtime_cdda_track_start(track);
    return iso_track_pregap_lba(h, track);
}

int iso_cdda_track_is_audio(IsoHandle h, int track) {
    const int n = plan_cdda_tracks();
    // Track 1 of a plan is not audio. With n = 5, tracks 2 to 5 give 1, while 1 and 6 give 0.
    if (n > 0) return track >= 2 && track <= n ? 1 : 0;
    return iso_track_is_audio(h, track);
}

uint32_t iso_cdda_sector_count(IsoHandle h) {
    // Passing track 0 asks the hook for the total sector count.
    if (plan_cdda_tracks() > 0) return g_disc_hooks.mod_runtime_cdda_track_start(0);
    return iso_sector_count(h);
}

int iso_read_cdda_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size) {
    // Checked once for every path below, because ReadRawSector writes a full 2352 bytes without
    // knowing out_size.
    if (!h || !out || out_size < PS1::ISOReader::kRawSectorSize) return 0;
    if (plan_cdda_tracks() > 0) {
        uint32_t image_lba = 0;
        // A result of 1 means the hook filled out; 2 means the sector is in the image at image_lba
        // and is read straight from the reader, without extent or patches. Any other result fails.
        const int r = g_disc_hooks.mod_runtime_read_cdda_sector(lba, out, out_size, &image_lba);
        if (r == 1) return 1;
        if (r == 2) return reader(h)->ReadRawSector(image_lba, out) ? 1 : 0;
        return 0;
    }
    // Without plan tracks this is an ordinary raw read, extents and patches included.
    return iso_read_raw_sector(h, lba, out, out_size);
}

}  // extern "C"
