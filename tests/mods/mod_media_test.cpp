// Donor media: Mode 2 images written by the fixture-disc writer, a cooked
// image from genisoimage, ROMs of random bytes in the three byte orders,
// each checked against digests Python computes over the documented
// layout; and the ISO 9660 reader over loaded Mode 2 bytes.
#include "mod_disc_test_util.h"
#include "mods/mod_media.h"
#include "common/command_output.h"
#include "common/temp_dir.h"
#include "disc_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Shared = std::shared_ptr<const Bytes>;

// Python's SHA-256 of a file, or of bytes 16..2351 of every raw sector.
std::string python_sha256(const fs::path& file, bool mode2_sectors = false) {
    // In sector form each slice runs from byte 16 to byte 2352, so a sector adds 2336 bytes to the
    // hash and ten sectors add 23360. Python's hashlib does the hashing, so the expected digest
    // does not depend on the loader under test.
    const std::string body = mode2_sectors ? "b''.join(d[i+16:i+2352] for i in range(0,len(d),2352))" : "d";
    // The script stands in double quotes for the shell and so uses only single quotes inside; the
    // path arrives as sys.argv[1]. Printing with end='' leaves no newline, so the result is
    // exactly the 64 hex digits that load_mod_media is given.
    return test_common::command_output(
        "python3 -c \"import hashlib,sys; d=open(sys.argv[1],'rb').read(); "
        "print(hashlib.sha256(" +
        body + ").hexdigest(), end='')\" '" + file.string() + "'");
}

using mod_disc_test::write_bytes;

using mod_disc_test::pattern;

TEST(ModMedia, Mode2DonorKeepsEverySectorAndReadsItsFiles) {
    test_common::TempDir tmp("mod-media");
    const Bytes data = pattern(5000, 1);
    mkdisc::DiscSpec spec;
    spec.files.push_back({"DIR/DATA.BIN", data});
    // 2324 bytes is the user area of one Form 2 sector, so this file fills three of them. Below,
    // find still locates it while read turns it down.
    spec.files.push_back({"AUDIO.XA", pattern(2324 * 3, 2), true});
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (tmp.path() / "donor").string(), disc, error)) << error;
    // The declared size counts what is kept of each sector, 2336 bytes, and not the 2352 bytes it
    // takes in the .bin file.
    const std::uint64_t size = std::uint64_t{disc.data_sectors} * 2336;
    const std::string digest = python_sha256(disc.bin_path, true);
    // If Python fails to run, the output is not 64 characters long; stopping here keeps that apart
    // from a digest mismatch in the loader.
    ASSERT_EQ(digest.size(), 64u);

    Shared bytes;
    ASSERT_TRUE(load_mod_media(disc.bin_path, "psx-mode2", size, digest, bytes, &error)) << error;
    ASSERT_EQ(bytes->size(), size);
    EXPECT_TRUE(error.empty());

    // The view is only a pointer and a length into the loaded vector, so bytes must stay alive and
    // unassigned while it is used. The refusal loop replaces bytes, but only after the last use of
    // view.
    const ModMode2Disc view{bytes->data(), bytes->size()};
    Bytes read;
    // Lookup ignores case and takes a backslash as a separator, so this path reaches DIR/DATA.BIN.
    ASSERT_TRUE(view.read("dir\\data.bin", read));
    EXPECT_EQ(read, data);
    EXPECT_TRUE(view.read("/DIR//DATA.BIN;1", read) == false);  // ";1" is not part of a name
    std::uint32_t lba = 0;
    std::uint32_t file_size = 0;
    EXPECT_TRUE(view.find("AUDIO.XA", lba, file_size));
    EXPECT_FALSE(view.read("AUDIO.XA", read));  // Form 2 sectors
    EXPECT_TRUE(read.empty());
    // A ".." component is not resolved, even though this path would lead back to a file that
    // exists. A directory's own name is not found as a file either.
    EXPECT_FALSE(view.find("DIR/../DIR/DATA.BIN", lba, file_size));
    EXPECT_FALSE(view.find("DIR", lba, file_size));

    // Each row spoils one value: the first declares one sector too few with the right digest, the
    // second keeps the size and changes the digest.
    const struct {
        std::uint64_t size;
        std::string digest;
        const char* error;
    } refusals[] = {
        {size - 2336, digest, "Mode-2 donor data-track size does not match"},
        {size, std::string(64, '0'), "donor SHA-256 does not match"},
    };
    for (const auto& r : refusals) {
        // Starting from a non-null pointer makes the last check prove that a failed load resets
        // the output rather than leaving it untouched.
        bytes = std::make_shared<const Bytes>(1);
        EXPECT_FALSE(load_mod_media(disc.bin_path, "psx-mode2", r.size, r.digest, bytes, &error));
        EXPECT_EQ(error, r.error);
        EXPECT_FALSE(bytes);
    }
}

TEST(ModMedia, CookedImageServesPsxDiscButNotMode2) {
    test_common::TempDir tmp("mod-media");
    fs::create_directories(tmp.path() / "tree");
    write_bytes(tmp.path() / "tree" / "FILE.BIN", pattern(40000, 3));
    const fs::path iso = tmp.path() / "cooked.iso";
    // The image holds 2048 bytes per sector, without subheaders. The test needs genisoimage on the
    // PATH and stops if it exits with anything but 0.
    ASSERT_EQ(
        std::system(("genisoimage -quiet -o '" + iso.string() + "' '" + (tmp.path() / "tree").string() + "'")
                        .c_str()),
        0);
    const std::uint64_t size = fs::file_size(iso);
    const std::string digest = python_sha256(iso);

    Shared bytes;
    std::string error;
    // The size is what the same number of sectors would take in Mode 2 form: 200 sectors, 409600
    // cooked bytes, would be declared as 467200. The expected message is therefore about the
    // cooked format and not about a size mismatch.
    EXPECT_FALSE(load_mod_media(iso, "psx-mode2", size / 2048 * 2336, digest, bytes, &error));
    EXPECT_EQ(error, "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
    ASSERT_TRUE(load_mod_media(iso, "psx-disc", size, digest, bytes, &error)) << error;
    EXPECT_EQ(bytes->size(), size);
    EXPECT_FALSE(load_mod_media(iso, "psx-disc", size + 2048, digest, bytes, &error));
    EXPECT_EQ(error, "donor data-track size does not match");
}

TEST(ModMedia, RomsAreNormalisedToBigEndianBeforeHashing) {
    test_common::TempDir tmp("mod-media");
    // The first four bytes of the pattern are overwritten with the header that tells the byte
    // orders apart; the rest only has to show that every word was put back in place.
    Bytes big = pattern(4096, 4);
    const Bytes header{0x80, 0x37, 0x12, 0x40};
    std::copy(header.begin(), header.end(), big.begin());
    write_bytes(tmp.path() / "big.z64", big);
    // One digest, taken over the big-endian bytes, serves all three files, so the two reordered
    // ones pass only if the loader swaps before it hashes.
    const std::string digest = python_sha256(tmp.path() / "big.z64");

    Bytes swapped = big;  // 37 80 40 12
    // 4096 is a multiple of both 2 and 4, so neither this loop nor the next one steps past the
    // end.
    for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    Bytes little = big;  // 40 12 37 80
    for (std::size_t i = 0; i < little.size(); i += 4)
        std::reverse(little.begin() + i, little.begin() + i + 4);
    write_bytes(tmp.path() / "swapped.v64", swapped);
    write_bytes(tmp.path() / "little.n64", little);

    for (const char* name : {"big.z64", "swapped.v64", "little.n64"}) {
        Shared bytes;
        std::string error;
        ASSERT_TRUE(load_mod_media(tmp.path() / name, "n64-rom", big.size(), digest, bytes, &error))
            << name << ": " << error;
        EXPECT_EQ(*bytes, big) << name;
    }
    // The same bytes as a plain file keep their order and their own digest.
    Shared bytes;
    std::string error;
    // The size is right here, so the refusal comes from the digest: "file" hashes the swapped
    // bytes as they lie.
    EXPECT_FALSE(load_mod_media(tmp.path() / "swapped.v64", "file", big.size(), digest, bytes, &error));
    EXPECT_EQ(error, "donor SHA-256 does not match");
}

TEST(ModMedia, DeclarationAndFileRefusals) {
    test_common::TempDir tmp("mod-media");
    // Lower-case hex of the right length, so rows using it pass the digest's shape check and are
    // refused for another reason.
    const std::string digest(64, 'a');
    write_bytes(tmp.path() / "short.z64", Bytes(66, 0x80));
    Bytes odd(64, 0);
    write_bytes(tmp.path() / "odd.z64", odd);
    write_bytes(tmp.path() / "plain.bin", Bytes(10, 1));

    // 536870913 is 512 MiB plus one byte. 2336 * 17 and 2048 * 17 declare 17 sectors, just enough
    // to include sector 16 with the volume descriptor.
    const struct {
        const char* name;
        fs::path file;
        const char* format;
        std::uint64_t size;
        std::string digest;
        const char* error;
    } cases[] = {
        // Declaration faults come before the (missing) file is touched.
        {"upper-case digest", tmp.path() / "missing", "file", 10, std::string(64, 'A'),
         "invalid donor size or SHA-256"},
        {"empty size", tmp.path() / "missing", "file", 0, digest, "invalid donor size or SHA-256"},
        {"too large", tmp.path() / "missing", "n64-rom", 536870913, digest, "invalid donor size or SHA-256"},
        {"format", tmp.path() / "plain.bin", "tape", 10, digest, "unsupported donor media format"},
        {"file size", tmp.path() / "plain.bin", "file", 11, digest, "donor file size does not match"},
        {"rom size", tmp.path() / "short.z64", "n64-rom", 66, digest, "invalid N64 ROM size"},
        {"rom order", tmp.path() / "odd.z64", "n64-rom", 64, digest, "unrecognized N64 ROM byte order"},
        {"no mode 2 disc", tmp.path() / "missing", "psx-mode2", 2336 * 17, digest,
         "cannot open Mode-2 donor disc"},
        {"no disc", tmp.path() / "missing", "psx-disc", 2048 * 17, digest, "cannot open donor disc"},
        {"tiny image", tmp.path() / "plain.bin", "psx-mode2", 2336 * 17, digest,
         "Mode-2 donor data-track size does not match"},
    };
    for (const auto& c : cases) {
        Shared bytes;
        std::string error = "stale";
        EXPECT_FALSE(load_mod_media(c.file, c.format, c.size, c.digest, bytes, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(bytes) << c.name;
    }
}

// Writes a directory record into a Mode 2 sector's user data at `at`.
std::size_t put_record(std::uint8_t* user, std::size_t at, const std::string& name, std::uint32_t lba,
                       std::uint32_t size, bool directory) {
    std::uint8_t* r = user + at;
    // The length covers 33 fixed bytes and the name, rounded up to even: "HUGE" gives 37 and
    // becomes 38, "BIG.BIN;1" gives 42 and stays. Bytes not set here must already be zero, as they
    // are in the fresh image.
    const std::size_t length = (33 + name.size() + 1) & ~std::size_t{1};
    r[0] = static_cast<std::uint8_t>(length);
    // ISO 9660 stores both numbers twice, little-endian and then big-endian. The low byte of the
    // sector number goes to r[2] and r[9], that of the size to r[10] and r[17].
    for (int i = 0; i < 4; ++i) {
        r[2 + i] = static_cast<std::uint8_t>(lba >> (8 * i));
        r[9 - i] = static_cast<std::uint8_t>(lba >> (8 * i));
        r[10 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        r[17 - i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    r[25] = directory ? 0x02 : 0x00;
    r[32] = static_cast<std::uint8_t>(name.size());
    std::memcpy(r + 33, name.data(), name.size());
    // The offset just past this record, where the caller places the next one.
    return at + length;
}

TEST(ModMedia, Mode2ReaderRefusesDirectoriesAndFilesAbove16MiB) {
    // Sector 16: the volume descriptor; 17: the root directory; from 18
    // on, room for 16 MiB + 1 byte.
    constexpr std::uint32_t kBig = (16u << 20) + 1;
    // 16 MiB + 1 byte needs 8193 sectors of 2048 bytes, which makes 8211 with the first 18.
    constexpr std::uint32_t kSectors = 18 + (kBig + 2047) / 2048;
    Bytes image(std::size_t{kSectors} * 2336, 0);
    // A stored sector begins with its 8-byte subheader, so user data of sector n starts at n *
    // 2336 + 8.
    std::uint8_t* pvd = image.data() + 16 * 2336 + 8;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // The root directory's record lies at byte 156 of the descriptor and its name is a single zero
    // byte. The count constructor is needed because a "\0" literal would convert to an empty
    // string.
    put_record(pvd, 156, std::string(1, '\0'), 17, 2048, true);
    std::uint8_t* root = image.data() + 17 * 2336 + 8;
    // The three entries all start at sector 18 and share the same zero bytes; what differs is the
    // declared size and the directory flag.
    std::size_t at = put_record(root, 0, "BIG.BIN;1", 18, kBig, false);
    at = put_record(root, at, "HUGE", 18, kBig + 2047, true);
    // Exactly 16 MiB, the largest size that read still accepts.
    put_record(root, at, "SMALL.BIN;1", 18, 16u << 20, false);

    const ModMode2Disc view{image.data(), image.size()};
    std::uint32_t lba = 0;
    std::uint32_t size = 0;
    // The limit applies to reading: find still reports the sector and full size of a file above
    // it.
    ASSERT_TRUE(view.find("big.bin", lba, size));
    EXPECT_EQ(lba, 18u);
    EXPECT_EQ(size, kBig);
    // One byte is put in first so that the check for an empty vector proves the refused read
    // clears it.
    Bytes out{1};
    EXPECT_FALSE(view.read("BIG.BIN", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(view.find("HUGE/ANY.BIN", lba, size));
    EXPECT_TRUE(view.read("SMALL.BIN", out));
    EXPECT_EQ(out.size(), 16u << 20);

    // A Form 2 directory sector hides what it lists.
    root[-8 + 2] = 0x20;
    // root points past the subheader, so index -6 is the submode byte of sector 17, where 0x20 is
    // the Form 2 bit. The view reads the image in place and sees the change; the same lookup
    // succeeded above.
    EXPECT_FALSE(view.find("BIG.BIN", lba, size));
}

}  // namespace
}  // namespace TessaryV4
