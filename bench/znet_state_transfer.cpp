// Throughput of a whole-state transfer: an 8 MiB blob from the host to the
// guest between two running sessions on 127.0.0.1, pumped in turn on the
// monotonic clock, without loss and with the link simulator dropping 10 %
// of the received datagrams on both sides.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/znet_ipv4.h"
#include "net/znet_session.h"

namespace {

void sample_transfer_input(uint32_t tick, ZNetWireFrame* f, void*) {
    f->len = 8;
    for (int i = 0; i < 8; ++i) f->payload[i] = uint8_t(tick + i);
}
void publish_transfer_input(uint32_t, const ZNetWireFrame*, int, void*) {}

ZNetSession* make_transfer_session(int seat) {
    ZNetSessionConfig c{};
    c.seat_count = 2;
    c.local_seat = uint8_t(seat);
    c.input_delay = 2;
    c.input_slack = 3;
    c.session_id = 0x57A7;
    c.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = sample_transfer_input;
    cb.publish_inputs = publish_transfer_input;
    return znet_session_create(&c, &cb);
}

void BM_StateTransfer8MiB(benchmark::State& state) {
    const int loss = int(state.range(0));
    if (loss)
        setenv("ZNET_SIM_LOSS_PCT", std::to_string(loss).c_str(), 1);
    else
        unsetenv("ZNET_SIM_LOSS_PCT");
    ZNetSession* host = make_transfer_session(0);
    ZNetSession* guest = make_transfer_session(1);
    const int ph = znet_udp_find_free_port(43000 + (getpid() % 1000) * 7, 500);
    const int pg = znet_udp_find_free_port(ph + 1, 500);
    const std::string bh = "127.0.0.1:" + std::to_string(ph), bg = "127.0.0.1:" + std::to_string(pg);
    if (znet_session_start_lan(host, bh.c_str(), bg.c_str()) != 0 ||
        znet_session_start_lan(guest, bg.c_str(), bh.c_str()) != 0) {
        state.SkipWithError("cannot bind on loopback");
        return;
    }
    for (int i = 0; i < 20000 && !(znet_session_is_running(host) && znet_session_is_running(guest)); ++i) {
        znet_session_pump(host);
        znet_session_pump(guest);
        usleep(100);
    }
    std::vector<uint8_t> blob(kZNetStateMaxBytes);
    uint32_t x = 1;
    for (auto& b : blob) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    bool ok = true;
    for (auto _ : state) {
        if (znet_session_state_begin(host, 0, 0, blob.data(), uint32_t(blob.size())) != 0) {
            ok = false;
            break;
        }
        const uint8_t* got = nullptr;
        uint32_t size = 0;
        while (!znet_session_state_take_ready(guest, nullptr, nullptr, &got, &size)) {
            znet_session_pump(host);
            znet_session_pump(guest);
        }
        benchmark::DoNotOptimize(got);
        // The host learns of the last acknowledgement too.
        while (!znet_session_state_take_ready(host, nullptr, nullptr, nullptr, nullptr)) {
            znet_session_pump(guest);
            znet_session_pump(host);
        }
        znet_session_state_finish(guest, 0);
        znet_session_state_finish(host, 0);
    }
    if (!ok) state.SkipWithError("transfer refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blob.size()));
    znet_session_destroy(host);
    znet_session_destroy(guest);
    unsetenv("ZNET_SIM_LOSS_PCT");
}
BENCHMARK(BM_StateTransfer8MiB)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
