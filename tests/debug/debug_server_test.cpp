// The debug server over real loopback connections, with the test acting as
// the emulation thread: it polls while a client thread waits for its reply,
// or leaves the server unpolled to stand for a busy emulation thread.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "cpu_state.h"
#include "debug/debug_commands.h"
#include "debug/debug_machine_hooks.h"
#include "debug/debug_server.h"
#include "debug/gpu_timeline.h"
#include "debug/present_image_ring.h"
#include "debug/video_telemetry.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/present/present_globals.h"
#include "native/data_shards.h"
#include "gpu/present/screenshot.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace fs = std::filesystem;

namespace {

using debug_test::free_loopback_port;

// Returns a file's bytes unchanged, since binary mode turns off newline translation. A file that
// cannot be opened gives an empty string, so a caller comparing contents sees a plain mismatch
// instead of an exception.
std::string config_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sends one line and reads until the server closes the connection.
std::string client(int port, const std::string &text) {
    std::string out;
    // The marker text matches none of the replies the tests expect, so a failed connection appears
    // in the failure output as itself and is not mistaken for a server that closed without
    // answering.
    if (!debug_test::loopback_request(port, text, &out)) return "<connect failed>";
    return out;
}

// The server keeps the address given to it: tests change registers here and then see them through
// get_registers and get_frame. It therefore has static storage, because the server outlives the
// suite.
CPUState s_cpu;
int s_port;
fs::path s_out;

// Fixture for tests that share one running server. There is no per-test reset, so frame numbers,
// watchpoints, overrides and files carry over. A test that changes a timeout, a cap or a switch
// has to set it back, and expected frame numbers are taken relative to the current count.
class DebugServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The first suite to call this starts the server and later ones get the same record. The
        // assertion stops the suite when the start failed, since the port would then lead nowhere.
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_out = server.dir;
        s_port = server.port;
        psx_cpu_state_reset(&s_cpu);
        // Done per suite because another suite in the same process may have pointed the server at
        // its own CPU state. Without it the register tests would read that other state.
        debug_server_set_cpu(&s_cpu);
    }

    // A request answered while this thread polls like the emulation thread.
    static std::string ask(const std::string &line) {
        // The async policy forces a real thread. A deferred task would never report ready and the
        // loop below would spin forever. The client blocks there while commands run in
        // debug_server_poll on this thread, so tests can touch memory and registers between calls
        // without locking. The newline is added here, so callers pass bare lines.
        auto reply = std::async(std::launch::async, [line] { return client(s_port, line + "\n"); });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) debug_server_poll();
        return reply.get();
    }
};

// The listening socket in the kernel's table: state 0A (listen), bound to
// 127.0.0.1 only.
TEST_F(DebugServer, ListensOnLoopbackOnly) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    // Six bytes are used: a colon, four hex digits and the terminator. Port 8080, for example,
    // becomes ":1F90", which is how the kernel's table ends a local address.
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, ":%04X", s_port);
    int listening = 0;
    while (std::getline(tcp, line)) {
        // The columns wanted are the first four: slot, local address, remote address and state.
        // The table's heading line goes through the same parsing and drops out below, because its
        // second word does not end in the port.
        std::istringstream in(line);
        std::string sl, local, remote, state;
        in >> sl >> local >> remote >> state;
        // The length test comes first because size() - 5 on a shorter string wraps to a huge
        // position and substr would throw.
        if (local.size() < 5 || local.substr(local.size() - 5) != port_hex || state != "0A") continue;
        ++listening;
        EXPECT_EQ(local, std::string("0100007F") + port_hex);
    }
    // Exactly one listener is required: zero would mean that the loop matched nothing and the
    // address check above never ran.
    EXPECT_EQ(listening, 1);
    // The starting values differ from the expected ones, so the checks below pass only if the call
    // really fills in the results.
    int up = 0, port = 0, err = -1;
    debug_server_get_status(&up, &port, &err);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(port, s_port);
    EXPECT_EQ(err, 0);
}

// Covers three routes: a JSON ping answered by the I/O thread, a line that merely contains the
// word, and a bare ping that needs polling. The first uses client and not ask, so a ping that was
// queued for the emulation thread would stay unanswered. The fast reply carries id 0 although the
// request sent 5.
TEST_F(DebugServer, PingFastPathAnswersWithoutTheEmulationThread) {
    // Nothing polls: only the I/O thread can answer.
    EXPECT_EQ(client(s_port, "{\"cmd\":\"ping\",\"id\":5}\n"),
              "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // The word ping elsewhere in the line is not the fast path.
    EXPECT_EQ(ask(R"({"cmd":"read_ram","note":"ping","id":4})"),
              "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n");
    // A bare ping runs the command on the emulation thread.
    const std::string bare = ask("ping");
    // rfind with position 0 is a starts-with test. The frame number and the fields after it vary
    // from run to run, so just the fixed start and one later key are compared.
    EXPECT_EQ(bare.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << bare;
    EXPECT_NE(bare.find("\"segment_miss_total\":"), std::string::npos);
}

TEST_F(DebugServer, CommandWordsAndIds) {
    // Exact replies per request, including the trailing newlines, of which rewind_status sends
    // two. An id may be a quoted number, command names are case sensitive, and an empty expected
    // reply means that the connection closes without an answer. For turbo, true does not count as
    // a number and is reported as missing, while 2 is stored as 1.
    struct Case {
        std::string line, reply;
    } cases[] = {
        {R"({"id":3})", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {R"({"cmd":"Frame","id":2})", "{\"id\":2,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"pause\",\"id\":\"12\"}\r",
         "{\"id\":12,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, "
         "wtrace_dump, "
         "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n"},
        {"", ""},
        {"\r", ""},
        {R"({"cmd":"synth_recurse","id":1})", ""},
        {R"({"cmd":"turbo","id":6,"enabled":true})",
         "{\"id\":6,\"ok\":false,\"error\":\"missing enabled\"}\n"},
        {R"({"cmd":"turbo","id":6,"enabled":2})", "{\"id\":6,\"ok\":true,\"enabled\":1}\n"},
        {R"({"cmd":"turbo","id":6,"on":0})", "{\"id\":6,\"ok\":true,\"enabled\":0}\n"},
        {R"({"cmd":"savestate","op":"save"})", "{\"id\":0,\"ok\":false,\"error\":\"missing slot\"}\n"},
        {R"({"cmd":"savestate","slot":12,"op":"save"})",
         "{\"id\":0,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n"},
        {R"({"cmd":"savestate","slot":1})", "{\"id\":0,\"ok\":false,\"error\":\"missing op\"}\n"},
        {R"({"cmd":"savestate","slot":1,"op":"Save"})",
         "{\"id\":0,\"ok\":false,\"error\":\"op must be save|load\"}\n"},
        {R"({"cmd":"debug_key","key":10})", "{\"id\":0,\"ok\":false,\"state\":\"\"}\n"},
        {R"({"cmd":"debug_key","key":111})",
         "{\"id\":0,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n"},
        {R"({"cmd":"host_key","name":"NoSuchKey"})", "{\"id\":0,\"ok\":false}\n"},
        {R"({"cmd":"rewind_status","id":4})",
         "{\"id\":4,\"ok\":true,\"enabled\":false,\"open\":false,\"title_blocked\":false,\"snaps\":0}\n\n"},
    };
    // The order matters for turbo: one row switches it on and a later one switches it off. The
    // timeout test that follows expects to find it off.
    for (const Case &c : cases) EXPECT_EQ(ask(c.line), c.reply) << c.line;
    // A long word without a cmd key is cut to 63 characters and still unknown.
    EXPECT_EQ(ask(std::string(100, 'z') + " \"id\":9"),
              "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(DebugServer, TimedOutRequestIsCancelledAndRepliesGoToTheirOwnConnection) {
    // A short limit keeps the wait brief, since nothing polls during the next request and it has
    // to run into the timeout.
    debug_server_set_request_timeout_ms(200);
    // Unpolled: the client gets the busy text; the request must not run later.
    EXPECT_EQ(client(s_port, "{\"cmd\":\"turbo\",\"enabled\":1,\"id\":1}\n"),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // These polls give a request that was still queued its chance to run. If the cancelled one
    // survived, turbo would be on and both checks below would read 1.
    for (int i = 0; i < 5; ++i) debug_server_poll();
    // Raised again before the next ask, so a slow machine does not make polled requests time out
    // here or in later tests.
    debug_server_set_request_timeout_ms(30000);
    EXPECT_EQ(ask(R"({"cmd":"turbo_state","id":2})"), "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(DebugServer, DataShardsSwitchAndStatistics) {
    // Clears the counters so the exact zeros in the expected tail hold whatever ran earlier in the
    // process. The same call at the end leaves the feature clean for the next test.
    ds_reset_for_tests();
    // Everything after the enabled field is the same in the three replies: switching the feature
    // on or off must not move a counter.
    const std::string tail =
        "\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,\"captures_poisoned\":0,"
        "\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,\"cyc_credited\":0,\"recording\":0,"
        "\"last_key\":\"0x00000000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,\"poison_dma\":0,"
        "\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0}\n";
    EXPECT_EQ(ask(R"({"cmd":"data_shards","enable":1,"id":3})"), "{\"id\":3,\"ok\":true,\"enabled\":1," + tail);
    EXPECT_EQ(ds_enabled(), 1);
    // A nonzero value is reduced to 1, so the reply shows the state of the switch and not the
    // number sent.
    EXPECT_EQ(ask(R"({"cmd":"data_shards","enable":7,"id":4})"), "{\"id\":4,\"ok\":true,\"enabled\":1," + tail);
    EXPECT_EQ(ask(R"({"cmd":"data_shards","enable":0,"id":5})"), "{\"id\":5,\"ok\":true,\"enabled\":0," + tail);
    EXPECT_EQ(ds_enabled(), 0);
    ds_reset_for_tests();
}

// Records three frames with values that differ per frame, then reads them back singly, as a range,
// as a series and as a RAM snapshot. Slots run from 0 to 3, and an address is accepted with or
// without the 0x prefix.
TEST_F(DebugServer, FrameHistoryRangesAndSnapshots) {
    EXPECT_EQ(ask(R"({"cmd":"set_snapshot","slot":4,"addr":"0x80000000"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"invalid slot (0-3)\"}\n");
    EXPECT_EQ(ask(R"({"cmd":"set_snapshot","slot":2,"addr":"80010000","id":1})"),
              "{\"id\":1,\"ok\":true,\"slot\":2,\"addr\":\"0x80010000\"}\n");
    // Frames may have been recorded before this test, so the expected numbers are built from this
    // base. The three new frames are base, base + 1 and base + 2, and base + 3 is the first that
    // does not exist.
    const uint64_t base = s_frame_count;
    for (uint32_t i = 0; i < 3; ++i) {
        s_cpu.gpr[8] = 0x1000u + i;
        s_cpu.cop0[12] = 0x40000000u | i;
        // The byte value encodes both offset and frame. For i = 2 the four bytes are A2 A3 A4 A5,
        // so reading three bytes from offset 1 of frame base + 2 gives a3a4a5 below.
        for (uint32_t b = 0; b < 4; ++b) psx_write_byte(0x80010000u + b, 0xA0u + b + i);
        debug_server_record_frame();
    }
    ASSERT_EQ(s_frame_count, base + 3);
    const std::string f1 = ask("{\"cmd\":\"get_frame\",\"frame\":" + std::to_string(base + 1) + "}");
    EXPECT_NE(f1.find("\"cop0_sr\":\"0x40000001\""), std::string::npos) << f1;
    EXPECT_NE(f1.find("\"last_func\":\"(no tracking)\""), std::string::npos);
    EXPECT_NE(f1.find("\"0x00001001\""), std::string::npos);
    EXPECT_EQ(ask("{\"cmd\":\"read_frame_ram\",\"frame\":" + std::to_string(base + 2) +
                  ",\"addr\":\"0x80010001\",\"len\":3}"),
              "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(base + 2) +
                  ",\"addr\":\"0x80010001\",\"len\":3,\"hex\":\"a3a4a5\"}\n");
    // Crossing the end of the slot's 128 bytes is refused.
    EXPECT_NE(ask("{\"cmd\":\"read_frame_ram\",\"frame\":" + std::to_string(base) +
                  ",\"addr\":\"0x8001007F\",\"len\":2}")
                  .find("address not in any snapshot region"),
              std::string::npos);
    // The count is one past the newest frame, so asking for that number is the closest miss
    // possible.
    EXPECT_EQ(ask("{\"cmd\":\"get_frame\",\"frame\":" + std::to_string(base + 3) + "}"),
              "{\"id\":0,\"ok\":false,\"error\":\"frame not in buffer\"}\n");
    // The end of the range is inclusive: base + 3 is listed too, marked as unavailable instead of
    // being dropped or failing the request.
    const std::string range = ask("{\"cmd\":\"frame_range\",\"start\":" + std::to_string(base + 1) +
                                  ",\"end\":" + std::to_string(base + 3) + "}");
    EXPECT_NE(range.find("{\"frame\":" + std::to_string(base + 1) + ",\"verify\":-1,\"sr\":\"0x40000001\""),
              std::string::npos)
        << range;
    EXPECT_NE(range.find("{\"frame\":" + std::to_string(base + 3) + ",\"available\":false}"),
              std::string::npos);
    const std::string series = ask("{\"cmd\":\"frame_timeseries\",\"start\":" + std::to_string(base + 2) +
                                   ",\"end\":" + std::to_string(base + 3) + "}");
    // A time series keeps its positions by putting null where a frame is missing, here for the
    // last of the two requested frames.
    EXPECT_NE(series.find(",null]}"), std::string::npos) << series;
    const std::string full = ask(R"({"cmd":"frame_range","start":0,"end":199})");
    // Frames 0 to 199 are 200 entries with one brace each, plus the brace of the reply itself,
    // which makes 201. Frames that are not held still get an entry. The next request, 0 to 200, is
    // 201 frames and is refused.
    EXPECT_EQ(std::count(full.begin(), full.end(), '{'), 201);
    EXPECT_EQ(ask(R"({"cmd":"frame_range","start":0,"end":200})"),
              "{\"id\":0,\"ok\":false,\"error\":\"max 200 frames per request\"}\n");
    EXPECT_EQ(ask(R"({"cmd":"frame_range","start":0})"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing start/end\"}\n");
    // The newest frame is one below the count. An oldest of 0 relies on the process having
    // recorded few enough frames that none has been pushed out of the history.
    EXPECT_EQ(ask(R"({"cmd":"history"})"), "{\"id\":0,\"ok\":true,\"count\":" + std::to_string(base + 3) +
                                               ",\"oldest\":0,\"newest\":" + std::to_string(base + 2) +
                                               "}\n");
}

TEST_F(DebugServer, MemoryAndRegistersRoundTrip) {
    psx_write_word(0x80001000u, 0);  // the bytes the reads below show but no request writes
    // One byte is written per request, so 0x1AB stores AB and leaves the next address alone.
    EXPECT_EQ(ask(R"({"cmd":"write_ram","addr":"0x80001000","val":"0x1AB","id":7})"),
              "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"write_ram","addr":"0x80001001"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing val\"}\n");
    psx_write_byte(0x80001001u, 0xCD);
    EXPECT_EQ(ask(R"({"cmd":"read_ram","addr":"80001000","len":2})"),
              "{\"id\":0,\"ok\":true,\"addr\":\"0x80001000\",\"len\":2,\"hex\":\"abcd\"}\n");
    // A length of zero is raised to one byte, and the request after it shows the other end: an
    // oversized length is cut to the size of RAM.
    EXPECT_EQ(ask(R"({"cmd":"dump_ram","addr":"0x80001000","len":0})"),
              "{\"id\":0,\"ok\":true,\"addr\":\"0x80001000\",\"len\":1,\"hex\":\"ab\"}\n");
    const std::string all = ask(R"({"cmd":"read_ram","addr":"0x80000000","len":99999999})");
    EXPECT_NE(all.find("\"len\":" + std::to_string(g_psx_ram_size)), std::string::npos);
    psx_write_word(0x80001004u, 0xDEADBEEFu);
    // Words are shown as little-endian values. The bytes AB CD 00 00 read as 0x0000CDAB, which
    // depends on the word having been zeroed at the start.
    EXPECT_EQ(ask(R"({"cmd":"mem_words","addr":"0x80001000","count":2})"),
              "{\"id\":0,\"ok\":true,\"addr\":\"0x80001000\",\"words\":[\"0x0000CDAB\",\"0xDEADBEEF\"]}\n");
    const std::string words = ask(R"({"cmd":"mem_words","addr":"0x80001000","count":1000})");
    // The 1000 requested words are capped at 256, which with the address gives 257 prefixes.
    EXPECT_EQ(std::count(words.begin(), words.end(), 'x'), 257);  // "0x" per word plus the address
    s_cpu.gpr[31] = 0x80012345u;
    s_cpu.pc = 0x80020000u;
    const std::string regs = ask(R"({"cmd":"get_registers","id":3})");
    // The closing bracket is part of the search, so the value has to be the last register in the
    // list, number 31. The next check does the same for pc, which must end the object.
    EXPECT_NE(regs.find("\"0x80012345\"]"), std::string::npos) << regs;
    EXPECT_NE(regs.find("\"pc\":\"0x80020000\"}"), std::string::npos);
}

// Fills the eight watch slots, frees one and reuses it, then arms the dirty break and checks that
// it fires once. The slots are left occupied afterwards.
TEST_F(DebugServer, WatchpointSlots) {
    // The address repeats every four rounds, so 0x80002000 to 0x80002003 are each stored twice. A
    // duplicate takes a slot of its own instead of sharing one.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ask("{\"cmd\":\"watch\",\"addr\":\"0x8000200" + std::to_string(i % 4) + "\"}"),
                  "{\"id\":0,\"ok\":true,\"slot\":" + std::to_string(i) + ",\"addr\":\"0x8000200" +
                      std::to_string(i % 4) + "\"}\n");
    }
    EXPECT_EQ(ask(R"({"cmd":"watch","addr":"0x80003000"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n");
    // The address held by slots 1 and 5: unwatch frees the lower one only.
    EXPECT_EQ(ask(R"({"cmd":"unwatch","addr":"0x80002001"})"), "{\"id\":0,\"ok\":true}\n");
    // A new watch goes into the lowest free slot, which is the one just released, and not behind
    // the last one.
    EXPECT_EQ(ask(R"({"cmd":"watch","addr":"0x80003000"})"),
              "{\"id\":0,\"ok\":true,\"slot\":1,\"addr\":\"0x80003000\"}\n");
    EXPECT_EQ(ask(R"({"cmd":"unwatch","addr":"0x80004000"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"watchpoint not found\"}\n");
    // The dirty break: an empty range is refused and changes nothing.
    EXPECT_EQ(ask(R"({"cmd":"dirty_break_range","lo":"0x80010000","hi":"0x80010000"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"invalid range\"}\n");
    ask(R"({"cmd":"dirty_break_range","lo":"0x80010000","hi":"0x80020000"})");
    // Set before the hit because the break keeps the registers as they were at that moment.
    // Register 4 comes back under its usual name a0.
    s_cpu.gpr[4] = 0x44u;
    // Just below the lower bound, so nothing fires. The next call lies inside and returns 1, which
    // also disarms the break. The repeat of the same address therefore returns 0, and the state
    // shows one hit and an inactive break.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x8000FFFCu, &s_cpu), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &s_cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010010u, &s_cpu), 0);
    const std::string st = ask(R"({"cmd":"dirty_break_state"})");
    EXPECT_NE(st.find("\"active\":false"), std::string::npos) << st;
    EXPECT_NE(st.find("\"hits\":1,\"target\":\"0x80010010\""), std::string::npos) << st;
    EXPECT_NE(st.find("\"a0\":\"0x00000044\""), std::string::npos);
}

// The first check needs a process in which debug_server_get_input_override has not been called
// yet, because that call is what makes an override count as effective. A new test that calls it
// has to come after this one.
TEST_F(DebugServer, InputOverridesSayWhetherAnyoneReadsThem) {
    // No pad reader has asked yet: the command says the override is not effective.
    EXPECT_NE(ask(R"({"cmd":"press","buttons":"0xFFFE","frames":1})").find("\"effective\":false"),
              std::string::npos);
    // Each call uses up one frame of the override. With frames set to 1 the first call gets the
    // buttons and the second gets 0xFFFFFFFF, the value for no override.
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFEu);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFFFFFFu);
    EXPECT_EQ(ask(R"({"cmd":"press","buttons":"0xFFFD","frames":0})"),
              "{\"id\":0,\"ok\":true,\"effective\":true}\n");
    // A frame count of 0 means no expiry: the value repeats on each read until clear_input removes
    // it.
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFDu);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFDu);
    ask(R"({"cmd":"clear_input"})");
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFFFFFFu);
    // 65536 is the first value that no longer fits in 16 bits. The rejected step is not stored, as
    // the next request still finds the route empty.
    EXPECT_EQ(ask(R"({"cmd":"input_route_append","frames":1,"buttons":65536})"),
              "{\"id\":0,\"ok\":false,\"error\":\"buttons must be a 16-bit pad word\"}\n");
    // The request has two faults, and the empty route is reported first. After two steps are
    // appended the same request gets the other message.
    EXPECT_EQ(ask(R"({"cmd":"input_route_start","at_frame":5,"after_load":1})"),
              "{\"id\":0,\"ok\":false,\"error\":\"input route is empty\"}\n");
    ask(R"({"cmd":"input_route_append","frames":2,"buttons":"0xFFF0"})");
    ask(R"({"cmd":"input_route_append","frames":1,"buttons":"0xFF0F"})");
    EXPECT_EQ(
        ask(R"({"cmd":"input_route_start","at_frame":5,"after_load":1})"),
        "{\"id\":0,\"ok\":false,\"error\":\"after_load must be 0 or 1 and cannot combine with at_frame\"}\n");
    // Without a start condition the route begins at the next read. Its steps of 2 and 1 frames
    // give 0xFFF0 twice, then 0xFF0F once, and then no override.
    ask(R"({"cmd":"input_route_start"})");
    EXPECT_EQ(debug_server_get_input_override(), 0xFFF0u);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFF0u);
    EXPECT_EQ(debug_server_get_input_override(), 0xFF0Fu);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFFFFFFu);
    ask(R"({"cmd":"input_route_clear"})");
}

// Sets up a display area, fills VRAM with a pattern, takes the screenshot through the server and
// compares each decoded pixel with what the display read gives for the same position.
TEST_F(DebugServer, ScreenshotOfTheDisplayedFrameDecodesToItsPixels) {
    gpu_write_gp1(0x03000000u);                     // display on
    gpu_write_gp1(0x08000001u);                     // 320 wide, NTSC, 15-bit
    gpu_write_gp1(0x05000000u | 16u | (8u << 10));  // display start (16, 8)
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The size comes from the GPU and is not fixed here, so a disabled or empty display has to
    // stop the test before sizes are computed from it.
    ASSERT_FALSE(d.disabled);
    ASSERT_GT(d.width, 0);
    ASSERT_GT(d.height, 0);
    uint16_t *v = gpu_get_vram();
    // The multipliers make neighbouring columns and rows differ, so a picture shifted by one pixel
    // fails. The first displayed pixel, at (16, 8), holds 16 * 31 + 8 * 977 = 8312, or 0x2078. The
    // mask keeps bit 15 clear.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) v[y * 1024 + x] = uint16_t((x * 31 + y * 977) & 0x7FFF);
    const std::string r = ask(R"({"cmd":"screenshot_file","path":"shots_shot.png","id":8})");
    ASSERT_EQ(r, "{\"id\":8,\"ok\":true,\"path\":\"shots_shot.png\",\"width\":" + std::to_string(d.width) +
                     ",\"height\":" + std::to_string(d.height) + "}\n");
    std::ifstream in(s_out / "shots_shot.png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The smallest size that makes the fixed offsets below valid: the signature, a 25-byte IHDR
    // chunk (length, type, 13 data bytes, CRC) and the 12 bytes that frame a chunk.
    ASSERT_GT(png.size(), 8u + 25u + 12u);
    // IDAT starts after the signature and IHDR.
    const size_t idat = 8 + 25;
    // Chunk lengths are big-endian. IDAT begins at 33, so its length is at 33 to 36, its type at
    // 37 to 40 and its data from 41 on.
    const uint32_t len = uint32_t(png[idat]) << 24 | uint32_t(png[idat + 1]) << 16 |
                         uint32_t(png[idat + 2]) << 8 | png[idat + 3];
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const size_t w = size_t(d.width), h = size_t(d.height);
    // Each row is preceded by one filter byte. A picture of 320 by 240 would need 240 * 961 =
    // 230,640 bytes.
    std::vector<uint8_t> raw(h * (w * 3 + 1));
    uLongf raw_len = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &raw_len, &png[idat + 8], len), Z_OK);
    // uncompress takes the buffer's capacity in raw_len and leaves the decoded size there. An
    // exact match rules out missing or short rows.
    ASSERT_EQ(raw_len, raw.size());
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t e[3];
            gpu_display_pixel_rgb(&d, int(x), int(y), &e[0], &e[1], &e[2]);
            // Skips y whole rows, the filter byte of this row and x pixels. With a width of 320,
            // pixel (2, 1) starts at 961 + 1 + 6 = 968.
            const uint8_t *p = &raw[y * (w * 3 + 1) + 1 + x * 3];
            ASSERT_TRUE(p[0] == e[0] && p[1] == e[1] && p[2] == e[2]) << x << "," << y;
        }
    }
}

TEST_F(DebugServer, OversizedReplyIsMarkedTruncated) {
    // The requested 4000 bytes need 8000 hex digits, well over this cap. The reply is replaced by
    // a complete error object that still carries the id, not cut off in mid-JSON.
    debug_server_set_reply_cap(4096);
    const std::string r = ask(R"({"cmd":"read_ram","addr":"0x80000000","len":4000,"id":5})");
    // The cap belongs to the shared server, so the 4096 set here must not outlast this one
    // request.
    debug_server_set_reply_cap(0);
    EXPECT_EQ(r, "{\"id\":5,\"ok\":false,\"error\":\"reply truncated: over the 4096-byte limit\"}\n");
}

TEST_F(DebugServer, ReadRecorderAndCallReturnWindow) {
    // The watch comes from PSX_READ_WATCH, which shared_server sets before it starts the server.
    // Its range, 0x80004000 up to 0x80004010, decides which of the two reads below counts.
    EXPECT_EQ(g_ram_read_watch_active, 1);
    // Arms the recorder for the frame in progress. No frame may be recorded between here and the
    // reads, or they would fall outside the armed frame.
    const std::string armed =
        ask("{\"cmd\":\"record_frame\",\"frame\":" + std::to_string(s_frame_count) + "}");
    EXPECT_NE(armed.find("\"armed_frame\":" + std::to_string(s_frame_count)), std::string::npos) << armed;
    debug_server_trace_ram_read_watch(0x80004004u, 0x11223344u);
    debug_server_trace_ram_read_watch(0x80004010u, 1);  // outside [lo, hi)
    const std::string dump = ask(R"({"cmd":"record_frame_dump"})");
    EXPECT_NE(dump.find("\"total\":1,\"overflow\":0,\"offset\":0,\"entries\":[{\"i\":0,\"kind\":\"ramr\","
                        "\"addr\":\"0x80004004\","
                        "\"val\":\"0x11223344\""),
              std::string::npos)
        << dump;
    // Only I/O reads are listed by the reads dump.
    EXPECT_NE(ask(R"({"cmd":"record_reads_dump"})").find("\"entries\":[]}"), std::string::npos);
    ask(R"({"cmd":"record_frame"})");

    // The rows build on each other. The first arms the window, the second is refused and must
    // leave it alone, and the third proves that by reporting the same bounds. The rest disarm it
    // in three ways: a zero lo, an empty window and the explicit flag.
    struct Case {
        const char *line, *reply;
    } cases[] = {
        {R"({"cmd":"callret_watch","lo":"0x80010000","hi":"0x80020000"})",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n"},
        {R"({"cmd":"callret_watch","lo":"0x80010000"})",
         "{\"id\":0,\"ok\":false,\"error\":\"lo without "
         "hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\","
         "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left "
         "unchanged\"}\n\n"},
        {R"({"cmd":"callret_watch"})",
         "{\"id\":0,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"total\":0,"
         "\"entries\":[]}\n"},
        {R"({"cmd":"callret_watch","lo":0})",
         "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
         "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n"},
        {R"({"cmd":"callret_watch","lo":"0x80020000","hi":"0x80010000"})",
         "{\"id\":0,\"ok\":true,\"lo\":\"0x80020000\",\"hi\":\"0x80010000\",\"armed\":false,"
         "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n"},
        {R"({"cmd":"callret_watch","disarm":true})",
         "{\"id\":0,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(ask(c.line), c.reply) << c.line;
}

TEST_F(DebugServer, OtherCapturesOnTheSoftwareRenderer) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // One-to-one scale: the native-size picture, reported with scale 1.
    EXPECT_EQ(ask(R"({"cmd":"screenshot_hires","path":"hires.png"})"),
              "{\"id\":0,\"ok\":true,\"path\":\"hires.png\",\"width\":" + std::to_string(d.width) +
                  ",\"height\":" + std::to_string(d.height) + ",\"scale\":1}\n");
    EXPECT_TRUE(fs::exists(s_out / "hires.png"));
    // Headless: nothing presents, so nothing can be staged.
    g_headless = 1;
    // The refusal is chosen by the headless flag, which is a global. It is cleared right after
    // this so that the next request goes through the same command with a presenter assumed.
    EXPECT_EQ(ask(R"({"cmd":"present_shot"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend "
              "which has no "
              "present readback)\"}\n");
    g_headless = 0;
    // With a presenter the request is staged under the default name for the
    // next present to take.
    EXPECT_EQ(ask(R"({"cmd":"present_shot"})"),
              "{\"id\":0,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":" +
                  std::to_string(present_shot_seq()) + "}\n");
    char staged[64] = {};
    // Taking the request plays the part of the presenter. It also empties the slot, so the staged
    // picture is not left for another test.
    EXPECT_EQ(present_shot_take(staged, int(sizeof staged)), 1);
    EXPECT_STREQ(staged, "psx_present_shot.png");
    EXPECT_NE(ask(R"({"cmd":"present_shot","path":"/tmp/p.png"})").find("path refused"), std::string::npos);
    EXPECT_EQ(ask(R"({"cmd":"host_osd_shot"})"), "{\"id\":0,\"ok\":false,\"error\":\"need path\"}\n");
    // The display ring after three recorded frames: the newest is readable.
    for (int i = 0; i < 3; ++i) debug_server_record_frame();
    // The frame count is the number the next frame will get, so the newest recorded one is one
    // lower.
    const uint64_t newest = s_frame_count - 1;
    const std::string stats = ask(R"({"cmd":"display_ring_stats"})");
    EXPECT_NE(stats.find("\"newest_frame\":" + std::to_string(uint32_t(newest))), std::string::npos) << stats;
    EXPECT_EQ(
        ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.png\"}"),
        "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.png\",\"width\":" +
            std::to_string(d.width) + ",\"height\":" + std::to_string(d.height) + ",\"depth24\":0}\n");
    EXPECT_EQ(ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest + 64) +
                  ",\"path\":\"x.png\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"frame not in display ring\"}\n");
    EXPECT_EQ(
        ask("{\"cmd\":\"display_ring_aux\",\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.raw\"}"),
        "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(newest) +
            ",\"path\":\"ring.raw\",\"vram_words\":524288}\n");
    // The raw file is the whole of VRAM: 1024 * 512 = 524,288 words of two bytes, or 1,048,576
    // bytes, and not just the displayed area.
    EXPECT_EQ(fs::file_size(s_out / "ring.raw"), 1048576u);
    // A capture mark freezes the display ring until it is released.
    EXPECT_EQ(ask(R"({"cmd":"capture_mark","op":"Mark"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n");
    const std::string mark = ask(R"({"cmd":"capture_mark","op":"mark"})");
    EXPECT_NE(mark.find("\"frozen\":1,\"mark_frame\":" + std::to_string(s_frame_count)), std::string::npos)
        << mark;
    // The frame count advances while the ring is frozen, but the ring's newest frame stays where
    // it was. If that was N, frame N + 1 is skipped, and the frame recorded after the release is N
    // + 2.
    debug_server_record_frame();
    EXPECT_NE(
        ask(R"({"cmd":"display_ring_stats"})").find("\"newest_frame\":" + std::to_string(uint32_t(newest))),
        std::string::npos);
    EXPECT_NE(ask(R"({"cmd":"capture_mark","op":"release"})").find("\"frozen\":0"), std::string::npos);
    debug_server_record_frame();
    EXPECT_NE(ask(R"({"cmd":"display_ring_stats"})")
                  .find("\"newest_frame\":" + std::to_string(uint32_t(s_frame_count - 1))),
              std::string::npos);
}

TEST_F(DebugServer, FileCommandsStayInsideTheOutputFolder) {
    gpu_write_gp1(0x03000000u);  // a displayed picture to write
    gpu_write_gp1(0x08000001u);
    fs::create_directories(s_out / "sub");
    // A link left by an earlier run of these steps would make create_symlink throw, so the name is
    // cleared first. The new link stays in place, and the census test also uses it.
    fs::remove(s_out / "link");
    fs::create_symlink(fs::temp_directory_path(), s_out / "link");
    const std::string refused =
        "{\"id\":0,\"ok\":false,\"error\":\"path refused: give a relative name inside the output folder (no "
        "'..', no "
        "absolute path)\"}\n";
    // These names are refused by their form alone. The last two would not leave the folder, yet a
    // dot component and an empty component are rejected as well, which keeps the rule simple to
    // apply.
    for (const char *p :
         {"../escape.png", "/tmp/escape.png", "sub/../../escape.png", "./x.png", "sub//x.png"}) {
        EXPECT_EQ(ask(std::string("{\"cmd\":\"screenshot_file\",\"path\":\"") + p + "\"}"), refused) << p;
    }
    // This name is well formed, so it passes the check on the text. It fails at the open, because
    // its folder is a link, and hence the message differs from the one above.
    EXPECT_EQ(ask(R"({"cmd":"screenshot_file","path":"link/escape.png"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"cannot open file\"}\n");
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escape.png"));
    // A plain subfolder that exists is allowed, so the rule is about leaving the folder and not
    // about slashes.
    EXPECT_EQ(ask(R"({"cmd":"dump_buffer","path":"sub/band.png","y":4})"),
              "{\"id\":0,\"ok\":true,\"path\":\"sub/band.png\",\"y\":4}\n");
    EXPECT_TRUE(fs::exists(s_out / "sub" / "band.png"));
}

// The draw census: switched on by request, its CSV written only inside the
// output folder and published under its name.
TEST_F(DebugServer, CensusDumpStaysInsideTheOutputFolder) {
    debug_attach_machine_hooks();
    EXPECT_EQ(ask(R"({"cmd":"ws_census","start":0})"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
    const std::string on = ask(R"({"cmd":"ws_census","action":"on"})");
    EXPECT_EQ(on.rfind("{\"id\":0,\"ok\":true,\"on\":1,\"seq\":", 0), 0u) << on;
    // Read after the census is on and just before the draw, so the difference of one below belongs
    // to this draw alone.
    const uint64_t seq = gpu_ws_census_seq();
    // One flat triangle in GP0 words: the command with colour 0, then the corners (0, 0), (16, 0)
    // and (0, 16), with y in the upper half of each word. The command is complete only at the last
    // word.
    for (uint32_t w : {0x20000000u, 0x00000000u, 0x00000010u, 0x00100000u}) gpu_write_gp0(w);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 1);
    fs::create_directories(s_out / "sub");
    for (const char *p : {"../census.csv", "/tmp/census.csv", "sub/../../census.csv", "link/census.csv"}) {
        // The end value is the largest 32-bit number, so the frame range excludes nothing and the
        // refusal can only come from the name. The census reports it with its own message.
        EXPECT_EQ(ask(std::string(R"({"cmd":"ws_census","start":0,"end":4294967295,"out":")") + p + "\"}"),
                  "{\"id\":0,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n")
            << p;
    }
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "census.csv"));
    // The census stores frame numbers in 32 bits, so the count is narrowed the same way before it
    // is compared with the CSV.
    const std::string frame = std::to_string(uint32_t(s_frame_count));
    const std::string r =
        ask(R"({"cmd":"ws_census","start":)" + frame + R"(,"end":)" + frame + R"(,"out":"sub/census.csv"})");
    EXPECT_EQ(r.rfind("{\"id\":0,\"ok\":true,\"rows\":", 0), 0u) << r;
    EXPECT_NE(r.find("\"path\":\"sub/census.csv\""), std::string::npos) << r;
    // Checks the heading and the start of the first row together: asking for a single frame must
    // make that row begin with its number.
    EXPECT_EQ(config_text(s_out / "sub" / "census.csv")
                  .rfind("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n" + frame + ",", 0),
              0u);
    // Without a name the dump goes to a default file, which also lands in the output folder.
    EXPECT_NE(ask(R"({"cmd":"ws_census","start":0,"end":0})").find("\"path\":\"psx_census.csv\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(s_out / "psx_census.csv"));
    EXPECT_EQ(ask(R"({"cmd":"ws_census","action":"off"})").rfind("{\"id\":0,\"ok\":true,\"on\":0,", 0), 0u);
}

// A connected socket that has sent nothing yet.
int idle_client(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = debug_test::loopback_addr(port);
    // The descriptor is closed on failure, so a caller that gets -1 has nothing to release. The
    // loop of 1,000 connections relies on that.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the server has closed fd (end of stream) within the limit.
bool closed_by_server(int fd, int limit_ms) {
    pollfd p{fd, POLLIN, 0};
    // End of stream counts as readable, so poll wakes for it. A result of 0 means that the limit
    // passed with the connection still open. A limit of 0 asks for the state right now.
    if (poll(&p, 1, limit_ms) <= 0) return false;
    char c;
    // recv returns 0 only for an orderly close here. A reply byte gives 1 and an error gives -1,
    // so a server that answered before closing does not pass as one that closed silently.
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Uses the steady clock, so a change of the system time during a test cannot bend the bounds.
// Fractions of a millisecond are cut off.
int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// One client that connected and sent nothing stalled every other client.
// Now an idle connection is held only until its read deadline, and meanwhile
// the others are served: the bounds below are generous for a loaded
// machine, yet far inside the deadline the idle client holds.
TEST_F(DebugServer, IdleClientBlocksNobodyAndIsClosedAtItsReadDeadline) {
    // The other limits derive from this value: replies within 1000 ms, rescue of a stuck call
    // after 6000 ms, and up to 9000 ms for the close to be seen. Change them together through this
    // constant.
    constexpr int kDeadlineMs = 3000;
    // Set before the idle clients connect, so that their deadline is this one.
    debug_server_set_read_deadline_ms(kDeadlineMs);
    const auto start = std::chrono::steady_clock::now();
    const int idle = idle_client(s_port);
    ASSERT_GE(idle, 0);
    const int idle_too = idle_client(s_port);
    ASSERT_GE(idle_too, 0);
    // MSG_NOSIGNAL makes a write to a closed connection return an error. Otherwise SIGPIPE would
    // end the whole test process.
    send(idle_too, "{\"cmd\":\"ping\"", 14, MSG_NOSIGNAL);  // half a line

    // Should the server wait for the idle clients after all, they are shut
    // down from here after a while, so that the test fails instead of hanging.
    const auto let_go = [&] {
        // Shutdown ends the connections but keeps the descriptors, so their numbers cannot be
        // reused before the close calls at the end of the test.
        shutdown(idle, SHUT_RDWR);
        shutdown(idle_too, SHUT_RDWR);
    };
    const auto ping_start = std::chrono::steady_clock::now();
    std::string pong;
    test_common::returns_within_or_unblock(
        std::chrono::milliseconds(kDeadlineMs * 2),
        [&] { pong = client(s_port, "{\"cmd\":\"ping\",\"id\":1}\n"); }, let_go);
    const int64_t ping_ms = elapsed_ms(ping_start);
    EXPECT_EQ(pong, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    EXPECT_LT(ping_ms, kDeadlineMs / 3) << "a ping waited for the idle client";

    // The bytes are stored little-endian, which is why the expected hex reads 44332211. This
    // request goes through the emulation thread, while the ping before it did not.
    psx_write_word(0x80001000u, 0x11223344u);
    const auto read_start = std::chrono::steady_clock::now();
    std::string read;
    test_common::returns_within_or_unblock(
        std::chrono::milliseconds(kDeadlineMs * 2),
        [&] { read = ask(R"({"cmd":"read_ram","addr":"0x80001000","len":4,"id":2})"); }, let_go);
    EXPECT_EQ(read, "{\"id\":2,\"ok\":true,\"addr\":\"0x80001000\",\"len\":4,\"hex\":\"44332211\"}\n");
    const int64_t read_ms = elapsed_ms(read_start);
    EXPECT_LT(read_ms, kDeadlineMs / 3) << "a request waited for the idle client";
    // Both idle connections were still open while the others were served.
    EXPECT_LT(elapsed_ms(start), kDeadlineMs) << "too slow to tell; ping " << ping_ms << " ms";
    EXPECT_FALSE(closed_by_server(idle, 0));

    // At the deadline both are closed without a reply.
    EXPECT_TRUE(closed_by_server(idle, kDeadlineMs * 3));
    EXPECT_TRUE(closed_by_server(idle_too, kDeadlineMs * 3));
    // The lower bound shows that the connections were held until the deadline and not dropped
    // early. The 100 ms are slack for timer rounding.
    EXPECT_GE(elapsed_ms(start), kDeadlineMs - 100);
    close(idle);
    close(idle_too);
    // The deadline is shared server state, so later tests get a longer one than the 3 seconds used
    // here.
    debug_server_set_read_deadline_ms(5000);
}

// 1,000 bare connect/close took 57 s, served one after another behind
// whatever connection came first. Now, with an idle client holding a
// connection all along, they are dropped at once and a ping after them is
// answered.
TEST_F(DebugServer, BareConnectionsAreDroppedAtOnce) {
    // Held open across the whole loop, so the 1,000 connections are handled while another client
    // is still waiting.
    const int idle = idle_client(s_port);
    ASSERT_GE(idle, 0);
    bool ping_ok = false;
    // On a timeout the second function shuts the idle connection down, which frees a server that
    // was waiting on it. The test then ends with in_time false and does not hang.
    const bool in_time = test_common::returns_within_or_unblock(
        std::chrono::seconds(20),
        [&] {
            for (int i = 0; i < 1000; ++i) {
                const int fd = idle_client(s_port);
                if (fd >= 0) close(fd);
            }
            // Sent after the loop, so its answer shows that the server has got past the dropped
            // connections and still serves new ones.
            ping_ok = client(s_port, "{\"cmd\":\"ping\"}\n") ==
                      "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
        },
        [&] { shutdown(idle, SHUT_RDWR); });
    EXPECT_TRUE(in_time);
    EXPECT_TRUE(ping_ok);
    close(idle);
}

// A request line over 8,191 bytes ran its first 8,191 bytes as a command.
// Now it is answered "line too long" and nothing runs.
TEST_F(DebugServer, OverlongRequestLineRunsNothing) {
    // Turbo has to be off first: the long lines ask for it to be on, so a line that ran would show
    // in the switch.
    EXPECT_EQ(ask(R"({"cmd":"turbo","on":0})"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
    // Command, value and id all sit at the front, so the first 8,191 bytes hold a usable command.
    // This is also how the refusal can still name id 7.
    const std::string head = R"({"cmd":"turbo","on":1,"id":7,"pad":")";
    for (const size_t len : {size_t(8191), size_t(20000)}) {
        // Head and padding together are exactly len bytes, and the closing quote, brace and
        // newline come on top. At 8191 the padding alone reaches the limit.
        const std::string line = head + std::string(len - head.size(), 'x') + "\"}\n";
        EXPECT_EQ(ask(line), "{\"id\":7,\"ok\":false,\"error\":\"line too long\"}\n") << len;
        EXPECT_EQ(debug_server_turbo_enabled(), 0) << len;
    }
    // One byte shorter is a whole line and runs.
    const std::string fits = head + std::string(8190 - head.size() - 3, 'x') + "\"}\n";
    // The 8190 bytes include the closing quote, the brace and the newline. The extra newline that
    // ask appends forms an empty line after it.
    ASSERT_EQ(fits.size(), 8190u);
    EXPECT_EQ(ask(fits), "{\"id\":7,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(ask(R"({"cmd":"turbo","on":0})"), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
}

// A file command wrote through a hard link inside the output folder into a
// file outside it, and a FIFO at the name froze the emulation thread. The
// file is now written beside the name and renamed over it: the link is
// replaced, the outside file keeps its bytes; a FIFO is refused.
TEST_F(DebugServer, FileCommandsNeitherWriteThroughLinksNorWaitOnFifos) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    // Placed in the temporary folder, next to the output folder, because a hard link needs both
    // names on one file system. The process id keeps parallel runs apart.
    const fs::path outside = fs::temp_directory_path() / ("tessary_dbg_outside_" + std::to_string(getpid()));
    std::ofstream(outside, std::ios::binary) << "outside the output folder";
    fs::remove(s_out / "linked.png");
    fs::create_hard_link(outside, s_out / "linked.png");
    for (const char *cmd : {"screenshot_file", "dump_buffer"}) {
        // Position 8 is right after the text {"id":0, so the match has to be the reply's own ok
        // field.
        EXPECT_EQ(ask(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"linked.png\"}").find("\"ok\":true"),
                  8u)
            << cmd;
        EXPECT_EQ(config_text(outside), "outside the output folder") << cmd;
        // Back to one link: the name in the output folder now belongs to a new file. A write
        // through the link would have left the count at 2.
        EXPECT_EQ(fs::hard_link_count(outside), 1u) << cmd;
        // Bytes 1 to 3 of a PNG signature spell its name, after a first byte of 0x89. That proves
        // that the picture did arrive under the requested name.
        EXPECT_EQ(config_text(s_out / "linked.png").substr(1, 3), "PNG") << cmd;
        fs::remove(s_out / "linked.png");
        // The command replaced the link, so it is made again for the next command. The one left
        // after the last round is removed below.
        fs::create_hard_link(outside, s_out / "linked.png");
    }
    fs::remove(s_out / "linked.png");
    fs::remove(outside);

    const fs::path fifo = s_out / "fifo.png";
    fs::remove(fifo);
    ASSERT_TRUE(test_common::make_fifo(fifo));
    std::string reply;
    // Opening a FIFO for writing can wait without end for a reader, so the request runs under a
    // time limit and a hang becomes a failed assertion.
    ASSERT_TRUE(test_common::returns_within(
        std::chrono::seconds(10), [&] { reply = ask(R"({"cmd":"screenshot_file","path":"fifo.png"})"); },
        {fifo}));
    EXPECT_EQ(reply,
              "{\"id\":0,\"ok\":false,\"error\":\"path refused: the name is held by something other than a "
              "regular file\"}\n");
    // The name must still be a FIFO: the command may neither write to it nor rename a picture over
    // it.
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::remove(fifo);
    // No temporary is left in the folder.
    for (const auto &e : fs::directory_iterator(s_out)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    // The presenter writes by name: a folder that is a link is refused there.
    fs::remove(s_out / "link");
    fs::create_symlink(fs::temp_directory_path(), s_out / "link");
    // The refusal comes when the picture is requested, so nothing is staged for a later present.
    EXPECT_EQ(ask(R"({"cmd":"present_shot","path":"link/escape.png"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"cannot open file\"}\n");
}

// dump_buffer with y = 2^31 - 1 or -2^31 overflowed in the display read; any
// row is now taken inside VRAM first.
TEST_F(DebugServer, DumpBufferRowIsTakenInsideVram) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    const struct {
        const char *y;
        // The row expected in the reply is the one used after limiting to 0 through 511, the rows
        // of VRAM. So 600 becomes 511, -1 becomes 0, and 17 stays as it is.
        int row;
    } cases[] = {{"2147483647", 511}, {"-2147483648", 0}, {"600", 511}, {"-1", 0}, {"17", 17}};
    for (const auto &c : cases) {
        EXPECT_EQ(ask(std::string(R"({"cmd":"dump_buffer","path":"band.png","y":)") + c.y + "}"),
                  "{\"id\":0,\"ok\":true,\"path\":\"band.png\",\"y\":" + std::to_string(c.row) + "}\n")
            << c.y;
    }
}

// Every "xlate" reply is JSON that Python's json module reads back, with
// the texts of the tables (quotes, backslashes, control characters and all)
// coming out exactly as written.
TEST_F(DebugServer, XlateRepliesParseAsJsonWithTheirTextsIntact) {
    const fs::path game = s_out / "xlate_game";
    fs::create_directories(game / "translations");
    // A raw string, so the backslashes reach the TOML parser, which turns them into a quote, a
    // backslash and a tab. Those characters then have to be escaped again in the JSON reply.
    std::ofstream(game / "translations" / "a.toml") << R"([[glyph_label]]
addr = 0x80030000
src_hex = "889f"
en = "say \"hi\" \\ back\tslash"
[[entry]]
src_hex = "82a082a2"
en = "AB"
[[vram_patch]]
src_hex = "0100"
x = 1
y = 2
w = 1
h = 1
en_hex = "0200"
)";
    // Capture is switched on only around the init call, which reads the setting. Unsetting it
    // straight afterwards keeps it out of later initialisations.
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    text_xlate_init(game.c_str(), "en");
    unsetenv("PSX_XLATE_CAPTURE");
    const uint8_t strings[] = {0, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0};
    for (size_t i = 0; i < sizeof strings; ++i) psx_write_byte(0x80050000u + uint32_t(i), strings[i]);
    CPUState cpu{};
    // Register 4 carries the first argument and points just past the leading zero, at the string
    // itself. Register 29 gets a stack address inside RAM.
    cpu.gpr[4] = 0x80050001u;
    cpu.gpr[29] = 0x801FFF00u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);

    // The order of the subcommands must match the names that the Python script unpacks. Each reply
    // ends in a newline, so joining them gives one JSON document per line.
    std::string replies;
    for (const char *sub : {"stats", "glyph", "vpatch", "todo", "all", "reload"})
        replies += ask(std::string(R"({"cmd":"xlate","id":3,"sub":")") + sub + "\"}");
    const fs::path file = s_out / "xlate_replies.jsonl";
    // The temporary stream is closed at the end of the statement, so the data is on disk before
    // the script is started. The script below is written in the same way.
    std::ofstream(file, std::ios::binary) << replies;
    const fs::path check = s_out / "xlate_check.py";
    std::ofstream(check) << R"(import json, sys
replies = [json.loads(line)["xlate"] for line in open(sys.argv[1], encoding="utf-8")]
stats, glyph, vpatch, todo, every, reload = replies
assert stats["lang"] == "en" and stats["table_entries"] == 1 and stats["distinct_captured"] == 1, stats
assert glyph[0]["en"] == 'say "hi" \\ back\tslash', glyph
assert vpatch["patches"][0] == {"x": 1, "y": 2, "w": 1, "h": 1, "applied": 0}, vpatch
assert todo[0]["hex"] == "82a482a682a8" and every == todo, todo
assert reload == {"reloaded": True, "entries": 1}, reload
)";
    const std::string cmd = "python3 " + check.string() + " " + file.string();
    // The result is 0 only if the interpreter started, each line parsed and no assertion failed.
    // On failure the raw replies are printed.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << replies;
    // Drops the tables and captured strings, which would otherwise stay loaded for the tests that
    // follow in this process.
    text_xlate_detail::reset_for_test();
}

// The present cadence through "perf" (its window and reset), thumbnails of
// the present image ring written as PNG by frame or by sequence, and a
// capture mark that freezes the image ring and the GPU timeline with the
// display ring.
TEST_F(DebugServer, PresentCadenceThumbnailsAndCaptureFreezes) {
    psx_video_telemetry_reset();
    // With no presents recorded the reply is still valid and its figures are zero, so the averages
    // must not divide by the count.
    EXPECT_EQ(
        ask(R"({"cmd":"perf","id":4})"),
        "{\"id\":4,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,"
        "\"span_ms\":0.0,\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,"
        "\"hitches\":0}\n");
    // Times in microseconds. Four presents give three intervals of 16,000, 16,000 and 60,000, so
    // the unlimited query below shows 3 swaps over 92 ms, a mean of 92,000 / 3 = 30,666, a rate of
    // 32.61 and one hitch.
    for (uint64_t t : {1000, 17000, 33000, 93000}) psx_video_telemetry_present_at(1, t);
    EXPECT_EQ(
        ask(R"({"cmd":"perf","id":5,"window_ms":40})"),
        "{\"id\":5,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,"
        "\"span_ms\":0.0,\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,"
        "\"hitches\":0}\n")
        << "the newest interval (60 ms) does not fit a 40 ms window";
    // The reset takes effect after the figures are gathered: this reply still reports the three
    // swaps, and the next one reports none.
    EXPECT_EQ(ask(R"({"cmd":"perf","id":6,"reset":1})"),
              "{\"id\":6,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":3,"
              "\"span_ms\":92.0,\"fps\":32.61,\"mean_us\":30666,\"p50_us\":16000,\"p95_us\":16000,"
              "\"p99_us\":16000,\"max_us\":60000,\"hitches\":1}\n");
    EXPECT_NE(ask(R"({"cmd":"perf"})").find("\"swaps\":0,"), std::string::npos);

    // A 160 by 120 picture with four bytes per pixel, so one row is 640 bytes, the pitch passed
    // below.
    std::vector<uint8_t> img(size_t(160) * 4 * 120, 0x80);
    present_image_ring_push(900, img.data(), 160, 160 * 4, 0);
    uint32_t lo_seq = 0, hi_seq = 0;
    // Sequence numbers keep counting over the life of the process, so the number of the picture
    // just pushed is asked for and not assumed.
    present_image_ring_sequence_span(&lo_seq, &hi_seq);
    // Looked up by frame, the reply gives sequence -1 for a key that was not used. The lookup by
    // sequence below fills in both numbers.
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","frame":900,"path":"thumb.png"})"),
              "{\"id\":0,\"ok\":true,\"frame\":900,\"sequence\":-1,\"width\":160,\"height\":120}\n");
    EXPECT_TRUE(fs::exists(s_out / "thumb.png"));
    EXPECT_EQ(ask("{\"cmd\":\"present_image_ring_get\",\"sequence\":" + std::to_string(hi_seq) +
                  ",\"path\":\"seq.png\"}"),
              "{\"id\":0,\"ok\":true,\"frame\":900,\"sequence\":" + std::to_string(hi_seq) +
                  ",\"width\":160,\"height\":120}\n");
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","frame":123456,"path":"x.png"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
    // Both a key and a path are needed. This request lacks the path, the next one lacks the key,
    // and they share one message.
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","frame":900})"),
              "{\"id\":0,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n");
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","path":"x.png"})"),
              "{\"id\":0,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n");
    EXPECT_NE(ask(R"({"cmd":"present_image_ring_get","frame":900,"path":"../up.png"})").find("path refused"),
              std::string::npos);
    const std::string stats = ask(R"({"cmd":"present_image_ring_stats"})");
    EXPECT_NE(stats.find("\"newest\":900,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"newest_sequence\":" + std::to_string(hi_seq) +
                         ",\"frozen\":0,\"capacity\":600,\"height\":120}"),
              std::string::npos)
        << stats;

    // One mark has to stop the rings together, so that their contents describe the same stretch of
    // time. The release at the end matters to later tests too, since a frozen ring takes no new
    // pictures.
    ask(R"({"cmd":"capture_mark","op":"mark"})");
    EXPECT_EQ(present_image_ring_frozen(), 1);
    EXPECT_EQ(gpu_timeline_frozen(), 1);
    EXPECT_NE(ask(R"({"cmd":"present_image_ring_stats"})").find("\"frozen\":1,"), std::string::npos);
    ask(R"({"cmd":"capture_mark","op":"release"})");
    EXPECT_EQ(present_image_ring_frozen(), 0);
    EXPECT_EQ(gpu_timeline_frozen(), 0);
}

}  // namespace
