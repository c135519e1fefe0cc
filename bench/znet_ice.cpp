// Round-trip time and datagram rate through two ICE agents on loopback:
// over a host pair, and over relay candidates of a coturn server the
// benchmark starts on loopback.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "net/ice_test_util.h"
#include "net/turn_server.h"

namespace {

// Connects two ICE agents within one process and times datagrams sent between them. make_pair
// creates and connects the agents, with two in-memory outboxes taking what they emit, and ok
// records whether both got connected. host_pair and relay_pair each build their pair at the first
// call and keep it until the process exits, so connecting stays outside the timed loops.
// round_trip and datagram_rate check ok first, then send with one agent and poll the other through
// take.
struct Pair {
    ZNetIceAgent* a = nullptr;
    ZNetIceAgent* b = nullptr;
    bool ok = false;
    ~Pair() {
        znet_ice_agent_destroy(a);
        znet_ice_agent_destroy(b);
    }
};

// The result is never null: if creation or connection fails, the pair comes back with ok false.
std::unique_ptr<Pair> make_pair(const net_test::TurnServer* turn) {
    auto p = std::make_unique<Pair>();
    net_test::Outbox oa, ob;
    ZNetIceConfig ca = net_test::loopback_config(true), cb = net_test::loopback_config(false);
    if (turn) {
        for (ZNetIceConfig* c : {&ca, &cb}) {
            c->turn_host = "127.0.0.1";
            c->turn_port = turn->port();
            c->turn_user = "u";
            c->turn_password = "p";
            c->force_relay = 1;
        }
    }
    p->a = znet_ice_agent_create(&ca, net_test::Outbox::emit, &oa);
    p->b = znet_ice_agent_create(&cb, net_test::Outbox::emit, &ob);
    if (!p->a || !p->b) return p;
    znet_ice_agent_start_gathering(p->b);
    znet_ice_agent_start_gathering(p->a);
    p->ok = net_test::run_pair(p->a, oa, p->b, ob,
                               [&] { return net_test::connected(p->a) && net_test::connected(p->b); });
    // oa and ob end with this function while the agents live on, so the callbacks are detached; a
    // later emit would otherwise write to a dead outbox.
    znet_ice_agent_set_emit(p->a, nullptr, nullptr);
    znet_ice_agent_set_emit(p->b, nullptr, nullptr);
    return p;
}

// Waits (spinning) for one datagram; false after the limit without one.
bool take(ZNetIceAgent* agent, char* buf, int cap,
          std::chrono::milliseconds limit = std::chrono::seconds(1)) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (znet_ice_agent_recv(agent, buf, cap, &n) != 0) {
        // The deadline is looked at only after an empty receive, so a datagram that is already
        // there is still taken.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

void round_trip(benchmark::State& state, Pair& p) {
    if (!p.ok) {
        state.SkipWithError("the agents did not connect");
        return;
    }
    char buf[64] = "ping";
    for (auto _ : state) {
        // One iteration is two trips, a to b and back. The receive overwrites buf, so b sends back
        // what it got.
        znet_ice_agent_send(p.a, buf, 32);
        if (!take(p.b, buf, sizeof buf)) {
            state.SkipWithError("lost");
            return;
        }
        znet_ice_agent_send(p.b, buf, 32);
        if (!take(p.a, buf, sizeof buf)) {
            state.SkipWithError("lost");
            return;
        }
    }
}

// Bursts of 64 datagrams of the given size, read on the other side (a
// datagram not there 20 ms after the last one counts as lost).
void datagram_rate(benchmark::State& state, Pair& p) {
    if (!p.ok) {
        state.SkipWithError("the agents did not connect");
        return;
    }
    const int size = int(state.range(0));
    char out[2048] = {}, in[2048];
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) znet_ice_agent_send(p.a, out, size);
        for (int i = 0; i < 64; ++i) {
            // The first timeout ends the burst: if 60 of 64 arrive, received grows by 60 and lost
            // by 4, and the 20 ms wait stays in the measured time.
            if (!take(p.b, in, sizeof in, std::chrono::milliseconds(20))) break;
            ++received;
        }
    }
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(received * size);
    state.counters["lost"] = double(state.iterations() * 64 - received);
}

Pair& host_pair() {
    static std::unique_ptr<Pair> p = make_pair(nullptr);
    return *p;
}

void remove_folder();
// mkdtemp replaces the X's in place, so this must be a writable array, and remove_folder reads the
// final name from it.
char g_dir[] = "/tmp/znet-ice-bench-XXXXXX";

Pair& relay_pair() {
    static char* dir = mkdtemp(g_dir);
    // Registered before the server and the pair are built: exit handlers and static destructors
    // run in reverse order, so the pair goes first, then the server, then the folder.
    static const int cleanup = atexit(remove_folder);
    (void)cleanup;
    static std::unique_ptr<net_test::TurnServer> turn =
        std::make_unique<net_test::TurnServer>(dir ? std::string(dir) : std::string("/tmp"));
    // Without a running server the pair stays empty with ok false, and the benchmarks report an
    // error.
    static std::unique_ptr<Pair> p = turn->running() ? make_pair(turn.get()) : std::make_unique<Pair>();
    return *p;
}

void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

void BM_IceRoundTripHost(benchmark::State& s) { round_trip(s, host_pair()); }
void BM_IceRoundTripRelay(benchmark::State& s) { round_trip(s, relay_pair()); }
void BM_IceDatagramsHost(benchmark::State& s) { datagram_rate(s, host_pair()); }
void BM_IceDatagramsRelay(benchmark::State& s) { datagram_rate(s, relay_pair()); }

BENCHMARK(BM_IceRoundTripHost)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IceRoundTripRelay)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IceDatagramsHost)->Arg(64)->Arg(1200)->UseRealTime();
BENCHMARK(BM_IceDatagramsRelay)->Arg(64)->Arg(1200)->UseRealTime();

}  // namespace
