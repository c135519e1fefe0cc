// The fixture-disc writer, checked against the CD-ROM sector format by the
// independent Python checker and against isoinfo where it is installed.
#include "common/precondition.h"
#include "disc_writer.h"

#include "disc/iso_reader.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace disc_test;

TEST(Mkdisc, RawSectorsCarryValidHeadersEdcAndParity) {
    ScratchDir dir;
    mkdisc::DiscSpec spec;
    spec.files.push_back({"SYSTEM.CNF", text_bytes(mkdisc::default_system_cnf("PSX.EXE")), false});
    spec.files.push_back({"PSX.EXE", tiny_exe(), false});
    spec.files.push_back({"MUSIC/SONG.XA", pattern(2324 * 3 + 5, 9), true});
    spec.cdda_pcm = pattern(2352 * 2 + 100, 4);
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "xa").string(), disc, error)) << error;

    auto counts = checker("sectors", disc.bin_path);
    ASSERT_EQ(counts.count("error"), 0u) << counts["error"];
    EXPECT_EQ(counts["form2"], "4");
    EXPECT_EQ(std::stoul(counts["form1"]) + 4, disc.data_sectors);

    // The checker notices a flipped data byte and a flipped parity byte.
    std::vector<uint8_t> bin = read_file(disc.bin_path);
    for (std::size_t offset : {std::size_t{16 * 2352 + 100}, std::size_t{17 * 2352 + 2300}}) {
        std::vector<uint8_t> bad = bin;
        bad[offset] ^= 0x40;
        write_file(dir / "bad.bin", bad);
        EXPECT_EQ(checker("sectors", dir / "bad.bin").count("error"), 1u) << offset;
    }

    // The XA file is listed with 2048 bytes per sector; its user data
    // starts at the Form 1 position like every raw read.
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(disc.cue_path));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MUSIC/SONG.XA", e));
    EXPECT_EQ(e.size, 4u * 2048);
    std::vector<uint8_t> raw(2352);
    ASSERT_TRUE(r.ReadRawSector(e.lba, raw.data()));
    EXPECT_EQ(raw[18] & 0x24, 0x24);  // Form 2, audio
    const std::vector<uint8_t> xa = spec.files[2].data;
    EXPECT_TRUE(std::equal(raw.begin() + 24, raw.begin() + 24 + 2324, xa.begin()));

    // The CD-DA file: 150 sectors of silence, then the samples, padded.
    const std::vector<uint8_t> audio = read_file(disc.cdda_path);
    ASSERT_EQ(audio.size(), (150u + 3) * 2352);
    EXPECT_TRUE(std::all_of(audio.begin(), audio.begin() + 150 * 2352, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(spec.cdda_pcm.begin(), spec.cdda_pcm.end(), audio.begin() + 150 * 2352));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_TRUE(r.TrackIsAudio(2));
}

// A disc whose data track is followed by an audio track: the data track
// ends with a 2-second postgap of empty Mode 2 sectors after the volume's
// last sector (without it the last sectors before the change of track type
// would not read), and the audio track opens with a 2-second pregap that
// the sheet marks with INDEX 00. A disc without audio has neither.
TEST(Mkdisc, DataTrackBeforeAudioEndsWithAPostgapAndTheAudioOpensWithAPregap) {
    ScratchDir dir;
    for (const bool cdda : {true, false}) {
        SCOPED_TRACE(cdda ? "with CD-DA" : "data only");
        mkdisc::DiscSpec spec;
        spec.files.push_back({"SYSTEM.CNF", text_bytes(mkdisc::default_system_cnf("PSX.EXE")), false});
        spec.files.push_back({"PSX.EXE", tiny_exe(), false});
        spec.files.push_back({"ZLAST.BIN", pattern(2048 * 3 - 10, 7), false});  // last in the volume
        if (cdda) spec.cdda_pcm = pattern(2352 * 4, 5);
        mkdisc::WrittenDisc disc;
        std::string error;
        const std::string stem = (dir / (cdda ? "mixed" : "plain")).string();
        ASSERT_TRUE(mkdisc::write_disc(spec, stem, disc, error)) << error;
        auto counts = checker("sectors", disc.bin_path);
        ASSERT_EQ(counts.count("error"), 0u) << counts["error"];

        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(disc.cue_path));
        std::vector<uint8_t> pvd(2048);
        ASSERT_TRUE(r.ReadSector(16, pvd.data()));
        const uint32_t volume = pvd[80] | pvd[81] << 8 | pvd[82] << 16 | uint32_t(pvd[83]) << 24;
        PS1::ISOFileEntry last;
        ASSERT_TRUE(r.FindFile("ZLAST.BIN", last));
        EXPECT_EQ(last.lba + 3, volume);  // the file ends the volume
        EXPECT_EQ(disc.data_sectors, volume + (cdda ? 150u : 0u));
        EXPECT_EQ(read_file(disc.bin_path).size(), size_t(disc.data_sectors) * 2352);

        // The file's last sector reads back whole.
        std::vector<uint8_t> sector(2048);
        ASSERT_TRUE(r.ReadSector(volume - 1, sector.data()));
        EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + 2038, spec.files[2].data.begin() + 4096));
        if (!cdda) {
            EXPECT_EQ(r.TrackCount(), 1);
            continue;
        }
        // Postgap sectors: Mode 2 at their own address, empty subheader, zeros.
        for (uint32_t lba : {volume, volume + 149}) {
            SCOPED_TRACE(lba);
            std::vector<uint8_t> raw(2352);
            ASSERT_TRUE(r.ReadRawSector(lba, raw.data()));
            const uint32_t abs = lba + 150;
            EXPECT_EQ(raw[12], ((abs / 4500) / 10) * 16 + (abs / 4500) % 10);
            EXPECT_EQ(raw[13], ((abs / 75 % 60) / 10) * 16 + (abs / 75 % 60) % 10);
            EXPECT_EQ(raw[14], ((abs % 75) / 10) * 16 + (abs % 75) % 10);
            EXPECT_EQ(raw[15], 2);
            EXPECT_TRUE(
                std::all_of(raw.begin() + 16, raw.begin() + 24 + 2048, [](uint8_t b) { return b == 0; }));
        }
        // Track 2: its pregap right after the postgap, INDEX 01 150 sectors on.
        const std::vector<uint8_t> sheet = read_file(disc.cue_path);
        const std::string cue(sheet.begin(), sheet.end());
        EXPECT_NE(cue.find("TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"),
                  std::string::npos)
            << cue;
        EXPECT_EQ(r.TrackCount(), 2);
        EXPECT_EQ(r.TrackPregapLBA(2), disc.data_sectors);
        EXPECT_EQ(r.TrackStartLBA(2), disc.data_sectors + 150);
        EXPECT_EQ(r.GetSectorCount(), disc.data_sectors + disc.cdda_sectors);
    }
}

// A stream file: each sector carries the subheader of its record, Form 1
// and Form 2 sectors interleaved, with valid EDC and parity; the file is
// listed with 2048 bytes a sector.
TEST(Mkdisc, StreamFileSectorsCarryTheirOwnSubheaders) {
    ScratchDir dir;
    struct Rec {
        uint8_t file, channel, submode, coding;
    } const recs[] = {
        {1, 1, 0x48, 0x00},                      // real-time data (Form 1)
        {1, 1, 0x64, 0x01},                      // real-time audio, Form 2, stereo 37.8 kHz
        {1, 2, 0x64, 0x05},                      // another channel, 18.9 kHz
        {1, 1, 0x48, 0x00}, {1, 1, 0xC9, 0x00},  // end of record and of file
    };
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < std::size(recs); ++i) {
        const Rec& r = recs[i];
        stream.insert(stream.end(), {r.file, r.channel, r.submode, r.coding});
        const std::vector<uint8_t> data = pattern(mkdisc::kForm2Data, int(i) + 3);
        stream.insert(stream.end(), data.begin(), data.end());
    }
    mkdisc::DiscSpec spec;
    spec.files.push_back({"MOVIE.STR", stream, false, true});
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "s").string(), disc, error)) << error;
    auto counts = checker("sectors", disc.bin_path);
    ASSERT_EQ(counts.count("error"), 0u) << counts["error"];
    EXPECT_EQ(counts["form2"], "2");

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(disc.cue_path));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MOVIE.STR", e));
    EXPECT_EQ(e.size, 5u * 2048);
    for (uint32_t i = 0; i < std::size(recs); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> raw(2352);
        ASSERT_TRUE(r.ReadRawSector(e.lba + i, raw.data()));
        const Rec& rec = recs[i];
        const bool form2 = rec.submode & 0x20;
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(raw[16 + 4 * copy], rec.file);
            EXPECT_EQ(raw[17 + 4 * copy], rec.channel);
            EXPECT_EQ(raw[18 + 4 * copy], rec.submode);
            EXPECT_EQ(raw[19 + 4 * copy], form2 ? rec.coding : 0);
        }
        const uint8_t* data = stream.data() + i * mkdisc::kStreamRecord + 4;
        EXPECT_TRUE(std::equal(raw.begin() + 24, raw.begin() + 24 + (form2 ? 2324 : 2048), data));
    }
}

// Directories several levels deep: each listed in its parent, the path
// table naming every directory's parent, isoinfo reading the deepest file.
TEST(Mkdisc, NestedDirectories) {
    ScratchDir dir;
    mkdisc::DiscSpec spec;
    spec.files.push_back({"A/B/C/DEEP.TXT", text_bytes("deep\n"), false});
    spec.files.push_back({"A/TOP.TXT", text_bytes("top\n"), false});
    spec.files.push_back({"Z/Y.TXT", text_bytes("y\n"), false});
    spec.write_iso = true;
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "nest").string(), disc, error)) << error;
    EXPECT_EQ(checker("sectors", disc.bin_path).count("error"), 0u);

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(disc.cue_path));
    auto find = [&](uint32_t lba, uint32_t size, const std::string& name) {
        for (const PS1::ISOFileEntry& e : r.ListFilesByLBA(lba, size))
            if (e.name == name) return e;
        return PS1::ISOFileEntry{};
    };
    const auto root = r.GetRootDirectory();
    const PS1::ISOFileEntry a = find(root.first, root.second, "A");
    ASSERT_TRUE(a.is_directory);
    const PS1::ISOFileEntry b = find(a.lba, a.size, "B");
    ASSERT_TRUE(b.is_directory);
    const PS1::ISOFileEntry c = find(b.lba, b.size, "C");
    ASSERT_TRUE(c.is_directory);
    const PS1::ISOFileEntry deep = find(c.lba, c.size, "DEEP.TXT");
    EXPECT_EQ(deep.size, 5u);
    EXPECT_EQ(find(a.lba, a.size, "TOP.TXT").size, 4u);

    // Path table (little-endian, at LBA 18): root, A, Z, B, C, each with
    // the number of its parent.
    std::vector<uint8_t> table(2048);
    ASSERT_TRUE(r.ReadSector(18, table.data()));
    std::vector<std::pair<std::string, int>> entries;
    for (std::size_t at = 0; at < table.size() && table[at] != 0;) {
        const std::size_t len = table[at];
        entries.push_back({std::string(table.begin() + at + 8, table.begin() + at + 8 + len),
                           table[at + 6] | table[at + 7] << 8});
        at += 8 + len + (len & 1);
    }
    const std::vector<std::pair<std::string, int>> want{
        {std::string(1, '\0'), 1}, {"A", 1}, {"Z", 1}, {"B", 2}, {"C", 4}};
    EXPECT_EQ(entries, want);

    int status = 0;
    const std::string listing = run("isoinfo -i " + shell_quote(disc.iso_path) + " -l 2>/dev/null", &status);
    if (status != 0 || listing.empty()) TESSARY_MISSING("isoinfo is not installed");
    EXPECT_EQ(run("isoinfo -i " + shell_quote(disc.iso_path) + " -x '/A/B/C/DEEP.TXT;1'"), "deep\n");
    EXPECT_EQ(run("isoinfo -i " + shell_quote(disc.iso_path) + " -x '/Z/Y.TXT;1'"), "y\n");
}

TEST(Mkdisc, RefusesWhatItCannotWrite) {
    ScratchDir dir;
    struct Case {
        const char* label;
        std::vector<mkdisc::DiscFile> files;
        bool iso;
    } cases[] = {
        {"a name with a space", {{"BAD NAME.TXT", {1}, false}}, false},
        {"eight directory levels", {{"A/B/C/D/E/F/G/H/I.TXT", {1}, false}}, false},
        {"the same path twice", {{"X.TXT", {1}, false}, {"x.txt", {2}, false}}, false},
        {"a file and a directory of one name", {{"D", {1}, false}, {"D/E.TXT", {2}, false}}, false},
        {"XA audio in a cooked image", {{"S.XA", {1}, true}}, true},
        {"a stream of part of a record",
         {{"S.STR", std::vector<uint8_t>(mkdisc::kStreamRecord + 7, 0), false, true}},
         false},
        {"an empty stream", {{"S.STR", {}, false, true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mkdisc::DiscSpec spec;
        spec.files = c.files;
        spec.write_iso = c.iso;
        mkdisc::WrittenDisc disc;
        std::string error;
        EXPECT_FALSE(mkdisc::write_disc(spec, (dir / "r").string(), disc, error));
        EXPECT_FALSE(error.empty());
    }
}

// A rebuild replaces each image file whole: a reader that opened the old
// image reads all of it to the end, and a file that cannot be written is
// reported with its path.
TEST(Mkdisc, RebuildPublishesWholeFiles) {
    ScratchDir dir;
    const std::string stem = (dir / "r").string();
    auto build = [&](std::size_t bytes, std::string& error) {
        mkdisc::DiscSpec spec;
        spec.files.push_back({"SYSTEM.CNF", text_bytes(mkdisc::default_system_cnf("PSX.EXE")), false});
        spec.files.push_back({"PSX.EXE", std::vector<uint8_t>(bytes, 0x5A), false});
        mkdisc::WrittenDisc disc;
        return mkdisc::write_disc(spec, stem, disc, error);
    };
    std::string error;
    ASSERT_TRUE(build(64 * 2048, error)) << error;
    const std::vector<uint8_t> before = read_file(stem + ".bin");
    std::ifstream reader(stem + ".bin", std::ios::binary);
    ASSERT_TRUE(reader);

    ASSERT_TRUE(build(2048, error)) << error;
    EXPECT_LT(fs::file_size(stem + ".bin"), before.size());
    std::vector<uint8_t> seen(before.size());
    reader.read(reinterpret_cast<char*>(seen.data()), static_cast<std::streamsize>(seen.size()));
    EXPECT_EQ(static_cast<std::size_t>(reader.gcount()), before.size());
    EXPECT_TRUE(seen == before);

    fs::remove(stem + ".cue");
    fs::create_directory(stem + ".cue");
    error.clear();
    EXPECT_FALSE(build(2048, error));
    EXPECT_EQ(error.rfind("cannot write " + stem + ".cue: ", 0), 0u) << error;
}

#ifdef MKDISC_EXE
TEST(Mkdisc, CommandLineBuildsABootableDisc) {
    ScratchDir dir;
    write_file(dir / "boot.exe", tiny_exe());
    write_file(dir / "notes.txt", "notes\n");
    const std::string stem = (dir / "demo").string();
    int status = 0;
    const std::string tool = shell_quote(MKDISC_EXE);
    run(tool + " --out " + shell_quote(stem) +
            " --volume-id DEMO --exe SLUS_999.99=" + shell_quote((dir / "boot.exe").string()) +
            " --file DOCS/NOTES.TXT=" + shell_quote((dir / "notes.txt").string()) + " --cdda-seconds 1 --iso",
        &status);
    ASSERT_EQ(status, 0);
    for (const char* ext : {".bin", ".cue", ".iso", " (Track 2).bin"})
        EXPECT_TRUE(fs::exists(stem + ext)) << ext;

    const auto id_expect = checker("sectors", stem + ".bin");
    EXPECT_EQ(id_expect.count("error"), 0u);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(stem + ".cue"));
    EXPECT_EQ(r.GetVolumeID(), "DEMO");
    std::vector<uint8_t> cnf(4096);
    cnf.resize(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
    EXPECT_EQ(std::string(cnf.begin(), cnf.end()), mkdisc::default_system_cnf("SLUS_999.99"));
    EXPECT_EQ(r.GetFileSize("SLUS_999.99"), tiny_exe().size());
    EXPECT_EQ(r.GetFileSize("DOCS/NOTES.TXT"), 6u);
    // One second of CD audio after the 2-second pregap.
    EXPECT_EQ(r.GetSectorCount() - r.TrackStartLBA(2), 75u);

    // An executable that is not a PS-X EXE is refused with a reason.
    write_file(dir / "junk.exe", std::string(4096, 'j'));
    const std::string out = run(tool + " --out " + shell_quote((dir / "junk").string()) + " --exe " +
                                    shell_quote((dir / "junk.exe").string()) + " 2>&1",
                                &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("tessary: mkdisc: boot executable"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "junk.bin"));

    run(tool + " --bogus 2>/dev/null", &status);
    EXPECT_NE(status, 0);
}
#endif

}  // namespace
