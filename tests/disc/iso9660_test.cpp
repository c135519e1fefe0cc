// The ISO 9660 file system: file look-up by case and version, extent reads, directory listings,
// agreement with isoinfo, and malformed directories.

#include "common/precondition.h"
#include "disc/iso_reader.h"

#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace disc_test;
using PS1::ISOFileEntry;
using PS1::ISOReader;

// Keeps the order of the entries, so the comparisons below check the listing order as well as the
// names.
std::vector<std::string> names(const std::vector<ISOFileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Google Test makes a new object for each test, so the disc is built and opened afresh and no test
// sees another's reader. Members are destroyed in reverse order: the reader goes before the
// directory that holds its image.
class Iso9660Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = build_fixture(dir.path(), false, true);
        // A fatal failure here makes Google Test skip the test body, so the tests can rely on an
        // open reader.
        ASSERT_TRUE(reader.Open(fixture.disc.bin_path));
    }
    ScratchDir dir;
    Fixture fixture;
    ISOReader reader;
};

// A size of 0 in the table means the size is not checked in the loop. The rows fix the rules:
// letter case is ignored, one leading slash or backslash is accepted, either separator works, and
// a name given with its ";1" is not found. A bare "NESTED.BIN" fails because the look-up does not
// search subdirectories.
TEST_F(Iso9660Fixture, LooksUpFilesByCaseAndVersionRules) {
    struct Case {
        const char* path;
        bool found;
        uint32_t size;
    } cases[] = {
        {"system.cnf", true, 0},
        {"SYSTEM.CNF", true, 0},
        {"SYSTEM.CNF;1", false, 0},
        {"/SYSTEM.CNF", true, 0},
        {"\\SYSTEM.CNF", true, 0},
        {"DATA/NESTED.BIN", true, 2048},
        {"data\\nested.bin", true, 2048},
        {"A/B/C", false, 0},
        {"DATA/X/NESTED.BIN", false, 0},
        {"README.TXT", true, 12000},
        {"MISSING.TXT", false, 0},
        {"NESTED.BIN", false, 0},
        {"DATA", true, 2048},
    };
    for (const Case& c : cases) {
        ISOFileEntry e;
        EXPECT_EQ(reader.FindFile(c.path, e), c.found) << c.path;
        if (c.found && c.size) {
            EXPECT_EQ(e.size, c.size) << c.path;
            EXPECT_EQ(reader.GetFileSize(c.path), c.size) << c.path;
        }
        // GetFileSize has no separate error result; a path that is not found gives 0.
        if (!c.found) {
            EXPECT_EQ(reader.GetFileSize(c.path), 0u) << c.path;
        }
    }
    ISOFileEntry e;
    ASSERT_TRUE(reader.FindFile("DATA", e));
    EXPECT_TRUE(e.is_directory);
    // Asked for in lower case, the entry still carries the name as recorded on the disc, without
    // the version suffix.
    ASSERT_TRUE(reader.FindFile("system.cnf", e));
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_EQ(e.size, fixture.system_cnf.size());
    EXPECT_FALSE(e.is_directory);
}

// 12000 bytes are five whole sectors (10240) and 1760 bytes of a sixth, so the read has to stop
// inside a sector.
TEST_F(Iso9660Fixture, ReadsExtentsAndHonoursTheByteLimit) {
    // The buffer is larger than the file and filled with 0xCC, so the file's size sets the count
    // and a stray write past it shows.
    std::vector<uint8_t> buf(20000, 0xCC);
    EXPECT_EQ(reader.ReadFile("README.TXT", buf.data(), buf.size()), 12000u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 12000), fixture.readme);
    EXPECT_EQ(buf[12000], 0xCC);  // nothing written past the file

    std::fill(buf.begin(), buf.end(), 0xCC);
    // Here the caller's limit is the smaller bound: 3000 is one sector and 952 bytes of the
    // second.
    EXPECT_EQ(reader.ReadFile("readme.txt", buf.data(), 3000), 3000u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 3000, fixture.readme.begin()));
    EXPECT_EQ(buf[3000], 0xCC);

    // A zero limit, a null buffer and a missing file give the same 0, so the count alone does not
    // tell them apart.
    EXPECT_EQ(reader.ReadFile("README.TXT", buf.data(), 0), 0u);
    EXPECT_EQ(reader.ReadFile("README.TXT", nullptr, 100), 0u);
    EXPECT_EQ(reader.ReadFile("MISSING", buf.data(), 100), 0u);

    EXPECT_EQ(reader.ReadFile("DATA/NESTED.BIN", buf.data(), buf.size()), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2048), fixture.nested);

    // The cooked copy reads the same bytes.
    ISOReader cooked;
    ASSERT_TRUE(cooked.Open(fixture.disc.iso_path));
    std::vector<uint8_t> again(12000);
    EXPECT_EQ(cooked.ReadFile("README.TXT", again.data(), again.size()), 12000u);
    EXPECT_EQ(again, fixture.readme);
}

TEST_F(Iso9660Fixture, ListsDirectoriesWithoutDotEntries) {
    EXPECT_EQ(reader.GetVolumeID(), "MYDISC");  // blanks inside the identifier are dropped
    const std::vector<std::string> root = names(reader.ListFiles(""));
    EXPECT_EQ(root, (std::vector<std::string>{"DATA", "README.TXT", "SCES_000.01", "SYSTEM.CNF"}));
    EXPECT_EQ(names(reader.ListFiles("data")), std::vector<std::string>{"NESTED.BIN"});
    // Listing a file or a path that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(reader.ListFiles("README.TXT").empty());  // not a directory
    EXPECT_TRUE(reader.ListFiles("DATA/X").empty());
    EXPECT_EQ(reader.GetRootDirectory().first, 20u);
    EXPECT_EQ(reader.GetRootDirectory().second, 2048u);
}

// Checks the built image with a second, independent ISO 9660 reader, so a mistake shared by the
// disc writer and ISOReader would not go unnoticed.
TEST_F(Iso9660Fixture, AgreesWithIsoinfo) {
    int status = 0;
    const std::string listing =
        run("isoinfo -i " + shell_quote(fixture.disc.iso_path) + " -l 2>/dev/null", &status);
    // A failing status or an empty listing is taken to mean that the tool is absent.
    if (status != 0 || listing.empty()) TESSARY_MISSING("isoinfo is not installed");
    // isoinfo prints the version suffix that ISOReader leaves out of its names.
    for (const char* n : {"SYSTEM.CNF;1", "SCES_000.01;1", "README.TXT;1", "NESTED.BIN;1", "DATA"}) {
        EXPECT_NE(listing.find(n), std::string::npos) << n;
    }
    const std::string cnf = run("isoinfo -i " + shell_quote(fixture.disc.iso_path) + " -x '/SYSTEM.CNF;1'");
    EXPECT_EQ(cnf, fixture.system_cnf);
    const std::string readme =
        run("isoinfo -i " + shell_quote(fixture.disc.iso_path) + " -x '/README.TXT;1'");
    EXPECT_EQ(text_bytes(readme), fixture.readme);
}

// A cooked image written by hand: primary volume descriptor at 16 and a
// root directory extent at 18 whose records the test chooses.
struct HandImage {
    // Sectors 0 to 23, all zero. The zeros matter: after the last record written to a sector, the
    // next length byte reads 0 and ends that sector.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2048 * 24, 0);

    uint8_t* sector(uint32_t lba) { return bytes.data() + lba * 2048; }
    // Writes the fields of a primary volume descriptor that the tests need: type 1, "CD001",
    // version 1, the volume identifier at 40, and the root directory record at 156 with its extent
    // at +2 and size at +10. The volume name must fit in 32 bytes.
    void descriptor(uint32_t root_lba, uint32_t root_size, const char* volume = "A B  ") {
        uint8_t* s = sector(16);
        s[0] = 1;
        std::memcpy(s + 1, "CD001", 5);
        s[6] = 1;
        // The identifier field is padded with blanks first, because the name is then copied
        // without a terminator.
        std::memset(s + 40, ' ', 32);
        std::memcpy(s + 40, volume, std::strlen(volume));
        put32(s + 156 + 2, root_lba);
        put32(s + 156 + 10, root_size);
    }
    // Stores the value low byte first: 18 becomes 12 00 00 00 in hex. ISO 9660 keeps a big-endian
    // copy after it, which stays zero here.
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Appends a record at off in the sector; returns the next offset.
    std::size_t record(uint32_t lba, std::size_t off, const std::string& id, uint32_t extent, uint32_t size,
                       bool dir, int length_override = -1, int id_len_override = -1) {
        uint8_t* r = sector(lba) + off;
        // 33 fixed bytes plus the identifier, padded to an even length: "GOOD.BIN;1" gives 43, so
        // 44; a one-byte dot record gives 34.
        std::size_t len = 33 + id.size() + ((33 + id.size()) % 2);
        // An override changes just the stored byte. The returned offset still uses the real
        // length, so the next record lands where a sound one would.
        r[0] = static_cast<uint8_t>(length_override >= 0 ? length_override : static_cast<int>(len));
        put32(r + 2, extent);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = static_cast<uint8_t>(id_len_override >= 0 ? id_len_override : static_cast<int>(id.size()));
        std::memcpy(r + 33, id.data(), std::min<std::size_t>(id.size(), 2048 - off - 33));
        return off + len;
    }
};

TEST(Iso9660Malformed, RefusesBadDirectoriesWithoutCrashing) {
    ScratchDir dir;
    struct Case {
        const char* label;
        void (*build)(HandImage&);
        std::vector<std::string> root;
    } cases[] = {
        {"well formed, dot records skipped",
         [](HandImage& im) {
             // The identifiers of one byte, 0 and 1, stand for the directory itself and its
             // parent. The records start at offsets 0, 34 and 68.
             im.descriptor(18, 2048);
             std::size_t o = im.record(18, 0, std::string(1, '\0'), 18, 2048, true);
             o = im.record(18, o, std::string(1, '\1'), 18, 2048, true);
             im.record(18, o, "GOOD.BIN;1", 20, 10, false);
         },
         {"GOOD.BIN"}},
        {"a record length of 32 or less is skipped",
         [](HandImage& im) {
             im.descriptor(18, 2048);
             // Length 20: skipped; the zero byte at offset 20 then ends the sector.
             im.record(18, 0, "SHORT;1", 20, 1, false, 20);
         },
         {}},
        {"an identifier length of 0 is skipped",
         [](HandImage& im) {
             im.descriptor(18, 2048);
             // The record length stays right (38), so the walk can step over this entry and reach
             // NEXT.
             std::size_t o = im.record(18, 0, "NOID", 20, 1, false, -1, 0);
             im.record(18, o, "NEXT;1", 20, 1, false);
         },
         {"NEXT"}},
        {"an identifier longer than its record is refused",
         [](HandImage& im) {
             im.descriptor(18, 2048);
             // The record is 44 bytes long, which leaves 11 for an identifier that claims 200. One
             // bad entry must not hide the next.
             std::size_t o = im.record(18, 0, "LONGNAME;1", 20, 1, false, -1, 200);
             im.record(18, o, "NEXT;1", 20, 1, false);
         },
         {"NEXT"}},
        {"a record running past the extent ends the walk",
         [](HandImage& im) {
             im.descriptor(18, 2048);
             // The record needs 40 bytes but starts at 2040, so it would end at 2080 in an extent
             // of 2048.
             im.record(18, 2040, "EDGE;1", 20, 1, false);
         },
         {}},
        {"a zero length inside a sector moves to the next sector",
         [](HandImage& im) {
             // The extent covers sectors 18 and 19. ONE takes 38 bytes, and the zero length at
             // offset 38 sends the walk on to sector 19.
             im.descriptor(18, 4096);
             im.record(18, 0, "ONE;1", 20, 1, false);
             im.record(19, 0, "TWO;1", 20, 1, false);
         },
         {"ONE", "TWO"}},
        {"a root extent larger than the disc is refused",
         [](HandImage& im) { im.descriptor(18, 0xFFFFFFFFu); },
         {}},
        {"a root extent past the end of the disc is refused",
         [](HandImage& im) { im.descriptor(0x7FFFFFF0u, 2048); },
         {}},
        {"a root at LBA 0 lists nothing", [](HandImage& im) { im.descriptor(0, 2048); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HandImage im;
        c.build(im);
        write_file(dir / "hand.iso", im.bytes);
        ISOReader r;
        // Opening must succeed even with a bad directory; the refusal shows as an empty or
        // shortened listing.
        ASSERT_TRUE(r.Open((dir / "hand.iso").string()));
        EXPECT_EQ(names(r.ListFiles("")), c.root);
        ISOFileEntry e;
        // GOOD.BIN is present in the first case alone, so the look-up must agree with the expected
        // listing.
        EXPECT_EQ(r.FindFile("GOOD.BIN", e), c.root == std::vector<std::string>{"GOOD.BIN"});
    }
}

TEST(Iso9660Malformed, SubdirectoryOfListedSizeZeroReadsOneSector) {
    ScratchDir dir;
    HandImage im;
    im.descriptor(18, 2048, "TWO WORDS");
    // The parent's record gives SUB a size of 0, yet listing it by path must still read sector 19.
    im.record(18, 0, "SUB", 19, 0, true);
    im.record(19, 0, "INSIDE.BIN;1", 20, 5, false);
    std::memcpy(im.sector(20), "hello", 5);
    write_file(dir / "sub.iso", im.bytes);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "sub.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "TWOWORDS");
    EXPECT_EQ(names(r.ListFiles("sub")), std::vector<std::string>{"INSIDE.BIN"});
    // Reached directly by its LBA with size 0, the extent lists nothing.
    EXPECT_TRUE(r.ListFilesByLBA(19, 0).empty());
    uint8_t buf[8] = {};
    // The limit is 8 but the record says 5, so the count follows the record.
    EXPECT_EQ(r.ReadFile("SUB/INSIDE.BIN", buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
}

// Sector 16 exists in this image of 20 sectors but holds no descriptor. Opening depends on the
// layout of the file, not on a file system; the root then stays at LBA 0 with size 0, and look-ups
// fail.
TEST(Iso9660Malformed, ImageWithoutVolumeDescriptorStillOpens) {
    ScratchDir dir;
    write_file(dir / "blank.iso", std::vector<uint8_t>(2048 * 20, 0));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "blank.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_TRUE(r.ListFiles("").empty());
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
}

}  // namespace
