// The overlay capture store and the capture around DMA: the document's
// windows and members (checked by Python's JSON and base64 readers against
// the RAM bytes), the history folder and addendum, sequence order, the path
// limit, a writer killed mid-capture, the DMA evidence rules and the bounded
// preserve queue.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "common/temp_dir.h"
#include "core/core_harness.h"
#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "native/overlay_capture.h"
#include "native/overlay_capture_detail.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using capture_detail::kBitmapWords;

struct CaptureTest : ::testing::Test {
    test_common::TempDir tmp{"tessary-capture"};
    std::string store;
    uint32_t saved_floor = 0;
    std::vector<uint32_t> pages, entry, segments, executed;

    void SetUp() override {
        core_test::boot();
        saved_floor = g_overlay_region_floor;
        g_overlay_region_floor = 0x20000u;
        store = (tmp.path() / "overlay_captures.json").string();
        ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
        pages.assign(words(), 0);
        entry.assign(kBitmapWords, 0);
        segments.assign(3 * kBitmapWords, 0);
        executed.assign(kBitmapWords, 0);
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < g_psx_ram_size; ++i) ram[i] = uint8_t(i * 7u + (i >> 12));
    }
    void TearDown() override {
        capture_detail::capture_reset();
        capture_detail::store_reset();
        fntrace_restore_game_started(0);
        g_overlay_region_floor = saved_floor;
    }

    static uint32_t words() { return ((g_psx_ram_size / 4096u) + 31u) / 32u; }
    static void set(std::vector<uint32_t> &bitmap, uint32_t index) {
        bitmap[index >> 5] |= 1u << (index & 31);
    }
    void page(uint32_t p) { set(pages, p); }
    void exec(uint32_t physical) { set(executed, physical >> 2); }
    uint64_t commit(const char *reason = "autocap", uint64_t sequence = 1) {
        return write_and_commit_snapshot(words(), pages.data(), entry.data(), segments.data(),
                                         executed.data(), memory_get_ram_ptr(), reason, sequence);
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int history_files() const {
        int n = 0;
        for (const auto &e : fs::directory_iterator(store + ".d")) n += e.path().extension() == ".json";
        return n;
    }
    std::string addendum() const { return (tmp.path() / "overlay_captures.addendum.jsonl").string(); }
    static int python(const std::string &program, const std::string &args) {
        return system(("python3 -c '" + program + "' " + args).c_str());
    }
    std::string ram_file() {
        const std::string path = (tmp.path() / "ram.bin").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(memory_get_ram_ptr()), g_psx_ram_size);
        return path;
    }
};

TEST_F(CaptureTest, EmptyBitmapWritesAnEmptyArray) {
    EXPECT_NE(commit(), 0u);
    EXPECT_EQ(read(store), "[\n\n]\n");
    EXPECT_EQ(history_files(), 1);
}

TEST_F(CaptureTest, WindowsSplitAtTheLowAreaAndTheFloor) {
    // Pages 14-17 straddle 0x10000, 30-33 the floor at 0x20000, page 40 has
    // no evidence, and the last page of RAM ends a window without guard.
    const uint32_t last = g_psx_ram_size / 4096u - 1;
    for (uint32_t p : {14u, 15u, 16u, 17u, 30u, 31u, 32u, 33u, 40u, last}) page(p);
    for (uint32_t p : {14u, 16u, 31u, 32u}) exec(p * 4096u + 8);
    exec(17u * 4096u + 0xFFCu);
    exec(last * 4096u);
    set(entry, (16u * 4096u + 8) >> 2);
    set(segments, kBitmapWords * 2 * 32 + ((16u * 4096u + 8) >> 2));  // entered through KSEG1
    ASSERT_NE(commit(), 0u);
    const char *check =
        "import base64,json,sys\n"
        "d=json.load(open(sys.argv[1])); ram=open(sys.argv[2],\"rb\").read()\n"
        "last=len(ram)//4096-1\n"
        "assert [w[\"load_addr\"] for w in "
        "d]==[\"0x8000E000\",\"0x80010000\",\"0x8001E000\",\"0x80020000\",\"0x%08X\"%(0x80000000+last*4096)],"
        " d\n"
        "assert [w[\"size\"] for w in d]==[8196,8196,8196,8196,4096]\n"
        "assert [w[\"guard_bytes\"] for w in d]==[4,4,4,4,0]\n"
        "for w in d:\n"
        " s=int(w[\"load_addr\"],16)&0x7FFFFF\n"
        " assert base64.b64decode(w[\"bytes_b64\"])==ram[s:s+w[\"size\"]]\n"
        " assert w[\"schema\"]==\"tessary overlay capture v3\" and w[\"function_entry_pcs\"]==[]\n"
        "assert d[1][\"executed_pcs\"]==[\"0x80010008\",\"0x80011FFC\"]\n"
        "assert d[1][\"dispatch_entry_pcs\"]==[\"0x80010008\"]==d[1][\"seeds\"]\n"
        "assert d[1][\"dispatch_entry_segments\"]=={\"kuseg\":[],\"kseg0\":[],\"kseg1\":[\"0xA0010008\"]}\n";
    EXPECT_EQ(python(check, store + " " + ram_file()), 0) << read(store).substr(0, 600);
    // Each window object is written member by member on its own lines.
    EXPECT_EQ(read(store).rfind("[\n  {\n    \"schema\": \"tessary overlay capture v3\",\n    \"load_addr\": "
                                "\"0x8000E000\",\n    \"size\": 8196,\n    \"guard_bytes\": 4,\n",
                                0),
              0u);
}

TEST_F(CaptureTest, HistoryKeepsEachContentOnceAndTheAddendumLogsChanges) {
    overlay_capture_configure_history(1, nullptr, "SLUS.123 45");
    page(20);
    exec(20u * 4096u);
    const uint64_t first = commit("autocap", 1);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(commit("autocap", 2), first);
    EXPECT_EQ(history_files(), 1);
    page(21);
    exec(21u * 4096u);
    ASSERT_NE(commit("preserve-outgoing", 3), first);
    pages.assign(words(), 0);
    page(20);
    EXPECT_EQ(commit("autocap", 4), first) << "the first content again";
    EXPECT_EQ(history_files(), 2);
    char signature[24];
    snprintf(signature, sizeof signature, "%016llX", (unsigned long long)first);
    EXPECT_TRUE(fs::exists(store + ".d/" + signature + ".json"));
    const char *check =
        "import json,sys\n"
        "lines=open(sys.argv[1]).read().split(\"\\n\")\n"
        "assert lines[-1]==\"\" and len(lines)==4, lines\n"
        "e=[json.loads(l) for l in lines[:3]]\n"
        "assert [x[\"sequence\"] for x in e]==[1,2,3] and [x[\"reason\"] for x in "
        "e]==[\"autocap\",\"preserve-outgoing\",\"autocap\"]\n"
        "assert all(x[\"schema\"]==\"tessary overlay capture addendum v1\" and x[\"game\"]==\"SLUS_123_45\" "
        "for x in e)\n"
        "assert e[0][\"fnv64\"]==sys.argv[2] and e[0][\"captures\"][0][\"load_addr\"]==\"0x80014000\"\n"
        "assert "
        "list(e[0].keys())==[\"schema\",\"game\",\"session\",\"sequence\",\"reason\",\"fnv64\",\"captures\"]"
        "\n";
    EXPECT_EQ(python(check, addendum() + " " + signature), 0) << read(addendum());
}

TEST_F(CaptureTest, PersistedCopyIsNamedByAnEscapedPath) {
    const std::string persist = (tmp.path() / "per\"s\\ist\x01x").string();
    fs::create_directories(persist);
    overlay_capture_configure_history(1, persist.c_str(), "");
    ASSERT_NE(commit(), 0u);
    const char *check =
        "import json,os,sys\n"
        "e=json.loads(open(sys.argv[1]).read())\n"
        "assert e[\"schema\"]==\"tessary overlay capture addendum v2\" and e[\"game\"]==\"UNKNOWN\"\n"
        "assert os.path.isfile(e[\"snapshot\"]) and open(e[\"snapshot\"]).read()==\"[\\n\\n]\\n\"\n";
    EXPECT_EQ(python(check, addendum()), 0) << read(addendum());
    for (const auto &f : fs::directory_iterator(persist))
        EXPECT_EQ(f.path().string().find(".tmp-p"), std::string::npos) << "temporary left: " << f.path();
}

TEST_F(CaptureTest, OlderSequenceNeverReplacesTheLatest) {
    page(20);
    exec(20u * 4096u);
    ASSERT_NE(commit("autocap", 5), 0u);
    const std::string latest = read(store);
    pages.assign(words(), 0);
    ASSERT_NE(commit("autocap", 4), 0u);
    EXPECT_EQ(read(store), latest);
    EXPECT_EQ(history_files(), 2) << "the older snapshot is still kept";
}

TEST_F(CaptureTest, StorePathLimit) {
    const std::string longest = "/" + std::string(766, 'a');
    EXPECT_EQ(overlay_capture_set_path(longest.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path(("/" + std::string(767, 'a')).c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: overlay capture path is too long (768 bytes)\n");
}

TEST_F(CaptureTest, KilledWriterNeverLeavesAPartialDocument) {
    for (uint32_t p = 16; p < 400; ++p) {
        page(p);
        exec(p * 4096u);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (uint64_t seq = 1;; ++seq) {
            memory_get_ram_ptr()[0x20000] = uint8_t(seq);
            commit("autocap", seq);
        }
    }
    usleep(300 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const char *check =
        "import glob,json,os,sys\n"
        "files=glob.glob(sys.argv[1]+\".d/*.json\")+[sys.argv[1]]\n"
        "for f in files:\n"
        " if os.path.exists(f): assert len(json.load(open(f)))==2, f\n";
    EXPECT_EQ(python(check, store), 0);
}

struct DmaCaptureTest : CaptureTest {
    void SetUp() override {
        CaptureTest::SetUp();
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        overlay_capture_set_enabled(1);
    }
    static void ran(uint32_t physical) {
        g_dirty_ram_exec_pc_bitmap[physical >> 7] |= 1u << ((physical >> 2) & 31);
        g_dirty_ram_dispatch_pc_bitmap[physical >> 7] |= 1u << ((physical >> 2) & 31);
        g_dirty_ram_exec_page_bitmap[physical >> 17] |= 1u << ((physical >> 12) & 31);
    }
    static bool executed(uint32_t physical) {
        return (g_dirty_ram_exec_pc_bitmap[physical >> 7] >> ((physical >> 2) & 31)) & 1u;
    }
    static bool entered(uint32_t physical) {
        return (g_dirty_ram_dispatch_pc_bitmap[physical >> 7] >> ((physical >> 2) & 31)) & 1u;
    }
    void start_game() {
        fntrace_restore_game_started(1);
        const uint8_t image[4] = {1, 2, 3, 4};
        overlay_capture_on_dma(0x80150000u, 4, image);
    }
};

TEST_F(DmaCaptureTest, NothingBeforeTheGameStarts) {
    ran(0x30000u);
    const uint8_t image[8] = {};
    overlay_capture_on_dma(0x80030000u, 8, image);
    overlay_capture_before_dma(0x80030000u, 8);
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    EXPECT_EQ(overlay_capture_count(), 0);
    EXPECT_TRUE(executed(0x30000u));
    EXPECT_FALSE(fs::exists(store));
}

TEST_F(DmaCaptureTest, DmaIntoPagesThatNeverRanCapturesNothing) {
    start_game();
    ran(0x40000u);
    overlay_capture_before_dma(0x80030000u, 0x2000u);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(store));
    EXPECT_TRUE(executed(0x40000u));
    EXPECT_TRUE(entered(0x40000u));
}

TEST_F(DmaCaptureTest, DmaIntoExecutedCodePreservesItAndClearsTheEvidence) {
    start_game();
    ran(0x30100u);  // the target page
    ran(0x2F000u);  // the page below, kept as context
    ran(0x32000u);  // beyond the widened range
    overlay_capture_before_dma(0x80030800u, 0x100u);
    overlay_capture_wait_pending();
    const char *check =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "assert [(w[\"load_addr\"],w[\"size\"]) for w in d]==[(\"0x8002F000\",8196)], d\n"
        "assert d[0][\"executed_pcs\"]==[\"0x8002F000\",\"0x80030100\"]\n";
    EXPECT_EQ(python(check, store), 0) << read(store).substr(0, 300);
    EXPECT_FALSE(executed(0x30100u));
    EXPECT_FALSE(entered(0x30100u));
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1] & (1u << 16), 0u) << "page 0x30";
    EXPECT_TRUE(executed(0x2F000u)) << "neighbours keep their evidence";
    EXPECT_TRUE(executed(0x32000u));
    // The same image twice is one entry; other bytes replace it.
    const uint8_t a[4] = {9, 9, 9, 9}, b[4] = {8, 8, 8, 8};
    overlay_capture_on_dma(0x80030800u, 4, a);
    overlay_capture_on_dma(0x80030800u, 4, a);
    EXPECT_EQ(overlay_capture_count(), 2);
    overlay_capture_on_dma(0x80030800u, 4, b);
    EXPECT_EQ(overlay_capture_count(), 2);
    const uint8_t want[8] = {8, 8, 8, 8, 0, 0, 0, 0};
    EXPECT_EQ(overlay_capture_get_region_crc(0x80030800u, 8), uint32_t(crc32_compute(want, 8)));
}

TEST_F(DmaCaptureTest, FailingDiskKeepsThePreserveQueueBounded) {
    start_game();
    std::ofstream(store + ".d") << "blocks the history folder";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) {
        ran(0x30000u);
        overlay_capture_before_dma(0x80030000u, 4);
    }
    EXPECT_GE(capture_detail::preserve_dropped(), 4u);
    // The writer retrying them is the process's "overlay-preserve-write"
    // thread (the kernel keeps 15 bytes of a name).
    bool named = false;
    for (const auto &task : fs::directory_iterator("/proc/self/task"))
        named = named || read(task.path() / "comm") == "overlay-preserv\n";
    EXPECT_TRUE(named);
    fs::remove(store + ".d");
    overlay_capture_wait_pending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("tessary: ERROR: overlay preserve queue full (4 snapshots); dropped the oldest outgoing "
                 "snapshot\n"),
        std::string::npos);
    EXPECT_TRUE(fs::exists(store)) << "the queued snapshots were written once the disk recovered";
}

// A program can end while the preserve writer still runs, as when the
// player closes the launcher after a game: the snapshot it holds is still
// written and the process ends with its own exit code instead of aborting
// on a running thread.
TEST_F(DmaCaptureTest, EndingTheProcessStopsTheWriterAndWritesWhatItHeld) {
    overlay_capture_wait_pending();  // the child starts a writer of its own
    EXPECT_EXIT(
        {
            start_game();
            ran(0x30000u);
            overlay_capture_before_dma(0x80030000u, 4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(store)) << "the snapshot the child queued was written on its way out";
}

}  // namespace
