// The fixture-disc writer, checked against the CD-ROM sector format by the
// independent Python checker and against isoinfo where it is installed.
#include "disc_writer.h"

#include "disc/iso_reader.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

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
    if (status != 0 || listing.empty()) GTEST_SKIP() << "isoinfo is not installed";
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
