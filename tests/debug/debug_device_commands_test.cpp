// The native-code, load-acceleration, mod, CD-ROM/DMA/MDEC, serial, card
// and SPU commands over real loopback connections, with the test polling
// as the emulation thread. Rings that nothing in this program writes yet
// (MDEC events) are filled directly.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/interp_diag.h"
#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_server.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diagnostics.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "host/host_disc_tray.h"
#include "json_check.h"
#include "mods/mod_resident.h"
#include "native/overlay_loader.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

// The machine state the suite gives to the debug server. It is at namespace scope, so it is still
// there whichever test is polling.
CPUState s_devices_cpu;
// Copied once from the shared server in SetUpTestSuite. Requests go to this port.
int s_devices_port;
// The server's output folder. Relative paths in requests land here, so tests look here for files
// that should exist and in its parent for files that should not.
fs::path s_devices_dir;

// All tests talk to one server in one process, so rings, flags and tables outlive a test. Each
// test either puts back what it changed or compares against a total read beforehand.
class DebugDevices : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The CPU state is reset before it is bound, so no
    // command can see it half set up.
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_devices_dir = server.dir;
        s_devices_port = server.port;
        psx_cpu_state_reset(&s_devices_cpu);
        debug_server_set_cpu(&s_devices_cpu);
    }

    // Sends one request line and returns its one-line reply, on the port that SetUpTestSuite
    // stored.
    static std::string ask(const std::string &line) {
        return debug_test::ask_one_json_line(s_devices_port, line);
    }
};

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

// Also records a failure when the reply is not a refusal, so comparing its result checks both the
// ok flag and the text.
std::string error_of(const std::string &reply) {
    EXPECT_EQ(field(reply, "ok"), "false") << reply;
    return field(reply, "error");
}

// Two digits per byte with no separators, the form of the replies' hex fields. The buffer of 3
// holds two digits and the terminator.
std::string hex_of(const uint8_t *p, size_t n, bool upper) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", p[i]);
        s += b;
    }
    return s;
}

// ---- Native code, overlay and dirty RAM ------------------------------------

TEST_F(DebugDevices, OverlayRequestsAreClampedAndRefusedAsDocumented) {
    // Empties the list first, so the count below starts from a known 0.
    const std::string cleared = ask(R"({"cmd":"overlay_native_block","id":1,"clear":1})");
    EXPECT_EQ(num(cleared, "count"), 0);
    EXPECT_NE(cleared.find("\"blocked\":[]"), std::string::npos) << cleared;
    std::string last;
    // One address more than the list holds. The digits are counted in decimal and read as hex,
    // from 0x80012000 at i = 0 to 0x80012256 at i = 64, so all 65 differ and the last cannot pass
    // as a duplicate.
    for (int i = 0; i < 65; ++i)
        last = ask("{\"cmd\":\"overlay_native_block\",\"id\":2,\"addr\":\"0x" +
                   std::to_string(80012000 + i * 4) + "\"}");
    EXPECT_EQ(num(last, "count"), 64);
    // Counts the addresses printed, so the list itself is shown to stop at 64 and not just the
    // count field.
    EXPECT_EQ(count_of(last, "\"0x"), 64u);
    EXPECT_NE(last.find("\"0x00012000\""), std::string::npos);  // masked to physical space
    ask(R"({"cmd":"overlay_native_block","id":3,"clear":1})");

    // A rate below 1 is raised to 1, so 0 and -5 both give 1, while 7 is kept.
    struct Ratelimit {
        const char *n;
        uint32_t want;
    } limits[] = {{"0", 1}, {"-5", 1}, {"7", 7}};
    for (const Ratelimit &c : limits) {
        const std::string r = ask(std::string(R"({"cmd":"overlay_irq_ratelimit","id":4,"n":)") + c.n + "}");
        EXPECT_EQ(num(r, "ratelimit"), c.want) << r;
        // The loader is asked directly, so the reply cannot simply echo the request. Starting from
        // 0 shows that setting a rate also leaves suppression on.
        int on = 0;
        uint32_t rate = 0;
        uint64_t suppressed = 0;
        overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(rate, c.want);
    }
    // Suppression is process-wide, so it is switched off again for the tests that follow.
    ask(R"({"cmd":"overlay_irq_suppress_off","id":5})");

    // The texts show which check answers. A valid panel with a path gets as far as the closed
    // overlay, while "rewin" and "rewindx", one letter short and one too long, show that the panel
    // name must match exactly and not by prefix.
    struct Refusal {
        const char *request, *error;
    } refusals[] = {
        {R"({"cmd":"overlay_image","id":6,"panel":"save_states","path":"p.png"})", "overlay is not open"},
        {R"({"cmd":"overlay_image","id":6,"panel":"rewin","path":"p.png"})",
         "panel must be save_states or rewind"},
        {R"({"cmd":"overlay_image","id":6,"panel":"rewindx","path":"p.png"})",
         "panel must be save_states or rewind"},
        {R"({"cmd":"overlay_image","id":6,"panel":"rewind"})", "panel and path required"},
        {R"({"cmd":"overlay_native_event_granularity","id":7})", "missing mode (conservative|normal)"},
        {R"({"cmd":"overlay_static_entries","id":8})",
         "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)"},
    };
    for (const Refusal &c : refusals) EXPECT_EQ(error_of(ask(c.request)), c.error) << c.request;
    // A refused image request must not leave its output file behind.
    EXPECT_FALSE(fs::exists(s_devices_dir / "p.png"));

    // The mode is compared with case: "Conservative" is not an error but selects normal.
    EXPECT_EQ(field(ask(R"({"cmd":"overlay_native_event_granularity","id":9,"mode":"Conservative"})"),
                    "event_granularity"),
              "normal");
    EXPECT_EQ(field(ask(R"({"cmd":"overlay_native_event_granularity","id":9,"mode":"conservative"})"),
                    "event_granularity"),
              "conservative");
    // The flag itself is read to show that the request took effect. The next request returns it to
    // 0, so later tests run with normal steps.
    EXPECT_EQ(g_event_step_conservative, 1);
    ask(R"({"cmd":"overlay_native_event_granularity","id":9,"mode":"normal"})");
    EXPECT_EQ(g_event_step_conservative, 0);
}

// Dirty pages are 4096 bytes each, and neighbouring ones are joined into one region. Each region
// becomes a file named after its CRC-32.
TEST_F(DebugDevices, OverlayDumpWritesEachDirtyRunInsideTheOutputFolderOnly) {
    uint8_t *ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    // Pages 100 (below the default start page 152), 160-161 and 170.
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count(), 0);
    // Page 170 is the highest one marked, and 170 >> 5 is 5, so six words are needed.
    ASSERT_GE(words.size(), 6u);
    // One bit per page, 32 pages to a word: page 100 is bit 4 of word 3, page 161 is bit 1 of word
    // 5 and page 170 is bit 10 of word 5.
    for (uint32_t page : {100u, 160u, 161u, 170u}) words[page >> 5] |= 1u << (page & 31);
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
    // Fills three pages though only 160 and 161 are dirty, so a dump that ran on into page 162
    // would show in the size, the CRC and the bytes.
    for (uint32_t i = 0; i < 3 * 4096; ++i) ram[160 * 4096 + i] = uint8_t(i * 7 + 3);
    for (uint32_t i = 0; i < 4096; ++i) ram[170 * 4096 + i] = uint8_t(i ^ 0x5A);

    // A leading parent step, an absolute path, a parent step in the middle and an empty name must
    // each be refused.
    for (const char *bad : {"../tessary_dbg_dev_escape", "/tmp/tessary_dbg_dev_abs", "a/../b", ""}) {
        const std::string r = ask(std::string(R"({"cmd":"overlay_dump","id":1,"dir":")") + bad + "\"}");
        EXPECT_EQ(field(r, "ok"), "false") << bad << " -> " << r;
    }
    EXPECT_FALSE(fs::exists(s_devices_dir.parent_path() / "tessary_dbg_dev_escape"));
    EXPECT_FALSE(fs::exists("/tmp/tessary_dbg_dev_abs"));

    // 0xAB000 is page 171, just past the last dirty one. With nothing to write, even the folder
    // must not be created.
    const std::string none = ask(R"({"cmd":"overlay_dump","id":2,"lo":"0xAB000","dir":"empty"})");
    EXPECT_NE(none.find("\"regions\":[]"), std::string::npos) << none;
    EXPECT_FALSE(fs::exists(s_devices_dir / "empty"));

    const std::string r = ask(R"({"cmd":"overlay_dump","id":3,"dir":"dumps"})");
    // Two regions from four dirty pages: 100 lies below the default start, and 160 and 161 are
    // joined.
    EXPECT_EQ(count_of(r, "\"addr\""), 2u) << r;
    struct Region {
        uint32_t addr, size;
    } regions[] = {{160 * 4096, 8192}, {170 * 4096, 4096}};
    for (const Region &g : regions) {
        // The expected CRC is taken from RAM itself. It serves twice, as the reply's crc32 field
        // and as the file name.
        const uLong crc = crc32(0L, ram + g.addr, g.size);
        char name[16], entry[160];
        std::snprintf(name, sizeof name, "%08lX.bin", crc);
        std::snprintf(entry, sizeof entry,
                      "{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08lX\",\"file\":\"%s\"}", g.addr,
                      g.size, crc, name);
        EXPECT_NE(r.find(entry), std::string::npos) << entry << " in " << r;
        // Opened as binary and compared whole, so a file that is too short or too long fails as
        // well.
        std::ifstream in(s_devices_dir / "dumps" / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(ram + g.addr), g.size));
    }
    dirty_ram_set_bitmap_words(nullptr, 0);
}

TEST_F(DebugDevices, DirtyRamTableSkipsAndLogsStartEmpty) {
    // The three slots lie apart, so the command has to pass over empty ones. The slot without hits
    // must not be counted, which leaves two matches.
    g_dirty_ram_pc_table[10] = DirtyRamPcEntry{0x80030000u, 0x1234u, 5, 50, 2, 0x80031000u, 1};
    g_dirty_ram_pc_table[20] = DirtyRamPcEntry{0x00030100u, 0, 7, 70, 1, 0, 0};
    g_dirty_ram_pc_table[30] = DirtyRamPcEntry{0x00040000u, 0, 0, 0, 0, 0, 0};  // never hit
    // With two matches, a skip of 5 is reported as 2 and nothing is emitted. The lower bound is
    // inclusive and the upper one exclusive: lo 0x30100 keeps only the entry at 0x30100, and hi
    // 0x30100 keeps only the one at 0x80030000, whose address is compared without its top bit.
    struct Case {
        const char *request;
        int matching, skipped, emitted;
    } cases[] = {
        {R"("skip":5)", 2, 2, 0},
        {R"("skip":1)", 2, 1, 1},
        {R"("lo":"0x30100")", 1, 0, 1},
        {R"("hi":"0x30100")", 1, 0, 1},
    };
    for (const Case &c : cases) {
        const std::string r = ask(std::string(R"({"cmd":"dirty_ram_stats","id":1,)") + c.request + "}");
        EXPECT_EQ(num(r, "per_pc_matching"), c.matching) << c.request << " -> " << r.substr(0, 600);
        EXPECT_EQ(num(r, "per_pc_skipped"), c.skipped) << c.request;
        EXPECT_EQ(num(r, "per_pc_emitted"), c.emitted) << c.request;
    }
    // A range one address wide picks the first entry. It is matched by physical address but
    // printed as stored, with 0x80030000 in full.
    const std::string one = ask(R"({"cmd":"dirty_ram_stats","id":2,"lo":"0x30000","hi":"0x30001"})");
    EXPECT_NE(
        one.find("{\"pc\":\"0x80030000\",\"hits\":5,\"insns\":50,\"entries\":2,\"occ_crc\":\"0x00001234\","
                 "\"occ_ok\":1,\"ext_ra\":\"0x80031000\"}"),
        std::string::npos)
        << one.substr(0, 600);
    // Clears the three slots again, since the table is shared by the whole process.
    for (int i : {10, 20, 30}) g_dirty_ram_pc_table[i] = DirtyRamPcEntry{};

    // Holds only while nothing earlier in this process has recorded into these logs.
    for (const char *cmd : {"dirty_insn_log", "dirty_flow_log", "dirty_block_log"}) {
        const std::string r = ask(std::string(R"({"cmd":")") + cmd + R"(","id":3})");
        EXPECT_EQ(num(r, "total"), 0) << cmd;
        EXPECT_EQ(num(r, "available"), 0) << cmd;
        EXPECT_NE(r.find("\"entries\":[]"), std::string::npos) << r;
        EXPECT_EQ(num(r, "emitted"), 0) << cmd;
    }
    // An empty log still gives a file with valid JSON in it, an empty array and a newline.
    const std::string file = ask(R"({"cmd":"dirty_block_dump_file","id":4,"path":"blocks.json"})");
    EXPECT_EQ(num(file, "entries"), 0);
    std::ifstream in(s_devices_dir / "blocks.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "[]\n");
    // The dump commands follow the same folder rule as overlay_dump, so a path that climbs out is
    // refused and writes nothing.
    EXPECT_EQ(field(ask(R"({"cmd":"dirty_insn_dump_file","id":5,"path":"../x.json"})"), "ok"), "false");
    EXPECT_FALSE(fs::exists(s_devices_dir.parent_path() / "x.json"));
}

// ---- Load acceleration, mods and resident packs -----------------------------

// 300 launch-timing records ever, as a host would hand them over.
int fake_launch_timings(PsxLaunchTimingRow *out, int max, uint64_t *total, uint64_t *overwritten) {
    // A ring of 256 after 300 records has lost the 44 oldest, which is the overwritten figure
    // reported below.
    const int held = 256;
    const int n = max < held ? max : held;
    for (int i = 0; i < n; ++i) {
        out[i] = PsxLaunchTimingRow{};
        // Rows run from oldest to newest and end at seq 299: n = 256 gives 44 to 299, and n = 1
        // gives just 299.
        out[i].seq = uint64_t(300 - n + i);
        std::snprintf(out[i].stage_name, sizeof out[i].stage_name, "resolve");
        // The quotes in the package name make the reply prove that it escapes strings. The number
        // is the row's place in this answer, not its seq.
        std::snprintf(out[i].package, sizeof out[i].package, "pkg \"%d\"", i);
    }
    *total = 300;
    *overwritten = 44;
    return n;
}

TEST_F(DebugDevices, ModAndLaunchCommandsAnswerTheirEdgeCases) {
    struct Refusal {
        const char *request, *error;
    } refusals[] = {
        {R"({"cmd":"mod_cmd","id":1})", "name required"},
        {R"({"cmd":"mod_cmd","id":1,"name":"no_such_command","args":"x"})", "unknown mod command"},
        {R"({"cmd":"resident_events","id":2,"count":-1})", "count must be positive"},
        {R"({"cmd":"resident_events","id":2,"count":0})", "count must be positive"},
    };
    for (const Refusal &c : refusals) EXPECT_EQ(error_of(ask(c.request)), c.error) << c.request;
    // The log lasts the whole process (other tests record into it): a frame
    // range no event lies in selects nothing.
    const std::string events = ask(R"({"cmd":"resident_events","id":3,"frame_lo":2000000000})");
    EXPECT_EQ(num(events, "capacity"), 8192);
    EXPECT_NE(events.find("\"entries\":[]"), std::string::npos) << events;

    // Value-initialised, so the launch-timing snapshot is the only service present.
    DebugHostServices services{};
    services.host_launch_timing_snapshot = fake_launch_timings;
    debug_set_host_services(&services);
    const std::string all = ask(R"({"cmd":"host_launch_timings","id":4,"count":1000})");
    // Each row carries one scope_id, so this counts rows: a request for 1000 gets the 256 that are
    // held.
    EXPECT_EQ(count_of(all, "\"scope_id\""), 256u);
    EXPECT_EQ(num(all, "capacity"), 256);
    EXPECT_EQ(num(all, "total"), 300);
    EXPECT_EQ(num(all, "overwritten"), 44);
    EXPECT_NE(all.find("\"package\":\"pkg \\\"0\\\"\""), std::string::npos);
    // A count of 0 is raised to 1 and yields the newest row, seq 299.
    const std::string newest = ask(R"({"cmd":"host_launch_timings","id":5,"count":0})");
    EXPECT_EQ(count_of(newest, "\"scope_id\""), 1u);
    EXPECT_EQ(num(newest, "seq"), 299);
    // Withdrawn while the local table is still alive, so no later command can reach it.
    debug_set_host_services(nullptr);

    // Load transitions: a count of 0 shows the newest record only.
    const std::string empty = ask(R"({"cmd":"load_transitions","id":6})");
    // Other tests may have recorded transitions already, so the checks are relative to this total.
    // Records are numbered from 0, so the second one added below has seq before + 1.
    const long long before = num(empty, "total");
    load_transition_note(10, 100, 0, 1, 1, 0);
    load_transition_note(11, 120, 1, 1, 1, 1);
    const std::string one = ask(R"({"cmd":"load_transitions","id":7,"count":0})");
    EXPECT_EQ(num(one, "total"), before + 2);
    EXPECT_EQ(count_of(one, "\"seq\""), 1u);
    EXPECT_NE(one.find("{\"seq\":" + std::to_string(before + 1) +
                       ",\"frame\":11,\"host_ms\":120,\"read\":1,\"load\":1,\"turbo\":1,\"load_run\":1}"),
              std::string::npos)
        << one;

    // Saved because the setting is process-wide. A value of 2 is neither on nor off and leaves it
    // as it was, while 1 turns it on.
    const int was = g_turbo_loads_enabled;
    EXPECT_EQ(num(ask(R"({"cmd":"turbo_loads","id":8,"n":2})"), "enabled"), was);
    EXPECT_EQ(num(ask(R"({"cmd":"turbo_loads","id":8,"n":1})"), "enabled"), 1);
    g_turbo_loads_enabled = was;
}

TEST_F(DebugDevices, ResidentEventsFollowTheRequestedFrames) {
    // The event takes its frame number from this counter when it is recorded, so the counter is
    // set just for that call and then returned to 0.
    s_frame_count = 40;
    psx_resident_record("probe", 3, 16, 2048, 1);
    s_frame_count = 0;
    const std::string all = ask(R"({"cmd":"resident_events","id":9})");
    EXPECT_NE(all.find("\"frame\":40,"), std::string::npos) << all;
    EXPECT_NE(all.find("\"op\":\"probe\",\"file\":3,\"lba\":16,\"bytes\":2048,\"served\":1}"),
              std::string::npos)
        << all;
    // Starting one frame after the event must leave it out.
    const std::string later = ask(R"({"cmd":"resident_events","id":10,"frame_lo":41})");
    EXPECT_EQ(later.find("\"op\":\"probe\""), std::string::npos) << later;
    const std::string status = ask(R"({"cmd":"resident_status","id":11})");
    EXPECT_NE(status.find("\"packs\":["), std::string::npos) << status;
}

// ---- CD-ROM, DMA and MDEC -------------------------------------------------

// A raw image of 24 Mode 2 Form 1 sectors whose user bytes follow a pattern.
fs::path write_raw_image(const fs::path &path) {
    // 2352 bytes is a whole raw sector. The zero fill also supplies byte 11, which closes the sync
    // pattern of 00, ten FF and 00.
    std::string img(24 * 2352, '\0');
    for (int s = 0; s < 24; ++s) {
        uint8_t *p = reinterpret_cast<uint8_t *>(&img[size_t(s) * 2352]);
        p[0] = 0;
        for (int i = 1; i < 11; ++i) p[i] = 0xFF;
        // Disc addresses start two seconds, or 150 frames, before LBA 0. Minute, second and frame
        // are stored as BCD: sector 5 gives f = 155 and the bytes 00 02 05, and sector 23 gives 00
        // 02 23.
        const int f = s + 150;
        p[12] = uint8_t(f / 4500 / 10 * 16 + f / 4500 % 10);
        p[13] = uint8_t(f / 75 % 60 / 10 * 16 + f / 75 % 60 % 10);
        p[14] = uint8_t(f % 75 / 10 * 16 + f % 75 % 10);
        p[15] = 2;
        p[18] = p[22] = 0x08;  // Form 1 data
        // Starts after 12 sync, 4 header and 8 subheader bytes. The pattern runs through the 2048
        // user bytes and on over the 280 that follow, so the image carries no real
        // error-correction codes. The factor 31 makes neighbouring sectors differ.
        for (int i = 24; i < 2352; ++i) p[i] = uint8_t(s * 31 + i);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(img.data(), std::streamsize(img.size()));
    return path;
}

// Register bank 0 must be selected first, because the meaning of the other ports depends on it.
// Parameters go in before the command byte, whose write starts the command.
void cd_command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    cdrom_write(0x1F801800u, 0);
    for (uint8_t p : params) cdrom_write(0x1F801802u, p);
    cdrom_write(0x1F801801u, cmd);
}

// Bank 1 puts the interrupt flags at this port, and writing 0x1F clears them. Without this the
// controller holds back its next response. Bank 1 stays selected, which is why cd_command selects
// bank 0 each time.
void cd_ack() {
    cdrom_write(0x1F801800u, 1);
    cdrom_write(0x1F801803u, 0x1F);
}

// Moves the global cycle count and the controller together in steps of 16384, so the time is
// rounded up: 100000 cycles become 7 steps, or 114688.
void cd_run(uint64_t cycles) {
    for (uint64_t done = 0; done < cycles; done += 0x4000) {
        psx_cycle_count += 0x4000;
        cdrom_advance(0x4000);
    }
}

TEST_F(DebugDevices, CdromCommandsClampAndReportTheController) {
    // Other tests may have used the drive, so the trace is emptied before it is expected to be
    // empty.
    cdrom_debug_clear_trace();
    const std::string empty = ask(R"({"cmd":"cdrom_trace_dump","id":1})");
    EXPECT_NE(empty.find("\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0"), std::string::npos)
        << empty;

    // The rate is capped at 4096, and 0 and -3 answer 4096 as well. A value within the range, such
    // as 12, is taken as it is.
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_instant_rate","id":2,"n":9999})"), "instant_max_per_frame"), 4096);
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_instant_rate","id":2,"n":0})"), "instant_max_per_frame"), 4096);
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_instant_rate","id":2,"n":-3})"), "instant_max_per_frame"), 4096);
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_instant_rate","id":2,"n":12})"), "instant_max_per_frame"), 12);

    // One whole sector (2,340 bytes from the header on) read from a raw image.
    const fs::path image = write_raw_image(s_devices_dir / "raw.bin");
    cdrom_init(image.c_str());
    ASSERT_TRUE(cdrom_has_disc());
    // Setmode with double speed and whole-sector reads. It must come before the read, since the
    // mode decides that 2340 bytes are delivered rather than 2048.
    cd_command(0x0E, {0xA0});
    cd_run(100000);
    cd_ack();
    cd_command(0x02, {0x00, 0x02, 0x05});  // LBA 5
    cd_run(100000);
    cd_ack();
    // ReadN starts reading at the position set just before. The longer run after its
    // acknowledgement gives the data sector time to arrive.
    cd_command(0x06, {});
    cd_run(100000);
    cd_ack();
    cd_run(500000);
    std::ifstream in(image, std::ios::binary);
    std::string raw(24 * 2352, '\0');
    in.read(&raw[0], std::streamsize(raw.size()));
    // The expected bytes come from the file itself, at the start of raw sector 5.
    const uint8_t *sector = reinterpret_cast<const uint8_t *>(raw.data()) + 5 * 2352;
    const std::string whole = ask(R"({"cmd":"cdrom_sector_dump","id":3,"len":5000})");
    // 2340 is 2352 less the 12 sync bytes, so the 5000 asked for is cut to that and the comparison
    // starts at offset 12.
    EXPECT_EQ(num(whole, "len"), 2340) << whole.substr(0, 300);
    EXPECT_EQ(field(whole, "hex"), hex_of(sector + 12, 2340, false));
    EXPECT_NE(whole.find("\"last\":{\"lba\":5,\"size\":2340,"), std::string::npos) << whole.substr(0, 300);
    // Only 2340 - 2300 = 40 bytes are left from this offset. A length of 0 is raised to 1 instead
    // of being refused.
    const std::string tail = ask(R"({"cmd":"cdrom_sector_dump","id":4,"offset":2300,"len":5000})");
    EXPECT_EQ(num(tail, "len"), 40);
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_sector_dump","id":5,"len":0})"), "len"), 1);

    const std::string trace = ask(R"({"cmd":"cdrom_trace_dump","id":6,"count":4})");
    EXPECT_EQ(num(trace, "emitted"), 4);
    // A count of 0 shows one record, the newest, and ReadN was the last command executed.
    const std::string history = ask(R"({"cmd":"cdrom_command_history","id":7,"count":0})");
    EXPECT_EQ(num(history, "emitted"), 1);
    EXPECT_NE(history.find("\"kind\":\"exec\",\"cmd\":\"0x06\""), std::string::npos) << history;
    const std::string sectors = ask(R"({"cmd":"cdrom_sector_history","id":8,"lba":"5"})");
    EXPECT_GE(num(sectors, "emitted"), 1);
    // The closing quote is part of the search, so the history must show exactly the first 128
    // bytes of the sector.
    EXPECT_NE(sectors.find("\"hex\":\"" + hex_of(sector + 12, 128, false) + "\""), std::string::npos);
    // LBA 23 is in the image but the read never got that far, so the filter finds nothing.
    EXPECT_EQ(num(ask(R"({"cmd":"cdrom_sector_history","id":8,"lba":"23"})"), "emitted"), 0);
    cdrom_init("/nonexistent/tessary-no-disc.cue");
}

TEST_F(DebugDevices, DiscSelectBeyondTheRosterIsLoggedAsOutOfRange) {
    // Starts without a roster, since the first refusal depends on there being none.
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(error_of(ask(R"({"cmd":"disc_select","id":1,"n":1})")), "no multi-disc roster registered");

    const fs::path a = write_raw_image(s_devices_dir / "disc1.bin"),
                   b = write_raw_image(s_devices_dir / "disc2.bin");
    const std::string pa = a.string(), pb = b.string();
    const char *paths[8] = {pa.c_str(), pb.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    // Unlike the launch-timing fake, these entries are the real tray functions, so the log read
    // below is the one they write.
    DebugHostServices services{};
    services.psx_disc_tray_cycle = psx_disc_tray_cycle;
    services.psx_disc_tray_log = psx_disc_tray_log;
    services.psx_disc_tray_origin_name = psx_disc_tray_origin_name;
    services.psx_disc_tray_result_name = psx_disc_tray_result_name;
    debug_set_host_services(&services);

    // A value of 0 only reports the roster and selects nothing.
    const std::string report = ask(R"({"cmd":"disc_select","id":2,"n":0})");
    EXPECT_EQ(field(report, "ok"), "true");
    EXPECT_EQ(num(report, "count"), 2);
    EXPECT_NE(report.find(pb), std::string::npos);
    // Disc 3 of 2 is refused, yet the attempt must still appear in the tray log with the number
    // asked for.
    const std::string beyond = ask(R"({"cmd":"disc_select","id":3,"n":3})");
    EXPECT_EQ(field(beyond, "ok"), "false") << beyond;
    const std::string log = ask(R"({"cmd":"disc_tray_log","id":4})");
    // The log may hold earlier entries, so only the text from the last record onwards is examined.
    const size_t last = log.rfind("{\"seq\"");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(field(log.substr(last), "origin"), "debug_select");
    EXPECT_EQ(field(log.substr(last), "result"), "out_of_range");
    EXPECT_EQ(num(log.substr(last), "requested"), 3);
    debug_set_host_services(nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    cdrom_init("/nonexistent/tessary-no-disc.cue");
}

TEST_F(DebugDevices, MdecTraceRaisesAnOldSeqLoToTheOldestHeld) {
    mdec_debug_clear();
    // Writes 5000 records the way a ring would, each one at its seq masked to the ring size, so
    // the later ones overwrite the earliest.
    for (uint64_t s = 0; s < 5000; ++s) {
        MdecTraceEntry &e = mdec_trace[s & (MDEC_TRACE_ENTRIES - 1)];
        e = MdecTraceEntry{};
        e.seq = s;
        e.kind = 3;
    }
    // The next seq to be given out, one past the newest record, 4999. The reply's seq_hi is this
    // same exclusive end.
    mdec_trace_seq = 5000;
    const std::string r = ask(R"({"cmd":"mdec_trace","id":1,"seq_lo":"0","count":2})");
    // 5000 - 904 = 4096 records are still held, so a start of 0 is moved up to 904.
    EXPECT_EQ(num(r, "oldest"), 904);
    EXPECT_EQ(num(r, "seq_lo"), 904);
    EXPECT_EQ(num(r, "seq_hi"), 5000);
    EXPECT_EQ(num(r, "emitted"), 2);
    EXPECT_NE(r.find("{\"seq\":904,\"frame\":0,\"kind\":\"cmd_begin\""), std::string::npos) << r;
    // Without a range the newest 256 are shown, starting at 5000 - 256 = 4744.
    const std::string defaults = ask(R"({"cmd":"mdec_trace","id":2})");
    EXPECT_EQ(num(defaults, "seq_lo"), 4744);
    EXPECT_EQ(num(defaults, "emitted"), 256);
    mdec_debug_clear();
}

// ---- Serial port, cards, SPU and audio ------------------------------------

TEST_F(DebugDevices, CardSpuAndAudioRequestsAnswerTheirFailureTexts) {
    const fs::path cards = s_devices_dir / "cards";
    fs::create_directories(cards);
    ASSERT_EQ(memcard_init(cards.c_str()), 0);  // two blank cards
    // A card is 131072 bytes. An offset of 131073 fails the range check, while 131072 itself
    // passes it and fails only at the read, with a different text.
    struct Refusal {
        const char *request, *error;
    } refusals[] = {
        {R"({"cmd":"card_buffer_dump","id":1,"slot":2})", "bad slot"},
        {R"({"cmd":"card_buffer_dump","id":1,"slot":0,"offset":-1})", "bad offset"},
        {R"({"cmd":"card_buffer_dump","id":1,"slot":0,"offset":131073})", "bad offset"},
        {R"({"cmd":"card_buffer_dump","id":1,"slot":0,"len":0})", "bad len"},
        {R"({"cmd":"card_buffer_dump","id":1,"slot":1,"offset":131072})", "slot empty or read failed"},
    };
    for (const Refusal &c : refusals) EXPECT_EQ(error_of(ask(c.request)), c.error) << c.request;
    const std::string head = ask(R"({"cmd":"card_buffer_dump","id":2,"slot":0,"len":2})");
    EXPECT_EQ(field(head, "hex"), "4d43");  // "MC"
    // Only 131072 - 131000 = 72 bytes remain, so the length is cut and not refused.
    EXPECT_EQ(num(ask(R"({"cmd":"card_buffer_dump","id":2,"slot":0,"offset":131000,"len":200000})"), "len"),
              72);
    const std::string status = ask(R"({"cmd":"mc_status","id":3})");
    EXPECT_NE(status.find("\"magic\":\"MC\",\"magic_hex\":\"4D43\""), std::string::npos) << status;

    // 524272 is 0x7FFF0, 16 bytes before the end of the 512 KiB of sound RAM, so 64 is cut to 16
    // bytes or 32 hex digits. Starting exactly at the end gives an empty result and no error.
    const std::string ram = ask(R"({"cmd":"spu_ram","id":4,"addr":524272,"len":64})");
    EXPECT_EQ(num(ram, "len"), 16);
    EXPECT_EQ(field(ram, "addr"), "0x7FFF0");
    EXPECT_EQ(field(ram, "hex").size(), 32u);
    EXPECT_EQ(num(ask(R"({"cmd":"spu_ram","id":4,"addr":524288,"len":4})"), "len"), 0);

    // This command puts its message in "err" and not "error", so error_of cannot be used here.
    const std::string nopath = ask(R"({"cmd":"audio_wav","id":5})");
    EXPECT_EQ(field(nopath, "ok"), "false");
    EXPECT_EQ(field(nopath, "err"), "missing path");
    EXPECT_EQ(field(ask(R"({"cmd":"audio_wav","id":6,"path":"a.wav"})"), "err"),
              "dump failed (bad tap/path or empty ring)");

    // Closed transactions (refused commands) beyond what fits the reply
    // limit: the newest that fit are shown and the reply says it was cut.
    for (int t = 0; t < 6; ++t) {
        sio_write(0x1F80104Au, 0x1003u);
        // 0x81 addresses the memory card and 0x99 is not a command it knows, which is what makes
        // the transaction a refused one.
        for (uint8_t b : {0x81, 0x99, 0x00}) {
            sio_write(0x1F801040u, b);
            // Time has to pass the byte's transfer before the answer is read. The control value
            // 0x1013 is 0x1003 with the acknowledge bit set, ready for the next byte.
            sio_advance(1088 + 170);
            sio_read(0x1F801040u);
            sio_write(0x1F80104Au, 0x1013u);
        }
        // Dropping the select line ends the transaction, so it counts as closed.
        sio_write(0x1F80104Au, 0);
    }
    // The small limit leaves room for three of the six transactions. Setting 0 afterwards brings
    // back the usual limit for the next request.
    debug_server_set_reply_cap(20000);
    const std::string cut = ask(R"({"cmd":"card_txn_dump","id":8,"count":6})");
    debug_server_set_reply_cap(0);
    EXPECT_EQ(field(cut, "ok"), "true");
    EXPECT_EQ(field(cut, "truncated"), "true");
    EXPECT_EQ(num(cut, "count"), 3);
    EXPECT_EQ(count_of(cut, "\"txn_seq\""), 3u);
    // Under the usual limit two transactions fit, and an uncut reply has no truncated field at
    // all.
    EXPECT_EQ(field(ask(R"({"cmd":"card_txn_dump","id":9,"count":2})"), "truncated"), "<absent>");

    // An open card transaction is shown last, marked live.
    sio_write(0x1F80104Au, 0x1003u);  // port 0 selected, transmit on
    // 0x52 is the card's read command. The port stays selected after it, so this transaction is
    // still open when it is dumped.
    for (uint8_t b : {0x81, 0x52}) {
        sio_write(0x1F801040u, b);
        sio_advance(1088 + 170);
        sio_read(0x1F801040u);
        sio_write(0x1F80104Au, 0x1013u);
    }
    ASSERT_NE(sio_get_card_txn_live(), nullptr);
    const std::string txns = ask(R"({"cmd":"card_txn_dump","id":7})");
    EXPECT_EQ(field(txns, "open"), "true");
    const size_t last = txns.rfind("{\"txn_seq\"");
    ASSERT_NE(last, std::string::npos) << txns;
    EXPECT_EQ(field(txns.substr(last), "live"), "true");
    EXPECT_EQ(field(txns.substr(last), "end_reason"), "open");
    // The open transaction is emitted but not included in count, hence the difference of one.
    EXPECT_EQ(num(txns, "emitted"), num(txns, "count") + 1);
    // Deselects the port, so the open transaction does not carry over into the next test.
    sio_write(0x1F80104Au, 0);
    memcard_init_slots(nullptr, nullptr);
}

TEST_F(DebugDevices, SioTraceFitsTheReplyLimitAndSaysSo) {
    sio_init();
    sio_write(0x1F80104Au, 0x1003u);
    for (int i = 0; i < 200; ++i) {
        sio_write(0x1F801040u, uint8_t(i));
        sio_advance(1088 + 170);
        sio_read(0x1F801040u);
        sio_write(0x1F80104Au, 0x1013u);
    }
    sio_write(0x1F80104Au, 0);
    // Taken after the last write, so it names the record that a cut reply must still contain.
    const uint32_t newest = sio_get_seq();

    const std::string some = ask(R"({"cmd":"sio_trace","id":1,"count":3})");
    EXPECT_EQ(num(some, "count"), 3);
    EXPECT_EQ(field(some, "truncated"), "<absent>");
    EXPECT_EQ(count_of(some, "\"seq\""), 3u);

    // Far more records are asked for than fit in 16384 bytes, so the limit and not the count
    // decides what is shown.
    debug_server_set_reply_cap(16384);
    const std::string all = ask(R"({"cmd":"sio_trace","id":2,"count":1048576})");
    debug_server_set_reply_cap(0);
    EXPECT_EQ(field(all, "ok"), "true") << all.substr(0, 200);
    EXPECT_EQ(field(all, "truncated"), "true");
    const long long shown = num(all, "count");
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 200);
    // The count field must give the records actually printed, not the number asked for or held.
    EXPECT_EQ(count_of(all, "\"seq\""), size_t(shown));
    // The newest records are the ones kept.
    EXPECT_NE(all.find("{\"seq\":" + std::to_string(newest) + ","), std::string::npos);

    // A negative "after" still yields the record asked for, and only that one.
    const std::string one = ask(
        "{\"cmd\":\"sio_trace_window\",\"id\":3,\"seq\":" + std::to_string(newest - 5) + ",\"after\":-1}");
    EXPECT_EQ(num(one, "emitted"), 1) << one;
    // Neither window command has a default centre, so each names the field it lacks.
    EXPECT_EQ(error_of(ask(R"({"cmd":"sio_trace_window","id":4})")), "missing seq");
    EXPECT_EQ(error_of(ask(R"({"cmd":"sio_irq_window","id":5})")), "missing byte_seq");
}

}  // namespace
