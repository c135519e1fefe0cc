// The present thread's slot queue without GL: refused configurations, the
// order slots are presented in, waiting for a free slot, results handed
// back or disposed, presenting what is queued at a stop, and a stop that
// gives up on a hung present.

#include "gpu/gl/present_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every callback in order ("on", "off", "p<slot>:<payload>",
// "d<result>"); presents can be held at a gate. Each present returns
// 100 + payload as its result.
struct Fake {
    std::mutex mu;
    std::condition_variable cv;
    bool gate_open = true;
    int make_current_ok = 1;
    std::vector<std::string> log;

    void add(std::string s) {
        std::lock_guard<std::mutex> lk(mu);
        log.push_back(std::move(s));
        cv.notify_all();
    }
    void open_gate() {
        std::lock_guard<std::mutex> lk(mu);
        gate_open = true;
        cv.notify_all();
    }
    // Waits until n presents have started.
    void wait_presents(size_t n) {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] {
            size_t c = 0;
            for (auto &e : log) c += e[0] == 'p';
            return c >= n;
        });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lk(mu);
        return log;
    }

    static int make_current(void *c, int on) {
        auto *f = static_cast<Fake *>(c);
        f->add(on ? "on" : "off");
        return on ? f->make_current_ok : 1;
    }
    static uint64_t present(void *c, int slot, uint64_t payload) {
        auto *f = static_cast<Fake *>(c);
        f->add("p" + std::to_string(slot) + ":" + std::to_string(payload));
        std::unique_lock<std::mutex> lk(f->mu);
        f->cv.wait(lk, [&] { return f->gate_open; });
        return 100 + payload;
    }
    static void dispose(void *c, uint64_t r) { static_cast<Fake *>(c)->add("d" + std::to_string(r)); }

    PresentThreadConfig config(int slots) {
        PresentThreadConfig c{};
        c.slots = slots;
        c.make_current = make_current;
        c.present = present;
        c.dispose = dispose;
        c.ctx = this;
        return c;
    }
};

struct PresentThreadTest : ::testing::Test {
    void TearDown() override {
        pt_stop();
        pt_set_stop_limit_ms(2000);
    }
};

TEST_F(PresentThreadTest, RefusesIncompleteConfigsAndSlotCountsOutside2To4) {
    Fake f;
    EXPECT_EQ(pt_start(nullptr), 0);
    struct Case {
        int slots;
        bool drop_make_current, drop_present;
        int want;
    } cases[] = {{1, false, false, 0}, {5, false, false, 0}, {0, false, false, 0}, {3, true, false, 0},
                 {3, false, true, 0},  {2, false, false, 1}, {4, false, false, 1}};
    for (const Case &c : cases) {
        PresentThreadConfig cfg = f.config(c.slots);
        if (c.drop_make_current) cfg.make_current = nullptr;
        if (c.drop_present) cfg.present = nullptr;
        EXPECT_EQ(pt_start(&cfg), c.want) << "slots " << c.slots;
        if (c.want) {
            PresentThreadConfig again = f.config(3);
            EXPECT_EQ(pt_start(&again), 0) << "a second start while one runs";
            EXPECT_EQ(pt_current(), 0);
            EXPECT_EQ(pt_stop(), 1);
        }
        EXPECT_EQ(pt_current(), -1);
    }
    EXPECT_EQ(pt_stop(), 0);
}

TEST_F(PresentThreadTest, ContextFailureFailsTheStartAndSubmitsAreRefused) {
    Fake f;
    f.make_current_ok = 0;
    PresentThreadConfig cfg = f.config(3);
    EXPECT_EQ(pt_start(&cfg), 0);
    EXPECT_EQ(pt_running(), 0);
    uint64_t old = 7, waited = 7;
    EXPECT_EQ(pt_submit(1, &old, &waited), -1);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(f.snapshot(), std::vector<std::string>{"on"});
}

TEST_F(PresentThreadTest, PresentsInOrderAndHandsResultsBack) {
    Fake f;
    PresentThreadConfig cfg = f.config(3);
    ASSERT_EQ(pt_start(&cfg), 1);
    uint64_t old = 0;
    // Slots rotate 0 -> 1 -> 2 -> 0; the fourth submit finds slot 0's
    // result (its payload was 1) once slot 0 has been presented.
    EXPECT_EQ(pt_submit(1, &old, nullptr), 1);
    EXPECT_EQ(pt_submit(2, &old, nullptr), 2);
    pt_drain();
    EXPECT_EQ(pt_submit(3, &old, nullptr), 0);
    EXPECT_EQ(old, 101u);
    EXPECT_EQ(pt_submit(4, &old, nullptr), 1);
    EXPECT_EQ(old, 102u);
    pt_drain();
    EXPECT_EQ(pt_stop(), 1);
    // At the stop the uncollected results go slot by slot: slot 0 (payload
    // 4), then slot 2 (payload 3).
    const std::vector<std::string> want{"on", "p0:1", "p1:2", "p2:3", "p0:4", "d104", "d103", "off"};
    EXPECT_EQ(f.snapshot(), want);
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 4u);
    EXPECT_EQ(st.presents, 4u);
    EXPECT_EQ(st.slots, 3);
    EXPECT_GE(st.queued_high, 1);
    EXPECT_LE(st.swap_ns_max, st.swap_ns_total);
}

TEST_F(PresentThreadTest, UncollectedResultIsDisposedWhenItsSlotComesBack) {
    Fake f;
    PresentThreadConfig cfg = f.config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    EXPECT_EQ(pt_submit(5, nullptr, nullptr), 1);
    pt_drain();
    EXPECT_EQ(pt_submit(6, nullptr, nullptr), 0);  // slot 0 again: its result 105 is nobody's
    pt_drain();
    auto log = f.snapshot();
    // The disposal (on this thread) and the second present (on the present
    // thread) may land in either order.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[2] == "d105" || log[3] == "d105") << log[2] << " " << log[3];
    EXPECT_EQ(pt_stop(), 1);
    log = f.snapshot();
    EXPECT_EQ(log[log.size() - 2], "d106");  // left in slot 1 at the stop
}

TEST_F(PresentThreadTest, BlockedSubmitCountsOneWait) {
    Fake f;
    PresentThreadConfig cfg = f.config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    f.gate_open = false;
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    f.wait_presents(1);  // slot 0 is presenting and held there
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        f.open_gate();
    });
    uint64_t waited = 0;
    EXPECT_EQ(pt_submit(2, nullptr, &waited), 0);
    opener.join();
    EXPECT_GT(waited, 0u);
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_EQ(st.wait_ns, waited);
    EXPECT_EQ(pt_stop(), 1);
}

TEST_F(PresentThreadTest, StopPresentsQueuedSlotsBeforeReleasingTheContext) {
    Fake f;
    PresentThreadConfig cfg = f.config(4);
    ASSERT_EQ(pt_start(&cfg), 1);
    f.gate_open = false;
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    f.wait_presents(1);
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    EXPECT_EQ(pt_submit(3, nullptr, nullptr), 3);  // slots 1 and 2 queued behind the held one
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        f.open_gate();
    });
    EXPECT_EQ(pt_stop(), 1);
    opener.join();
    const auto log = f.snapshot();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[1], "p0:1");
    EXPECT_EQ(log[2], "p1:2");
    EXPECT_EQ(log[3], "p2:3");
    EXPECT_EQ(log.back(), "off");
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.presents, 3u);
    EXPECT_EQ(st.queued_high, 2);
}

TEST_F(PresentThreadTest, StopGivesUpOnAHungPresentAndAllowsANewStart) {
    Fake hung;
    PresentThreadConfig cfg = hung.config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    hung.gate_open = false;
    pt_submit(1, nullptr, nullptr);
    hung.wait_presents(1);
    pt_set_stop_limit_ms(50);
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pt_stop(), 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(err.rfind("tessary: present thread did not stop", 0), 0u) << err;
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), -1);

    Fake next;
    PresentThreadConfig cfg2 = next.config(3);
    EXPECT_EQ(pt_start(&cfg2), 1);
    EXPECT_EQ(pt_stop(), 1);
    // The thread left behind finishes once its present returns.
    hung.open_gate();
    std::unique_lock<std::mutex> lk(hung.mu);
    EXPECT_TRUE(hung.cv.wait_for(lk, std::chrono::seconds(5), [&] { return hung.log.back() == "off"; }));
}

}  // namespace
