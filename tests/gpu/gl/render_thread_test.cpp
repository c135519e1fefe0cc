// The render thread's command ring without GL: record sizes and ring
// limits, fillers at the ring end, wake batching, the frames-ahead limit,
// exclusive access and its event ring, stall reports, and a sequenced
// stress run (also built under ThreadSanitizer).

#include "gpu/gl/render_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_units.h"

namespace {

using test_common::kMiB;

// Consumer side of a test: counts records, can hold the render thread
// inside a record of op kBlockOp until released, and tracks which thread
// has the context.
constexpr uint16_t kBlockOp = 9;

struct Probe {
    std::atomic<uint64_t> executed{0};
    std::atomic<int> context_on_render{0};
    std::atomic<int> context_on_other{0};
    std::atomic<bool> violation{false};
    std::mutex mu;
    std::condition_variable cv;
    bool gate_open = true;
    std::vector<const RtCmdHeader *> headers;  // only when keep_headers
    bool keep_headers = false;
    uint32_t next_seq = 0;
    bool check_seq = false;
};

Probe *g_probe = nullptr;

void probe_exec(void *, const RtCmdHeader *hdr, const void *payload) {
    Probe &p = *g_probe;
    if (p.context_on_render.load() != 1) p.violation = true;
    if (hdr->op == kBlockOp) {
        std::unique_lock<std::mutex> lk(p.mu);
        p.cv.wait(lk, [&p] { return p.gate_open; });
    }
    if (p.keep_headers) p.headers.push_back(hdr);
    if (p.check_seq) {
        // Payload: the producer's count, then bytes derived from it.
        uint32_t n = 0;
        std::memcpy(&n, payload, 4);
        if (n != p.next_seq) p.violation = true;
        const auto *b = static_cast<const uint8_t *>(payload);
        for (uint32_t i = 4; i < hdr->payload_bytes; ++i)
            if (b[i] != static_cast<uint8_t>(n + i)) p.violation = true;
        ++p.next_seq;
    }
    p.executed.fetch_add(1);
}

void probe_ctx(void *, int current) {
    Probe &p = *g_probe;
    auto &mine = rt_on_render_thread() ? p.context_on_render : p.context_on_other;
    auto &theirs = rt_on_render_thread() ? p.context_on_other : p.context_on_render;
    if (current && theirs.load() == 1) p.violation = true;  // never current on two threads
    mine.store(current ? 1 : 0);
}

class RenderRing : public ::testing::Test {
protected:
    void SetUp() override {
        g_probe = &probe;
        probe.context_on_other = 1;  // the caller owns the context before the start
    }
    void TearDown() override {
        open_gate();
        rt_stop();
        rt_set_stall_report_ms(0);
        EXPECT_FALSE(probe.violation.load());
        g_probe = nullptr;
    }
    RtConfig config(uint64_t ring = kMiB, int frames = 2) {
        return RtConfig{ring, frames, probe_exec, probe_ctx, nullptr, nullptr};
    }
    void start(uint64_t ring = kMiB, int frames = 2) {
        RtConfig c = config(ring, frames);
        ASSERT_EQ(rt_start(&c), 1);
    }
    void close_gate() {
        std::lock_guard<std::mutex> lk(probe.mu);
        probe.gate_open = false;
    }
    void open_gate() {
        std::lock_guard<std::mutex> lk(probe.mu);
        probe.gate_open = true;
        probe.cv.notify_all();
    }
    static void put(uint16_t op, uint32_t payload, uint8_t fill = 0) {
        void *p = rt_cmd_begin(op, 0, payload);
        ASSERT_NE(p, nullptr);
        std::memset(p, fill, payload);
        rt_cmd_commit();
    }
    static bool wait_for(const std::function<bool()> &done) {
        for (int i = 0; i < 4000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    Probe probe;
};

TEST(RenderRingSizes, RecordSizesRoundToSixteenWithoutWrapping) {
    const struct {
        uint64_t payload, size;
    } cases[] = {{0, 16},
                 {1, 32},
                 {16, 32},
                 {17, 48},
                 {216, 240},
                 // the largest 32-bit payload must not wrap to a small record
                 {0xFFFFFFFFull, 0x100000010ull}};
    for (const auto &c : cases) EXPECT_EQ(rt_record_size(c.payload), c.size) << c.payload;
}

TEST_F(RenderRing, StartAcceptsOnlyPowerOfTwoRingsOfAtLeastOneMiB) {
    for (uint64_t bad : {uint64_t{0}, kMiB - 1, kMiB + kMiB / 2, kMiB / 2}) {
        RtConfig c = config(bad);
        EXPECT_EQ(rt_start(&c), 0) << bad;
        EXPECT_EQ(rt_running(), 0);
    }
    RtConfig no_exec = config();
    no_exec.execute = nullptr;
    RtConfig no_ctx = config();
    no_ctx.context_cb = nullptr;
    EXPECT_EQ(rt_start(&no_exec), 0);
    EXPECT_EQ(rt_start(&no_ctx), 0);
    EXPECT_EQ(rt_start(nullptr), 0);
    EXPECT_EQ(probe.context_on_other.load(), 1);  // a refused start leaves the context alone

    start(kMiB, 0);
    RtConfig again = config();
    EXPECT_EQ(rt_start(&again), 0);  // already running
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_ahead_limit, 1);  // 0 acts as 1
    EXPECT_EQ(st.running, 1u);
    EXPECT_TRUE(wait_for([&] { return probe.context_on_render.load() == 1; }));
    EXPECT_EQ(probe.context_on_other.load(), 0);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr);  // op 0 belongs to the ring
    rt_stop();
    EXPECT_EQ(probe.context_on_other.load(), 1);  // the caller has it back
    EXPECT_EQ(probe.context_on_render.load(), 0);
}

TEST_F(RenderRing, HalfTheRingIsAcceptedAndSixteenMoreIsDroppedAsOversize) {
    start();
    put(1, kMiB / 2 - 16);  // a record of exactly half the ring
    EXPECT_EQ(rt_cmd_begin(1, 0, kMiB / 2), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, 0xFFFFFFFFu), nullptr);
    rt_drain();
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 1u);
    EXPECT_EQ(st.bytes, kMiB / 2);
    EXPECT_EQ(st.oversize_drops, 2u);
    EXPECT_EQ(probe.executed.load(), 1u);
}

TEST_F(RenderRing, RecordCrossingTheEndGetsAFillerAndStartsAtOffsetZero) {
    probe.keep_headers = true;
    start();
    put(1, kMiB / 2 - 16, 0x11);       // 512 KiB
    put(2, kMiB / 2 - 32 - 16, 0x22);  // 32 bytes short of the end
    rt_drain();
    put(3, 17, 0x33);  // 48 bytes do not fit: filler of 32
    rt_drain();
    ASSERT_EQ(probe.headers.size(), 3u);
    EXPECT_EQ(probe.headers[2], probe.headers[0]);  // back at the ring start
    EXPECT_EQ(probe.headers[2]->size, 48u);
    EXPECT_EQ(probe.headers[2]->op, 3u);
    EXPECT_EQ(probe.headers[2]->seq, 2u);  // the filler takes no number
    const auto *filler = reinterpret_cast<const RtCmdHeader *>(
        reinterpret_cast<const uint8_t *>(probe.headers[1]) + probe.headers[1]->size);
    EXPECT_EQ(filler->size, 32u);
    EXPECT_EQ(filler->op, 0u);
    EXPECT_EQ(filler->arg, 0u);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 3u);
    EXPECT_EQ(st.bytes, kMiB - 32 + 48);  // the filler is not counted
}

TEST_F(RenderRing, TheTwoHundredFiftySixthRecordWakesASleepingConsumer) {
    start();
    ASSERT_TRUE(wait_for([] { return rt_consumer_sleeping() != 0; }));
    for (int i = 0; i < 255; ++i) put(1, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.executed.load(), 0u);  // batched: nobody was woken
    put(1, 4);
    EXPECT_TRUE(wait_for([&] { return probe.executed.load() == 256; }));

    // The bytes rule: one record that brings the batch past 128 KiB.
    ASSERT_TRUE(wait_for([] { return rt_consumer_sleeping() != 0; }));
    put(1, 4);
    put(1, 131072);
    EXPECT_TRUE(wait_for([&] { return probe.executed.load() == 258; }));
}

TEST_F(RenderRing, FramesAheadLimitMakesTheProducerWait) {
    start(kMiB, 2);
    close_gate();
    put(kBlockOp, 4);
    rt_frame_end();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 1);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open_gate();
    });
    rt_frame_end();  // third unconsumed marker: waits for the render thread
    opener.join();
    EXPECT_LE(rt_frames_ahead(), 1);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_waits, 1u);
    EXPECT_EQ(st.frames_produced, 3u);
    EXPECT_GE(st.frames_consumed, 1u);
    EXPECT_GE(rt_backpressure_events(), 1u);
}

TEST_F(RenderRing, ExclusiveAccessMovesTheContextAndKeepsTheNewestEvents) {
    start();
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 70; ++i) v.push_back("reason" + std::to_string(i));
        return v;
    }();
    put(1, 8);
    rt_acquire(labels[0].c_str());
    EXPECT_EQ(probe.executed.load(), 1u);  // drained before the context moved
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(probe.context_on_other.load(), 1);
    EXPECT_EQ(probe.context_on_render.load(), 0);
    rt_acquire("again");  // no nesting: nothing happens
    rt_frame_end();       // counted as produced and consumed, never waits
    rt_frame_end();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 0);
    rt_release();
    EXPECT_EQ(rt_held(), 0);
    rt_release();  // not held: nothing
    for (int i = 1; i < 70; ++i) {
        rt_acquire(labels[static_cast<size_t>(i)].c_str());
        rt_release();
    }
    rt_acquire(nullptr);
    rt_release();
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 71u);
    EXPECT_EQ(st.releases, 71u);

    RtAcquireEvent ev[100];
    ASSERT_EQ(rt_acquire_events(ev, 16), 16);
    EXPECT_STREQ(ev[0].label, "?");
    for (int i = 1; i < 16; ++i) EXPECT_EQ(ev[i].label, labels[static_cast<size_t>(70 - i)]) << i;
    EXPECT_EQ(rt_acquire_events(ev, 100), 64);
    EXPECT_EQ(ev[0].frame, 3u);
    put(1, 8);  // the render thread has the context again and runs records
    rt_drain();
    EXPECT_EQ(probe.executed.load(), 2u);
}

TEST_F(RenderRing, StopFinishesQueuedRecordsFirst) {
    start();
    close_gate();
    put(kBlockOp, 4);
    for (int i = 0; i < 100; ++i) put(1, 32);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open_gate();
    });
    rt_stop();
    opener.join();
    EXPECT_EQ(probe.executed.load(), 101u);
    EXPECT_EQ(rt_running(), 0);
}

TEST_F(RenderRing, ADrainThatHangsReportsOneStallLineAndKeepsWaiting) {
    rt_set_stall_report_ms(30);
    start();
    close_gate();
    put(kBlockOp, 4);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        open_gate();
    });
    ::testing::internal::CaptureStderr();
    rt_drain();
    const std::string err = ::testing::internal::GetCapturedStderr();
    opener.join();
    EXPECT_EQ(probe.executed.load(), 1u);  // it returned only once the record ran
    EXPECT_EQ(err, "tessary: render thread has not answered a drain for 30 ms; still waiting\n");
}

// Ticks: a deadline set in the past runs on the next loop turn; a tick
// that returns 0 leaves no deadline unless it set one itself; a deadline
// set from another thread is ignored.
std::atomic<int> s_ticks{0};
constexpr uint16_t kTickOp = 5;

void tick_exec(void *ctx, const RtCmdHeader *hdr, const void *payload) {
    if (hdr->op == kTickOp) rt_tick_at(rt_now_ns() - 1);
    probe_exec(ctx, hdr, payload);
}

uint64_t tick_cb(void *, uint64_t now) {
    if (s_ticks.fetch_add(1) == 0) rt_tick_at(now + 2000000);  // once more, 2 ms later
    return 0;
}

TEST_F(RenderRing, TicksRunAtTheirDeadlineAndOnlyWhenAsked) {
    s_ticks = 0;
    RtConfig c = config();
    c.execute = tick_exec;
    c.tick = tick_cb;
    ASSERT_EQ(rt_start(&c), 1);
    rt_tick_at(1);  // not the render thread: nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s_ticks.load(), 0);
    put(kTickOp, 4);
    rt_drain();
    EXPECT_TRUE(wait_for([] { return s_ticks.load() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s_ticks.load(), 2);
}

// A million records of varying sizes, each carrying its number and a
// pattern derived from it, with frame markers between them: the consumer
// sees every one, in order, intact.
TEST_F(RenderRing, AMillionSequencedRecordsArriveInOrderAndIntact) {
    probe.check_seq = true;
    start(kMiB, 3);
    constexpr uint32_t kRecords = 1000000;
    for (uint32_t n = 0; n < kRecords; ++n) {
        const uint32_t len = 4 + (n * 7) % 300;
        auto *p = static_cast<uint8_t *>(rt_cmd_begin(1, 0, len));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, &n, 4);
        for (uint32_t i = 4; i < len; ++i) p[i] = static_cast<uint8_t>(n + i);
        rt_cmd_commit();
        if (n % 1000 == 999) rt_frame_end();
    }
    rt_drain();
    EXPECT_EQ(probe.executed.load(), kRecords);
    EXPECT_EQ(probe.next_seq, kRecords);
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_consumed, kRecords / 1000);
    EXPECT_LE(st.max_queued_bytes, kMiB);
}

}  // namespace
