// Host timing spans and frame stamps (the 50 us rule, saturation, the ring's
// reach, the frame thread and the process counters) and the frame trace
// (capacity from the environment, commit rules, the ring and its three
// writers).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "debug/frame_trace.h"
#include "debug/host_span_ring.h"
#include "json_check.h"

namespace {

// Drives two process-wide recorders through their C functions and compares what they read back
// with exact values, so each test starts by clearing what an earlier one left. The span tests
// record with chosen starts and durations and read by sequence number, counted from 0, with stamps
// deciding the frame and thread a span carries. The trace tests go through configure, then open a
// record, fill it, commit it and read it back as structs or text. That order matters: a stage time
// added after the commit is lost.
TEST(HostSpans, FiftyMicrosecondRuleSaturationAndTheFrameBeforeAnyStamp) {
    host_span_ring_reset();
    host_span_record(16, 1000, 49, 7);
    EXPECT_EQ(host_span_total(), 0u) << "a short span takes no sequence number";
    host_span_record(16, 1000, 50, 7);
    // 5,000,000,000 us does not fit 32 bits. The stored duration must stop at 0xFFFFFFFF; plain
    // truncation would leave 705,032,704.
    host_span_record(3, 2000, 5000000000ull, 9);
    ASSERT_EQ(host_span_total(), 2u);
    HostSpan s{};
    ASSERT_EQ(host_span_get(0, &s), 1);
    EXPECT_EQ(s.start, 1000u);
    EXPECT_EQ(s.duration, 50u);
    EXPECT_EQ(s.arg, 7u);
    EXPECT_EQ(s.kind, 16);
    // No stamp has been taken since the reset, so the frame is 0 and even the recording thread
    // does not count as the frame thread.
    EXPECT_EQ(s.frame, 0u);
    EXPECT_EQ(s.on_frame_thread, 0);
    ASSERT_EQ(host_span_get(1, &s), 1);
    EXPECT_EQ(s.duration, 0xFFFFFFFFu);
    EXPECT_EQ(host_span_get(2, &s), 0) << "not taken yet";
    // A start in the future (the clock read before it) records nothing.
    EXPECT_EQ(host_span_end(16, host_clock_us() + 10000000, 0), 0);
    EXPECT_EQ(host_span_total(), 2u);
    EXPECT_STREQ(host_span_kind_name(0), "none");
    EXPECT_STREQ(host_span_kind_name(16), "disc_read");
    EXPECT_STREQ(host_span_kind_name(17), "?");
}

TEST(HostSpans, ASpanMoreThanTheRingBehindIsGone) {
    host_span_ring_reset();
    // One span more than the ring holds overwrites exactly one slot: number 0 is lost and number 1
    // becomes the oldest readable.
    const uint64_t n = HOST_SPAN_RING_SIZE + 1;
    // The duration starts at 50 so that no span falls under the recording threshold; one refusal
    // would shift every later sequence number away from i.
    for (uint64_t i = 0; i < n; ++i) host_span_record(1, i, 50 + i, uint32_t(i));
    ASSERT_EQ(host_span_total(), n);
    HostSpan s{};
    EXPECT_EQ(host_span_get(0, &s), 0);
    ASSERT_EQ(host_span_get(1, &s), 1);
    EXPECT_EQ(s.arg, 1u);
    ASSERT_EQ(host_span_get(n - 1, &s), 1);
    EXPECT_EQ(s.start, n - 1);
    EXPECT_EQ(s.duration, uint32_t(50 + n - 1));
}

// The thread that stamps frames is the frame thread: its spans carry 1 and
// the stamp's frame; a worker's spans carry 0 and the same frame. Stamps
// carry the process counters only while they are on (the debug server turns
// them on), and 0 before.
TEST(HostSpans, FrameThreadAndStampCounters) {
    host_span_ring_reset();
    test_common::TempDir dir("tessary_frame_stamp");
    const std::string path = (dir.path() / "data.bin").string();
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before it is opened for reading below.
    std::ofstream(path, std::ios::binary) << std::string(256 * 1024, 'x');

    host_frame_stamp_counters(0);
    ASSERT_EQ(host_frame_stamp(40, 10, 0), 1);
    // Both start at 1, so a 0 afterwards proves that the getter wrote them.
    uint32_t faults_off = 1, kib_off = 1;
    ASSERT_EQ(host_frame_stamp_get(0, nullptr, nullptr, nullptr, nullptr, &faults_off, &kib_off), 1);
    EXPECT_EQ(faults_off, 0u);
    EXPECT_EQ(kib_off, 0u);
    // Drops the stamp for frame 40, so that frames 41 and 42 become stamps 0 and 1.
    host_span_ring_reset();

    host_frame_stamp_counters(1);
    ASSERT_EQ(host_frame_stamp(41, 11, 3), 1);
    // Reading 256 KiB with read() adds that much to the process's read count.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<char> buf(256 * 1024);
    size_t got = 0;
    // read() may return less than asked, so the loop adds up the pieces until end of file. An
    // error also ends it, and the size check below then fails.
    for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) got += size_t(n);
    close(fd);
    ASSERT_EQ(got, buf.size());
    ASSERT_EQ(host_frame_stamp(42, 12, 0), 1);

    host_span_record(2, 10, 60, 0);
    // Joining before the ring is read guarantees that the worker's span is complete and holds
    // number 1.
    std::thread([] { host_span_record(9, 20, 70, 0); }).join();
    HostSpan mine{}, worker{};
    ASSERT_EQ(host_span_get(0, &mine), 1);
    ASSERT_EQ(host_span_get(1, &worker), 1);
    EXPECT_EQ(mine.on_frame_thread, 1);
    EXPECT_EQ(mine.frame, 42u);
    EXPECT_EQ(worker.on_frame_thread, 0);
    EXPECT_EQ(worker.frame, 42u);

    ASSERT_EQ(host_frame_stamp_total(), 2u);
    uint32_t frame = 0, work = 0, extra = 9, faults0 = 0, faults1 = 0, kib0 = 0, kib1 = 0;
    uint64_t t0 = 0, t1 = 0;
    ASSERT_EQ(host_frame_stamp_get(0, &frame, &t0, &work, &extra, &faults0, &kib0), 1);
    EXPECT_EQ(frame, 41u);
    EXPECT_EQ(work, 11u);
    EXPECT_EQ(extra, 3u);
    ASSERT_EQ(host_frame_stamp_get(1, &frame, &t1, nullptr, &extra, &faults1, &kib1), 1);
    EXPECT_EQ(frame, 42u);
    EXPECT_EQ(extra, 0u);
    EXPECT_LE(t0, t1);
    EXPECT_LE(t1, host_clock_us());
    EXPECT_GT(faults1, 0u);
    EXPECT_GE(faults1, faults0);
    // The counters are running totals, so the difference covers what happened between the stamps.
    // 256 is a floor, since other reads in the process may add to it.
    EXPECT_GE(kib1 - kib0, 256u);
    EXPECT_EQ(host_frame_stamp_get(2, &frame, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// ---- frame trace ----

uint64_t s_now_ms = 0;
// Gives the trace whatever time the test last set, which makes open times and ages exact.
uint64_t fake_ms() { return s_now_ms; }

// A null argument removes the variable instead of setting it empty, so a value from an earlier
// case or from the caller's shell cannot leak in.
void configure(const char *on, const char *cap) {
    if (on)
        setenv("PSX_FRAME_TRACE", on, 1);
    else
        unsetenv("PSX_FRAME_TRACE");
    if (cap)
        setenv("PSX_FRAME_TRACE_CAP", cap, 1);
    else
        unsetenv("PSX_FRAME_TRACE_CAP");
    psx_frame_trace_configure_from_env();
    psx_frame_trace_reset();
    psx_frame_trace_set_clock(fake_ms);
    s_now_ms = 0;
}

TEST(FrameTrace, SwitchAndCapacityFromTheEnvironment) {
    // 100 rounds up to 128, 63 is too small and gives the default 2048, 5000 comes down to 4096,
    // and 0x40 is read as hexadecimal 64. Capacity is settled even when the trace is off.
    struct Case {
        const char *on, *cap;
        int enabled;
        uint32_t capacity;
    } cases[] = {
        {"1", "100", 1, 128},    {"1", "63", 1, 2048}, {"1", "5000", 1, 4096}, {"1", "0x40", 1, 64},
        {"1", nullptr, 1, 2048}, {"0", "256", 0, 256}, {"", nullptr, 0, 2048}, {nullptr, nullptr, 0, 2048},
    };
    // The last case leaves the trace disabled, and the checks after the loop depend on that.
    for (const Case &c : cases) {
        configure(c.on, c.cap);
        EXPECT_EQ(psx_frame_trace_enabled(), c.enabled) << (c.on ? c.on : "(unset)");
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << (c.cap ? c.cap : "(unset)");
    }
    // Disabled: nothing opens and the setters do nothing.
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
}

TEST(FrameTrace, CommitRules) {
    configure("1", nullptr);
    // Shed only: not missing, no "no_telemetry".
    s_now_ms = 10;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0) << "one record open at a time";
    psx_frame_trace_attempt(11, 1, 33);
    psx_frame_trace_commit();
    // Nothing timed: missing.
    s_now_ms = 5;  // the clock stepped back: the open time does not
    psx_frame_trace_open();
    psx_frame_trace_commit();
    // Published, with a stage saturating.
    s_now_ms = 30;
    psx_frame_trace_open();
    psx_frame_trace_add(0, 0xFFFFFFF0ull);
    // The sum is 0x1000000F0, one bit too wide. The stage must hold at 0xFFFFFFFF, where wrapping
    // would leave 0xF0.
    psx_frame_trace_add(0, 0x100);
    psx_frame_trace_add(29, 5);
    psx_frame_trace_result(1, 77, 0, nullptr);
    psx_frame_trace_commit();
    // Failed with a reason, 45 ms after the published one.
    s_now_ms = 75;
    psx_frame_trace_open();
    psx_frame_trace_add(1, 12);
    psx_frame_trace_result(0, 78, -4, "eye timeout");
    psx_frame_trace_commit();
    psx_frame_trace_add(1, 99);  // no record open

    EXPECT_EQ(psx_frame_trace_committed(), 4u);
    // Only the second record counts. The shed one has no stage times either, but shedding explains
    // their absence.
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    FrameTraceRecord r[4];
    // A count of 0 asks for every record held, so the array needs room for all four.
    ASSERT_EQ(psx_frame_trace_read(r, 0), 4u);
    EXPECT_EQ(r[0].flags, uint32_t(FRAME_TRACE_SHED));
    EXPECT_EQ(r[0].shed_ms, 33u);
    EXPECT_EQ(r[1].flags, uint32_t(FRAME_TRACE_NO_TELEMETRY));
    EXPECT_EQ(r[1].open, 10u);
    EXPECT_EQ(r[2].flags, uint32_t(FRAME_TRACE_PUBLISHED));
    EXPECT_EQ(r[2].source, 1);
    EXPECT_EQ(r[2].stages[0], 0xFFFFFFFFu);
    EXPECT_EQ(r[2].pair_age, 0u);
    EXPECT_EQ(r[2].eye_failed, 0);
    // 10 is 2 + 8, the bits for stale and failed; the names below are joined from the lowest bit
    // up.
    EXPECT_EQ(r[3].flags, 10u);
    EXPECT_STREQ(r[3].failure, "eye timeout");
    EXPECT_EQ(r[3].pair_age, 45u);
    EXPECT_EQ(r[3].eye_failed, -1);
    EXPECT_EQ(r[3].stages[1], 12u);
    // All ten names with their bars take 84 characters, so 96 leaves room for the terminator.
    char names[96];
    psx_frame_trace_flag_names(r[3].flags, names, sizeof names);
    EXPECT_STREQ(names, "stale|failed");
    psx_frame_trace_flag_names(0x3FF, names, sizeof names);
    EXPECT_STREQ(names,
                 "published|stale|shed|failed|xr_empty|scene|io|no_telemetry|baseline_reused|xr_repeat");
}

TEST(FrameTrace, RingKeepsTheNewestAtItsCapacity) {
    configure("1", nullptr);
    // Sequence numbers start at 1 here, so 2049 commits into 2048 slots push out record 1 and
    // leave 2 to 2049.
    for (int i = 0; i < 2049; ++i) {
        psx_frame_trace_open();
        psx_frame_trace_add(0, 1);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_dropped(), 1u);
    std::vector<FrameTraceRecord> r(2048);
    ASSERT_EQ(psx_frame_trace_read(r.data(), 0), 2048u);
    EXPECT_EQ(r.front().seq, 2u);
    EXPECT_EQ(r.back().seq, 2049u);
    // A limited read picks the newest records but still returns them oldest first: 2047, 2048,
    // 2049.
    ASSERT_EQ(psx_frame_trace_read(r.data(), 3), 3u);
    EXPECT_EQ(r[0].seq, 2047u);
}

// Calls a writer twice: a null buffer only measures, then a buffer with one extra byte for the
// terminator takes the text. Both calls must report the same length, so nothing may be committed
// between them.
std::string write(int (*writer)(char *, int, uint32_t), uint32_t n) {
    const int len = writer(nullptr, 0, n);
    std::string text(size_t(len) + 1, '\0');
    EXPECT_EQ(writer(text.data(), len + 1, n), len);
    text.resize(size_t(len));
    return text;
}

bool python_parses(const std::string &text, const std::filesystem::path &dir) {
    const std::filesystem::path file = dir / "doc.json";
    std::ofstream(file, std::ios::binary) << text;
    const std::string cmd =
        "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + file.string() + "'";
    // The exit status is 0 only if the load succeeds; an exception in the script, or a python3
    // that cannot be started, gives false.
    return std::system(cmd.c_str()) == 0;
}

TEST(FrameTrace, WritersEmptyAndFilled) {
    test_common::TempDir dir("tessary_frame_trace");
    configure("1", nullptr);
    EXPECT_EQ(write(psx_frame_trace_to_json, 0),
              "{\"enabled\":1,\"capacity\":2048,\"count\":0,\"dropped\":0,\"missing\":0,\"runtime\":\"\","
              "\"target_period_us\":0,\"records\":[]}");
    EXPECT_EQ(write(psx_frame_trace_to_chrome_json, 0), "{\"traceEvents\":[]}");
    EXPECT_TRUE(python_parses("{\"traceEvents\":[]}", dir.path()));
    char small[4] = {'x', 'x', 'x', 'x'};
    // Unlike the null buffer used for measuring, a real buffer with size 0 or less yields 0 and
    // stays untouched.
    EXPECT_EQ(psx_frame_trace_to_chrome_json(small, 0, 0), 0);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(psx_frame_trace_to_chrome_json(small, -1, 0), 0);
    // The return value is the full length, 18, although four bytes hold just three characters and
    // the terminator.
    EXPECT_EQ(psx_frame_trace_to_chrome_json(small, 4, 0), 18);
    EXPECT_STREQ(small, "{\"t");

    psx_frame_trace_session("cube \"demo\"", 16683);
    s_now_ms = 5;
    psx_frame_trace_open();
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(2, 30);
    psx_frame_trace_result(1, 7, 0, nullptr);
    psx_frame_trace_note("say \"hi\"\nback\\slash");
    psx_frame_trace_commit();
    s_now_ms = 6;
    psx_frame_trace_open();
    // Marks the record as io without timing a stage, so the commit adds no_telemetry: 64 + 128
    // gives the 192 checked below.
    psx_frame_trace_io(nullptr);
    psx_frame_trace_commit();

    const std::string chrome = write(psx_frame_trace_to_chrome_json, 0);
    // Stages are laid end to end from the open time: 5 ms gives ts 5000, and after 100 us the next
    // begins at 5100. Stages at 0 produce no event, so the second record is absent.
    EXPECT_EQ(chrome,
              "{\"traceEvents\":["
              "{\"name\":\"guest_sim\",\"ph\":\"X\",\"ts\":5000,\"dur\":100,\"pid\":1,\"tid\":1,\"args\":{"
              "\"seq\":1,\"attempt\":0,\"pair_id\":7,\"flags\":\"published\"}},"
              "{\"name\":\"eye_begin_l\",\"ph\":\"X\",\"ts\":5100,\"dur\":30,\"pid\":1,\"tid\":1,\"args\":{"
              "\"seq\":1,\"attempt\":0,\"pair_id\":7,\"flags\":\"published\"}}]}");
    EXPECT_TRUE(python_parses(chrome, dir.path()));

    const std::string json = write(psx_frame_trace_to_json, 0);
    EXPECT_TRUE(debug_test::well_formed(json)) << json;
    EXPECT_TRUE(python_parses(json, dir.path()));
    EXPECT_NE(json.find("\"runtime\":\"cube \\\"demo\\\"\",\"target_period_us\":16683"), std::string::npos);
    EXPECT_NE(json.find("\"note\":\"say \\\"hi\\\"\\nback\\\\slash\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"seq\":2,\"open_ms\":6,"), std::string::npos);
    EXPECT_NE(json.find("\"flags\":192,"), std::string::npos) << "io and no_telemetry";
    EXPECT_NE(json.find("\"stages_us\":{\"guest_sim\":100,\"pair_total\":0,\"eye_begin_l\":30,"),
              std::string::npos);
    // Only the newest when asked for one.
    EXPECT_EQ(write(psx_frame_trace_to_json, 1).find("\"seq\":1,"), std::string::npos);

    const std::string csv = write(psx_frame_trace_to_csv, 0);
    const size_t header_end = csv.find('\n');
    ASSERT_NE(header_end, std::string::npos);
    EXPECT_EQ(csv.rfind("seq,open_ms,guest_frame,", 0), 0u);
    const std::string tail = ",game_laser,game_select,failure,note";
    EXPECT_EQ(csv.substr(header_end - tail.size(), tail.size()), tail);
    // The note contains a line break, so this cut ends inside the quoted note. That is enough for
    // checking the leading columns.
    const std::string row1 = csv.substr(header_end + 1, csv.find('\n', header_end + 1) - header_end - 1);
    EXPECT_EQ(row1.rfind("1,5,0,0,0,7,0,1,0,\"published\",0,0,", 0), 0u) << row1;
    // A quote in a note is doubled so that the field holds.
    EXPECT_NE(csv.find(",\"\",\"say \"\"hi\"\"\nback\\slash\"\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2,6,0,0,0,0,1,0,-1,\"io|no_telemetry\","), std::string::npos);
}

}  // namespace
