// Save-state slots: file names in every scope, the slot range, thumbnails,
// the one-time move of older unscoped files into per-BIOS folders, and
// slot writes that never destroy the previous file.

#include "savestate_test_util.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <set>

#include "common/hostile_files.h"
#include "gpu/core/gpu_display.h"

using namespace savestate_test;

namespace {

// This is 64 lower-case hex digits, the form savestate_set_content_scope accepts below. It appears
// whole in the file names, so a changed length changes every scoped path expected here.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Configuration and scopes outlive a single test, so both reset calls run before and after each
// one; otherwise a disc or content scope set here would change the names the next test sees. The
// scratch folder is emptied when the fixture is built, before SetUp runs.
struct SlotsTest : ::testing::Test {
    std::filesystem::path root = scratch("slots");
    void SetUp() override {
        savestate_slots_reset_for_tests();
        savestate_requests_reset_for_tests();
    }
    void TearDown() override {
        savestate_slots_reset_for_tests();
        savestate_requests_reset_for_tests();
    }
    // Turns a refusal into a string, so a test can compare names and refusals in the same way and
    // a failure prints which one it got.
    static std::string path(int slot, const char *ext = "pst") {
        char buf[700];
        if (!savestate_slot_file_path(slot, ext, buf, sizeof buf)) return "<refused>";
        return buf;
    }
};

TEST_F(SlotsTest, NamesCarryEntryDiscAndModScope) {
    // With an empty root and no BIOS token the name comes back bare, with no folder in front.
    // Slots run from 0 to 11, so 12 and -1 are the nearest values outside the range.
    savestate_configure("", kBios, kEntry, nullptr, 0);
    EXPECT_EQ(path(0), "state_80010000_slot00.pst");
    EXPECT_EQ(path(11, "thumb"), "state_80010000_slot11.thumb");
    EXPECT_EQ(path(12), "<refused>");
    EXPECT_EQ(path(-1), "<refused>");

    savestate_configure(root.c_str(), kBios, 0x80012345u, "openbios", 0);
    // The scopes are set after the configuration and still show in the next name, because path()
    // asks for the name afresh each time. The parts come in a fixed order: entry, disc, content
    // digest, slot.
    savestate_set_disc_scope(2);
    EXPECT_EQ(savestate_set_content_scope(kDigest.c_str()), 1);
    EXPECT_EQ(path(3), root.string() + "/openbios/state_80012345_disc2_mods_" + kDigest + "_slot03.pst");
    EXPECT_EQ(path(3, "hdres"),
              root.string() + "/openbios/state_80012345_disc2_mods_" + kDigest + "_slot03.hdres");

    // An upper-case digest is no plan digest: every slot operation fails
    // until a valid scope is set.
    std::string upper = kDigest;
    // Index 10 holds 'a', so only the case of one digit changes and the length stays 64.
    upper[10] = 'A';
    EXPECT_EQ(savestate_set_content_scope(upper.c_str()), 0);
    EXPECT_EQ(path(3), "<refused>");
    EXPECT_EQ(savestate_capture_thumb(3), 0);
    EXPECT_EQ(savestate_request_save(3), 0);
    // A null digest is a valid request that clears the content scope, which ends the refusals
    // caused by the bad one. Disc 0 likewise drops the disc part, leaving just entry and slot in
    // the name.
    EXPECT_EQ(savestate_set_content_scope(nullptr), 1);
    savestate_set_disc_scope(0);
    EXPECT_EQ(path(3), root.string() + "/openbios/state_80012345_slot03.pst");
    // No slot has been written in this test, so the folder exists without any save having been
    // made.
    EXPECT_TRUE(std::filesystem::is_directory(root / "openbios"));

    // A root without a token holds the slots itself; trailing separators go.
    savestate_configure((root.string() + "//").c_str(), kBios, kEntry, "scph1001", 0);
    EXPECT_EQ(path(1), root.string() + "/scph1001/state_80010000_slot01.pst");
    savestate_configure((root / "plain").c_str(), kBios, kEntry, "", 0);
    EXPECT_EQ(path(1), (root / "plain").string() + "/state_80010000_slot01.pst");
}

TEST_F(SlotsTest, ThumbnailHasTheExactSizeAndHeader) {
    Machine m;
    m.boot_all();
    savestate_configure(root.c_str(), kBios, kEntry, nullptr, 0);
    // A display that is switched off gives a picture known in advance: every pixel is opaque
    // black, whatever video memory holds.
    gpu_write_gp1(0x03000001u);  // display off
    ASSERT_EQ(savestate_capture_thumb(4), 1);
    auto bytes = read_bytes(path(4, "thumb"));
    // The header takes 12 bytes (tag, width, height) and the pixels 128 * 96 * 4 = 49152, so the
    // file has 49164 bytes.
    ASSERT_EQ(bytes.size(), 12u + 128u * 96u * 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PSTH");
    EXPECT_EQ(rd32(bytes, 4), 128u);
    EXPECT_EQ(rd32(bytes, 8), 96u);
    // ASSERT stops at the first wrong pixel; EXPECT could print up to 12288 failures.
    for (size_t at = 12; at < bytes.size(); at += 4) ASSERT_EQ(rd32(bytes, at), 0xFF000000u) << at;

    // Filled with 1 so that the black pixel checked below must have come from the file.
    std::vector<uint32_t> px(128 * 96, 1);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 1);
    EXPECT_EQ(px[5000], 0xFF000000u);
    // The size asked for has to equal the stored one; the reader does not scale.
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 64, 48), 0);
    // Byte 4 is the low byte of the stored width, so the header now says 64 while the file keeps
    // its length. The same 128 by 96 request that worked above must now fail.
    bytes[4] = 64;
    write_bytes(path(4, "thumb"), bytes);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 0);
}

// The files set up here lead to the counts in the report. Two blobs with the openbios checksum go
// to that folder and the five-byte file goes to scph1001, which makes 3 moved. The blob with
// another checksum finds its name taken in scph1001, which makes 1 skipped. The file with a disc
// in its name enters neither count.
TEST_F(SlotsTest, LegacyFilesMoveIntoBiosFoldersOnce) {
    const uint32_t openbios_sum = 0x0BADBEEFu;
    std::vector<uint8_t> ours(64, 0);
    wr32(ours, 0, BOOT_STATE_MAGIC);
    wr32(ours, 4, 9);
    // The word at offset 8 is compared with the checksum given to savestate_configure: a match
    // selects the configured token's folder, and another value selects scph1001.
    wr32(ours, 8, openbios_sum);
    std::vector<uint8_t> retail = ours;
    wr32(retail, 8, 0x11111111u);
    // Older blobs carry versions 7 and 8; they are ours all the same.
    std::vector<uint8_t> older = ours;
    wr32(older, 4, 7);
    write_bytes(root / "state_0001_slot00.pst", ours);
    write_bytes(root / "state_0001_slot01.pst", older);
    write_bytes(root / "state_80010000_slot01.pst", retail);
    // Five bytes end before the checksum at offset 8, so nothing ties this file to openbios and it
    // is expected under scph1001.
    write_bytes(root / "state_80010000_slot02.pst", std::vector<uint8_t>(5, 'x'));  // not a blob
    write_bytes(root / "state_80010000_disc1_slot00.pst", ours);                    // scoped: stays
    std::filesystem::create_directories(root / "scph1001");
    write_bytes(root / "scph1001" / "state_80010000_slot01.pst", ours);  // target taken

    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", openbios_sum);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: savestate BIOS isolate — migrated 3 legacy .pst (skipped 1) under " +
                       root.string()),
              std::string::npos)
        << out;
    EXPECT_TRUE(std::filesystem::exists(root / "openbios" / "state_0001_slot00.pst"));
    EXPECT_TRUE(std::filesystem::exists(root / "openbios" / "state_0001_slot01.pst"));
    EXPECT_TRUE(std::filesystem::exists(root / "scph1001" / "state_80010000_slot02.pst"));
    EXPECT_TRUE(std::filesystem::exists(root / "state_80010000_slot01.pst"));  // skipped
    EXPECT_TRUE(std::filesystem::exists(root / "state_80010000_disc1_slot00.pst"));
    auto marker = read_bytes(root / ".pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()),
              "tessary-pst-bios-isolated-v1\nmoved=3\nskipped=1\n");

    // Done once: a second configuration moves nothing.
    write_bytes(root / "state_0002_slot00.pst", ours);
    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", openbios_sum);
    // The new file has the matching checksum and an unscoped name, so a second pass would move it
    // and print a report. Silence and the file still in the root show that no pass ran.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::exists(root / "state_0002_slot00.pst"));
}

TEST_F(SlotsTest, DiscScopeNamesOlderUnscopedFiles) {
    std::filesystem::create_directories(root / "openbios");
    std::ofstream(root / ".pst_bios_isolated") << "x";
    // One byte is no valid blob, yet this file is counted, so the count goes by name. The second
    // file already names its disc and is left out, which gives 1.
    write_bytes(root / "openbios" / "state_80010000_slot00.pst", {1});
    write_bytes(root / "openbios" / "state_80010000_disc1_slot00.pst", {1});
    // The disc scope has to be in place before the configuration, since the notice is printed
    // during that call.
    savestate_set_disc_scope(1);
    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: 1 savestate(s) in " + (root / "openbios").string() +
                  " predate per-disc naming and are not listed; nothing in them says which disc they were "
                  "taken on, "
                  "so rename with the disc token to use one.\n");
}

TEST_F(SlotsTest, FailedSlotWriteKeepsThePreviousFile) {
    savestate_configure(root.c_str(), kBios, kEntry, nullptr, 0);
    // The blobs differ in length and fill byte, so a file mixed from old and new could not equal
    // old_blob. The 0x11 fill also supplies the wrong magic reported at the end of this test.
    const std::vector<uint8_t> old_blob(100, 0x11), new_blob(200, 0x22);
    ASSERT_EQ(savestate_write_slot(5, old_blob.data(), old_blob.size()), 1);
    EXPECT_EQ(savestate_slot_exists(5), 1);
    time_t t;
    EXPECT_EQ(savestate_slot_mtime(5, &t), 1);
    EXPECT_GT(t, 0);
    // The temporary name is blocked by a folder: the write fails, the old
    // file stays whole.
    std::filesystem::create_directories(path(5) + "." + std::to_string(::getpid()) + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(5, new_blob.data(), new_blob.size()), 0);
    // The player is told once per file and reason; the slot line names the step.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: save state " + path(5) +
                  " could not be written (temporary write failed: File exists), so the state is not saved\n"
                  "savestate: write_slot fopen('" +
                  path(5) + "') failed: File exists\n");
    EXPECT_EQ(read_bytes(path(5)), old_blob);
    // The next write uses the same temporary name, so the folder must go first; otherwise that
    // write would fail on opening again and never reach the size limit.
    std::filesystem::remove(path(5) + "." + std::to_string(::getpid()) + ".tmp");

    // A file size limit cuts the write short after 4096 bytes: the line
    // says how much of the blob went, and the old file stays whole.
    const std::vector<uint8_t> big_blob(8192, 0x33);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return the error "File too
    // large" instead.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 4096;
    testing::internal::CaptureStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so the result is kept in a variable and checked only
    // after the limit is lifted. The signal handler is restored last, so no write can meet the
    // limit with the default action in force.
    const int wrote = savestate_write_slot(5, big_blob.data(), big_blob.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: save state " + path(5) +
                  " could not be written (temporary write failed: File too large), so the state is not saved\n"
                  "savestate: write_slot fwrite('" +
                  path(5) + "') 4096/8192 failed: File too large\n");
    EXPECT_EQ(read_bytes(path(5)), old_blob);
    EXPECT_EQ(std::filesystem::exists(path(5) + "." + std::to_string(::getpid()) + ".tmp"), false);
    uint8_t *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(savestate_read_slot(5, &data, &len), 1);
    EXPECT_EQ(len, 100u);
    // The caller owns the buffer of a successful read and releases it with free. The pointer then
    // dangles, so the null expected after reading the absent slot 6 shows that a failed read
    // clears it.
    std::free(data);
    EXPECT_EQ(savestate_read_slot(6, &data, &len), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(savestate_write_slot(12, new_blob.data(), new_blob.size()), 0);

    char reason[256];
    EXPECT_EQ(savestate_slot_compatible(6, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    // Slot 5 still holds old_blob, whose first four bytes read as 11111111. The reason lists each
    // mismatch, separated by commas.
    EXPECT_EQ(savestate_slot_compatible(5, reason, sizeof reason), 0);
    EXPECT_STREQ(
        reason,
        "magic=11111111(want 50535842),enhancement_memory_layout_or_execution_profile_or_host_provider");
}

// A FIFO in place of a slot's blob or thumbnail made every reader of the
// slot wait for a writer; it is now no slot at all.
TEST_F(SlotsTest, FifoInPlaceOfASlotFileIsRefusedAtOnce) {
    savestate_configure(root.c_str(), kBios, kEntry, nullptr, 0);
    ASSERT_TRUE(test_common::make_fifo(path(2)));
    ASSERT_TRUE(test_common::make_fifo(path(2, "thumb")));
    const auto fifos = {std::filesystem::path(path(2)), std::filesystem::path(path(2, "thumb"))};
    uint8_t *data = nullptr;
    size_t len = 0;
    // The results start at -1, a value none of the checks expect, so a call that never ran cannot
    // pass for a refusal.
    int read = -1, thumb = -1, exists = -1, compatible = -1, loaded = -1;
    std::vector<uint32_t> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    char reason[64];
    testing::internal::CaptureStderr();
    // All readers share one ten-second limit, so a blocking open fails the test instead of hanging
    // it.
    ASSERT_TRUE(test_common::returns_within(
        std::chrono::seconds(10),
        [&] {
            read = savestate_read_slot(2, &data, &len);
            thumb = savestate_read_thumb(2, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
            exists = savestate_slot_exists(2);
            compatible = savestate_slot_compatible(2, reason, sizeof reason);
            // This call takes a path instead of a slot number, so the refusal is also checked
            // without the slot lookup.
            loaded = boot_state_load(path(2).c_str(), kBios, kEntry, nullptr);
        },
        fifos));
    // Several calls meet the same blob FIFO but only one line appears, and the thumbnail's refusal
    // adds none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: save state " + path(2) + ": not a regular file (a FIFO); refused\n");
    EXPECT_EQ(read, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(thumb, 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(compatible, 0);
    EXPECT_STREQ(reason, "missing");
    EXPECT_EQ(loaded, 0);
    // Refusing must leave the FIFOs in place, neither removed nor replaced.
    for (const auto &p : fifos) EXPECT_TRUE(std::filesystem::is_fifo(p)) << p;
}

// A save killed before its rename left "<slot file>.<pid>.tmp" behind for
// good. Opening the slot folder removes those whose writer no longer runs;
// a live writer's file, our own and files of other names stay.
TEST_F(SlotsTest, OpeningTheFolderRemovesTemporariesOfDeadWriters) {
    // A child that exits at once supplies a process id that was real and no longer runs. It leaves
    // through _exit, which skips the parent's exit handlers and buffered output. The waitpid
    // matters because an unreaped child still holds its id and could pass for a running process.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::filesystem::path dir = root / "openbios";
    std::filesystem::create_directories(dir);
    // The parent process serves as the live writer: it is running, and it is not this process.
    const std::string d = std::to_string(dead), live = std::to_string(getppid()),
                      self = std::to_string(getpid());
    const char *const stale[] = {"state_80010000_slot00.pst.", "state_80010000_slot03.thumb."};
    for (const char *name : stale) write_bytes(dir / (name + d + ".tmp"), {1, 2, 3});
    const std::vector<std::string> kept = {
        "state_80010000_slot01.pst." + live + ".tmp",  // its writer still runs
        "state_80010000_slot02.pst." + self + ".tmp",  // this process
        "other.pst." + d + ".tmp",                     // not a slot file
        "state_80010000_slot04.pst.x" + d + ".tmp",    // not a pid
        "state_80010000_slot05.pst",
    };
    for (const std::string &name : kept) write_bytes(dir / name, {4});
    std::filesystem::create_directories(dir / ("state_folder." + d + ".tmp"));  // not a file
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
    std::set<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(dir)) left.insert(e.path().filename().string());
    std::set<std::string> want(kept.begin(), kept.end());
    want.insert("state_folder." + d + ".tmp");
    // Comparing whole sets, free of directory order, catches both a stale temporary left behind
    // and a file removed wrongly.
    EXPECT_EQ(left, want);
}

}  // namespace
