// Writes PlayStation-style fixture discs: an ISO 9660 file system (with
// SYSTEM.CNF, a boot executable and any other files, in the root or in
// directories up to seven levels below it) on raw 2352-byte Mode 2 sectors with their sync,
// header, subheader, EDC and ECC, plus a cue sheet; optionally XA audio
// files in Mode 2 Form 2 sectors, stream files whose every sector carries
// its own subheader (Form 1 and Form 2 sectors interleaved, as movies and
// multi-channel music are laid out), a CD-DA track in its own file (the data
// track then ends with a 2-second postgap, and the audio track opens with a
// 2-second pregap, INDEX 00), and a cooked 2048-byte .iso copy of the data
// track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdisc {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kForm1Data = 2048;
constexpr uint32_t kForm2Data = 2324;
// A stream file's record: the subheader (file, channel, submode, coding) and
// the sector's data area; a Form 1 sector (submode without kSubmodeForm2)
// uses the first 2048 data bytes.
constexpr uint32_t kStreamRecord = 4 + kForm2Data;

// Subheader submode bits.
constexpr uint8_t kSubmodeEndOfRecord = 0x01;
constexpr uint8_t kSubmodeAudio = 0x04;
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint8_t kSubmodeRealTime = 0x40;
constexpr uint8_t kSubmodeEndOfFile = 0x80;

// The CD-ROM error detection code (CRC-32 with polynomial 0x8001801B,
// bit-reversed, no inversions) over len bytes.
uint32_t edc_compute(const uint8_t* data, std::size_t len);

// Fills bytes 2076..2351 (P then Q parity) of a raw sector from bytes
// 12..2075. The caller zeroes the header first for Mode 2 sectors.
void ecc_generate(uint8_t* sector);

// Complete raw sectors at lba (absolute time lba + 150).
void encode_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t* data, uint8_t submode, uint8_t file = 0,
                        uint8_t channel = 0);
void encode_mode2_form2(uint8_t* sector, uint32_t lba, const uint8_t* data, uint8_t submode, uint8_t coding,
                        uint8_t file = 0, uint8_t channel = 1);

struct DiscFile {
    std::string disc_path;  // "NAME.EXT" or "DIR/.../NAME.EXT", ISO d-characters
    std::vector<uint8_t> data;
    bool xa_audio = false;  // written as Form 2 sectors of 2324 bytes
    bool stream = false;    // data is kStreamRecord records, one a sector
};

struct DiscSpec {
    std::string volume_id = "TESSARY";
    std::vector<DiscFile> files;
    std::vector<uint8_t> cdda_pcm;  // 16-bit stereo little-endian samples; empty: no CD-DA track
    bool write_iso = false;         // also write <stem>.iso (Form 1 files only)
};

struct WrittenDisc {
    std::string bin_path;  // raw data track
    std::string cue_path;
    std::string cdda_path;      // empty without a CD-DA track
    std::string iso_path;       // empty unless asked for
    uint32_t data_sectors = 0;  // sectors of the data track, its 2-second postgap included
    uint32_t cdda_sectors = 0;  // audio sectors in the CD-DA file, its 2-second pregap included
};

// The data track as user-data sectors, before raw encoding.
struct LaidSector {
    std::vector<uint8_t> data;  // 2048 bytes, or 2324 for Form 2
    uint8_t submode = kSubmodeData;
    uint8_t coding = 0;
    bool form2 = false;
    uint8_t file = 0;
    uint8_t channel = 0;
};

// Lays out the ISO 9660 volume. False with a reason for names that cannot
// be written or a layout that does not fit.
bool layout_volume(const DiscSpec& spec, std::vector<LaidSector>& sectors, std::string& error);

// Writes <stem>.bin and <stem>.cue (and "<stem> (Track 2).bin" and
// <stem>.iso when asked for).
bool write_disc(const DiscSpec& spec, const std::string& stem, WrittenDisc& out, std::string& error);

// Default SYSTEM.CNF text that boots the named root executable.
std::string default_system_cnf(const std::string& boot_name);

}  // namespace mkdisc
