// Memory cards: card files (blank creation, loading with extension bytes,
// atomic flushes, summaries, rebinding) and the card protocol's read, write
// and ID sequences on the serial port.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "device_test_util.h"
#include "devices/device_hooks.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "psx_cycles.h"

namespace {

namespace fs = std::filesystem;
using namespace devices_test;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened comes back as an empty vector, not as an error, which is why many
// tests assert the size before they index into the bytes.
Bytes read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// call sees the whole file. It truncates an existing file but does not create folders: the caller
// makes the parent first.
void write_file(const fs::path &p, const Bytes &b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

uint8_t xor_of(const uint8_t *p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// A card image whose byte i is (i * 13 + 5) & 0xFF, with a valid header.
Bytes patterned_card() {
    // 128 * 13 is 1664, which is 128 modulo 256, so the same byte in two neighbouring sectors
    // differs by 0x80. A read that is off by one sector therefore cannot match.
    Bytes b(MEMCARD_BYTES);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 5);
    // The two letters replace the pattern's 0x05 and 0x12. The rest of sector 0 keeps the pattern,
    // its last byte included.
    b[0] = 'M';
    b[1] = 'C';
    return b;
}

// Gives each test its own card folder and a freshly initialised serial port. SetUp only names the
// folder and clears it: tests that place files create it themselves, the others leave that to
// memcard_init.
struct MemcardTest : ::testing::Test {
    IrqRecorder rec;
    fs::path dir;
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("tessary_memcard_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        sio_init();
    }
    void TearDown() override {
        // Unbinds both slots before their folder goes, so that no slot still points at a deleted
        // file when the next test starts.
        memcard_init_slots(nullptr, nullptr);
        fs::remove_all(dir);
    }
    // Card files are numbered from 1 but ports and slots from 0: card(1) belongs to port 0 and
    // card(2) to port 1.
    fs::path card(int n) const { return dir / ("card" + std::to_string(n) + ".mcd"); }

    // 81 52 msb lsb followed by enough bytes for the whole reply.
    std::vector<SioByte> read_sector(int port, uint16_t sector) {
        Bytes cmd = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector), 0, 0, 0, 0};
        // Ten bytes up to the echoed sector number, 128 of data, then the checksum and the end
        // byte: 140 in all.
        cmd.resize(10 + 128 + 2, 0);
        return sio_transfer(port, cmd);
    }
    // The checksum is a parameter so that a test can send a wrong one. The frame is 6 + 128 + 1 +
    // 3 = 138 bytes; the three zeros at the end clock out the card's two acknowledge bytes and its
    // verdict.
    std::vector<SioByte> write_sector(int port, uint16_t sector, const Bytes &data, uint8_t checksum) {
        Bytes cmd = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        cmd.insert(cmd.end(), data.begin(), data.end());
        cmd.push_back(checksum);
        cmd.insert(cmd.end(), {0x00, 0x00, 0x00});
        return sio_transfer(port, cmd);
    }
    // XOR of both sector bytes and all the data. For sector 100 filled with 0x42, the 128 equal
    // bytes cancel out and the checksum is just 100, or 0x64.
    static uint8_t good_checksum(uint16_t sector, const Bytes &data) {
        return uint8_t((sector >> 8) ^ (sector & 0xFF) ^ xor_of(data.data(), data.size()));
    }
};

TEST_F(MemcardTest, EmptyFolderGetsTwoBlankCards) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    for (int n = 1; n <= 2; ++n) {
        const Bytes b = read_file(card(n));
        ASSERT_EQ(b.size(), MEMCARD_BYTES);
        EXPECT_EQ(b[0], 'M');
        EXPECT_EQ(b[1], 'C');
        for (int i = 2; i < 127; ++i) ASSERT_EQ(b[i], 0) << i;
        // Each sector in the directory area ends with the XOR of its other bytes. Here that is 'M'
        // ^ 'C' = 0x4D ^ 0x43 = 0x0E.
        EXPECT_EQ(b[127], 0x0E);
        // Sectors 1 to 15 are the directory, one entry per block, all free (0xA0) with no next
        // block (0xFFFF). The two 0xFF bytes cancel in the XOR, so the checksum byte is again
        // 0xA0.
        for (int s = 1; s <= 15; ++s) {
            const uint8_t *e = &b[s * 128];
            EXPECT_EQ(e[0], 0xA0);
            EXPECT_EQ(e[8], 0xFF);
            EXPECT_EQ(e[9], 0xFF);
            EXPECT_EQ(e[127], 0xA0);
        }
        for (int s = 16; s <= 35; ++s) {
            const uint8_t *e = &b[s * 128];
            // The AND is 0xFF only if all four bytes are, and the OR on the next line is 0 only if
            // all four are. An even number of 0xFF bytes cancels, hence the checksum 0x00.
            EXPECT_EQ(e[0] & e[1] & e[2] & e[3], 0xFF);
            EXPECT_EQ(e[4] | e[5] | e[6] | e[7], 0);
            EXPECT_EQ(e[127], 0x00);
        }
        for (int i = 36 * 128; i < 63 * 128; ++i) ASSERT_EQ(b[i], 0) << i;
        // Sector 63 repeats the header sector, checksum included.
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + 128, b.begin() + 63 * 128));
        // Sector 64 starts at byte 8192, where the saved data begins; a blank card holds 0xFF from
        // there to its end.
        for (size_t i = 64 * 128; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF) << i;
    }
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    // No temporary file is left behind.
    size_t files = 0;
    // A leftover temporary would be a regular file too and would push the count above two.
    for (auto &e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(MemcardTest, ReadSequenceByteForByte) {
    fs::create_directories(dir);
    const Bytes img = patterned_card();
    write_file(card(1), img);
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    // The counters are not assumed to start at zero, so the test compares them with their values
    // from before the read.
    const uint32_t reads = sio_get_mc_read_count(), done = sio_get_mc_read_done();
    const auto r = read_sector(0, 0x003F);
    EXPECT_EQ(sio_get_mc_read_count(), reads + 1);
    EXPECT_EQ(sio_get_mc_read_done(), done + 1);
    // The reply in order: 0xFF for the address byte, FLAG 0x08 as nothing has been written yet,
    // the ID pair 5A 5D, two zeros, the acknowledge pair 5C 5D, then the sector number echoed high
    // byte first.
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x3F};
    want.insert(want.end(), img.begin() + 0x3F * 128, img.begin() + 0x40 * 128);
    want.push_back(uint8_t(0x00 ^ 0x3F ^ xor_of(&img[0x3F * 128], 128)));
    want.push_back('G');
    EXPECT_EQ(rx_of(r), want);
    const auto acks = acks_of(r);
    // A card acknowledges a byte to ask for the next one, so every byte but the closing 'G' is
    // acknowledged.
    for (size_t i = 0; i + 1 < acks.size(); ++i) EXPECT_TRUE(acks[i]) << i;
    EXPECT_FALSE(acks.back());
}

TEST_F(MemcardTest, ReadPastTheLastSector) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    // A card has 131072 / 128 = 1024 sectors, so 0x3FF is the last and 0x400 the first one out of
    // range.
    const auto rx = rx_of(read_sector(0, 0x0400));
    for (int i = 10; i < 138; ++i) ASSERT_EQ(rx[i], 0xFF);
    // The 128 bytes of 0xFF cancel out, which leaves the sector bytes 0x04 ^ 0x00 as the checksum.
    // The end byte after it is 0xFF in place of 'G'.
    EXPECT_EQ(rx[138], 0x04);
    EXPECT_EQ(rx[139], 0xFF);
}

TEST_F(MemcardTest, GoodWriteRepublishesTheFileAndDropsFlagOnThatPortOnly) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    Bytes data(128);
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 3);
    // The two halves of sector 0x0102 differ, so swapping them would show both in the echo and in
    // the file offset.
    const auto r = write_sector(0, 0x0102, data, good_checksum(0x0102, data));
    // The card echoes the sector number one byte late: 0x01 comes back while 0x02 is sent, and
    // 0x02 while the first data byte is sent. That leaves 127 zeros for the other data bytes and
    // one more for the checksum byte.
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x02};
    want.insert(want.end(), 127, 0x00);
    want.insert(want.end(), {0x00, 0x5C, 0x5D, 'G'});
    EXPECT_EQ(rx_of(r), want);
    EXPECT_FALSE(acks_of(r).back());
    // No flush is called here: the sector must be in the file by the time the card has answered
    // 'G'.
    const Bytes file = read_file(card(1));
    ASSERT_EQ(file.size(), MEMCARD_BYTES);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 0x102 * 128));
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    // FLAG: 0x00 on the written port, still 0x08 on the other.
    EXPECT_EQ(rx_of(read_sector(0, 0))[1], 0x00);
    EXPECT_EQ(rx_of(read_sector(1, 0))[1], 0x08);
}

TEST_F(MemcardTest, BadChecksumAnswersNAndLeavesTheFile) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    const Bytes before = read_file(card(1));
    const Bytes data(128, 0x42);
    const auto rx = rx_of(write_sector(0, 100, data, uint8_t(good_checksum(100, data) ^ 1)));
    EXPECT_EQ(rx.back(), 'N');
    EXPECT_EQ(read_file(card(1)), before);
    uint8_t sector[128];
    // The card in memory must be unchanged as well as the file. Sector 100 lies in the data area
    // of a blank card, so it still reads 0xFF and not 0x42.
    ASSERT_EQ(memcard_read_sector(0, 100, sector), 0);
    EXPECT_EQ(sector[0], 0xFF);
    EXPECT_EQ(rx_of(read_sector(0, 0))[1], 0x00);  // the command still completed
    // A write past the last sector ends with 0xFF and stores nothing.
    EXPECT_EQ(rx_of(write_sector(0, 0x400, data, good_checksum(0x400, data))).back(), 0xFF);
}

TEST_F(MemcardTest, IdCommandUnknownCommandAndEmptySlot) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    auto r = sio_transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // After the FLAG and ID bytes come 0x0400 and 0x0080, high byte first: 1024 sectors of 128
    // bytes, which makes the 131072 bytes of a card.
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks_of(r), (std::vector<bool>{true, true, true, true, true, true, true, false}));
    r = sio_transfer(0, {0x81, 0x99, 0x00});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xFF, 0xFF}));
    // The address byte is acknowledged because a card is there. The unknown command byte is not,
    // and the card takes no further part in the transfer.
    EXPECT_EQ(acks_of(r), (std::vector<bool>{true, false, false}));
    memcard_rebind_path(1, "");
    EXPECT_EQ(memcard_is_present(1), 0);
    uint8_t sector[128];
    EXPECT_EQ(memcard_read_sector(1, 0, sector), -1);
    r = sio_transfer(1, {0x81, 0x52});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xFF}));
    // With no card in the slot even the address byte goes unacknowledged. That is how the guest
    // tells an empty slot from a card that refuses a command.
    EXPECT_EQ(acks_of(r), (std::vector<bool>{false, false}));
}

TEST_F(MemcardTest, TrailingBytesSurviveASectorWrite) {
    fs::create_directories(dir);
    Bytes img = patterned_card();
    const Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    img.insert(img.end(), tail.begin(), tail.end());
    write_file(card(1), img);
    // The ten bytes past the card image are loaded with it. A save rewrites the whole file, so
    // they have to be carried along and written back behind the card.
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    const Bytes data(128, 0x77);
    EXPECT_EQ(rx_of(write_sector(0, 7, data, good_checksum(7, data))).back(), 'G');
    const Bytes file = read_file(card(1));
    ASSERT_EQ(file.size(), MEMCARD_BYTES + 10);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - 10));
    EXPECT_EQ(file[7 * 128], 0x77);
}

TEST_F(MemcardTest, OversizeFileLoadsButIsNeverRewritten) {
    fs::create_directories(dir);
    Bytes img = patterned_card();
    // 131072 + 131072 + 1 = 262145 bytes, one more than a card with the largest extension the
    // loader takes.
    img.resize(MEMCARD_BYTES + MEMCARD_BYTES + 1, 0x5E);
    write_file(card(1), img);
    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: memory card " + card(1).string() +
                  " is 262145 bytes, more than a 131072-byte card and its 131072 extension bytes; slot 1 "
                  "uses its card but never saves it\n");
    EXPECT_EQ(memcard_is_present(0), 1);
    const Bytes data(128, 0x11);
    EXPECT_EQ(rx_of(write_sector(0, 9, data, good_checksum(9, data))).back(), 'N');
    // -2 means that the save was refused without being tried; a save that was tried and failed
    // gives -1.
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_file(card(1)), img);
    // An explicit flush is held to the same refusal as the guest's own write.
    memcard_flush_all();
    EXPECT_EQ(read_file(card(1)), img);
}

TEST_F(MemcardTest, ShortFileLeavesTheSlotEmptyAndTheFileUntouched) {
    fs::create_directories(dir);
    const Bytes odd(1000, 0x33);
    write_file(card(2), odd);
    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: memory card " + card(2).string() +
                  " is 1000 bytes, shorter than a 131072-byte card; slot 2 is left empty and the file "
                  "unchanged\n");
    EXPECT_EQ(memcard_is_present(1), 0);
    EXPECT_EQ(read_file(card(2)), odd);
    // Trouble with one file does not affect the other slot: card 1 was missing, so a blank one was
    // made for it.
    EXPECT_EQ(memcard_is_present(0), 1);
}

TEST_F(MemcardTest, FailedPublishAnswersNKeepsTheCardDirtyAndTheFileIntact) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    const Bytes before = read_file(card(1));
    // Block the temporary name the publication uses.
    const fs::path blocker = card(1).string() + "." + std::to_string(::getpid()) + ".tmp";
    // A folder at that name cannot be opened as a file, and with an entry inside it a plain unlink
    // or rmdir cannot clear it away either.
    fs::create_directories(blocker / "x");
    const Bytes data(128, 0x21);
    // A save writes many sectors: the failure is told once, not per sector.
    testing::internal::CaptureStderr();
    EXPECT_EQ(rx_of(write_sector(0, 3, data, good_checksum(3, data))).back(), 'N');
    EXPECT_EQ(rx_of(write_sector(0, 4, data, good_checksum(4, data))).back(), 'N');
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: memory card " + card(1).string() +
                  ": temporary write failed: File exists; the card is not saved until it can be written\n");
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(read_file(card(1)), before);
    // The dirty mark is what lets a later flush know there is unsaved data. The null arguments
    // skip the outputs this test does not need.
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);
    // Once the path is free a later flush writes the sector.
    fs::remove_all(blocker);
    // The sector was kept in memory although the guest was told 'N', so this flush can write it
    // without the guest sending it again.
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(read_file(card(1))[3 * 128], 0x21);
}

TEST_F(MemcardTest, BlankCardIsNotCreatedWhenItCannotBePublished) {
    fs::create_directories(dir);
    const fs::path blocker = card(1).string() + "." + std::to_string(::getpid()) + ".tmp";
    fs::create_directories(blocker / "x");
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    // The slot stays empty instead of holding a card that could not be put on disk. Start-up still
    // returns 0, and the second card is made as usual.
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_FALSE(fs::exists(card(1)));
    EXPECT_EQ(memcard_is_present(1), 1);
}

// A FIFO at a card path made start-up wait for a writer forever. The card
// is refused with one line, the slot stays empty and the FIFO is left as it
// is (no blank card is published over it); a summary calls it no card.
TEST_F(MemcardTest, FifoInPlaceOfACardIsRefusedAtOnce) {
    fs::create_directories(dir);
    ASSERT_TRUE(test_common::make_fifo(card(1)));
    testing::internal::CaptureStderr();
    // The time limit turns a blocked open into a failed test instead of a hung test run.
    ASSERT_TRUE(
        test_common::returns_within(std::chrono::seconds(10), [&] { memcard_init(dir.c_str()); }, {card(1)}));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "tessary: memory card 1: " + card(1).string() + ": not a regular file (a FIFO); card not inserted\n");
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_TRUE(fs::is_fifo(card(1)));
    MemcardSummary sum{};
    ASSERT_TRUE(test_common::returns_within(std::chrono::seconds(10),
                                            [&] { memcard_summary_path(card(1).c_str(), &sum); }, {card(1)}));
    // The path is occupied, so exists is 1, but what is there cannot be a card, so valid is 0.
    EXPECT_EQ(sum.exists, 1);
    EXPECT_EQ(sum.valid, 0);
    testing::internal::CaptureStderr();
    // A reload goes through the same refusal. Its message is captured and dropped, as only the
    // slot's state matters here.
    memcard_reload_bound();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0);
}

// A flush killed before its rename leaves "card1.mcd.<pid>.tmp"; opening
// the card again removes it when that writer no longer runs.
TEST_F(MemcardTest, StaleTemporaryOfADeadWriterIsRemovedAtStart) {
    fs::create_directories(dir);
    const pid_t dead = fork();
    // _exit leaves at once, so the child does not run exit handlers or flush the output buffers it
    // inherited from the test process.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is reaped, an exited child still occupies its process id and could pass for a
    // running writer.
    waitpid(dead, nullptr, 0);
    const fs::path stale = card(1).string() + "." + std::to_string(dead) + ".tmp";
    // The parent process is certainly a different process from this one and is expected to be
    // still running, so its temporary has to be left alone.
    const fs::path live = card(2).string() + "." + std::to_string(getppid()) + ".tmp";
    write_file(stale, Bytes(10, 1));
    write_file(live, Bytes(10, 2));
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(memcard_is_present(0), 1);
}

TEST_F(MemcardTest, SummaryCountsUsedEntries) {
    fs::create_directories(dir);
    const fs::path p = dir / "s.mcd";
    ASSERT_EQ(memcard_format_file(p.c_str()), 0);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(p.c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_entries, 0);
    EXPECT_EQ(s.entry_count, 15);
    EXPECT_EQ(s.size, int64_t(MEMCARD_BYTES));
    Bytes b = read_file(p);
    // Sector 2 holds the second directory entry, since sector 0 is the header; it is therefore
    // used[1] below. Changing the state byte from 0xA0 to 0x51 is enough for the entry to count as
    // used.
    b[2 * 128] = 0x51;
    write_file(p, b);
    ASSERT_EQ(memcard_summary_path(p.c_str(), &s), 0);
    EXPECT_EQ(s.used_entries, 1);
    EXPECT_EQ(s.used[1], 1);
    // A missing file is an answer and not an error: the call succeeds with exists at 0. A null
    // result pointer is an error and gives -1.
    ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(memcard_summary_path(p.c_str(), nullptr), -1);
}

TEST_F(MemcardTest, ImportExportAndRebinding) {
    ASSERT_EQ(memcard_init_slots(nullptr, nullptr), 0);
    Bytes img = patterned_card();
    // An unbound slot has no file to save to, so the import is refused and no card appears in
    // memory.
    EXPECT_EQ(memcard_import_raw(0, img.data()), -1);  // unbound
    EXPECT_EQ(memcard_is_present(0), 0);

    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_EQ(memcard_import_raw(0, img.data()), 0);
    EXPECT_EQ(read_file(card(1)), img);
    Bytes out(MEMCARD_BYTES);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, img);

    const fs::path other = dir / "sandbox";
    EXPECT_EQ(memcard_rebind_dir(other.c_str()), 0);
    // The new folder's card 1 holds the image imported above and not a blank card: moving to
    // another folder takes the cards' contents along.
    EXPECT_EQ(read_file(other / "card1.mcd"), img);
    EXPECT_EQ(read_file(other / "card2.mcd").size(), MEMCARD_BYTES);
    EXPECT_EQ(memcard_rebind_dir(""), -1);

    EXPECT_EQ(memcard_rebind_paths(card(1).c_str(), card(2).c_str()), 0);
    write_file(card(1), patterned_card());
    EXPECT_EQ(memcard_reload_bound(), 0);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, patterned_card());
}

TEST_F(MemcardTest, OverlongPathIsRefusedNotShortened) {
    // The folder name alone is 600 characters. Were the path cut to fit, the slot could end up
    // bound to some other file.
    const std::string longpath = (dir / std::string(600, 'd') / "card.mcd").string();
    const MemcardSlotConfig cfg[2] = {{longpath.c_str(), 1}, {nullptr, 0}};
    ASSERT_EQ(memcard_init_slots(dir.c_str(), cfg), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    // A refused path does not fall back to the default card name in the folder either.
    EXPECT_FALSE(fs::exists(card(1)));
}

// What the cards asked the host to show, in order.
std::vector<std::string> g_card_notices;
// The hook is a plain function pointer that gets just the text, so the notices are collected in a
// global, which a test clears before use.
void record_card_notice(const char *text) { g_card_notices.push_back(text); }

// The files and links in a folder, by name.
std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to compare them with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A card reached through a symbolic link is read from and saved to the
// file the link leads to: the link stays a link, the file keeps the
// permissions the player gave it, and nothing is left beside either.
// Formatting through the link formats that file too.
TEST_F(MemcardTest, ALinkedCardIsSavedWhereTheLinkLeads) {
    fs::create_directories(dir / "store");
    const fs::path real = dir / "store" / "mine.mcd";
    write_file(real, patterned_card());
    // Group read without others' read is an unusual mode, so a file recreated with default
    // permissions would most likely be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative, and it resolves from the link's own folder, not from the working
    // directory.
    fs::create_symlink("store/mine.mcd", card(1));
    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(memcard_is_present(0), 1);
    const char *bound = nullptr;
    memcard_debug_info(0, &bound, nullptr, nullptr, nullptr);
    EXPECT_EQ(fs::path(bound), fs::canonical(real));

    const Bytes data(128, 0x5A);
    EXPECT_EQ(rx_of(write_sector(0, 9, data, good_checksum(9, data))).back(), 'G');
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    // Renaming a temporary onto the link's own path would have put a regular file in place of the
    // link.
    ASSERT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(fs::read_symlink(card(1)), fs::path("store/mine.mcd"));
    const Bytes saved = read_file(real);
    ASSERT_EQ(saved.size(), MEMCARD_BYTES);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.begin() + 9 * 128));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(dir / "store"), std::vector<std::string>{"mine.mcd"});

    memcard_init_slots(nullptr, nullptr);
    ASSERT_EQ(memcard_format_file(card(1).c_str()), 0);
    ASSERT_TRUE(fs::is_symlink(card(1)));
    const Bytes blank = read_file(real);
    ASSERT_EQ(blank.size(), MEMCARD_BYTES);
    EXPECT_EQ(blank[1 * 128], 0xA0);  // a free directory entry
    // Sector 9 held 0x5A from the write above. It is also one of the directory's sectors 1 to 15,
    // so formatting must turn it back into a free entry.
    EXPECT_EQ(blank[9 * 128], 0xA0);
}

// A card the player made read-only is used but never replaced: one line
// and one notice on screen when it is bound, the guest's writes answered
// 'N', the file and its permissions unchanged. A card made read-only
// while the game runs is told at its first save.
TEST_F(MemcardTest, AReadOnlyCardIsNotSavedAndIsToldOnce) {
    fs::create_directories(dir);
    write_file(card(1), patterned_card());
    fs::permissions(card(1), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    g_card_notices.clear();
    const DeviceHooks saved_hooks = g_device_hooks;
    g_device_hooks.memcard_notice = record_card_notice;
    // Puts the hooks back from a destructor, because a failed ASSERT returns from the test early
    // and would skip a plain restore at its end.
    struct Restore {
        DeviceHooks hooks;
        ~Restore() { g_device_hooks = hooks; }
    } restore{saved_hooks};

    testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    const Bytes data(128, 0x33);
    EXPECT_EQ(rx_of(write_sector(0, 4, data, good_checksum(4, data))).back(), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    // A second refused write in the same capture: the text expected below holds the message once,
    // from the time the card was bound.
    EXPECT_EQ(rx_of(write_sector(0, 5, data, good_checksum(5, data))).back(), 'N');
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: memory card 1: " + card(1).string() +
                  " is read-only, so the game's saves to it are not kept; make the file writable to save on "
                  "this card\n");
    EXPECT_EQ(g_card_notices, std::vector<std::string>{"Memory card 1 is read-only: saves are not kept"});
    EXPECT_EQ(read_file(card(1)), patterned_card());
    EXPECT_EQ(fs::status(card(1)).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(memcard_is_present(0), 1);

    // The other card saves; made read-only during play, it says so once.
    EXPECT_EQ(rx_of(write_sector(1, 4, data, good_checksum(4, data))).back(), 'G');
    fs::permissions(card(2), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rx_of(write_sector(1, 6, data, good_checksum(6, data))).back(), 'N');
    EXPECT_EQ(rx_of(write_sector(1, 7, data, good_checksum(7, data))).back(), 'N');
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "tessary: memory card 2: " + card(2).string() +
                  " is read-only, so the game's saves to it are not kept; make the file writable to save "
                  "on this card\n");
    // One notice for card 1 when it was bound and one for card 2 at its first refused save; the
    // second refusal adds none.
    EXPECT_EQ(g_card_notices.size(), 2u);
}

// A card link that leads nowhere, missing its target or looping, is named
// in one line; the slot stays empty, the link as it was, and no card is
// made anywhere.
TEST_F(MemcardTest, ACardLinkThatLeadsNowhereLeavesTheSlotEmpty) {
    const struct {
        const char *name;
        const char *target;
        std::string says;
    } cases[] = {
        {"missing target", "gone/mine.mcd", " is a symbolic link to gone/mine.mcd, which does not exist"},
        {"loop", "card1.mcd", " is a symbolic link that leads round in a loop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, without the link and the second card that the
        // case before it left there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(c.target, card(1));
        testing::internal::CaptureStderr();
        ASSERT_EQ(memcard_init(dir.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "tessary: memory card 1: " + card(1).string() + c.says +
                      ", so the slot stays empty; point the link at a card file, or remove it to have a new "
                      "card made there\n");
        EXPECT_EQ(memcard_is_present(0), 0);
        EXPECT_EQ(memcard_is_present(1), 1);
        EXPECT_EQ(fs::read_symlink(card(1)), fs::path(c.target));
        // The list shows that no folder "gone" was made for the missing target and that no
        // temporary was left.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));
    }
}

int encode_calls;
// An encoder returns the number of bytes it wrote, or a negative value if the room it is given is
// too small.
int tail_encoder(int, const void *, char *bytes, uint32_t size) {
    ++encode_calls;
    if (size < 3) return -1;
    bytes[0] = 'e';
    bytes[1] = 'x';
    bytes[2] = 't';
    return 3;
}
int accept_decoder(int, const void *, char *, uint32_t) { return 0; }
// Claims one byte more than the room it was given; the caller must refuse such a length and not
// use it.
int oversize_encoder(int, const void *, char *, uint32_t size) { return int(size) + 1; }

TEST_F(MemcardTest, ExtensionCodecWritesItsBytesAndBlocksCardsLoadedWithoutIt) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    memcard_set_extension_codec(accept_decoder, tail_encoder);
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    Bytes data(128, 0x01);
    // Loaded before the decoder was installed: flushes are refused.
    EXPECT_EQ(rx_of(write_sector(0, 2, data, good_checksum(2, data))).back(), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    ASSERT_EQ(memcard_init(dir.c_str()), 0);  // reload with the decoder
    EXPECT_EQ(rx_of(write_sector(0, 2, data, good_checksum(2, data))).back(), 'G');
    const Bytes file = read_file(card(1));
    // The encoder's three bytes follow the card image directly, so the file is 131072 + 3 bytes.
    ASSERT_EQ(file.size(), MEMCARD_BYTES + 3);
    EXPECT_EQ(file[MEMCARD_BYTES], 'e');
    memcard_set_extension_codec(accept_decoder, oversize_encoder);
    // The import takes a card's worth from the front of the buffer. The encoder's bad length then
    // makes the save a refusal, -2.
    EXPECT_EQ(memcard_import_raw(1, file.data()), -2);
    // The codec is set globally, so it is removed here to keep later tests from saving with it.
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_EQ(memcard_extension_codec_active(), 0);
}

TEST_F(MemcardTest, ParkedCardReadFromAStateResumesOnItsPort) {
    fs::create_directories(dir);
    const Bytes img = patterned_card();
    write_file(card(1), img);
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    // A state saved with a read of sector 2 parked in port 0's record at data
    // byte 5, no device selected.
    std::vector<uint8_t> st(565);
    // Starts from a real snapshot and patches single fields, so that everything else in the state
    // stays consistent.
    sio_snapshot_write(st.data());
    auto put32 = [&st](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) st[off + i] = uint8_t(v >> (8 * i));
    };
    put32(42, 0);    // card port 0
    put32(185, 10);  // saved record 0: sending data
    st[185 + 4] = 'R';
    st[185 + 5] = 2;  // sector 2
    st[185 + 8] = 2;  // sector low byte
    for (int i = 0; i < 128; ++i) st[185 + 9 + i] = img[2 * 128 + i];
    // The index follows the 128 data bytes: 9 + 128 = 137 bytes into the record.
    put32(185 + 137, 5);  // data index
    ASSERT_EQ(sio_snapshot_read(st.data(), 565), 1);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    // Any byte other than 0x01 or 0x81 on port 0 resumes the read.
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x00);
    sio_advance(1258);
    // Byte 5 of sector 2 is image byte 261: 261 * 13 + 5 = 3398, or 0x46 in its low byte. The next
    // byte must be 0x53, which shows that the index moves on.
    EXPECT_EQ(sio_read(kSioData), img[2 * 128 + 5]);
    sio_write(kSioData, 0x00);
    sio_advance(1258);
    EXPECT_EQ(sio_read(kSioData), img[2 * 128 + 6]);
    sio_write(kSioCtrl, 0);
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(MemcardTest, TransactionLogRecordsEachCommandAndHowItEnded) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    const SioCardTxn *log = nullptr;
    uint32_t index = 0;
    int open = 1;
    // The log may hold earlier transactions, so the test notes the sequence number and the index,
    // which names the slot the next transaction will take.
    const uint32_t seq0 = sio_get_card_txns(&log, &index, &open);
    const uint32_t idx0 = index;
    read_sector(0, 0x3F);
    sio_transfer(0, {0x81, 0x99, 0x00});        // refused command
    sio_transfer(0, {0x81, 0x52, 0x00, 0x00});  // deselected mid-command
    EXPECT_EQ(sio_get_card_txns(&log, &index, &open), seq0 + 3);
    EXPECT_EQ(open, 0);
    const SioCardTxn &rd = log[idx0];
    EXPECT_EQ(rd.end_reason, 1);
    EXPECT_EQ(rd.cmd, 'R');
    EXPECT_EQ(rd.sector, 0x3F);
    EXPECT_EQ(rd.bytes, 140);
    EXPECT_EQ(rd.sent[0], 0x81);
    EXPECT_EQ(rd.received[139], 'G');
    EXPECT_EQ(rd.presence_acks, 1);
    // The log is a ring, so positions after idx0 wrap. Reason 1 above is a completed command, 5 a
    // refused one and 6 a deselected one.
    EXPECT_EQ(log[(idx0 + 1) % SIO_CARD_TXN_ENTRIES].end_reason, 5);
    EXPECT_EQ(log[(idx0 + 2) % SIO_CARD_TXN_ENTRIES].end_reason, 6);
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);
    // The byte trace keeps every exchanged byte.
    const SioTraceRecord *trace = nullptr;
    uint32_t tidx = 0;
    sio_get_trace(&trace, &tidx);
    // The index is the next slot to fill, so the last record is one before it. Adding the size
    // first keeps the unsigned sum from wrapping when the index is 0.
    const SioTraceRecord &last = trace[(tidx + SIO_TRACE_ENTRIES - 1) % SIO_TRACE_ENTRIES];
    EXPECT_EQ(last.sent, 0x00);
    EXPECT_EQ(last.device_after, 2);
}

TEST_F(MemcardTest, CardTransferHoldsThePresentOnlyWhileItProgresses) {
    ASSERT_EQ(memcard_init(dir.c_str()), 0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    // Leave a read half done with the port still selected.
    sio_write(kSioCtrl, 0x1003u);
    for (uint8_t b : {0x81, 0x52, 0x00}) {
        sio_write(kSioData, b);
        sio_advance(1258);
    }
    EXPECT_EQ(sio_card_protocol_active(), 1);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // Asking twice shows that the question itself does not use up the hold.
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // No byte moves: the hold lasts ten NTSC frame lengths from the last
    // progress, and a byte that moves starts it again.
    const uint64_t saved_count = psx_cycle_count;
    const uint64_t start = 50'000'000u;
    psx_cycle_count = start;
    sio_write(kSioData, 0x00);
    sio_advance(1258);
    ASSERT_EQ(sio_hold_present_for_card(), 1);
    // Ten frames of 33868800 / 60 = 564480 cycles make 5644800. One cycle less still holds, and
    // the exact count ends it.
    psx_cycle_count = start + 5'644'799u;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count = start + 5'644'800u;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    sio_write(kSioData, 0x00);
    sio_advance(1258);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // Guest time put back by a state load is no stall.
    psx_cycle_count = start + 1'000'000u;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // The count went back below the last progress, where an unsigned difference would look like an
    // enormous stall. The hold is measured afresh from the lower count, so it gets its full ten
    // frames from there.
    psx_cycle_count = start + 1'000'000u + 5'644'799u;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count = start + 1'000'000u + 5'644'800u;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    psx_cycle_count = saved_count;
    sio_write(kSioCtrl, 0);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

}  // namespace
