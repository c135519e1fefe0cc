// Cue sheet parsing over a table of sheets: usability and data-file queries, file names with
// backslashes and letter-case fallback, and the extension test.

#include "disc/cue_sheet.h"

#include "disc_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_test;
using TessaryV4::CueSheet;
using TessaryV4::CueTrack;

// The path is left out because the test derives it from the scratch folder and the name. A listed
// file that is not on disk still needs a row here, with exists false.
struct FileExpect {
    std::string name;
    bool binary;
    bool exists;
};

// Rows of the table fill this by position, and index1 comes before index0, the reverse of their
// order in a sheet. Positions and gaps are counted in frames, 75 to the second, so 00:01:00 is 75.
struct TrackExpect {
    int32_t number;
    bool audio;
    // Zero-based position in the sheet's file list, so a track under the second FILE line expects
    // 1.
    std::size_t file_index;
    int32_t index1;
    int32_t index0;
    // Tells a missing INDEX 00 from one at position 0, since index0 is 0 when the sheet has none.
    bool has_index0;
    int32_t pregap;
    int32_t postgap;
    // Bytes taken from the part of the mode word after the slash. AUDIO gives 2352; a size that is
    // not accepted (MODE2/1234) or not given (plain MODE1) gives 0 while the track is still
    // listed.
    int32_t sector_size;
};

// An empty files or tracks list is a real expectation: the sizes are compared, so the parser must
// return none.
struct CueCase {
    const char* label;
    const char* sheet;
    std::vector<FileExpect> files;
    std::vector<TrackExpect> tracks;
};

// Files present next to every sheet of the table.
const char* kPresent[] = {"game.bin", "My Game (Track 1).bin", "a.bin", "b.bin", "track2.wav"};

// A track enters the result when its INDEX 01 is read under an open file, which is why a bad FILE
// line between TRACK and INDEX 01 leaves no track. Positions are (minutes * 60 + seconds) * 75 +
// frames: INDEX 01 10:02:00 is 602 * 75 = 45150, INDEX 00 10:00:00 is 600 * 75 = 45000, and PREGAP
// 00:02:00 is 150. INDEX 00 and PREGAP are kept apart and do not shift index1.
const CueCase kCases[] = {
    {"keywords in mixed case keep the name's case",
     "file \"game.bin\" Binary\n  tRaCk 01 mode2/2352\n    index 01 00:00:00\n",
     {{"game.bin", true, true}},
     {{1, false, 0, 0, 0, false, 0, 0, 2352}}},
    {"quoted name with spaces and parentheses",
     "FILE \"My Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n",
     {{"My Game (Track 1).bin", true, true}},
     {{1, false, 0, 0, 0, false, 0, 0, 2048}}},
    {"unquoted name ends at white space",
     "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n",
     {{"game.bin", true, true}},
     {{1, false, 0, 0, 0, false, 0, 0, 2352}}},
    {"a REM line naming a quoted BINARY file adds it",
     "REM FILE \"a.bin\" BINARY\nREM just a comment\nTITLE \"x\"\n",
     {{"a.bin", true, true}},
     {}},
    {"empty quoted name adds nothing and drops the open track",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nFILE \"\" BINARY\nINDEX 01 00:00:00\n",
     {{"a.bin", true, true}},
     {}},
    {"unclosed quote adds nothing and drops the open track",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nFILE \"b.bin BINARY\nINDEX 01 00:00:00\n",
     {{"a.bin", true, true}},
     {}},
    {"WAVE and MP3 files are not binary; a missing file is listed",
     "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "FILE \"track2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
     "FILE \"gone.mp3\" MP3\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
     {{"game.bin", true, true}, {"track2.wav", false, true}, {"gone.mp3", false, false}},
     {{1, false, 0, 0, 0, false, 0, 0, 2352},
      {2, true, 1, 0, 0, false, 0, 0, 2352},
      {3, true, 2, 0, 0, false, 0, 0, 2352}}},
    {"sector sizes from the mode word",
     "FILE \"a.bin\" BINARY\n"
     "TRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"
     "TRACK 02 MODE2/1234\nINDEX 01 00:01:00\n"
     "TRACK 03 MODE1\nINDEX 01 00:02:00\n"
     "TRACK 04 AUDIO\nINDEX 01 00:03:00\n",
     {{"a.bin", true, true}},
     {{1, false, 0, 0, 0, false, 0, 0, 2336},
      {2, false, 0, 75, 0, false, 0, 0, 0},
      {3, false, 0, 150, 0, false, 0, 0, 0},
      {4, true, 0, 225, 0, false, 0, 0, 2352}}},
    {"track numbers 0 and below make no track",
     "FILE \"a.bin\" BINARY\nTRACK 00 MODE2/2352\nINDEX 01 00:00:00\n"
     "TRACK -3 MODE2/2352\nINDEX 01 00:00:00\n",
     {{"a.bin", true, true}},
     {}},
    {"INDEX 01 before any FILE is ignored", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", {}, {}},
    {"index and gap arithmetic",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
     "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 00 10:00:00\nINDEX 01 10:02:00\n",
     {{"a.bin", true, true}},
     {{1, false, 0, 0, 0, false, 0, 0, 2352}, {2, true, 0, 45150, 45000, true, 150, 0, 2352}}},
    {"after INDEX 01 only POSTGAP still applies",
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:05:00\n"
     "PREGAP 00:01:00\nPOSTGAP 00:02:00\n",
     {{"a.bin", true, true}},
     {{1, true, 0, 0, 0, false, 0, 150, 2352}}},
    {"two files give file indices 0 and 1",
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
     "FILE \"b.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n",
     {{"a.bin", true, true}, {"b.bin", true, true}},
     {{1, true, 0, 0, 0, false, 0, 0, 2352}, {2, false, 1, 0, 0, false, 0, 0, 2352}}},
};

// The files of kPresent are written once and shared by the whole table, while case.cue is
// rewritten for each row, so a new row may only count on names from that list being present.
TEST(CueSheet, ParsesTheTableOfCases) {
    ScratchDir dir;
    for (const char* name : kPresent) write_file(dir / name, "x");
    for (const CueCase& c : kCases) {
        // Adds the row's label to any failure inside this pass of the loop, as the checks below do
        // not name the sheet.
        SCOPED_TRACE(c.label);
        write_file(dir / "case.cue", c.sheet);
        const CueSheet sheet = TessaryV4::parse_cue_sheet(dir / "case.cue");
        EXPECT_TRUE(sheet.opened);
        // Must stop on a mismatch, because the loop below indexes both lists by the expected
        // count. It ends the whole test, so later rows are not run.
        ASSERT_EQ(sheet.files.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(sheet.files[i].name, c.files[i].name);
            EXPECT_EQ(sheet.files[i].binary, c.files[i].binary);
            EXPECT_EQ(sheet.files[i].exists, c.files[i].exists);
            // Holds for a missing file too: gone.mp3 still gets the path it would have next to the
            // sheet.
            EXPECT_EQ(sheet.files[i].path, dir.path() / c.files[i].name);
        }
        ASSERT_EQ(sheet.tracks.size(), c.tracks.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            const CueTrack& t = sheet.tracks[i];
            const TrackExpect& e = c.tracks[i];
            // The number printed is the zero-based position in the list, not the track number from
            // the sheet.
            EXPECT_EQ(t.number, e.number) << "track " << i;
            EXPECT_EQ(t.audio, e.audio) << "track " << i;
            EXPECT_EQ(t.file_index, e.file_index) << "track " << i;
            EXPECT_EQ(t.index1, e.index1) << "track " << i;
            EXPECT_EQ(t.index0, e.index0) << "track " << i;
            EXPECT_EQ(t.has_index0, e.has_index0) << "track " << i;
            EXPECT_EQ(t.pregap, e.pregap) << "track " << i;
            EXPECT_EQ(t.postgap, e.postgap) << "track " << i;
            EXPECT_EQ(t.sector_size, e.sector_size) << "track " << i;
        }
    }
}

TEST(CueSheet, QueriesDecideUsabilityAndTheDataFile) {
    ScratchDir dir;
    write_file(dir / "audio.bin", "x");
    write_file(dir / "data.bin", "x");
    write_file(dir / "music.wav", "x");

    // The audio track comes first on purpose: the expected data file index is 1, which neither a
    // default of 0 nor the first file would give.
    write_file(dir / "ok.cue",
               "FILE \"audio.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE \"data.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    CueSheet ok = TessaryV4::parse_cue_sheet(dir / "ok.cue");
    EXPECT_TRUE(ok.usable());
    EXPECT_FALSE(ok.has_non_binary_file());
    EXPECT_EQ(ok.data_file_index(), 1u);

    // Both files exist, so the WAVE type alone makes this sheet unusable.
    write_file(dir / "wave.cue", "FILE \"data.bin\" BINARY\nFILE \"music.wav\" WAVE\n");
    CueSheet wave = TessaryV4::parse_cue_sheet(dir / "wave.cue");
    EXPECT_FALSE(wave.usable());
    EXPECT_TRUE(wave.has_non_binary_file());
    EXPECT_EQ(wave.data_file_index(), 0u);  // no tracks at all

    // Both entries are BINARY, so here the missing gone.bin alone decides.
    write_file(dir / "missing.cue", "FILE \"data.bin\" BINARY\nFILE \"gone.bin\" BINARY\n");
    EXPECT_FALSE(TessaryV4::parse_cue_sheet(dir / "missing.cue").usable());

    // This sheet opens and parses but lists no file, which is enough to make it unusable.
    write_file(dir / "nofile.cue", "REM nothing here\n");
    EXPECT_FALSE(TessaryV4::parse_cue_sheet(dir / "nofile.cue").usable());

    // Never written, so opened is false; that flag tells an unreadable sheet from one that is
    // merely empty, as both have no files.
    const CueSheet absent = TessaryV4::parse_cue_sheet(dir / "absent.cue");
    EXPECT_FALSE(absent.opened);
    EXPECT_TRUE(absent.files.empty());
    EXPECT_FALSE(absent.usable());
}

// Results are compared as whole paths, so the fallback must return the spelling found on disk and
// not the one asked for.
TEST(CueSheet, FileNamesResolveWithBackslashesAndLetterCaseFallback) {
    ScratchDir dir;
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "track 1.bin", "x");

    // Backslashes become separators; the exact spelling is missing, so the
    // entry that differs only in letter case is taken.
    EXPECT_EQ(TessaryV4::resolve_cue_relative_file(dir.path(), "sub\\Track 1.BIN"),
              dir / "sub" / "track 1.bin");
    // Nothing similar: the candidate comes back unchanged.
    EXPECT_EQ(TessaryV4::resolve_cue_relative_file(dir.path(), "sub\\Track 2.BIN"),
              dir / "sub" / "Track 2.BIN");
    // An absolute name is not joined to the folder.
    const fs::path abs = dir / "sub" / "track 1.bin";
    // The base folder here does not exist, which shows that it plays no part once the name is
    // absolute.
    EXPECT_EQ(TessaryV4::resolve_cue_relative_file("/elsewhere", abs.string()), abs);
    // A parent that is not a folder: no search.
    EXPECT_EQ(TessaryV4::resolve_cue_relative_file(dir / "nowhere", "x.bin"), dir / "nowhere" / "x.bin");
}

// Both arguments are folded, as x.bin against .BIN shows. Only the last extension counts, so
// game.cue.bak fails, and a bare .cue is a file name without an extension, which a plain suffix
// comparison would accept.
TEST(CueSheet, ExtensionTestIgnoresAsciiCase) {
    struct Case {
        const char* path;
        const char* ext;
        bool expected;
    } cases[] = {
        {"GAME.CUE", ".cue", true}, {"dir/game.Cue", ".cue", true}, {"game.cue.bak", ".cue", false},
        {"game.cu", ".cue", false}, {".cue", ".cue", false},        {"game", ".cue", false},
        {"x.chd", ".chd", true},    {"x.bin", ".BIN", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TessaryV4::path_has_extension_ci(c.path, c.ext), c.expected) << c.path << " " << c.ext;
    }
}

}  // namespace
