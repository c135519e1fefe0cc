// Hostile disc inputs: cue sheets with too many files or tracks, oversized sheets, and FIFOs in
// place of a sheet, a track file, a single image or a .chd. Each is refused with one line, never
// waits and never takes long.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/psx_sha256.h"
#include "common/hostile_files.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc_test_util.h"

namespace {

using namespace disc_test;
using test_common::returns_within;

constexpr auto kLimit = std::chrono::seconds(10);

std::string file_lines(int count, const char* prefix) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "FILE \"" + std::string(prefix) + std::to_string(i) + ".bin\" BINARY\n";
    return s;
}

std::string track_lines(int count) {
    std::string s = "FILE \"t.bin\" BINARY\n";
    for (int i = 1; i <= count; ++i) {
        s += "  TRACK " + std::to_string(i) + " MODE2/2352\n    INDEX 01 00:0" + std::to_string(i % 10) +
             ":00\n";
    }
    return s;
}

}  // namespace

// 20,000 FILE lines naming missing files listed the folder once per line
// and took over half a minute. A sheet names at most 99 files and completes
// at most 99 tracks; past that it is refused whole, at once.
TEST(HostileDisc, CueSheetsBeyondNinetyNineEntriesAreRefused) {
    ScratchDir dir;
    for (int i = 0; i < 300; ++i) write_file(dir / ("Other" + std::to_string(i) + ".DAT"), "x");
    write_file(dir / "T.BIN", std::string(2352 * 4, '\0'));
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // null: accepted
        std::size_t files;
        std::size_t tracks;
    };
    const Case cases[] = {
        {"99 missing files", file_lines(99, "missing"), nullptr, 99, 0},
        {"100 missing files", file_lines(100, "missing"), "more than 99 FILE entries", 0, 0},
        {"20000 missing files", file_lines(20000, "missing"), "more than 99 FILE entries", 0, 0},
        {"99 tracks", track_lines(99), nullptr, 1, 99},
        {"100 tracks", track_lines(100), "more than 99 tracks", 0, 0},
    };
    for (const Case& c : cases) {
        const fs::path cue = dir / "sheet.cue";
        write_file(cue, c.text);
        TessaryV4::CueSheet sheet;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(returns_within(kLimit, [&] { sheet = TessaryV4::parse_cue_sheet(cue); })) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sheet.opened, c.refusal == nullptr) << c.name;
        EXPECT_EQ(sheet.files.size(), c.files) << c.name;
        EXPECT_EQ(sheet.tracks.size(), c.tracks) << c.name;
        // The reason goes with the sheet; whoever reads it tells the player.
        EXPECT_EQ(sheet.refusal, c.refusal ? c.refusal : "") << c.name;
        EXPECT_EQ(err, "") << c.name;
        std::string why;
        const TessaryV4::CueSheet text_sheet = TessaryV4::parse_cue_text(c.text, dir.path(), &why);
        EXPECT_EQ(text_sheet.opened, c.refusal == nullptr) << c.name;
        EXPECT_EQ(why, c.refusal ? c.refusal : "") << c.name;
    }
    // The letter-case fallback still finds a file in a folder listed once.
    write_file(dir / "sheet.cue", "FILE \"t.bin\" BINARY\nFILE \"other7.dat\" BINARY\n");
    const TessaryV4::CueSheet sheet = TessaryV4::parse_cue_sheet(dir / "sheet.cue");
    ASSERT_EQ(sheet.files.size(), 2u);
    EXPECT_EQ(sheet.files[0].path, dir / "T.BIN");
    EXPECT_EQ(sheet.files[1].path, dir / "Other7.DAT");
}

// A FIFO in place of a sheet, a track file, an image or a .chd made the
// reader wait for a writer forever. Each is refused with one line.
TEST(HostileDisc, FifosAreRefusedWhereverADiscFileIsOpened) {
    ScratchDir dir;
    const fs::path fifo_bin = dir / "track.bin";
    const fs::path fifo_cue = dir / "fifo.cue";
    const fs::path fifo_chd = dir / "fifo.chd";
    for (const fs::path& p : {fifo_bin, fifo_cue, fifo_chd}) ASSERT_TRUE(test_common::make_fifo(p));
    write_file(dir / "game.cue", "FILE \"track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string image_line =
        "tessary: disc image " + fifo_bin.string() + ": not a regular file (a FIFO); refused\n";
    struct Case {
        const char* name;
        fs::path path;
        std::string line;
    };
    // Each refusal is one line in the run: the same file refused again by
    // another reader says nothing more.
    const Case cases[] = {
        {"cue sheet", fifo_cue,
         "tessary: cue sheet " + fifo_cue.string() + ": not a regular file (a FIFO); refused\n"},
        {"track file of a sheet", dir / "game.cue", image_line},
        {"single image", fifo_bin, ""},
        {"chd", fifo_chd,
         "tessary: cannot read the CHD image " + fifo_chd.string() +
             ": it is not a readable file: not a regular file (a FIFO)\n"},
    };
    const auto fifos = {fifo_bin, fifo_cue, fifo_chd};
    for (const Case& c : cases) {
        PS1::ISOReader reader;
        bool opened = true;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(returns_within(
            kLimit, [&] { opened = reader.Open(c.path.string()); }, fifos))
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_FALSE(opened) << c.name;
        EXPECT_FALSE(reader.IsOpen()) << c.name;
    }
    bool raw = false;
    bool probed = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(returns_within(
        kLimit, [&] { probed = PS1::ISOReader::FirstFileIsRaw(fifo_bin.string(), &raw); }, fifos));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(probed);

    TessaryV4::DiscIdentity id;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(returns_within(
        kLimit, [&] { id = TessaryV4::identify_disc(fifo_bin, "", 0, false, true, nullptr); }, fifos));
    const std::string identify_err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.toc_mounted);
    // The identity says it in its error, for the caller to show.
    EXPECT_EQ(identify_err, "");
    EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file. " + fifo_bin.string() +
                            ": not a regular file (a FIFO).");

    uint8_t digest[32];
    PsxFileHashResult hashed = PSX_FILE_HASH_OK;
    ASSERT_TRUE(returns_within(
        kLimit, [&] { hashed = psx_sha256_file(fifo_bin, digest); }, fifos));
    EXPECT_EQ(hashed, PSX_FILE_HASH_READ_ERROR);
    for (const fs::path& p : fifos) EXPECT_TRUE(fs::is_fifo(p)) << p;
}

// A sheet far larger than any real one is not read at all.
TEST(HostileDisc, OversizedCueSheetIsRefused) {
    ScratchDir dir;
    const fs::path cue = dir / "big.cue";
    write_file(cue, "FILE \"a.bin\" BINARY\n" + std::string(TessaryV4::kCueMaxBytes, '\n'));
    testing::internal::CaptureStderr();
    const TessaryV4::CueSheet sheet = TessaryV4::parse_cue_sheet(cue);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sheet.refusal, "1048596 bytes, over the 1048576-byte limit");
    EXPECT_FALSE(sheet.opened);
    // The drive names it when it cannot mount it, once.
    for (const char* said : {"tessary: cue sheet ", ""}) {
        PS1::ISOReader reader;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(reader.Open(cue.string()));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, *said ? std::string(said) + cue.string() +
                                   ": 1048596 bytes, over the 1048576-byte limit; refused\n"
                             : std::string());
    }
    EXPECT_TRUE(sheet.files.empty());
}
