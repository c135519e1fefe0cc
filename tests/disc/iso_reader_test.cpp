// The disc image reader: raw and cooked sector reads, single-file sizing, refused layouts, index
// points, gaps and postgaps, and the sub-channel Q record.

#include "disc/iso_reader.h"

#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_test;
using PS1::ISOReader;

// The range off to off + n must lie inside the vector; the iterators are not checked.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, std::size_t off, std::size_t n) {
    return std::vector<uint8_t>(v.begin() + off, v.begin() + off + n);
}

TEST(ISOReader, RawImageServesUserDataAtTheForm1OffsetAndWholeSectors) {
    ScratchDir dir;
    Fixture f = build_fixture(dir.path(), false, false);
    const std::vector<uint8_t> bin = read_file(f.disc.bin_path);
    const uint32_t sectors = static_cast<uint32_t>(bin.size() / 2352);

    ISOReader r;
    ASSERT_TRUE(r.Open(f.disc.bin_path));
    EXPECT_EQ(r.GetSectorCount(), sectors);
    EXPECT_EQ(r.TrackCount(), 1);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetBinPath(), f.disc.bin_path);
    // Starts as the opposite of the expected answer, so the check passes only if the call wrote
    // the flag.
    bool raw = false;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(f.disc.bin_path, &raw));
    EXPECT_TRUE(raw);

    std::vector<uint8_t> out(2352);
    // The first sector, the volume descriptor and the last sector, so both ends of the range are
    // covered.
    for (uint32_t lba : {0u, 16u, sectors - 1}) {
        ASSERT_TRUE(r.ReadSector(lba, out.data())) << lba;
        // User data follows 12 bytes of sync, 4 of header and 8 of subheader, hence offset 24.
        // ReadSector delivers 2048 bytes; the rest of the buffer is not compared.
        EXPECT_EQ(slice(out, 0, 2048), slice(bin, lba * 2352u + 24, 2048)) << lba;
        ASSERT_TRUE(r.ReadRawSector(lba, out.data())) << lba;
        EXPECT_EQ(out, slice(bin, lba * 2352u, 2352)) << lba;
    }
    // Valid addresses run from 0 to the sector count minus one, so the count itself is the first
    // one refused.
    EXPECT_FALSE(r.ReadSector(sectors, out.data()));
    EXPECT_FALSE(r.ReadRawSector(sectors, out.data()));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    // A failed read leaves the stream usable.
    EXPECT_TRUE(r.ReadSector(16, out.data()));

    // Closing drops the layout too: the sector and track counts return to 0, and an LBA that was
    // readable before now fails.
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.TrackCount(), 0);
    EXPECT_FALSE(r.ReadSector(16, out.data()));
}

// A cooked image stores 2048 bytes a sector, with no sync, header or error-correction bytes, so
// there is no whole 2352-byte sector to hand out.
TEST(ISOReader, CookedImageRefusesRawReads) {
    ScratchDir dir;
    Fixture f = build_fixture(dir.path(), false, true);
    const std::vector<uint8_t> iso = read_file(f.disc.iso_path);
    ISOReader r;
    ASSERT_TRUE(r.Open(f.disc.iso_path));
    EXPECT_EQ(r.GetSectorCount(), iso.size() / 2048);
    std::vector<uint8_t> out(2352);
    ASSERT_TRUE(r.ReadSector(16, out.data()));
    EXPECT_EQ(slice(out, 0, 2048), slice(iso, 16 * 2048, 2048));
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        EXPECT_FALSE(r.ReadRawSector(lba, out.data())) << lba;
    }
    bool raw = true;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw(f.disc.iso_path, &raw));
    EXPECT_FALSE(raw);
}

// Sector counts round down: 1000000 / 2048 gives 488, and 7156 / 2352 gives 3 with 100 bytes left
// over.
TEST(ISOReader, SizesSingleFilesBySyncOrLength) {
    ScratchDir dir;
    struct Case {
        const char* name;
        uint64_t size;
        bool sync;
        uint32_t sectors;
        bool raw;
    } cases[] = {
        {"plain.img", 1000000, false, 488, false},      // cooked; the remainder is ignored
        {"synced.bin", 2352 * 3 + 100, true, 3, true},  // sync decides raw
        // A multiple of 2352 without sync: 12 bytes were read, so the
        // first bytes alone decide, and it is cooked.
        {"nosync.car", 4704, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler 0x5A cannot pass for a sync pattern, which begins with a zero byte.
        std::vector<uint8_t> bytes(c.size, 0x5A);
        if (c.sync) {
            const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            std::memcpy(bytes.data(), sync, 12);
        }
        write_file(dir / c.name, bytes);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / c.name).string()));
        EXPECT_EQ(r.GetSectorCount(), c.sectors);
        bool raw = !c.raw;
        EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / c.name).string(), &raw));
        // For nosync.car this flag is the check that counts: 4704 bytes make 2 sectors at either
        // size, so the sector count would not reveal a wrong choice.
        EXPECT_EQ(raw, c.raw);
    }
    // Shorter than the sync pattern: the size rule decides, and no file
    // under 12 bytes is a multiple of 2352.
    write_file(dir / "short.bin", std::string(5, '\0'));
    bool raw = true;
    // The probe itself succeeds on a 5-byte file; the true result means the file could be
    // examined, and the flag holds the answer.
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "short.bin").string(), &raw));
    EXPECT_FALSE(raw);
}

TEST(ISOReader, RefusesImagesThatCannotBeLaidOut) {
    ScratchDir dir;
    // Four whole raw sectors, so a sheet naming this file is refused for its layout and not for
    // the file's length.
    write_file(dir / "data.bin", std::string(2352 * 4, '\0'));
    write_file(dir / "empty.bin", std::string());
    write_file(dir / "music.wav", "RIFF");
    struct Case {
        const char* label;
        const char* sheet;
    } cases[] = {
        {"2336-byte sectors", "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"two sizes in one file",
         "FILE \"data.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
         "TRACK 02 MODE2/2352\nINDEX 01 00:00:01\n"},
        {"a WAVE track",
         "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
         "FILE \"music.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
        {"a missing file", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"an empty file", "FILE \"empty.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"no FILE at all", "TRACK 01 MODE2/2352\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(dir / "x.cue", c.sheet);
        ISOReader r;
        EXPECT_FALSE(r.Open((dir / "x.cue").string()));
        // A refused sheet must not leave the reader half open, even when its first track was
        // sound, as in the WAVE case.
        EXPECT_FALSE(r.IsOpen());
    }
    // One reader takes three failed opens in a row: a missing image, an empty image and a missing
    // CHD.
    ISOReader r;
    EXPECT_FALSE(r.Open((dir / "absent.bin").string()));
    EXPECT_FALSE(r.Open((dir / "empty.bin").string()));
    EXPECT_FALSE(r.Open((dir / "absent.chd").string()));
}

TEST(ISOReader, LaysOutIndexPointsAndGaps) {
    ScratchDir dir;
    // One file: data track, then audio with INDEX 00 at 10:00:00 and
    // INDEX 01 at 10:02:00 (45000 and 45150 frames).
    const uint32_t z = 46000;
    sized_file(dir / "one.bin", uint64_t{z} * 2352);
    write_file(dir / "one.cue",
               "FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "TRACK 02 AUDIO\nINDEX 00 10:00:00\nINDEX 01 10:02:00\n");
    {
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / "one.cue").string()));
        EXPECT_EQ(r.TrackCount(), 2);
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
        // INDEX 00 marks a pregap that is stored in the file, so nothing is inserted and disc
        // addresses equal file sectors.
        EXPECT_EQ(r.TrackPregapLBA(2), 45000u);
        EXPECT_EQ(r.TrackStartLBA(2), 45150u);
        EXPECT_TRUE(r.TrackIsAudio(2));
        EXPECT_EQ(r.GetSectorCount(), z);
        // Contiguous, one span per stretch of the file.
        const PS1::BinSpan* a = r.SpanForLBA(0);
        const PS1::BinSpan* b = r.SpanForLBA(45000);
        ASSERT_TRUE(a && b);
        // The first span ends at INDEX 00, not at INDEX 01, so the pregap belongs to the second
        // span.
        EXPECT_EQ(a->count, 45000u);
        EXPECT_EQ(b->lba, 45000u);
        EXPECT_EQ(b->count, z - 45000);
        EXPECT_EQ(b->file_sector, 45000u);
        // The address just past the end has no span, and the result is null.
        EXPECT_EQ(r.SpanForLBA(z), nullptr);
    }

    // Audio in its own file with PREGAP 00:02:00, then a POSTGAP on the
    // last track.
    std::vector<uint8_t> data(2352 * 20, 0x11);
    // The two fill values differ from each other and from zero, so a sector's bytes tell which
    // file, or which silent gap, it came from.
    std::vector<uint8_t> audio(2352 * 30, 0x22);
    write_file(dir / "d.bin", data);
    write_file(dir / "a.bin", audio);
    write_file(dir / "two.cue",
               "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
               "POSTGAP 00:02:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "two.cue").string()));
    // PREGAP adds sectors that no file holds. Data takes LBA 0 to 19, silence 20 to 169, audio 170
    // to 199 and the postgap 200 to 349.
    EXPECT_EQ(r.TrackPregapLBA(2), 20u);
    EXPECT_EQ(r.TrackStartLBA(2), 170u);
    EXPECT_EQ(r.GetSectorCount(), 20u + 150 + 30 + 150);
    // Filled with 0xEE so that an all-zero result proves the reader wrote the silence.
    std::vector<uint8_t> out(2352, 0xEE);
    ASSERT_TRUE(r.ReadRawSector(20, out.data()));  // inside the pregap
    EXPECT_EQ(out, std::vector<uint8_t>(2352, 0));
    ASSERT_TRUE(r.ReadRawSector(170, out.data()));
    EXPECT_EQ(out, std::vector<uint8_t>(2352, 0x22));
    ASSERT_TRUE(r.ReadRawSector(20 + 150 + 30 + 149, out.data()));  // postgap
    EXPECT_EQ(out, std::vector<uint8_t>(2352, 0));
    EXPECT_FALSE(r.ReadRawSector(20 + 150 + 30 + 150, out.data()));
    // A track that does not exist reports start 0, which is also the start of track 1 here, so the
    // value alone does not show that a track is present.
    EXPECT_EQ(r.TrackStartLBA(5), 0u);
    EXPECT_FALSE(r.TrackIsAudio(5));
}

TEST(ISOReader, PostgapBetweenTracksOfOneFileIsInsertedAfterTheTrack) {
    ScratchDir dir;
    std::vector<uint8_t> bytes(2352 * 400);
    // Marks each sector with the low byte of its number. Sectors 256 apart share a mark, but those
    // compared below differ: 299 gives 43, 300 gives 44 and 399 gives 143.
    for (std::size_t s = 0; s < 400; ++s) bytes[s * 2352 + 100] = static_cast<uint8_t>(s);
    write_file(dir / "one.bin", bytes);
    write_file(dir / "g.cue",
               "FILE \"one.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
               "TRACK 02 AUDIO\nINDEX 01 00:04:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    // Track 1 keeps file sectors 0..299, then 150 sectors of silence, then
    // track 2 from file sector 300.
    EXPECT_EQ(r.TrackPregapLBA(2), 450u);
    // INDEX 01 at 00:04:00 is file sector 300, moved up by the 150 inserted sectors. With no INDEX
    // 00 or PREGAP, the pregap and the start coincide.
    EXPECT_EQ(r.TrackStartLBA(2), 450u);
    EXPECT_EQ(r.GetSectorCount(), 550u);
    std::vector<uint8_t> out(2352);
    ASSERT_TRUE(r.ReadRawSector(299, out.data()));
    EXPECT_EQ(out[100], 299 % 256);
    ASSERT_TRUE(r.ReadRawSector(300, out.data()));
    // File sector 300 carries a nonzero mark, so all zeros here shows that the gap was read and
    // not the file.
    EXPECT_EQ(out, std::vector<uint8_t>(2352, 0));
    ASSERT_TRUE(r.ReadRawSector(450, out.data()));
    EXPECT_EQ(out[100], 300 % 256);
    // Past the gap, the file sector is the LBA minus 150: 549 reads sector 399, the last in the
    // file.
    ASSERT_TRUE(r.ReadRawSector(549, out.data()));
    EXPECT_EQ(out[100], 399 % 256);
}

TEST(ISOReader, SubChannelQCarriesPositionAndInvertedCrc) {
    ScratchDir dir;
    std::vector<uint8_t> data(2352 * 300, 0);
    write_file(dir / "d.bin", data);
    write_file(dir / "a.bin", std::vector<uint8_t>(2352 * 100, 0));
    write_file(dir / "g.cue",
               "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    // The data file's 300 sectors plus one second, 75 frames, of pregap stored in the second file.
    ASSERT_EQ(r.TrackStartLBA(2), 375u);

    // The ten bytes are control and address, track, index, relative minute, second and frame, a
    // zero, then the absolute time. Numbers are in BCD, so 0x10 is frame 10. The high half of the
    // first byte is 4 for data and 0 for audio. Absolute time adds 150 frames: LBA 310 is 4
    // seconds 10 frames into track 1, and 460 frames make 00:06:10.
    struct Case {
        uint32_t lba;
        std::vector<uint8_t> first10;
    } cases[] = {
        // LBA 0: data track 1 at relative 00:00:00, absolute 00:02:00.
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
        // Inside track 2's pregap: still track 1, counting on from its start.
        {310, {0x41, 0x01, 0x01, 0x00, 0x04, 0x10, 0x00, 0x06, 0x10, 0x00}},
        // Track 2 at 00:00:01 past its start; absolute 376 + 150 = 00:07:01.
        {376, {0x01, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x07, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        uint8_t q[12] = {};
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &valid));
        EXPECT_TRUE(valid);
        // The two CRC bytes are left out here and checked on their own below.
        EXPECT_EQ(std::vector<uint8_t>(q, q + 10), c.first10) << c.lba;
    }
    // CRC-16 (polynomial 0x1021, start 0) of the LBA 0 record is 0xDFCF;
    // inverted it is 0x2030, stored low byte first.
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    EXPECT_EQ(q[10], 0x30);
    EXPECT_EQ(q[11], 0x20);

    // Both outputs are required; a null for either one makes the call fail.
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));
}

// LBA 10 lies 65 frames before INDEX 01 at LBA 75. No earlier track exists to count from, so the
// record names track 1 and holds the relative time at zero.
TEST(ISOReader, SubChannelQBeforeTheFirstTrackStartIsRelativeZero) {
    ScratchDir dir;
    write_file(dir / "d.bin", std::vector<uint8_t>(2352 * 200, 0));
    write_file(dir / "g.cue", "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:01:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    ASSERT_EQ(r.TrackStartLBA(1), 75u);
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(10, q, &valid));
    EXPECT_EQ(q[1], 0x01);
    // Joining the three bytes with OR gives 0 only if minute, second and frame are all 0.
    EXPECT_EQ(q[3] | q[4] | q[5], 0);
    EXPECT_EQ(q[8], 0x10);  // absolute frame 160 -> 00:02:10
}

}  // namespace
