// Resident pack files: the blob store's layout, derived blobs, the writer
// (checked by an independent reader in Python), the reader's refusals and
// the queries mods make of a pack.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/psx_sha256.h"
#include "common/temp_dir.h"
#include "core/guest_runner.h"
#include "mods/mod_resident_detail.h"

namespace {

namespace fs = std::filesystem;
namespace rd = TessaryV4::mod_resident_detail;
using Bytes = std::vector<std::uint8_t>;

// Byte i is seed + 7 * i modulo 256. Different seeds give a different first byte, so their blobs
// are not merged, while the same seed and length give equal bytes that are.
Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
    return b;
}

// A pack under construction and the sink that fills it. The pack lives on the heap, so the pointer
// in the sink stays valid when a Built is moved or returned. The file_count argument is the limit
// for file numbers of derived blobs and is not tied to how many files are added.
struct Built {
    std::unique_ptr<PSXResidentPack> pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink;
    explicit Built(std::uint32_t file_count = 0) {
        pack->blobs_separate = true;
        sink.pack = pack.get();
        sink.file_count = file_count;
    }
    // A file entry whose sectors are `sectors`.
    void file(std::uint32_t lba, std::uint32_t size, const Bytes &sectors, std::uint32_t stock = 1) {
        // The blob comes first because the entry stores its index. The entry keeps both the real
        // size and the padded size, which is the length of the sectors.
        const std::uint32_t blob = rd::add_blob(sink, sectors.data(), std::uint32_t(sectors.size()));
        pack->files.push_back({lba, size, std::uint32_t(sectors.size()), stock, blob});
    }
};

rd::Key key_of(std::uint8_t v) {
    rd::Key k;
    k.fill(v);
    return k;
}

Bytes read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path &p, const Bytes &b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(b.data()), b.size());
}

// Runs the independent reader on the file with the expected numbers of files, derived blobs and
// blobs and the size of the data section. The result is 0 when the script accepts the file. Only
// its normal output is discarded, so error messages still show.
int python_check(const fs::path &file, int f, int d, int b, std::uint64_t s) {
    const fs::path script = fs::path(TESSARY_SOURCE_DIR) / "tests" / "mods" / "resident_pack_check.py";
    const std::string cmd = "python3 " + script.string() + " " + file.string() + " " + std::to_string(f) +
                            " " + std::to_string(d) + " " + std::to_string(b) + " " + std::to_string(s) +
                            " >/dev/null";
    return std::system(cmd.c_str());
}

TEST(ResidentBlobs, AlignOnSixteenBytesAndStoreEqualBytesOnce) {
    Built b;
    const Bytes one = filled(1, 1), sector = filled(2048, 2), odd = filled(17, 3);
    EXPECT_EQ(rd::add_blob(b.sink, one.data(), 1), 0u);
    EXPECT_EQ(rd::add_blob(b.sink, sector.data(), 2048), 1u);
    EXPECT_EQ(rd::add_blob(b.sink, odd.data(), 17), 2u);
    ASSERT_EQ(b.pack->blobs.size(), 3u);
    EXPECT_EQ(b.pack->blobs[0].offset, 0u);
    EXPECT_EQ(b.pack->blobs[1].offset, 16u);
    // The sector blob starts at 16 and ends at 16 + 2048 = 2064, already a multiple of 16, so no
    // padding is added. The 17 bytes after it bring the data size to 2081.
    EXPECT_EQ(b.pack->blobs[2].offset, 2064u);
    EXPECT_EQ(b.pack->data_size(), 2081u);
    EXPECT_EQ(rd::add_blob(b.sink, sector.data(), 2048), 1u) << "equal bytes share a blob";
    EXPECT_EQ(b.pack->blobs.size(), 3u);
    // An empty blob gets an index of its own, and its offset is 2081 rounded up to 2096. Its
    // address must still not be null, so that it can be told from a failed lookup.
    EXPECT_EQ(rd::add_blob(b.sink, nullptr, 0), 3u);
    EXPECT_EQ(b.pack->blobs[3].offset, 2096u);
    EXPECT_EQ(b.pack->blobs[3].size, 0u);
    EXPECT_NE(b.pack->blob_bytes_of(3), nullptr);

    // A blob may end exactly at 2 GiB, not one byte later.
    Built big;
    // Only the counter is set, so the limit is reached without allocating the data: 0x7FFFFFF0 +
    // 16 is exactly 0x80000000, or 2 GiB.
    big.pack->blob_bytes = 0x7FFFFFF0u;
    EXPECT_EQ(rd::add_blob(big.sink, sector.data(), 16), 0u);
    try {
        rd::add_blob(big.sink, one.data(), 1);
        ADD_FAILURE() << "no limit";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "pack size limit");
    }
}

TEST(ResidentBlobs, EmittedBlobsNameTheirFileAndRefuseBadArguments) {
    Built b(2);
    const Bytes x = filled(40, 9);
    const std::uint8_t tag[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Three refusals: no sink, file number 2 when the sink allows 0 and 1, and 40 bytes announced
    // without data. None of them may leave a blob or an entry behind.
    EXPECT_EQ(psx_resident_emit(nullptr, 0, 1, tag, x.data(), 40), 0);
    EXPECT_EQ(psx_resident_emit(&b.sink, 2, 1, tag, x.data(), 40), 0);
    EXPECT_EQ(psx_resident_emit(&b.sink, 0, 1, tag, nullptr, 40), 0);
    EXPECT_TRUE(b.pack->derived.empty());
    EXPECT_TRUE(b.pack->blobs.empty());
    ASSERT_EQ(psx_resident_emit(&b.sink, 1, -5, tag, x.data(), 40), 1);
    // Null data is accepted when the size is 0, and a null tag is allowed too.
    ASSERT_EQ(psx_resident_emit(&b.sink, 0, 2, nullptr, nullptr, 0), 1);
    ASSERT_EQ(b.pack->derived.size(), 2u);
    EXPECT_EQ(b.pack->derived[0].file, 1u);
    // The id is stored unsigned, so a negative one has to be cast back to be read.
    EXPECT_EQ(std::int32_t(b.pack->derived[0].id), -5);
    EXPECT_EQ(b.pack->derived[0].tag[15], 16);
    EXPECT_EQ(b.pack->derived[1].tag, (std::array<std::uint8_t, 16>{})) << "no tag: zeros";
    EXPECT_EQ(b.pack->blobs[b.pack->derived[1].blob].size, 0u);

    b.pack->blob_bytes = 0x7FFFFFFFu;
    // The bytes of x are already stored as the blob of the first derived entry, so an entry is
    // added and no new space is taken, even at the limit.
    EXPECT_EQ(psx_resident_emit(&b.sink, 0, 3, nullptr, x.data(), 40), 1) << "equal bytes need no room";
    const Bytes y = filled(40, 10);
    EXPECT_EQ(psx_resident_emit(&b.sink, 0, 3, nullptr, y.data(), 40), 0);
    // A full pack is reported by the return value 0 and the text in the sink; the exception thrown
    // by add_blob does not reach the C caller.
    EXPECT_EQ(b.sink.error, "pack size limit");
    EXPECT_EQ(b.pack->derived.size(), 3u);
}

struct ResidentFile : ::testing::Test {
    test_common::TempDir tmp{"resident-file"};
    // Nothing creates the "cache" folder beforehand, so the first publication has to make it.
    fs::path target() const { return tmp.path() / "cache" / "fmt-0123456789abcdef0123456789abcdef.pack"; }

    // Two identical files and one other, a derived blob equal to the other
    // file, then blobs of 17 and 5 bytes: B = 4, S = 6181, with zero bytes
    // 6161 to 6175 before the last blob.
    static Built sample() {
        Built b(3);
        // The files are added out of disc order, at 40, 20 and 60, so that the index by sector
        // differs from the order of the entries. The last one has stock 0 and is the one counted
        // as modified after loading.
        b.file(40, 3000, filled(4096, 1));
        b.file(20, 3000, filled(4096, 1));
        b.file(60, 2048, filled(2048, 5), 0);
        const Bytes same = filled(2048, 5), odd = filled(17, 6);
        EXPECT_EQ(psx_resident_emit(&b.sink, 2, 7, nullptr, same.data(), 2048), 1);
        EXPECT_EQ(psx_resident_emit(&b.sink, 0, 8, nullptr, odd.data(), 17), 1);
        // The first 5 of the 17 bytes above. Sharing needs equal length as well, so a prefix gets
        // a blob of its own.
        EXPECT_EQ(psx_resident_emit(&b.sink, 1, 9, nullptr, odd.data(), 5), 1);
        // Called after the last file, since the index is built from the entries present at that
        // time.
        rd::index_lba(*b.pack);
        return b;
    }
};

TEST_F(ResidentFile, TheWrittenFileHasTheDocumentedLayout) {
    Built b = sample();
    ASSERT_EQ(b.pack->blobs.size(), 4u);
    // The 17-byte blob starts at 6144 and ends at 6161, which rounds up to 6176; with the 5 bytes
    // after it the data section is 6181 bytes long.
    EXPECT_EQ(b.pack->blobs[3].offset, 6176u);
    EXPECT_EQ(b.pack->derived[0].blob, b.pack->files[2].blob) << "a derived blob equal to a file reuses it";
    rd::publish(target(), *b.pack, key_of(0xAB));
    const std::uint64_t S = 6181;
    // The fixed 96 bytes are 64 before the tables and 32 after them. Each file entry takes 20
    // bytes, each derived entry 28 and each blob entry 48, and the data section follows.
    EXPECT_EQ(fs::file_size(target()), 96u + 20 * 3 + 28 * 3 + 48 * 4 + S);
    EXPECT_EQ(python_check(target(), 3, 3, 4, S), 0);

    Built twins(2);
    twins.file(10, 2048, filled(2048, 3));
    twins.file(11, 2048, filled(2048, 3));
    rd::publish(target(), *twins.pack, key_of(1));
    EXPECT_EQ(python_check(target(), 2, 0, 1, 2048), 0) << "replaced, with one shared blob";

    // A publication that cannot write leaves the old file and no temporary.
    const fs::path blocked = tmp.path() / "cache" / "blocked.pack";
    // A directory already has the name of the pack, so the new file cannot take its place and the
    // publication has to fail.
    fs::create_directories(blocked);
    EXPECT_THROW(rd::publish(blocked, *twins.pack, key_of(1)), std::runtime_error);
    for (const auto &e : fs::directory_iterator(tmp.path() / "cache"))
        EXPECT_EQ(e.path().extension(), ".pack") << e.path();
}

TEST_F(ResidentFile, APackTheReaderWouldRefuseIsNeverWritten) {
    Built b(1);
    b.file(0, 2048, filled(2048, 1));
    // With the fixed 96 bytes, one file entry of 20 and one blob entry of 48, this size makes the
    // file exactly one byte larger than the limit. Only the counter is raised, so the refusal must
    // come before the data is written.
    b.pack->blob_bytes = rd::kMaxPackFile - 96 - 20 - 48 + 1;
    try {
        rd::publish(target(), *b.pack, key_of(1));
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "pack size limit");
    }
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ResidentFile, LoadingChecksEveryTableByteAndBlobButNotTheGaps) {
    Built b = sample();
    rd::publish(target(), *b.pack, key_of(0xAB));
    auto loaded = rd::load(target(), key_of(0xAB), 3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->blobs_separate);
    EXPECT_EQ(loaded->data_size(), b.pack->data_size());
    // Entry numbers in order of disc position: file 1 is at 20, file 0 at 40 and file 2 at 60.
    EXPECT_EQ(loaded->by_lba, (std::vector<std::uint32_t>{1, 0, 2}));
    EXPECT_EQ(loaded->modified, 1u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::uint32_t size = 0, padded = 0;
        const std::uint8_t *p = psx_resident_file(loaded.get(), i, &size, &padded);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(size, b.pack->files[i].size);
        // Compares the padded length, so the bytes behind the real size of a file must survive as
        // well.
        EXPECT_EQ(0, std::memcmp(p, b.pack->blob_bytes_of(b.pack->files[i].blob), padded));
    }
    // A pack is accepted only for the key and file count it was written with; a mismatch gives
    // null, as damage does.
    EXPECT_EQ(rd::load(target(), key_of(0xAC), 3), nullptr) << "another key";
    EXPECT_EQ(rd::load(target(), key_of(0xAB), 2), nullptr) << "another file count";

    const Bytes good = read_all(target());
    const std::size_t tables_end = 64 + 20 * 3 + 28 * 3 + 48 * 4 + 32;
    // Flips one bit in each byte in turn, from the start of the file to the end of the 32 bytes
    // that follow the tables. Each change alone must make the loader refuse.
    for (std::size_t at = 0; at < tables_end; ++at) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        write_all(target(), bad);
        EXPECT_EQ(rd::load(target(), key_of(0xAB), 3), nullptr) << "byte " << at;
    }
    // The data section: blob 0 (4096 bytes), blob 1 at 4096, blob 2 at 6144
    // (17 bytes), zeros, blob 3 at 6176 (5 bytes).
    const std::size_t data = tables_end;
    // The first and the last byte of each of the four blobs, to show that each digest covers its
    // blob from end to end.
    for (std::size_t at :
         {data, data + 4095, data + 4096, data + 6143, data + 6144, data + 6160, data + 6176, data + 6180}) {
        Bytes bad = good;
        bad[at] ^= 0x80;
        write_all(target(), bad);
        EXPECT_EQ(rd::load(target(), key_of(0xAB), 3), nullptr) << "data byte " << at - data;
    }
    Bytes gap = good;
    // Offset 6170 is between the end of blob 2 at 6161 and the start of blob 3 at 6176.
    gap[data + 6170] = 0x5A;
    write_all(target(), gap);
    EXPECT_NE(rd::load(target(), key_of(0xAB), 3), nullptr) << "the gaps carry no digest";
    Bytes longer = good;
    // One extra byte at the end is refused, so the file must have exactly the length its tables
    // imply.
    longer.push_back(0);
    write_all(target(), longer);
    EXPECT_EQ(rd::load(target(), key_of(0xAB), 3), nullptr);

    // An empty file, one that is a byte shorter than the 64 bytes before the tables, and one that
    // is a byte over 2 GiB.
    for (std::uint64_t size : {std::uint64_t(0), std::uint64_t(63), std::uint64_t(0x80000001u)}) {
        const fs::path odd = tmp.path() / ("odd" + std::to_string(size));
        std::ofstream(odd, std::ios::binary)
            .write(reinterpret_cast<const char *>(good.data()), std::min<std::uint64_t>(size, good.size()));
        // Cuts or extends the file to the wanted size. For the largest case only the good bytes
        // are written and the rest reads as zeros.
        fs::resize_file(odd, size);
        EXPECT_EQ(rd::load(odd, key_of(0xAB), 3), nullptr) << size;
    }
    EXPECT_EQ(rd::load(tmp.path() / "missing.pack", key_of(0xAB), 3), nullptr);
}

TEST_F(ResidentFile, AFileMayLeaveAtMost2047BytesOfItsSectorsUnused) {
    struct Case {
        std::uint32_t size, padded;
        // 4096 - 2049 leaves 2047 bytes unused and loads; 4096 - 2048 leaves a whole sector and is
        // refused. An empty file is fine, and a size larger than its sectors is not. The writer
        // accepts all four, so this rule is kept by the loader.
        bool loads;
    } cases[] = {{2049, 4096, true}, {2048, 4096, false}, {0, 0, true}, {4097, 4096, false}};
    for (const Case &c : cases) {
        Built b(1);
        b.file(0, c.size, filled(c.padded, 3));
        rd::publish(target(), *b.pack, key_of(2));
        EXPECT_EQ(rd::load(target(), key_of(2), 1) != nullptr, c.loads) << c.size << "/" << c.padded;
    }
}

TEST(ResidentQueries, SectorsAreServedFromTheOneFileThatHoldsThem) {
    Built b(3);
    b.file(100, 4000, filled(4096, 1));  // sectors 100-101
    b.file(110, 2048, filled(2048, 2));  // sector 110
    b.file(102, 100, filled(2048, 3));   // sector 102, right after the first
    rd::index_lba(*b.pack);
    const PSXResidentPack *p = b.pack.get();
    std::uint32_t file = 99;
    EXPECT_EQ(psx_resident_find_lba(p, 100, 4096, &file), psx_resident_file(p, 0, nullptr, nullptr));
    EXPECT_EQ(file, 0u);
    // The 4097th byte would be in sector 102. That sector is in the pack, but it belongs to
    // another file, whose bytes need not follow in memory.
    EXPECT_EQ(psx_resident_find_lba(p, 100, 4097, &file), nullptr) << "never runs into the next file";
    // Sector 101 is one sector into the file, which gives an offset of 2048 bytes.
    EXPECT_EQ(psx_resident_find_lba(p, 101, 2048, &file), psx_resident_file(p, 0, nullptr, nullptr) + 2048);
    EXPECT_EQ(psx_resident_find_lba(p, 102, 1, &file), psx_resident_file(p, 2, nullptr, nullptr));
    EXPECT_EQ(file, 2u);
    EXPECT_EQ(psx_resident_find_lba(p, 104, 0, nullptr), nullptr) << "a gap between files";
    EXPECT_EQ(psx_resident_find_lba(p, 99, 1, nullptr), nullptr);
    // Sector 111 is just past the end of the file at 110. A request for 0 bytes there gives the
    // end address, while 104 above lies beyond the end of the nearest file and gives null.
    EXPECT_EQ(psx_resident_find_lba(p, 111, 0, nullptr), psx_resident_file(p, 1, nullptr, nullptr) + 2048);
    EXPECT_EQ(psx_resident_file_lba(p, 2), 102u);
    // An entry number out of range gives 0, which is also a possible sector number, so callers
    // have to check the number against the file count.
    EXPECT_EQ(psx_resident_file_lba(p, 3), 0u);
    EXPECT_EQ(psx_resident_file(p, 3, nullptr, nullptr), nullptr);

    Built empty;
    rd::index_lba(*empty.pack);
    EXPECT_EQ(psx_resident_file_count(empty.pack.get()), 0u);
    EXPECT_EQ(psx_resident_find_lba(empty.pack.get(), 0, 0, nullptr), nullptr);
    // The output pointers may all be null, and an index past the end gives null.
    EXPECT_EQ(psx_resident_derived(empty.pack.get(), 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
    EXPECT_EQ(psx_resident_find_lba(nullptr, 0, 0, nullptr), nullptr);
}

TEST(ResidentQueries, GuestRangesHashAsOneStream) {
    core_test::boot();
    // Fills 800 bytes, more than the 700 that are hashed. The four bytes of each word are equal,
    // so the byte order of the guest does not affect the digest.
    for (std::uint32_t i = 0; i < 200; ++i) core_test::put_ram_word(0x80010000u + 4 * i, i * 0x01010101u);
    std::uint8_t digest[32];
    // Offset 0x10000 in RAM is guest address 0x80010000, and 700 is 0x2BC, so this covers the same
    // bytes as the range below, whose end is exclusive.
    rd::sha(digest, memory_get_ram_ptr() + 0x10000, 700);
    const std::string hex = psx_sha256_hex(digest);
    const PSXResidentGuestRange whole[] = {{0x80010000u, 0x800102BCu}};
    // The same 700 bytes cut at an odd address, with an empty range in between. The digest must
    // not depend on where the cuts are, and an empty range adds nothing.
    const PSXResidentGuestRange split[] = {
        {0x80010000u, 0x80010101u}, {0x80010101u, 0x80010101u}, {0x80010101u, 0x800102BCu}};
    EXPECT_EQ(psx_resident_guest_ranges_match(whole, 1, hex.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 3, hex.c_str()), 1);
    std::string upper = hex;
    for (char &c : upper) c = char(std::toupper(c));
    // Hex digits must be lower case. A digest that happens to have no letters is unchanged by the
    // conversion and still matches, which the condition allows for.
    EXPECT_EQ(psx_resident_guest_ranges_match(whole, 1, upper.c_str()), hex == upper ? 1 : 0);
    const PSXResidentGuestRange reversed[] = {{0x80010000u, 0x800102BCu}, {0x80010010u, 0x80010000u}};
    // The first range alone would match, but one range that ends before it starts makes the whole
    // call answer 0.
    EXPECT_EQ(psx_resident_guest_ranges_match(reversed, 2, hex.c_str()), 0);
    // An empty list of ranges and a null digest are both answered with 0.
    EXPECT_EQ(psx_resident_guest_ranges_match(whole, 0, hex.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(whole, 1, nullptr), 0);
}

}  // namespace
