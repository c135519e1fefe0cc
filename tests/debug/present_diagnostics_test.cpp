// What reaches the screen: the latency ring's statistics and dump from an
// injected counter, the GPU timeline's reach and freeze, the present image
// ring's sizes, pixels and first-use allocation, and the present-cadence
// telemetry's summary, window, failures and reset.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_debug_hooks.h"
#include "debug/debug_machine_hooks.h"
#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "debug/present_image_ring.h"
#include "debug/video_telemetry.h"
#include "gpu/present/present_diag_hooks.h"
#include "json_check.h"

namespace {

uint64_t s_ticks = 0;
uint64_t fake_counter() { return s_ticks; }

std::string summary(int window) {
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, window);
    return std::string(buf, size_t(n));
}

TEST(LatencyRing, EmptySummary) {
    latency_ring_reset();
    const std::string s = summary(0);
    EXPECT_TRUE(debug_test::well_formed(s)) << s;
    EXPECT_EQ(s.rfind("{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,", 0), 0u) << s;
    size_t n0 = 0;
    for (size_t at = 0; (at = s.find("\"n\":0}", at)) != std::string::npos; ++at) ++n0;
    EXPECT_EQ(n0, 4u) << s;
    char buf[64];
    EXPECT_EQ(latency_ring_dump_json(buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "[]");
}

// Two frames 16,667 us apart (one tick a microsecond); the first frame's
// swap end has no swap begin and adds nothing to swap_block.
TEST(LatencyRing, StatisticsAndDumpFromStamps) {
    latency_ring_reset();
    latency_ring_set_clock(fake_counter, 1000000);
    latency_ring_mark(2);  // before the first frame: ignored
    s_ticks = 1000;
    latency_ring_frame_begin();
    s_ticks = 1500;
    latency_ring_mark(1);
    s_ticks = 2000;
    latency_ring_mark(3);
    s_ticks = 17667;
    latency_ring_frame_begin();
    s_ticks = 18000;
    latency_ring_mark(2);
    s_ticks = 19000;
    latency_ring_mark(3);
    latency_ring_mark(4);  // not a stage
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    const std::string s = summary(0);
    EXPECT_TRUE(debug_test::well_formed(s)) << s;
    EXPECT_EQ(
        s,
        "{\"backend\":\"opengl\",\"present_mode\":0,\"frames\":2,"
        "\"frame_period\":{\"mean_us\":16667.0,\"min_us\":16667.0,\"max_us\":16667.0,\"p50_us\":16667.0,"
        "\"p95_us\":16667.0,\"n\":1},"
        "\"input_to_swap\":{\"mean_us\":333.0,\"min_us\":333.0,\"max_us\":333.0,\"p50_us\":333.0,"
        "\"p95_us\":333.0,\"n\":1},"
        "\"swap_block\":{\"mean_us\":1000.0,\"min_us\":1000.0,\"max_us\":1000.0,\"p50_us\":1000.0,"
        "\"p95_us\":1000.0,\"n\":1},"
        "\"input_to_paced\":{\"mean_us\":500.0,\"min_us\":500.0,\"max_us\":500.0,\"p50_us\":500.0,"
        "\"p95_us\":500.0,\"n\":1}}");
    // A window of one frame: the newest, measured from its predecessor, and
    // not paced.
    const std::string one = summary(1);
    EXPECT_NE(one.find("\"frame_period\":{\"mean_us\":16667.0,"), std::string::npos) << one;
    EXPECT_NE(one.find("\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                       "\"p95_us\":0.0,\"n\":0}"),
              std::string::npos)
        << one;
    char buf[1024];
    const int n = latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, size_t(n)),
              "[{\"f\":0,\"input\":0.0,\"paced\":500.0,\"swap_begin\":-1.0,\"swap_end\":1000.0},"
              "{\"f\":1,\"input\":16667.0,\"paced\":-1.0,\"swap_begin\":333.0,\"swap_end\":1333.0}]");
    // The dump stops while fewer than 128 bytes remain, and still closes.
    char tight[130];
    const int tight_len = latency_ring_dump_json(tight, sizeof tight, 0);
    EXPECT_EQ(tight_len, int(std::strlen(tight)));
    EXPECT_EQ(std::string(tight),
              "[{\"f\":0,\"input\":0.0,\"paced\":500.0,\"swap_begin\":-1.0,\"swap_end\":1000.0}]");
    latency_ring_set_clock(nullptr, 0);
}

TEST(GpuTimeline, ReachFreezeAndNames) {
    gpu_timeline_reset();
    for (uint32_t i = 0; i < GPU_TIMELINE_SIZE + 1; ++i) gpu_timeline_note(uint8_t(1 + i % 9), i, ~i);
    EXPECT_EQ(gpu_timeline_total(), uint64_t(GPU_TIMELINE_SIZE) + 1);
    GpuTimelineEntry e{};
    EXPECT_EQ(gpu_timeline_get(0, &e), 0) << "32,769 back";
    ASSERT_EQ(gpu_timeline_get(1, &e), 1);
    EXPECT_EQ(e.a, 1u);
    EXPECT_EQ(e.kind, 2);
    ASSERT_EQ(gpu_timeline_get(GPU_TIMELINE_SIZE, &e), 1);
    EXPECT_EQ(e.b, ~uint32_t(GPU_TIMELINE_SIZE));
    EXPECT_EQ(gpu_timeline_get(GPU_TIMELINE_SIZE + 1, &e), 0);
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(6, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), uint64_t(GPU_TIMELINE_SIZE) + 1);
    gpu_timeline_set_frozen(0);
    // The machine's notes reach the timeline once the diagnostics attach.
    debug_attach_machine_hooks();
    g_core_debug_hooks.gpu_timeline_note(3, 10, 20);
    ASSERT_EQ(gpu_timeline_get(GPU_TIMELINE_SIZE + 1, &e), 1);
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.a, 10u);
    EXPECT_STREQ(gpu_timeline_kind_name(1), "vblank");
    EXPECT_STREQ(gpu_timeline_kind_name(9), "fill");
    EXPECT_STREQ(gpu_timeline_kind_name(0), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The thumbnail store is taken only when the first thumbnail arrives, and
// then only the pages written become resident. Run in a fresh process, so
// that no other test has pushed a thumbnail yet; the exit code says which
// check failed.
void store_taken_on_first_thumbnail() {
    const long before = rss_kib();
    uint8_t *rgb = nullptr;
    int w = 0, h = 0, count = 9;
    if (before <= 0) std::exit(2);
    if (present_image_ring_get_rgb(0, &rgb, &w, &h) != 0) std::exit(3);
    present_image_ring_span(nullptr, nullptr, &count);
    if (count != 0 || rss_kib() - before >= 1024) std::exit(4);
    std::vector<uint8_t> img(size_t(720) * 4 * 120, 0x40);
    const long with_image = rss_kib();
    present_image_ring_push(1, img.data(), 720, 720 * 4, 0);
    const long after = rss_kib();
    if (after - with_image < 160) std::exit(5);         // one 720 x 120 thumbnail written
    if (after - with_image >= 50 * 1024) std::exit(6);  // the rest of the store untouched
    std::exit(0);
}

TEST(PresentImageRingDeathTest, StoreTakenOnFirstThumbnail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(store_taken_on_first_thumbnail(), ::testing::ExitedWithCode(0), "");
}

// Sizes, colours, row order and the box average of a full image.
TEST(PresentImageRing, PushesAndReads) {
    present_image_ring_reset();
    uint8_t *rgb = nullptr;
    int w = 0, h = 0, count = 0;
    uint32_t lo = 0, hi = 0;
    // Width 721 is refused, 720 accepted: red rows over blue rows.
    std::vector<uint8_t> img(size_t(720) * 4 * 120, 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 720; ++x) img[(size_t(y) * 720 + x) * 4 + (y < 60 ? 0 : 2)] = 0xFF;
    present_image_ring_push(5, img.data(), 721, 721 * 4, 0);
    present_image_ring_span(nullptr, nullptr, &count);
    EXPECT_EQ(count, 0);
    present_image_ring_push(5, img.data(), 720, 720 * 4, 0);
    present_image_ring_push(6, img.data(), 720, 720 * 4, 1);

    ASSERT_EQ(present_image_ring_get_rgb(5, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(rgb[0], 248);  // 0xFF keeps its top five bits
    EXPECT_EQ(rgb[2], 0);
    EXPECT_EQ(rgb[(size_t(119) * 720) * 3 + 2], 248);
    std::free(rgb);
    uint32_t frame = 0;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(2, &rgb, &w, &h, &frame), 1);
    EXPECT_EQ(frame, 6u);
    EXPECT_EQ(rgb[0], 0) << "flipped: the bottom (blue) row first";
    EXPECT_EQ(rgb[2], 248);
    std::free(rgb);

    // 4 x 240 ARGB -> 2 x 120: each thumbnail pixel averages 2 x 2 sources.
    std::vector<uint32_t> argb(4 * 240);
    for (int y = 0; y < 240; ++y) {
        argb[size_t(y) * 4 + 0] = 0xFF000000;
        argb[size_t(y) * 4 + 1] = 0xFF0000FF;
        argb[size_t(y) * 4 + 2] = 0xFF00FC00;
        argb[size_t(y) * 4 + 3] = 0xFF00FC00;
    }
    present_image_ring_push_argb(7, argb.data(), 4, 240, 4);
    ASSERT_EQ(present_image_ring_get_rgb(7, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(rgb[2], (127 >> 3) << 3);
    EXPECT_EQ(rgb[4], 0xFC);
    std::free(rgb);

    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 7u);
    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(8, img.data(), 720, 720 * 4, 0);
    present_image_ring_set_frozen(0);
    EXPECT_EQ(present_image_ring_accepting(), 1);
    uint32_t lo_seq = 0, hi_seq = 0;
    present_image_ring_sequence_span(&lo_seq, &hi_seq);
    EXPECT_EQ(lo_seq, 1u);
    EXPECT_EQ(hi_seq, 3u);
}

TEST(PresentImageRing, ThumbnailWidth) {
    struct Case {
        int w, h, want;
    } cases[] = {{640, 480, 160}, {1, 1000, 1}, {320, 240, 160}, {0, 480, 0}, {640, 0, 0}, {100000, 10, 720}};
    for (const Case &c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.want) << c.w << "x" << c.h;
}

// ---- present cadence ----

VideoCadenceStats presents_at(const std::vector<uint64_t> &times, int window_ms) {
    psx_video_telemetry_reset();
    for (uint64_t t : times) psx_video_telemetry_present_at(1, t);
    VideoCadenceStats c{};
    psx_video_telemetry_cadence(window_ms, 0, &c);
    return c;
}

TEST(PresentCadenceTelemetry, SummaryOfIntervals) {
    const VideoCadenceStats c = presents_at({1000, 17000, 33000, 49000, 89000}, 0);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 4u);
    EXPECT_EQ(c.p50_us, 16000u);
    EXPECT_EQ(c.p95_us, 16000u);
    EXPECT_EQ(c.p99_us, 16000u);
    EXPECT_EQ(c.hitches, 1u);
    EXPECT_EQ(c.max_us, 40000u);
    EXPECT_EQ(c.mean_us, 22000u);
    EXPECT_DOUBLE_EQ(c.span_ms, 88.0);
    EXPECT_NEAR(c.fps, 4e6 / 88000.0, 1e-9);

    // A one-second window over 16,667 us intervals holds 59 of them.
    std::vector<uint64_t> times;
    for (int i = 0; i < 100; ++i) times.push_back(1 + uint64_t(i) * 16667);
    EXPECT_EQ(presents_at(times, 1000).swaps, 59u);
    EXPECT_EQ(presents_at(times, 0).swaps, 99u);
    // More than the ring holds: the newest 4,096; an interval past 32 bits saturates.
    times.clear();
    for (int i = 0; i < 5000; ++i) times.push_back(1 + uint64_t(i) * 1000);
    times.push_back(times.back() + 0x100000000ull);
    const VideoCadenceStats big = presents_at(times, 0);
    EXPECT_EQ(big.swaps, 4096u);
    EXPECT_EQ(big.max_us, 0xFFFFFFFFu);
}

TEST(PresentCadenceTelemetry, FailuresResetAndJson) {
    psx_video_telemetry_reset();
    char json[512];
    psx_video_telemetry_cadence_json(0, 0, json, sizeof json);
    EXPECT_STREQ(
        json,
        "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,\"span_ms\":0.0,"
        "\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,\"hitches\":0");
    EXPECT_TRUE(debug_test::well_formed("{" + std::string(json) + "}"));

    // A failed present counts an error and leaves the intervals alone; the
    // next success measures from the last success.
    psx_video_telemetry_present_at(1, 1000);
    psx_video_telemetry_present_at(0, 2000);
    psx_video_telemetry_present_at(1, 5000);
    VideoCadenceStats c{};
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 4000u);
    VideoTelemetrySnapshot snap{};
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.presents, 2u);
    EXPECT_EQ(snap.errors, 1u);
    EXPECT_EQ(snap.status_available, 1);
    EXPECT_EQ(snap.compose_valid, 0) << "no compose values yet";

    // A summary with reset: the next present records nothing and later ones
    // measure from it.
    psx_video_telemetry_cadence(0, 1, &c);
    EXPECT_EQ(c.swaps, 1u);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 0u) << "a reset is pending";
    psx_video_telemetry_present_at(1, 9000);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 0u);
    psx_video_telemetry_present_at(1, 9500);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 500u);

    psx_video_telemetry_compose(2, 1, 2, 3, 4, 5, 6, 7);
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.compose_valid, 1);
    EXPECT_EQ(snap.compose0, 2);
    EXPECT_EQ(snap.compose1, 1);
    EXPECT_EQ(snap.compose[5], 7);
}

// A reader beside a presenting thread never sees a torn ring: the slots
// first hold 50 ms intervals of an earlier run, the writer then stores
// only 1000 and 1001 us, and a summary that counts a slot before the
// writer has filled it would show the old value.
TEST(PresentCadenceTelemetry, ReaderBesideAPresentingThread) {
    std::vector<uint64_t> old_run;
    for (int i = 0; i <= VIDEO_CADENCE_RING; ++i) old_run.push_back(1 + uint64_t(i) * 50000);
    presents_at(old_run, 0);
    psx_video_telemetry_reset();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        uint64_t t = 1;
        for (uint64_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            t += 1000 + (i & 1);  // intervals alternate 1000 and 1001
            psx_video_telemetry_present_at(1, t);
        }
    });
    int consistent = 0;
    for (long i = 0; i < 50000000 && consistent < 500; ++i) {
        VideoCadenceStats c{};
        psx_video_telemetry_cadence(0, 0, &c);
        if (!c.valid || c.swaps == 0) continue;
        ++consistent;
        EXPECT_GE(c.p50_us, 1000u);
        EXPECT_LE(c.max_us, 1001u);
        EXPECT_GE(c.mean_us, 1000u);
    }
    stop = true;
    writer.join();
    EXPECT_GT(consistent, 0);
}

// The present path's table, once the diagnostics attach, feeds the latency
// ring and the cadence telemetry.
TEST(PresentDiagHooks, AttachFeedsTheRings) {
    debug_attach_machine_hooks();
    EXPECT_NE(g_present_diag_hooks.video_telemetry_present, kPresentDiagHookDefaults.video_telemetry_present);
    latency_ring_reset();
    psx_video_telemetry_reset();
    g_present_diag_hooks.latency_ring_frame_begin();
    g_present_diag_hooks.latency_ring_mark(2);
    g_present_diag_hooks.latency_ring_mark(3);
    g_present_diag_hooks.video_telemetry_present(1);
    g_present_diag_hooks.video_telemetry_present(0);
    EXPECT_NE(summary(0).find("\"backend\":\"software\",\"present_mode\":1,\"frames\":1,"),
              std::string::npos);
    EXPECT_NE(summary(0).find("\"swap_block\":{"), std::string::npos);
    VideoTelemetrySnapshot snap{};
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.presents, 1u);
    EXPECT_EQ(snap.errors, 1u);
    PresentCadenceReadout r{};
    g_present_diag_hooks.video_telemetry_readout(&r);
    EXPECT_EQ(r.valid, 1);
}

}  // namespace
