// The netplay library's hot paths: encoding and decoding one INPUT datagram,
// and one session pump that drains 64 queued datagrams from its peer (two
// running sessions on 127.0.0.1, clock held still so that nothing but the
// receive path runs). The pump's allocator calls are counted; in steady
// state there are none.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/znet_ipv4.h"
#include "net/znet_os.h"
#include "net/znet_proto.h"
#include "net/znet_session.h"
#include "net/znet_session_detail.h"

#include "alloc_count.h"

namespace {

// Measures the wire codec by itself and then the receive path of a whole session. For the pump,
// one thread drives a host and a guest session through their handshake, each on a clock that moves
// only when the benchmark advances it. After that the guest is no longer pumped: prepared
// datagrams go out through its socket, and just the host's pump is timed. The session id and magic
// must be the same in both sessions and in the prepared datagrams.
constexpr uint32_t kSid = 0xBE7C;

// INPUT with n frames of a 16-byte pad record, and the three-seat form with
// its ack block: encoded and decoded again.
void BM_InputEncodeDecode(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool acks = state.range(1) != 0;
    std::vector<ZNetWireFrame> frames(n);
    for (int i = 0; i < n; ++i) {
        frames[i] = ZNetWireFrame{};
        // Consecutive ticks and a payload that differs from frame to frame: byte 3 of frame 2
        // holds 5.
        frames[i].tick = 1000 + i;
        frames[i].len = 16;
        for (int b = 0; b < 16; ++b) frames[i].payload[b] = static_cast<uint8_t>(i + b);
        frames[i].valid = 1;
    }
    const uint32_t ack_block[3] = {999, 1000, 998};
    uint8_t buf[kZNetMaxDatagram];
    ZNetMsg msg;
    for (auto _ : state) {
        const int len =
            acks ? znet_proto_encode_input_acks(buf, sizeof buf, kZNetMagic, kSid, 1, 0, 999, frames.data(),
                                                n, ack_block, 3)
                 : znet_proto_encode_input(buf, sizeof buf, kZNetMagic, kSid, 1, 0, 999, frames.data(), n);
        if (znet_proto_decode(buf, len, kZNetMagic, &msg) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(msg.frames[n - 1].tick);
        // The length is known only after encoding, so the total is built up round by round.
        state.SetBytesProcessed(state.bytes_processed() + len);
    }
}
// The arguments are the frame count and whether the ack block is sent; 21 frames carry 336 payload
// bytes.
BENCHMARK(BM_InputEncodeDecode)->Args({4, 0})->Args({21, 0})->Args({4, 1});

struct Side {
    uint64_t now = 1000000;
    ZNetSession* s = nullptr;
};

uint64_t side_clock(void* user) { return static_cast<Side*>(user)->now; }
// The pad record is the low byte of the tick repeated 16 times: tick 300 gives bytes of 44.
void sample_session_input(uint32_t tick, ZNetWireFrame* f, void*) {
    f->len = 16;
    memset(f->payload, static_cast<int>(tick), 16);
}
void publish_session_input(uint32_t, const ZNetWireFrame*, int, void*) {}

// The session's callbacks get side as their user pointer, so the Side must stay at its address for
// as long as the session lives.
ZNetSession* make_session(Side* side, int seat) {
    ZNetSessionConfig c{};
    c.seat_count = 2;
    c.local_seat = static_cast<uint8_t>(seat);
    c.input_delay = 3;
    c.input_slack = 3;
    c.session_id = kSid;
    c.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = sample_session_input;
    cb.publish_inputs = publish_session_input;
    cb.clock = side_clock;
    cb.user = side;
    return znet_session_create(&c, &cb);
}

void BM_SessionPump64(benchmark::State& state) {
    Side host, guest;
    host.s = make_session(&host, 0);
    guest.s = make_session(&guest, 1);
    // The process id spreads the starting port so that parallel runs seldom collide: id 1234
    // starts at 42638. The guest's search starts past ph, which is not bound yet at this point.
    const int ph = znet_udp_find_free_port(41000 + (getpid() % 1000) * 7, 500);
    const int pg = znet_udp_find_free_port(ph + 1, 500);
    const std::string bh = "127.0.0.1:" + std::to_string(ph), bg = "127.0.0.1:" + std::to_string(pg);
    if (znet_session_start_lan(host.s, bh.c_str(), "") != 0 ||
        znet_session_start_lan(guest.s, bg.c_str(), bh.c_str()) != 0) {
        state.SkipWithError("cannot bind on loopback");
        return;
    }
    // Both sides need turns, because each waits for the other's datagrams. The clocks advance
    // together, one unit a round, and stand still once this loop ends.
    for (int i = 0; i < 5000 && !(znet_session_is_running(host.s) && znet_session_is_running(guest.s)); ++i) {
        znet_session_pump(host.s);
        znet_session_pump(guest.s);
        host.now += 1;
        guest.now += 1;
    }
    if (!znet_session_is_running(host.s)) {
        state.SkipWithError("handshake did not finish");
        return;
    }
    // What the guest sends in a match: input bundles and confirmations.
    std::vector<std::vector<uint8_t>> queued;
    uint8_t buf[kZNetMaxDatagram];
    for (int i = 0; i < 64; ++i) {
        int len;
        if (i % 2 == 0) {
            ZNetWireFrame f[4];
            for (int k = 0; k < 4; ++k) {
                f[k] = ZNetWireFrame{};
                // Neighbouring bundles overlap by three ticks: i = 0 holds ticks 0 to 3, i = 2
                // holds 1 to 4, and the last, i = 62, holds 31 to 34.
                f[k].tick = static_cast<uint32_t>(i / 2 + k);
                f[k].len = 16;
            }
            len = znet_proto_encode_input(buf, sizeof buf, kZNetMagic, kSid, 1, 0, 3, f, 4);
        } else {
            len = znet_proto_encode_input_confirm(buf, sizeof buf, kZNetMagic, kSid, 1, 0, i / 2, 0x1234);
        }
        // buf is reused by the next round, so the encoded bytes are copied out.
        queued.emplace_back(buf, buf + len);
    }
    sockaddr_in to;
    znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(ph), &to);
    // Sending through the guest's own socket makes the datagrams arrive from the address the host
    // shook hands with.
    const int64_t from = guest.s->transport.socket;
    znet_session_pump(host.s);  // first receive: the link simulator is looked for once

    uint64_t allocs = 0, accepted = 0, pumps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& d : queued) znet_os_sendto(from, d.data(), static_cast<int>(d.size()), &to);
        // Both counters are read after the sends, so that only the pump's own work enters the
        // differences.
        const uint32_t before_accepted = host.s->datagrams_accepted;
        const uint64_t before = bench_alloc::calls.load();
        state.ResumeTiming();
        znet_session_pump(host.s);
        state.PauseTiming();
        allocs += bench_alloc::calls.load() - before;
        accepted += host.s->datagrams_accepted - before_accepted;
        ++pumps;
        state.ResumeTiming();
    }
    state.counters["allocs_per_pump"] = static_cast<double>(allocs) / static_cast<double>(pumps);
    // 64 means that each queued datagram was accepted; a lower figure shows that some were dropped
    // or refused.
    state.counters["datagrams_per_pump"] = static_cast<double>(accepted) / static_cast<double>(pumps);
    // The sessions go before host and guest leave scope, since their callbacks point to them.
    znet_session_destroy(host.s);
    znet_session_destroy(guest.s);
}
BENCHMARK(BM_SessionPump64)->Unit(benchmark::kMicrosecond);

}  // namespace
