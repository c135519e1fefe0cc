// Matches between separate processes on loopback: two or three peer
// programs (tests/net/driver) each run a toy machine through a real session
// for 3000 ticks and must end with the same state and the same admitted
// ticks, also over a simulated bad link.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/fnv1a.h"
#include "net_test_util.h"
#include "platform/process.h"

namespace {

constexpr uint32_t kTicks = 3000;

struct Outcome {
    bool ok = false;
    int seat = -1;
    uint32_t ticks = 0, admitted = 0, state = 0;
    std::string output;
};

// The toy machine's state after the ticks, worked out without any network:
// tick T's row holds, per seat, nothing for T < delay and otherwise the
// input the seat pressed at T - delay (the driver's sampler).
uint32_t expected_state(int seats, int delay, uint32_t ticks) {
    uint32_t state = kFnv1a32Offset;
    for (uint32_t t = 0; t < ticks; ++t) {
        for (int seat = 0; seat < seats; ++seat) {
            if (t < static_cast<uint32_t>(delay)) {
                const uint8_t zero = 0;
                state = fnv1a32_update(state, &zero, 1);
                continue;
            }
            const uint32_t at = t - delay;
            const uint8_t row[5] = {4, static_cast<uint8_t>(seat), static_cast<uint8_t>(at),
                                    static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(seat * 31 + at * 7)};
            state = fnv1a32_update(state, row, sizeof row);
        }
    }
    return state;
}

// Runs one driver per argument list at the same time.
std::vector<Outcome> run_match(const std::vector<std::vector<std::string>>& peers,
                               const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<Outcome> out(peers.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < peers.size(); ++i) {
        threads.emplace_back([&, i] {
            PlatProcessOptions o;
            o.argv = {std::string(TESSARY_BINARY_DIR) + "/tests/znet_peer_driver"};
            o.argv.insert(o.argv.end(), peers[i].begin(), peers[i].end());
            o.extra_env = env;
            o.timeout_ms = 120000;
            PlatProcessResult r;
            out[i].ok = plat_process_run(o, &r);
            out[i].output = r.output + r.error;
            const size_t at = r.output.find("znet_peer seat=");
            if (at != std::string::npos)
                sscanf(r.output.c_str() + at, "znet_peer seat=%d ticks=%u admitted=%u state=%x", &out[i].seat,
                       &out[i].ticks, &out[i].admitted, &out[i].state);
        });
    }
    for (auto& t : threads) t.join();
    return out;
}

std::vector<std::string> args(int seats, int seat, int delay, int bind, int peer, uint32_t sid) {
    std::vector<std::string> a = {"--seats=" + std::to_string(seats), "--seat=" + std::to_string(seat),
                                  "--delay=" + std::to_string(delay), "--ticks=" + std::to_string(kTicks),
                                  "--sid=" + std::to_string(sid),     "--bind=" + net_test::loopback(bind)};
    if (peer > 0)
        a.push_back("--peer=" + net_test::loopback(peer));
    else if (peer < 0)
        a.push_back("--hub");
    return a;
}

void expect_agreement(const std::vector<Outcome>& out, int seats, int delay) {
    const uint32_t want = expected_state(seats, delay, kTicks);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].ok) << out[i].output;
        EXPECT_EQ(out[i].seat, static_cast<int>(i)) << out[i].output;
        EXPECT_EQ(out[i].ticks, kTicks) << out[i].output;
        EXPECT_EQ(out[i].admitted, kTicks) << out[i].output;
        EXPECT_EQ(out[i].state, want) << out[i].output;
    }
}

TEST(ZNetMatch, TwoProcesses) {
    const int p0 = net_test::free_port(), p1 = net_test::free_port(p0);
    // The host learns its peer; the guest knows the host.
    const auto out = run_match({args(2, 0, 2, p0, 0, 0x2001), args(2, 1, 2, p1, p0, 0x2001)});
    expect_agreement(out, 2, 2);
}

TEST(ZNetMatch, TwoProcessesOverASimulatedBadLink) {
    const int p0 = net_test::free_port(), p1 = net_test::free_port(p0);
    const auto out = run_match({args(2, 0, 20, p0, 0, 0x2002), args(2, 1, 20, p1, p0, 0x2002)},
                               {{"ZNET_SIM_LATENCY_MS", "40"},
                                {"ZNET_SIM_JITTER_MS", "20"},
                                {"ZNET_SIM_LOSS_PCT", "10"},
                                {"ZNET_SIM_SEED", "7"}});
    expect_agreement(out, 2, 20);
    for (const Outcome& o : out) {
        EXPECT_NE(o.output.find("LINK SIMULATOR ENGAGED"), std::string::npos);
        EXPECT_EQ(o.output.find("LINK SIMULATOR OVERFLOW"), std::string::npos) << o.output;
    }
}

TEST(ZNetMatch, ThreeProcessesThroughAHub) {
    const int p0 = net_test::free_port(), p1 = net_test::free_port(p0), p2 = net_test::free_port(p1);
    const auto out = run_match(
        {args(3, 0, 3, p0, -1, 0x2003), args(3, 1, 3, p1, p0, 0x2003), args(3, 2, 3, p2, p0, 0x2003)});
    expect_agreement(out, 3, 3);
}

}  // namespace
