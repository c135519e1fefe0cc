// The disc image reader: turns a cue sheet with its BINARY track files, or
// a single image of raw (2352-byte) or cooked (2048-byte) sectors, into a
// random-access disc with a table of contents, user-data and raw sector
// reads, a synthesised sub-channel Q record and the ISO 9660 file system
// on it. Compressed .chd images go through the backend in chd_image.h.
//
// Addressing: LBA 0 is the first sector of the data area, absolute time
// 00:02:00, so absolute MSF = LBA + 150. Methods return false on failure
// and print nothing, except that an image, a cue sheet or a track file the
// reader refuses (not a regular file, too large, a damaged .chd) is named
// with one line, once in the run. A check that explains the refusal itself
// keeps the readers of its thread quiet (QuietDiscReaders) and takes the
// reason from disc_reader_last_refusal.
#pragma once

#include "base/regular_file.h"
#include "disc/chd_image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PS1 {

// While one lives, the disc readers of this thread print nothing and keep
// their last refusal for disc_reader_last_refusal instead.
class QuietDiscReaders {
public:
    QuietDiscReaders();
    ~QuietDiscReaders();
    QuietDiscReaders(const QuietDiscReaders&) = delete;
    QuietDiscReaders& operator=(const QuietDiscReaders&) = delete;
};

// The last refusal of this thread's readers while quiet ("hunk 33 (cdlz):
// LZMA data is damaged or short"), without the file's name; empty when none.
const std::string& disc_reader_last_refusal();

// Says a reader's refusal: "tessary: <text>" once in the run, or, while
// the readers are quiet, keeps `why` as the last refusal.
void disc_reader_refuse(const std::string& why, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

struct CDTrack {
    int32_t number = 0;       // 1-based
    bool audio = false;       // CD-DA track
    uint32_t start_lba = 0;   // INDEX 01 position
    uint32_t pregap_lba = 0;  // where the track's pregap begins (= start_lba without one)
};

// One open image file of a cue sheet or a single-file image.
struct BinSegment {
    std::string path;
    psx::RegularFile file;      // open for the reader's life
    uint32_t start_lba = 0;     // LBA reached when the segment's layout began
    uint32_t sector_count = 0;  // file size / sector size, rounded down
    bool raw = false;           // 2352-byte sectors; false: 2048-byte sectors
};

// A stretch of LBAs that maps to consecutive sectors of one segment, or a
// gap of silence that is in no file (segment -1).
struct BinSpan {
    uint32_t lba = 0;
    uint32_t count = 0;
    int32_t segment = -1;
    uint32_t file_sector = 0;
};

// One directory record of the ISO 9660 file system.
struct ISOFileEntry {
    std::string name;   // identifier without the ";1" version suffix
    uint32_t lba = 0;   // first sector of the extent
    uint32_t size = 0;  // data length in bytes
    bool is_directory = false;
};

class ISOReader {
public:
    static constexpr uint32_t kRawSectorSize = 2352;
    static constexpr uint32_t kUserDataSize = 2048;
    // User data of a raw image sector sits at the Mode 2 Form 1 position.
    static constexpr uint32_t kRawUserDataOffset = 24;

    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return opened; }

    bool ReadSector(uint32_t lba, uint8_t* out);
    bool ReadRawSector(uint32_t lba, uint8_t* out);
    // 12-byte Q record: control/ADR, BCD track, index, relative MSF,
    // absolute MSF, a zero byte and the inverted CRC-16, little-endian.
    bool ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;
    uint32_t GetSectorCount() const;

    int TrackCount() const { return static_cast<int>(tracks.size()); }
    uint32_t TrackStartLBA(int track_number) const;
    uint32_t TrackPregapLBA(int track_number) const;
    bool TrackIsAudio(int track_number) const;
    std::string GetBinPath() const { return bin_path; }

    // Whether the image's first data file holds raw sectors, without
    // opening a reader.
    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    // ISO 9660 file access (no directory cache: every lookup reads the
    // directories again). Only the root and one directory level below it.
    bool ParseVolumeDescriptor();
    std::string GetVolumeID() const { return volume_id; }
    std::pair<uint32_t, uint32_t> GetRootDirectory() const { return root_directory; }
    // A both-endian 32-bit field of a descriptor or record (its
    // little-endian half); 0 for null.
    static uint32_t Read733(const uint8_t* field);
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint64_t ReadFile(const std::string& path, uint8_t* buf, uint64_t max_bytes);
    uint32_t GetFileSize(const std::string& path);

    // A directory extent larger than this is refused (empty listing)
    // before any buffer is allocated for it.
    static constexpr uint32_t kMaxDirectoryBytes = 4u << 20;

private:
    bool OpenFiles(const std::vector<std::string>& files,
                   const std::vector<TessaryV4::CueTrack>& sheet_tracks);
    bool OpenCHD(const std::string& path);
    const CDTrack* TrackByNumber(int track_number) const;

    bool opened = false;
    std::string volume_id;
    std::string bin_path;
    std::pair<uint32_t, uint32_t> root_directory{0, 0};
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    uint32_t sector_count = 0;
    std::unique_ptr<CHDState, CHDStateDeleter> chd;
};

}  // namespace PS1
