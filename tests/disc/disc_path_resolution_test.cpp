// Disc path resolution: paths left alone or made absolute, track files promoted to their sheet,
// and unusable sheets that fall back or explain why.

#include "disc/disc_path_resolution.h"

#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace disc_test;
using TessaryV4::DiscPathResolution;
using TessaryV4::resolve_disc_path;

// The data track is in the first file, so data_file is expected to be track1.bin whichever part of
// the set is chosen.
const char kTwoTracks[] =
    "FILE \"track1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
    "FILE \"track2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";

// Expects all three paths to equal the input, with no flag set and no note. Failures are reported
// at these lines, so a loop calling this needs a SCOPED_TRACE to show which name failed.
void expect_unchanged(const DiscPathResolution& r, const fs::path& p) {
    EXPECT_EQ(r.requested, p);
    EXPECT_EQ(r.resolved, p);
    EXPECT_EQ(r.data_file, p);
    EXPECT_FALSE(r.uses_cue);
    EXPECT_FALSE(r.promoted_to_cue);
    EXPECT_FALSE(r.fell_back);
    EXPECT_EQ(r.note, "");
}

TEST(DiscPathResolution, LeavesPathsItDoesNotOwnAlone) {
    const DiscPathResolution empty = resolve_disc_path("");
    EXPECT_TRUE(empty.requested.empty() && empty.resolved.empty() && empty.data_file.empty());
    EXPECT_EQ(empty.note, "");

    ScratchDir dir;
    // Only this file exists; the other names in the loop do not. A missing image is no error at
    // this stage: its path comes back without a note, and opening it is left to the caller.
    write_file(dir / "GAME.CHD", "x");
    for (const char* name : {"GAME.CHD", "noext", "readme.txt", "missing.iso"}) {
        SCOPED_TRACE(name);
        expect_unchanged(resolve_disc_path(dir / name), dir / name);
    }
    // A network path comes back character for character.
    expect_unchanged(resolve_disc_path("//server/share/game.chd"), "//server/share/game.chd");
}

TEST(DiscPathResolution, MakesRelativePathsAbsolute) {
    ScratchDir dir;
    // The working directory belongs to the whole process. It is put back right after the call,
    // before any check and before the scratch folder is removed.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    const DiscPathResolution r = resolve_disc_path("some.iso");
    fs::current_path(old);
    EXPECT_EQ(r.requested, dir / "some.iso");
    EXPECT_EQ(r.resolved, dir / "some.iso");
}

TEST(DiscPathResolution, PromotesATrackFileToTheSheetThatOwnsIt) {
    ScratchDir dir;
    // One byte per file is enough, because resolution depends on which files exist and what the
    // sheet names, not on the track contents.
    write_file(dir / "track1.bin", "x");
    write_file(dir / "track2.bin", "x");
    write_file(dir / "game.cue", kTwoTracks);
    const DiscPathResolution r = resolve_disc_path(dir / "track1.bin");
    EXPECT_EQ(r.resolved, dir / "game.cue");
    EXPECT_TRUE(r.uses_cue);
    EXPECT_TRUE(r.promoted_to_cue);
    EXPECT_FALSE(r.fell_back);
    // resolved is what gets mounted, the sheet, while data_file stays the file holding the data
    // track. The two are equal only when no sheet is in use.
    EXPECT_EQ(r.data_file, dir / "track1.bin");
    EXPECT_EQ(r.note,
              "Mounting \"game.cue\" instead of \"track1.bin\" so the disc's 2 tracks "
              "(including CD audio) are available.");

    // Choosing the audio track gives the same sheet and data file.
    const DiscPathResolution audio = resolve_disc_path(dir / "track2.bin");
    EXPECT_EQ(audio.resolved, dir / "game.cue");
    EXPECT_EQ(audio.data_file, dir / "track1.bin");

    // Choosing the sheet itself: mounted as is, quietly.
    const DiscPathResolution sheet = resolve_disc_path(dir / "game.cue");
    // promoted_to_cue tells that the caller's choice was exchanged, not merely that a sheet is
    // used. Here uses_cue is set without it, and with nothing exchanged there is nothing to note.
    EXPECT_EQ(sheet.resolved, dir / "game.cue");
    EXPECT_TRUE(sheet.uses_cue);
    EXPECT_FALSE(sheet.promoted_to_cue);
    EXPECT_EQ(sheet.data_file, dir / "track1.bin");
    EXPECT_EQ(sheet.note, "");
}

TEST(DiscPathResolution, OneTrackSheetIsMountedWithoutNote) {
    ScratchDir dir;
    write_file(dir / "game.bin", "x");
    // The sheet still replaces the .bin, but with one track no CD audio is gained, so the note
    // stays empty although promoted_to_cue is set.
    write_file(dir / "game.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    const DiscPathResolution r = resolve_disc_path(dir / "game.bin");
    EXPECT_EQ(r.resolved, dir / "game.cue");
    EXPECT_TRUE(r.promoted_to_cue);
    EXPECT_EQ(r.note, "");
}

TEST(DiscPathResolution, DoesNotPromoteWithoutAUsableOwner) {
    ScratchDir dir;
    // A sheet beside the track that names another file.
    write_file(dir / "game.bin", "x");
    write_file(dir / "other.bin", "x");
    // Sharing the name "game" is not enough: a sheet owns a track only if one of its FILE lines
    // names it.
    write_file(dir / "game.cue", "FILE \"other.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    expect_unchanged(resolve_disc_path(dir / "game.bin"), dir / "game.bin");

    // A sheet whose audio is a WAVE file is not usable and owns nothing.
    write_file(dir / "t1.bin", "x");
    write_file(dir / "t2.wav", "x");
    // This sheet does name t1.bin, yet the WAVE entry makes the whole sheet unusable, so the
    // chosen track is kept as it is.
    write_file(dir / "wave.cue",
               "FILE \"t1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"t2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    expect_unchanged(resolve_disc_path(dir / "t1.bin"), dir / "t1.bin");

    // A sheet with another name in the folder does own it.
    write_file(dir / "disc.cue", "FILE \"other.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    const DiscPathResolution r = resolve_disc_path(dir / "other.bin");
    // Two sheets now name other.bin, this one and the game.cue written above. Either is accepted;
    // the test does not fix which of them wins.
    EXPECT_TRUE(r.resolved == dir / "disc.cue" || r.resolved == dir / "game.cue");
    EXPECT_TRUE(r.promoted_to_cue);
}

TEST(DiscPathResolution, UnusableSheetFallsBackOrExplains) {
    ScratchDir dir;
    // Shared by the two fallback notes below. It begins and ends with a space because the quoted
    // sheet name goes before it and the quoted file name after it.
    const std::string fallback_note_tail = " does not resolve to a usable BINARY payload; falling back to ";

    // A WAVE track: the present BINARY data file is taken.
    write_file(dir / "track1.bin", "x");
    write_file(dir / "track2.wav", "x");
    write_file(dir / "wave.cue",
               "FILE \"track1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"track2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // Here the sheet itself was chosen, so its data file replaces it. That is the reverse of
    // promotion: resolved becomes the .bin, and uses_cue is false even though a .cue was asked
    // for.
    DiscPathResolution r = resolve_disc_path(dir / "wave.cue");
    EXPECT_EQ(r.resolved, dir / "track1.bin");
    EXPECT_EQ(r.data_file, dir / "track1.bin");
    EXPECT_TRUE(r.fell_back);
    EXPECT_FALSE(r.uses_cue);
    EXPECT_EQ(r.note, "The cue sheet \"wave.cue\"" + fallback_note_tail +
                          "\"track1.bin\". CD audio tracks described by the cue will not be available.");

    // A missing audio track's file: the data file plays, and the note names
    // what is missing.
    write_file(dir / "gone_audio.cue",
               "FILE \"track1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"gone.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // The missing audio file does not stop the data track from being used, but it adds a second
    // sentence to the note, so the user learns which file to supply.
    r = resolve_disc_path(dir / "gone_audio.cue");
    EXPECT_EQ(r.resolved, dir / "track1.bin");
    EXPECT_TRUE(r.fell_back);
    EXPECT_EQ(r.note, "The cue sheet \"gone_audio.cue\"" + fallback_note_tail +
                          "\"track1.bin\". CD audio tracks described by the cue will not be available. The cue "
                          "sheet \"gone_audio.cue\" references files that are not next to it: \"gone.bin\". Put "
                          "them beside the cue sheet to have them.");

    // A missing file with sibling images: .bin before .iso.
    fs::create_directories(dir / "s");
    write_file(dir / "s" / "game.cue",
               "FILE \"track1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    write_file(dir / "s" / "game.iso", "x");
    // The file named in the sheet is absent, so an image with the sheet's own base name is taken:
    // first game.iso, the only one there, then game.bin once it exists too.
    r = resolve_disc_path(dir / "s" / "game.cue");
    EXPECT_EQ(r.resolved, dir / "s" / "game.iso");
    EXPECT_TRUE(r.fell_back);
    write_file(dir / "s" / "game.bin", "x");
    EXPECT_EQ(resolve_disc_path(dir / "s" / "game.cue").resolved, dir / "s" / "game.bin");

    // No payload anywhere: the sheet stays and the note says why.
    struct Case {
        // Each sheet fails for a different reason. In all of them the path stays on the sheet and
        // the note is the only sign of trouble. Missing files are listed together in sheet order,
        // as "a.bin", "b.bin" shows.
        const char* name;
        const char* sheet;  // null: no sheet file at all
        std::string note;
    } cases[] = {
        {"absent.cue", nullptr, "The cue sheet \"absent.cue\" could not be read."},
        {"mp3.cue", "FILE \"song.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "The cue sheet \"mp3.cue\" references a non-BINARY track payload (WAVE/MP3), which has no "
         "fixed sector geometry and cannot be mounted."},
        {"nofile.cue", "REM empty\n", "The cue sheet \"nofile.cue\" names no FILE."},
        {"two.cue", "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n",
         "The cue sheet \"two.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
        // The data track's file is missing: the audio track's file beside it
        // is no disc, so nothing falls back to it.
        {"audio_left.cue",
         "FILE \"data.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
         "FILE \"audio.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "The cue sheet \"audio_left.cue\" references files that are not next to it: \"data.bin\"."},
        {"dot.cue", "FILE \".\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         "The cue sheet \"dot.cue\" names track files that cannot be read: \".\" (a folder)."},
        {"url.cue", "FILE \"http://example.com/game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         "The cue sheet \"url.cue\" names track files that cannot be read: \"http://example.com/game.bin\" (a "
         "web address, not a file)."},
        {"unc.cue", "FILE \"\\\\server\\share\\game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         "The cue sheet \"unc.cue\" names track files that cannot be read: \"\\\\server\\share\\game.bin\" (a "
         "network path, which is not reachable here)."},
        {"refused.cue", nullptr, "The cue sheet \"refused.cue\" could not be read: more than 99 tracks."},
    };
    // A separate folder again, so that the payloads written above cannot serve as a fallback. The
    // audio.bin placed here is the file left over for audio_left.cue and also the payload of
    // refused.cue.
    fs::create_directories(dir / "n");
    write_file(dir / "n" / "audio.bin", "x");
    std::string tracks = "FILE \"audio.bin\" BINARY\n";
    // 100 tracks, one more than the 99 allowed, so the sheet is refused while it is read, although
    // its only file exists.
    for (int i = 1; i <= 100; ++i) tracks += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:00\n";
    write_file(dir / "n" / "refused.cue", tracks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null sheet writes nothing. For absent.cue that leaves no file, while refused.cue
        // already exists from the lines above the loop.
        if (c.sheet) write_file(dir / "n" / c.name, c.sheet);
        r = resolve_disc_path(dir / "n" / c.name);
        EXPECT_EQ(r.resolved, dir / "n" / c.name);
        // data_file names the sheet here too, so a caller cannot take a non-empty data_file as
        // proof of a usable image.
        EXPECT_EQ(r.data_file, dir / "n" / c.name);
        EXPECT_FALSE(r.fell_back || r.uses_cue || r.promoted_to_cue);
        EXPECT_EQ(r.note, c.note);
    }
}

}  // namespace
