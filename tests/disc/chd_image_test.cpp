// .chd disc images: fixtures are converted from mkdisc's cue/bin sets by
// chdman with each compression it offers for CDs, then read back through
// the reader and compared with the cue/bin reader and the .bin files.
#include "disc/chd_image.h"
#include "common/precondition.h"
#include "disc/cd_ecc.h"
#include "disc/chd_codecs.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace disc_test;
using PS1::ISOReader;

bool have_chdman() { return std::system("command -v chdman >/dev/null 2>&1") == 0; }

#define REQUIRE_CHDMAN()                                                               \
    do {                                                                               \
        if (!have_chdman()) TESSARY_MISSING("chdman (package mame-tools) is missing"); \
    } while (0)

// Converts with chdman, and has chdman check its own output: for some very
// small discs this chdman writes maps that it cannot read back itself.
bool make_chd(const fs::path& cue, const fs::path& out, const std::string& codecs, uint32_t hunk_bytes = 0) {
    std::string cmd =
        "chdman createcd -f -i " + shell_quote(cue.string()) + " -o " + shell_quote(out.string());
    if (!codecs.empty()) cmd += " -c " + codecs;
    if (hunk_bytes) cmd += " -hs " + std::to_string(hunk_bytes);
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return false;
    return std::system(("chdman verify -i " + shell_quote(out.string()) + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t be(const std::vector<uint8_t>& b, std::size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

void put_be(std::vector<uint8_t>& b, std::size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

std::string bcd(uint32_t v) { return std::string(1, static_cast<char>((v / 10) * 16 + v % 10)); }

// A Mode 1 track with valid EDC and parity, from 2048-byte user sectors.
std::vector<uint8_t> mode1_track(const std::vector<uint8_t>& cooked) {
    const std::size_t n = cooked.size() / 2048;
    std::vector<uint8_t> out(n * 2352, 0);
    for (std::size_t s = 0; s < n; ++s) {
        uint8_t* p = &out[s * 2352];
        std::memset(p + 1, 0xFF, 10);
        const uint32_t a = static_cast<uint32_t>(s) + 150;
        p[12] = static_cast<uint8_t>(bcd(a / 4500)[0]);
        p[13] = static_cast<uint8_t>(bcd(a / 75 % 60)[0]);
        p[14] = static_cast<uint8_t>(bcd(a % 75)[0]);
        p[15] = 1;
        std::memcpy(p + 16, &cooked[s * 2048], 2048);
        const uint32_t edc = mkdisc::edc_compute(p, 2064);
        for (int i = 0; i < 4; ++i) p[2064 + i] = static_cast<uint8_t>(edc >> (8 * i));
        mkdisc::ecc_generate(p);
    }
    return out;
}

// The fixture set: the standard disc with an XA file and a CD-DA
// track whose pregap is stored (INDEX 00 in the file), the same disc with
// the pregap cut out of the file and declared with PREGAP, a Mode 1 disc
// and a cooked MODE1/2048 one.
struct ChdFixtures {
    fs::path dir;
    Fixture disc;
    fs::path cue;      // pregap stored
    fs::path cut_cue;  // PREGAP, not stored
    fs::path mode1_cue;
    fs::path cooked_cue;
    std::vector<uint8_t> audio_file;  // "game (Track 2).bin"
    std::string iso_path;             // cooked sectors of a data-only copy
};

// Built in each test's scratch folder: tests may run in parallel processes.
ChdFixtures make_fixtures(const fs::path& dir) {
    ChdFixtures f;
    f.dir = dir;
    f.disc.spec.volume_id = "MY DISC";
    f.disc.system_cnf = "BOOT = cdrom:\\SCES_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    f.disc.spec.files.push_back({"SYSTEM.CNF", text_bytes(f.disc.system_cnf), false});
    f.disc.spec.files.push_back({"SCES_000.01", tiny_exe(), false});
    // Large enough for chdman to code reliably, and with a track 1 whose
    // frame count is not a multiple of four.
    f.disc.spec.files.push_back({"README.TXT", pattern(300000, 1), false});
    f.disc.spec.files.push_back({"DATA/STREAM.XA", pattern(2324 * 5, 4), true});
    f.disc.spec.cdda_pcm = pattern(2352 * 200 + 1000, 3);
    std::string error;
    EXPECT_TRUE(mkdisc::write_disc(f.disc.spec, (f.dir / "game").string(), f.disc.disc, error)) << error;
    // A data-only copy for the Mode 1 and cooked discs.
    mkdisc::DiscSpec plain = f.disc.spec;
    plain.files.pop_back();
    plain.cdda_pcm.clear();
    plain.write_iso = true;
    mkdisc::WrittenDisc plain_disc;
    EXPECT_TRUE(mkdisc::write_disc(plain, (f.dir / "plain").string(), plain_disc, error)) << error;
    f.iso_path = plain_disc.iso_path;
    f.cue = f.disc.disc.cue_path;
    f.audio_file = read_file(f.disc.disc.cdda_path);

    std::vector<uint8_t> cut(f.audio_file.begin() + 150 * 2352, f.audio_file.end());
    write_file(f.dir / "cut.bin", cut);
    f.cut_cue = f.dir / "cut.cue";
    write_file(f.cut_cue,
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"cut.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");

    write_file(f.dir / "m1.bin", mode1_track(read_file(f.iso_path)));
    f.mode1_cue = f.dir / "m1.cue";
    write_file(f.mode1_cue, "FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    f.cooked_cue = f.dir / "cooked.cue";
    write_file(f.cooked_cue, "FILE \"plain.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    return f;
}

// Everything the cue/bin reader says about the disc, the CHD reader must
// say too: table of contents, every raw sector, user data and Q records.
// The cue/bin reader takes user data at byte 24 of every raw sector, so a
// Mode 1 disc (user data at 16) has its volume only in the CHD reader.
void expect_same_disc(const ChdFixtures& f, const fs::path& cue, const fs::path& chd, uint32_t user_offset) {
    ISOReader a, b;
    ASSERT_TRUE(a.Open(cue.string()));
    ASSERT_TRUE(b.Open(chd.string()));
    ASSERT_EQ(a.GetSectorCount(), b.GetSectorCount());
    ASSERT_EQ(a.TrackCount(), b.TrackCount());
    for (int t = 1; t <= a.TrackCount(); ++t) {
        EXPECT_EQ(a.TrackStartLBA(t), b.TrackStartLBA(t)) << "track " << t;
        EXPECT_EQ(a.TrackPregapLBA(t), b.TrackPregapLBA(t)) << "track " << t;
        EXPECT_EQ(a.TrackIsAudio(t), b.TrackIsAudio(t)) << "track " << t;
    }
    if (user_offset == 24) {
        EXPECT_EQ(a.GetVolumeID(), b.GetVolumeID());
    } else {
        ISOReader cooked;
        ASSERT_TRUE(cooked.Open(f.iso_path));
        EXPECT_EQ(b.GetVolumeID(), cooked.GetVolumeID());
    }
    EXPECT_FALSE(b.GetVolumeID().empty());
    int raw_diffs = 0, user_diffs = 0, q_diffs = 0;
    for (uint32_t lba = 0; lba < a.GetSectorCount(); ++lba) {
        uint8_t x[2352], y[2352];
        ASSERT_TRUE(a.ReadRawSector(lba, x));
        ASSERT_TRUE(b.ReadRawSector(lba, y)) << "lba " << lba;
        if (std::memcmp(x, y, sizeof x) != 0 && raw_diffs++ == 0)
            ADD_FAILURE() << "raw sector differs at " << lba;
        const bool audio = lba >= a.TrackPregapLBA(2) && a.TrackCount() > 1;
        if (!audio) {
            uint8_t u[2048];
            ASSERT_TRUE(b.ReadSector(lba, u));
            if (std::memcmp(u, x + user_offset, sizeof u) != 0 && user_diffs++ == 0)
                ADD_FAILURE() << "user data differs at " << lba;
        }
        uint8_t qa[12], qb[12];
        bool va = false, vb = false;
        ASSERT_TRUE(a.ReadSubChannelQ(lba, qa, &va));
        ASSERT_TRUE(b.ReadSubChannelQ(lba, qb, &vb));
        if (std::memcmp(qa, qb, sizeof qa) != 0 && q_diffs++ == 0)
            ADD_FAILURE() << "Q record differs at " << lba;
    }
    EXPECT_EQ(raw_diffs + user_diffs + q_diffs, 0);
    EXPECT_FALSE(b.ReadRawSector(a.GetSectorCount(), nullptr));
    uint8_t past[2352];
    EXPECT_FALSE(b.ReadRawSector(a.GetSectorCount(), past));
}

struct CodecCase {
    const char* name;
    int cue;  // 0 pregap stored, 1 pregap cut, 2 Mode 1
    const char* codecs;
    uint32_t hunk_bytes;
};

TEST(ChdImage, EveryCompressionReadsLikeTheCueSheet) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    // Track 1's frame count is not a multiple of four, so the padding of
    // the file's frames after it matters for every sector of track 2.
    ASSERT_NE(f.disc.disc.data_sectors % 4, 0u);
    const CodecCase cases[] = {
        {"none", 0, "none", 0},       {"cdlz", 0, "cdlz", 0},       {"cdzl", 0, "cdzl", 0},
        {"cdfl", 0, "cdfl", 0},       {"default", 0, "", 0},        {"zlib", 0, "zlib", 0},
        {"lzma", 0, "lzma", 0},       {"huff", 0, "huff", 0},       {"flac", 0, "flac", 0},
        {"cut-default", 1, "", 0},    {"cut-none", 1, "none", 0},   {"big-hunk", 0, "cdlz,cdzl,cdfl", 73440},
        {"mode1-cdlz", 2, "cdlz", 0}, {"mode1-cdzl", 2, "cdzl", 0},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cue = c.cue == 0 ? f.cue : c.cue == 1 ? f.cut_cue : f.mode1_cue;
        const fs::path chd = f.dir / (std::string(c.name) + ".chd");
        ASSERT_TRUE(make_chd(cue, chd, c.codecs, c.hunk_bytes));
        expect_same_disc(f, cue, chd, c.cue == 2 ? 16 : 24);
    }
}

TEST(ChdImage, TrackTableAndAudioFollowTheFiles) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const uint32_t data = f.disc.disc.data_sectors;
    for (const fs::path& cue : {f.cue, f.cut_cue}) {
        SCOPED_TRACE(cue.string());
        const fs::path chd = f.dir / (cue.stem().string() + "-toc.chd");
        ASSERT_TRUE(make_chd(cue, chd, ""));
        ISOReader r;
        ASSERT_TRUE(r.Open(chd.string()));
        ASSERT_EQ(r.TrackCount(), 2);
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
        EXPECT_FALSE(r.TrackIsAudio(1));
        EXPECT_EQ(r.TrackPregapLBA(2), data);
        EXPECT_EQ(r.TrackStartLBA(2), data + 150);
        EXPECT_TRUE(r.TrackIsAudio(2));
        EXPECT_EQ(r.GetSectorCount(), data + f.disc.disc.cdda_sectors);
        // Audio comes out as the .bin's little-endian samples, the pregap
        // included, whether the file stores it or not.
        for (uint32_t k : {0u, 149u, 150u, 151u, f.disc.disc.cdda_sectors - 1}) {
            uint8_t s[2352];
            ASSERT_TRUE(r.ReadRawSector(data + k, s));
            EXPECT_EQ(0, std::memcmp(s, &f.audio_file[std::size_t{k} * 2352], 2352)) << "audio sector " << k;
        }
    }
}

TEST(ChdImage, OlderTrackMetadataHasNoPregap) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path chd = f.dir / "chtr.chd";
    ASSERT_TRUE(make_chd(f.cue, chd, "cdlz"));
    // Retag the track entries as the older kind, which carries only TRACK,
    // TYPE, SUBTYPE and FRAMES: the stored pregap is then part of track 2.
    std::vector<uint8_t> bytes = read_file(chd);
    for (uint64_t at = be(bytes, 48, 8); at != 0; at = be(bytes, at + 8, 8)) {
        ASSERT_EQ(
            std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4),
            "CHT2");
        bytes[at + 3] = 'R';
    }
    write_file(chd, bytes);
    ISOReader r;
    ASSERT_TRUE(r.Open(chd.string()));
    const uint32_t data = f.disc.disc.data_sectors;
    ASSERT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.TrackPregapLBA(2), data);
    EXPECT_EQ(r.TrackStartLBA(2), data);
    EXPECT_EQ(r.GetSectorCount(), data + f.disc.disc.cdda_sectors);
    uint8_t s[2352];
    ASSERT_TRUE(r.ReadRawSector(data + 200, s));
    EXPECT_EQ(0, std::memcmp(s, &f.audio_file[200 * 2352], 2352));
}

TEST(ChdImage, CookedTrackGivesUserDataButNoRawSectors) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path chd = f.dir / "cooked.chd";
    ASSERT_TRUE(make_chd(f.cooked_cue, chd, ""));
    const std::vector<uint8_t> iso = read_file(f.iso_path);
    ISOReader r;
    ASSERT_TRUE(r.Open(chd.string()));
    ASSERT_EQ(r.GetSectorCount(), iso.size() / 2048);
    ISOReader cooked;
    ASSERT_TRUE(cooked.Open(f.iso_path));
    EXPECT_EQ(r.GetVolumeID(), cooked.GetVolumeID());
    EXPECT_FALSE(r.GetVolumeID().empty());
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        uint8_t u[2048];
        ASSERT_TRUE(r.ReadSector(lba, u));
        EXPECT_EQ(0, std::memcmp(u, &iso[std::size_t{lba} * 2048], 2048)) << "lba " << lba;
    }
    uint8_t raw[2352];
    EXPECT_FALSE(r.ReadRawSector(16, raw));
}

TEST(ChdImage, IdentityMatchesTheCueSheetAndNetplayRulesStayWithCueSheets) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path chd = f.dir / "identity.chd";
    ASSERT_TRUE(make_chd(f.cue, chd, ""));
    using TessaryV4::identify_disc;
    const auto from_cue = identify_disc(f.cue, "SCES-00001", 0, false, false, nullptr);
    const auto from_chd = identify_disc(chd, "SCES-00001", 0, false, true, nullptr);
    EXPECT_TRUE(from_chd.opened);
    EXPECT_TRUE(from_chd.iso_header);
    EXPECT_EQ(from_chd.error, "");
    EXPECT_EQ(from_chd.serial, "SCES-00001");
    EXPECT_TRUE(from_chd.serial_matches);
    EXPECT_TRUE(from_chd.crc_computed);
    for (const auto* id : {&from_cue, &from_chd}) EXPECT_EQ(id->region, "PAL");
    EXPECT_EQ(from_chd.volume_id, from_cue.volume_id);
    EXPECT_EQ(from_chd.track_count, from_cue.track_count);
    EXPECT_EQ(from_chd.leadout_lba, from_cue.leadout_lba);
    EXPECT_EQ(from_chd.toc_fingerprint, from_cue.toc_fingerprint);
    EXPECT_EQ(from_chd.toc_fingerprint.size(), 64u);

    // The CHD CRC covers every raw sector of the disc in LBA order.
    ISOReader r;
    ASSERT_TRUE(r.Open(f.cue.string()));
    std::vector<uint8_t> all(std::size_t{r.GetSectorCount()} * 2352);
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba)
        ASSERT_TRUE(r.ReadRawSector(lba, &all[std::size_t{lba} * 2352]));
    write_file(f.dir / "all-raw.bin", all);
    const auto digest = checker("digest", f.dir / "all-raw.bin");
    ASSERT_EQ(digest.count("crc32"), 1u);
    EXPECT_EQ(from_chd.crc32, static_cast<uint32_t>(std::stoul(digest.at("crc32"), nullptr, 16)));

    // A .chd holds the whole disc, so netplay's requirements (a full cue
    // sheet, a track count, a lead-out, a fingerprint) are not applied to it:
    // even ones its own table of contents would fail leave it usable.
    TessaryV4::NetplayDiscExpect full_cue, three_tracks, leadout, fingerprint;
    full_cue.require_full_cue = true;
    three_tracks.track_count = 3;
    leadout.check_leadout = true;
    leadout.leadout_lba = from_cue.leadout_lba + 1;
    fingerprint.toc_fingerprint = std::string(64, '0');
    for (const auto* expect : {&full_cue, &three_tracks, &leadout, &fingerprint}) {
        const auto id = identify_disc(chd, "", 0, false, false, expect);
        EXPECT_TRUE(id.netplay_ok);
        EXPECT_EQ(id.netplay_message, "");
    }
    // The cue sheet it came from is still held to them.
    const auto cue_id = identify_disc(f.cue, "", 0, false, false, &three_tracks);
    EXPECT_FALSE(cue_id.netplay_ok);
    EXPECT_EQ(cue_id.netplay_message,
              "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
}

TEST(ChdImage, SectorsOfOneHunkDecodeItOnce) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path chd = f.dir / "count.chd";
    ASSERT_TRUE(make_chd(f.cue, chd, "cdlz,cdzl,cdfl"));  // 19584-byte hunks: 8 frames each
    std::unique_ptr<PS1::CHDState, PS1::CHDStateDeleter> st;
    std::vector<PS1::CDTrack> tracks;
    uint32_t frames = 0;
    ASSERT_TRUE(PS1::chd_open_image(chd.string(), st, tracks, frames));
    uint8_t s[2352];
    EXPECT_EQ(PS1::chd_hunk_decode_count(*st), 0u);
    for (uint32_t lba = 0; lba < 8; ++lba) ASSERT_TRUE(PS1::read_chd_raw(*st, lba, s, nullptr));
    EXPECT_EQ(PS1::chd_hunk_decode_count(*st), 1u);
    ASSERT_TRUE(PS1::read_chd_raw(*st, 8, s, nullptr));
    ASSERT_TRUE(PS1::read_chd_raw(*st, 15, s, nullptr));
    EXPECT_EQ(PS1::chd_hunk_decode_count(*st), 2u);
    ASSERT_TRUE(PS1::read_chd_raw(*st, 0, s, nullptr));  // one hunk is kept
    EXPECT_EQ(PS1::chd_hunk_decode_count(*st), 3u);

    // A whole sequential pass decodes each hunk the disc touches once.
    std::unique_ptr<PS1::CHDState, PS1::CHDStateDeleter> pass;
    ASSERT_TRUE(PS1::chd_open_image(chd.string(), pass, tracks, frames));
    for (uint32_t lba = 0; lba < frames; ++lba) ASSERT_TRUE(PS1::read_chd_raw(*pass, lba, s, nullptr));
    const uint32_t data = f.disc.disc.data_sectors;
    const uint32_t file_frames = (data + 3) / 4 * 4 + f.disc.disc.cdda_sectors;
    EXPECT_EQ(PS1::chd_hunk_decode_count(*pass), (file_frames + 7) / 8);
}

// A CHD writer for what chdman cannot make: hunks coded with zstd, and
// hunks that repeat an earlier one as self references. The map uses a
// code table where every hunk kind has a 4-bit code equal to its number.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0;  // bits used in the last byte
    void put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back(0);
            if (v >> i & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

uint16_t crc16_ccitt(const uint8_t* p, std::size_t n, uint16_t crc = 0xFFFF) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> zstd(const uint8_t* p, std::size_t n) {
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    const std::size_t got = ZSTD_compress(out.data(), out.size(), p, n, 3);
    EXPECT_FALSE(ZSTD_isError(got));
    out.resize(got);
    return out;
}

// Rewrites an uncompressed chdman image with zstd codecs ("cdzs" in slot
// 0, "zstd" in slot 1, alternating) and self references for repeated
// hunks. map_crc_xor damages the map's check value.
void transcode_to_zstd(const fs::path& plain, const fs::path& out, uint16_t map_crc_xor, int* self_refs) {
    const std::vector<uint8_t> src = read_file(plain);
    const uint32_t hunk_bytes = static_cast<uint32_t>(be(src, 56, 4));
    const uint64_t logical = be(src, 32, 8);
    const uint32_t hunks = static_cast<uint32_t>((logical + hunk_bytes - 1) / hunk_bytes);
    const uint64_t map_at = be(src, 40, 8);
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), src.data(), 124);
    put_be(file, 16, PS1::kChdCodecCdZstd, 4);
    put_be(file, 20, PS1::kChdCodecZstd, 4);
    put_be(file, 48, 124, 8);
    // Metadata, copied entry by entry.
    for (uint64_t at = be(src, 48, 8); at != 0; at = be(src, at + 8, 8)) {
        const std::size_t len = static_cast<std::size_t>(be(src, at + 5, 3));
        const std::size_t here = file.size();
        file.insert(file.end(), src.begin() + static_cast<long>(at),
                    src.begin() + static_cast<long>(at + 16 + len));
        put_be(file, here + 8, be(src, at + 8, 8) ? file.size() : 0, 8);
    }
    const uint64_t first = file.size();
    BitWriter map;
    for (int i = 0; i < 16; ++i) map.put(4, 4);
    struct Entry {
        uint8_t type;
        uint32_t length;
        uint64_t offset;
        uint16_t crc;
    };
    std::vector<Entry> entries;
    std::vector<std::vector<uint8_t>> seen;
    *self_refs = 0;
    uint64_t offset = first;
    for (uint32_t h = 0; h < hunks; ++h) {
        std::vector<uint8_t> data(hunk_bytes, 0);
        const uint64_t index = be(src, map_at + 4 * h, 4);
        if (index) std::memcpy(data.data(), &src[index * hunk_bytes], hunk_bytes);
        seen.push_back(data);
        const auto dup = std::find(seen.begin(), seen.end(), data);
        if (dup != seen.end() - 1) {
            entries.push_back({5, 0, static_cast<uint64_t>(dup - seen.begin()), 0});
            ++*self_refs;
            continue;
        }
        std::vector<uint8_t> coded;
        if (h % 2 == 0) {
            const uint32_t frames = hunk_bytes / 2448;
            std::vector<uint8_t> sectors, sub;
            for (uint32_t k = 0; k < frames; ++k) {
                sectors.insert(sectors.end(), &data[k * 2448], &data[k * 2448] + 2352);
                sub.insert(sub.end(), &data[k * 2448] + 2352, &data[k * 2448] + 2448);
            }
            const std::vector<uint8_t> zs = zstd(sectors.data(), sectors.size());
            const std::vector<uint8_t> zb = zstd(sub.data(), sub.size());
            coded.assign((frames + 7) / 8, 0);  // no sector has its parity left out
            coded.push_back(static_cast<uint8_t>(zs.size() >> 8));
            coded.push_back(static_cast<uint8_t>(zs.size()));
            coded.insert(coded.end(), zs.begin(), zs.end());
            coded.insert(coded.end(), zb.begin(), zb.end());
        } else {
            coded = zstd(data.data(), data.size());
        }
        entries.push_back({static_cast<uint8_t>(h % 2), static_cast<uint32_t>(coded.size()), offset,
                           crc16_ccitt(data.data(), data.size())});
        offset += coded.size();
        file.insert(file.end(), coded.begin(), coded.end());
    }
    for (const Entry& e : entries) map.put(e.type, 4);
    uint16_t crc = 0xFFFF;
    for (const Entry& e : entries) {
        if (e.type == 5) {
            map.put(static_cast<uint32_t>(e.offset), 16);
        } else {
            map.put(e.length, 24);
            map.put(e.crc, 16);
        }
        std::vector<uint8_t> w(12, 0);
        w[0] = e.type;
        put_be(w, 1, e.length, 3);
        put_be(w, 4, e.offset, 6);
        put_be(w, 10, e.crc, 2);
        crc = crc16_ccitt(w.data(), w.size(), crc);
    }
    const uint64_t map_offset = file.size();
    put_be(file, 40, map_offset, 8);
    std::vector<uint8_t> header(16, 0);
    put_be(header, 0, map.bytes.size(), 4);
    put_be(header, 4, first, 6);
    put_be(header, 10, static_cast<uint16_t>(crc ^ map_crc_xor), 2);
    header[12] = 24;
    header[13] = 16;
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), map.bytes.begin(), map.bytes.end());
    write_file(out, file);
}

TEST(ChdImage, ZstdHunksAndSelfReferencesRead) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path plain = f.dir / "plain.chd";
    ASSERT_TRUE(make_chd(f.cue, plain, "none"));
    const fs::path z = f.dir / "zstd.chd";
    int self_refs = 0;
    transcode_to_zstd(plain, z, 0, &self_refs);
    EXPECT_GT(self_refs, 0);  // the silent pregap repeats
    expect_same_disc(f, f.cue, z, 24);

    const fs::path bad = f.dir / "zstd-bad-crc.chd";
    transcode_to_zstd(plain, bad, 0x0100, &self_refs);
    ISOReader r;
    EXPECT_FALSE(r.Open(bad.string()));
}

// Damaged files: each fails with a message on stderr and no crash, at open
// or, for damage inside a hunk, at the read of that hunk.
TEST(ChdImage, DamagedFilesFailWithAMessage) {
    REQUIRE_CHDMAN();
    ScratchDir scratch;
    const ChdFixtures f = make_fixtures(scratch.path());
    const fs::path good = f.dir / "damage-source.chd";
    ASSERT_TRUE(make_chd(f.cue, good, "cdlz,cdzl,cdfl"));
    const std::vector<uint8_t> src = read_file(good);
    const uint64_t map_at = be(src, 40, 8);
    const uint64_t first_hunk = be(src, map_at + 4, 6);

    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
        bool opens;  // damage inside a hunk shows at its read
        const char* says;
    };
    const Damage cases[] = {
        {"hunk size 0", [](auto& b) { put_be(b, 56, 0, 4); }, false, "hunk size 0"},
        {"hunk size not whole frames",
         [](auto& b) {
             // Same hunk count, so only the frame rule refuses it.
             const uint64_t hunks = (be(b, 32, 8) + 19583) / 19584;
             put_be(b, 32, hunks * 19592, 8);
             put_be(b, 56, 19592, 4);
             put_be(b, 60, 19592, 4);
         },
         false, "not a whole number of 2448-byte frames"},
        {"hunk size not whole units", [](auto& b) { put_be(b, 56, 3000, 4); }, false, "unit size"},
        {"huge hunk size", [](auto& b) { put_be(b, 56, 0xFFFFFFFF, 4); }, false, "out of range"},
        {"huge data size", [](auto& b) { put_be(b, 32, ~uint64_t{0}, 8); }, false, "data size"},
        {"truncated map", [map_at](auto& b) { b.resize(static_cast<std::size_t>(map_at) + 20); }, false,
         "truncated"},
        {"map length past end", [map_at](auto& b) { put_be(b, map_at, 0xFFFFFF, 4); }, false, "truncated"},
        {"bad map CRC", [map_at](auto& b) { b[map_at + 10] ^= 0x5A; }, false, "CRC"},
        {"bad map bits",
         [map_at](auto& b) {
             for (std::size_t i = map_at + 16; i < b.size(); ++i) b[i] = 0xFF;
         },
         false, "map"},
        {"not a CHD", [](auto& b) { b[0] = 'X'; }, false, "CHD tag"},
        {"version 4", [](auto& b) { put_be(b, 12, 4, 4); }, false, "version 4"},
        {"needs a parent", [](auto& b) { b[110] = 1; }, false, "parent"},
        {"unknown codec", [](auto& b) { put_be(b, 28, 0x41424344, 4); }, false, "ABCD"},
        {"short file", [](auto& b) { b.resize(100); }, false, "shorter"},
        {"bad track metadata",
         [](auto& b) {
             const uint64_t m = be(b, 48, 8);
             b[m + 16 + 6] = '7';
         },
         false, "metadata"},
        {"metadata loop",
         [](auto& b) {
             const uint64_t m = be(b, 48, 8);
             b[m] = 'X';
             put_be(b, m + 8, m, 8);
         },
         false, "loops"},
        {"bad codec data",
         [first_hunk](auto& b) {
             for (int i = 8; i < 40; ++i) b[first_hunk + i] ^= 0xA5;
         },
         true, "hunk 0"},
    };
    int n = 0;
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = src;
        d.apply(bytes);
        // A file of its own each: a refusal is said once per image and reason.
        const fs::path p = f.dir / ("damaged" + std::to_string(++n) + ".chd");
        write_file(p, bytes);
        ISOReader r;
        testing::internal::CaptureStderr();
        const bool opened = r.Open(p.string());
        bool read_all = opened;
        for (uint32_t lba = 0; opened && lba < r.GetSectorCount(); ++lba) {
            uint8_t s[2352];
            read_all = read_all && r.ReadRawSector(lba, s);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, d.opens);
        EXPECT_FALSE(read_all);
        EXPECT_NE(err.find("tessary: "), std::string::npos) << err;
        EXPECT_NE(err.find(d.says), std::string::npos) << err;
    }
}

TEST(ChdImage, ParityRegenerationMatchesTheEncoder) {
    // Form 1 sectors from the fixture writer, and a Mode 1 sector.
    const std::vector<uint8_t> data = pattern(2048, 9);
    uint8_t form1[2352];
    mkdisc::encode_mode2_form1(form1, 1234, data.data(), mkdisc::kSubmodeData);
    const std::vector<uint8_t> m1 = mode1_track(data);
    for (const uint8_t* want : {static_cast<const uint8_t*>(form1), m1.data()}) {
        uint8_t s[2352];
        std::memcpy(s, want, sizeof s);
        std::memset(s, 0, 12);
        std::memset(s + 2076, 0, 276);
        PS1::cd_ecc_regenerate(s);
        EXPECT_EQ(0, std::memcmp(s, want, sizeof s));
    }
}

}  // namespace
