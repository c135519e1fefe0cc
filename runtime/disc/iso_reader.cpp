// Disc image reader: opening images, the LBA map, sector reads and the
// synthesised sub-channel Q record.
#include "disc/iso_reader.h"

#include "base/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace PS1 {

namespace {
// Opens a disc image and serves its sectors by LBA. Open sends a .chd to the compressed backend,
// and turns anything else into a list of files that OpenFiles lays end to end as spans, building
// the track table on the way. The read methods then branch the same way: through chd when it is
// set, otherwise from LBA to span to segment to byte offset. The Q record is computed from the
// track table without reading the image. Refusals from any step go through disc_reader_refuse,
// whose quiet count and last reason are kept per thread.
thread_local int t_quiet_readers = 0;
thread_local std::string t_last_refusal;
}  // namespace

QuietDiscReaders::QuietDiscReaders() {
    // Guards nest: only the outermost one clears the old reason, so an inner guard does not lose
    // what an outer one has collected.
    if (t_quiet_readers++ == 0) t_last_refusal.clear();
}
// The reason stays in place when the guard ends, so it can still be read afterwards.
QuietDiscReaders::~QuietDiscReaders() { --t_quiet_readers; }

// The reference is to this thread's own string, which the next quiet refusal or outermost guard
// changes; copy it to keep it.
const std::string& disc_reader_last_refusal() { return t_last_refusal; }

void disc_reader_refuse(const std::string& why, const char* fmt, ...) {
    // While quiet, only the reason is kept and a later refusal replaces an earlier one; fmt and
    // its arguments are not used.
    if (t_quiet_readers > 0) {
        t_last_refusal = why;
        return;
    }
    // Longer text is cut to 2047 characters by vsnprintf, which still terminates it.
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // The finished line is passed as an argument, so a percent sign in a path is not read as a
    // format.
    psx_message_once("%s", line);
}


namespace {

// The sync pattern that opens a raw sector; probe_raw compares a file's first 12 bytes with it.
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Highest LBA count a disc may reach; keeps LBA + 150 inside 32 bits.
constexpr int64_t kMaxLba = int64_t{0xFFFFFFFF} - 150;

// Packs two decimal digits into a byte, for values 0 to 99: 74 gives 7 * 16 + 4 = 0x74.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Bitwise CRC-16, polynomial 0x1021, high bit first, starting from zero. The caller inverts the
// result.
uint16_t crc16_ccitt_zero(const uint8_t* data, std::size_t len) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= static_cast<uint16_t>(data[i]) << 8;
        for (int b = 0; b < 8; ++b) {
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// Sector size a sheet declares for the tracks of file k: 0 none,
// -1 refused (2336 or two different sizes), else 2048 or 2352.
int32_t sheet_sector_size(const std::vector<TessaryV4::CueTrack>& tracks, std::size_t k) {
    int32_t size = 0;
    for (const auto& t : tracks) {
        // Tracks of other files and tracks without a declared size have no say, so a file with
        // only such tracks yields 0 and is probed instead.
        if (t.file_index != k || t.sector_size == 0) continue;
        if (t.sector_size == 2336) return -1;
        if (size != 0 && size != t.sector_size) return -1;
        size = t.sector_size;
    }
    return size;
}

// Decides raw or cooked from the first bytes and the size of an open file.
bool probe_raw(const psx::RegularFile& in) {
    uint8_t head[12] = {};
    // With fewer than 12 bytes read there is no pattern to compare, so the size decides. Callers
    // turn away empty files, whose size 0 would also count as a multiple of 2352.
    if (in.read_some_at(0, head, sizeof head) == 12) return std::memcmp(head, kSync, 12) == 0;
    return in.size() % 2352 == 0;
}

// Opens one image file; a file that exists but is not a regular file is
// refused with one line.
bool open_image_file(const std::string& path, psx::RegularFile& file) {
    if (file.open(std::filesystem::u8path(path))) return true;
    // A missing file fails without a message; other reasons are reported.
    if (file.refusal() != psx::FileRefusal::kMissing)
        disc_reader_refuse(file.reason(), "disc image %s: %s; refused", path.c_str(), file.reason().c_str());
    return false;
}

// A sheet the drive cannot mount because it was refused is named once.
bool sheet_refused(const std::filesystem::path& cue, const TessaryV4::CueSheet& sheet) {
    // A sheet that did not open counts as refused even when it carries no reason; then nothing is
    // reported.
    if (sheet.opened) return false;
    if (!sheet.refusal.empty())
        disc_reader_refuse(sheet.refusal, "cue sheet %s: %s; refused", TessaryV4::path_utf8(cue).c_str(),
                           sheet.refusal.c_str());
    return true;
}

bool path_exists(const std::string& path) {
    // The error_code overload reports a failed lookup through ec instead of throwing, and such a
    // failure counts as not existing.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::u8path(path), ec) && !ec;
}

}  // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// Returns every field to its unopened state. Open runs it first and again after a failure, so a
// failed Open leaves no part of the old or new disc behind.
void ISOReader::Close() {
    chd.reset();
    segments.clear();
    spans.clear();
    tracks.clear();
    sector_count = 0;
    bin_path.clear();
    volume_id.clear();
    root_directory = {0, 0};
    opened = false;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    if (!path_exists(path)) return false;
    const std::filesystem::path p = std::filesystem::u8path(path);
    if (TessaryV4::path_has_extension_ci(p, ".chd")) return OpenCHD(path);

    std::vector<std::string> files;
    std::vector<TessaryV4::CueTrack> sheet_tracks;
    if (TessaryV4::path_has_extension_ci(p, ".cue")) {
        TessaryV4::CueSheet sheet = TessaryV4::parse_cue_sheet(p);
        // An empty file list must stop here, because the code below takes segments.front().
        if (sheet_refused(p, sheet) || sheet.files.empty() || sheet.has_non_binary_file()) return false;
        for (const auto& f : sheet.files) files.push_back(TessaryV4::path_utf8(f.path));
        sheet_tracks = std::move(sheet.tracks);
    } else {
        files.push_back(path);
    }
    if (!OpenFiles(files, sheet_tracks)) {
        Close();
        return false;
    }
    bin_path = segments.front().path;
    // ReadSector fails while opened is false, so the flag is set before the volume descriptor is
    // parsed. A disc without a usable descriptor still opens, with an empty volume ID and root.
    opened = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_directory = {0, 0};
    }
    return true;
}

// Works in two passes: first each file is opened and measured, then spans and tracks are laid out
// over a running LBA. A false return can leave both half filled, and Open then calls Close.
bool ISOReader::OpenFiles(const std::vector<std::string>& files,
                          const std::vector<TessaryV4::CueTrack>& sheet_tracks) {
    segments.reserve(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        BinSegment seg;
        seg.path = files[k];
        if (!open_image_file(files[k], seg.file)) return false;
        const uint64_t size = seg.file.size();
        if (size == 0) return false;
        // A size declared by the sheet wins over the file's content; probing is only for files
        // with none.
        const int32_t declared = sheet_sector_size(sheet_tracks, k);
        if (declared < 0) return false;
        if (declared != 0) {
            seg.raw = declared == 2352;
        } else {
            seg.raw = probe_raw(seg.file);
        }
        // A partial sector at the end is dropped: 5000 bytes of cooked data give 2 sectors. The
        // clamp keeps the count within 32 bits.
        const uint64_t count = size / (seg.raw ? 2352 : 2048);
        seg.sector_count = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxLba));
        segments.push_back(std::move(seg));
    }

    // Lay the files out one after another, with the sheet's gaps inserted.
    int64_t sum = 0;
    // Appends a span at the running LBA and advances it, so spans are contiguous and ascending. An
    // empty stretch succeeds without adding one; passing kMaxLba fails the whole open.
    auto add_span = [&](int64_t count, int32_t segment, int64_t file_sector) -> bool {
        if (count <= 0) return true;
        if (sum + count > kMaxLba) return false;
        spans.push_back(BinSpan{static_cast<uint32_t>(sum), static_cast<uint32_t>(count), segment,
                                static_cast<uint32_t>(file_sector)});
        sum += count;
        return true;
    };
    for (std::size_t k = 0; k < segments.size(); ++k) {
        BinSegment& seg = segments[k];
        seg.start_lba = static_cast<uint32_t>(sum);
        const int64_t z = seg.sector_count;
        // v is the first sector of this file not yet laid out, and z is its end.
        int64_t v = 0;
        for (std::size_t ti = 0; ti < sheet_tracks.size(); ++ti) {
            const TessaryV4::CueTrack& t = sheet_tracks[ti];
            if (t.file_index != k) continue;
            // A track begins at INDEX 00 if it has one. With INDEX 00 at 1000 and INDEX 01 at 1150
            // in one file starting at LBA 0, sectors 0 to 999 are laid out first, pregap_lba is
            // 1000 and start_lba is 1000 + 150 = 1150.
            const int64_t a = t.has_index0 ? t.index0 : t.index1;
            int64_t o = 0;
            // A track that begins before v must not lay out the same sectors twice, so it
            // continues from v.
            if (a < v) {
                o = std::min(v, z);
            } else {
                o = std::min(a, z);
                if (v < o && !add_span(o - v, static_cast<int32_t>(k), v)) return false;
            }
            CDTrack entry;
            entry.number = t.number;
            entry.audio = t.audio;
            entry.pregap_lba = static_cast<uint32_t>(sum);
            // A sheet PREGAP is in no file, so it takes LBAs as a gap span. It comes after
            // pregap_lba is recorded and before the start is computed, which puts it inside the
            // pregap.
            if (t.pregap > 0 && !add_span(t.pregap, -1, 0)) return false;
            int64_t start = sum;
            if (o < t.index1) start = sum + (t.index1 - o);
            if (start > kMaxLba) return false;
            entry.start_lba = static_cast<uint32_t>(start);
            tracks.push_back(entry);
            // A postgap follows the track's own sectors, so these are laid out now, up to where
            // the next track of the same file begins or to the file's end. Without a postgap they
            // wait for the next track or the final span.
            if (t.postgap > 0) {
                int64_t e = z;
                for (std::size_t ni = ti + 1; ni < sheet_tracks.size(); ++ni) {
                    const TessaryV4::CueTrack& n = sheet_tracks[ni];
                    if (n.file_index != k) continue;
                    const int64_t na = n.has_index0 ? n.index0 : n.index1;
                    e = std::min<int64_t>(na, z);
                    if (na < o) e = o;
                    break;
                }
                if (o < e && !add_span(e - o, static_cast<int32_t>(k), o)) return false;
                if (!add_span(t.postgap, -1, 0)) return false;
                v = std::max(e, o);
            } else {
                v = o;
            }
        }
        // The rest of the file belongs to its last track.
        if (v < z && !add_span(z - v, static_cast<int32_t>(k), v)) return false;
    }
    sector_count = static_cast<uint32_t>(sum);
    // An image without sheet tracks becomes one data track starting at LBA 0.
    if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    return true;
}

bool ISOReader::OpenCHD(const std::string& path) {
    uint32_t frames = 0;
    // Segments and spans stay empty for a .chd; a set chd pointer is what sends reads to the
    // backend.
    if (!chd_open_image(path, chd, tracks, frames) || !chd) {
        Close();
        return false;
    }
    sector_count = frames;
    bin_path = path;
    opened = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_directory = {0, 0};
    }
    return true;
}

const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const auto& s : spans) {
        // Subtracting after the lower bound check cannot wrap. A span at 1000 with count 150
        // matches 1000 to 1149.
        if (lba >= s.lba && lba - s.lba < s.count) return &s;
    }
    return nullptr;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!opened) return 0;
    return sector_count;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!opened || !out) return false;
    if (chd) {
        // Frames of cooked tracks are not raw sectors.
        CHDTrackMode mode = CHDTrackMode::Mode2Raw;
        // The mode is known only after the read, so out may already be written when a cooked frame
        // makes this return false.
        return read_chd_raw(*chd, lba, out, &mode) && chd_mode_is_raw(mode);
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    // Gap sectors exist in no file and read as zeros.
    if (span->segment < 0) {
        std::memset(out, 0, kRawSectorSize);
        return true;
    }
    BinSegment& seg = segments[static_cast<std::size_t>(span->segment)];
    if (!seg.raw) return false;
    // The 64-bit type matters: a byte offset at 2352 bytes per sector passes 32 bits from sector
    // 1826092 on.
    const uint64_t sector = uint64_t{lba - span->lba} + span->file_sector;
    return seg.file.read_at(sector * kRawSectorSize, out, kRawSectorSize);
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!opened || !out) return false;
    if (chd) {
        uint8_t raw[kRawSectorSize];
        CHDTrackMode mode = CHDTrackMode::Mode2Form1;
        if (!read_chd_raw(*chd, lba, raw, &mode)) return false;
        // Tracks of a .chd can differ in layout, so the user data offset follows the mode of the
        // frame just read.
        std::memcpy(out, raw + chd_user_data_offset(mode), kUserDataSize);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(out, 0, kUserDataSize);
        return true;
    }
    BinSegment& seg = segments[static_cast<std::size_t>(span->segment)];
    const uint64_t sector = uint64_t{lba - span->lba} + span->file_sector;
    // Sector 10 is at 10 * 2352 + 24 = 23544 in a raw file and at 10 * 2048 = 20480 in a cooked
    // one.
    const uint64_t offset = seg.raw ? sector * kRawSectorSize + kRawUserDataOffset : sector * kUserDataSize;
    return seg.file.read_at(offset, out, kUserDataSize);
}

// The pointer goes into the tracks vector and is valid only until the next Open or Close.
const CDTrack* ISOReader::TrackByNumber(int track_number) const {
    for (const auto& t : tracks) {
        if (t.number == track_number) return &t;
    }
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int track_number) const {
    const CDTrack* t = TrackByNumber(track_number);
    // An unknown track gives 0, which is also a real position, so callers cannot tell the two
    // apart.
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int track_number) const {
    const CDTrack* t = TrackByNumber(track_number);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int track_number) const {
    const CDTrack* t = TrackByNumber(track_number);
    return t ? t->audio : false;
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const {
    if (!q || !valid || !opened) return false;
    // The current track changes only at a track's INDEX 01 position.
    int current = 1;
    for (const auto& t : tracks) {
        // Relies on tracks being in ascending start order. Inside a pregap the previous track is
        // still current and its relative time keeps counting.
        if (lba < t.start_lba) break;
        current = t.number;
    }
    const CDTrack* entry = TrackByNumber(current);
    uint32_t rel = lba;
    if (entry) rel = lba >= entry->start_lba ? lba - entry->start_lba : 0;
    const uint32_t abs = lba + 150;

    // The high digit 4 marks a data track, the low digit 1 a position record.
    q[0] = (entry && entry->audio) ? 0x01 : 0x41;
    q[1] = bcd(static_cast<uint32_t>(current));
    q[2] = 0x01;
    // With 75 frames a second, LBA 1000 in a track starting at 0 gives relative 00:13:25 and, from
    // 1150, absolute 00:15:25.
    q[3] = bcd(rel / 4500);
    q[4] = bcd((rel / 75) % 60);
    q[5] = bcd(rel % 75);
    q[6] = bcd(abs / 4500);
    q[7] = bcd((abs / 75) % 60);
    q[8] = bcd(abs % 75);
    q[9] = 0;
    // Covers the ten bytes before it, so those must all be set first.
    const uint16_t crc = static_cast<uint16_t>(~crc16_ccitt_zero(q, 10));
    q[10] = static_cast<uint8_t>(crc & 0xFF);
    q[11] = static_cast<uint8_t>(crc >> 8);
    *valid = true;
    return true;
}

bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    // Picks raw or cooked as OpenFiles does, declared size before probe, but for the first file
    // only. On failure the caller's value is left untouched.
    if (!raw) return false;
    std::string file = path;
    int32_t declared = 0;
    const std::filesystem::path p = std::filesystem::u8path(path);
    if (TessaryV4::path_has_extension_ci(p, ".cue")) {
        TessaryV4::CueSheet sheet = TessaryV4::parse_cue_sheet(p);
        if (sheet_refused(p, sheet) || sheet.files.empty()) return false;
        file = TessaryV4::path_utf8(sheet.files.front().path);
        declared = sheet_sector_size(sheet.tracks, 0);
        if (declared < 0) return false;
    }
    psx::RegularFile in;
    if (!open_image_file(file, in) || in.size() == 0) return false;
    *raw = declared != 0 ? declared == 2352 : probe_raw(in);
    return true;
}

}  // namespace PS1
