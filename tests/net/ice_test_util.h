// Helpers of the ICE tests: an outbox of emitted signals, their delivery
// to the other agent, and pumping two agents until they meet.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "net/znet_ice.h"

namespace net_test {

using namespace std::chrono_literals;

// Everything an agent emitted, in order.
struct Outbox {
    std::vector<ZNetSignal> signals;
    static void emit(const ZNetSignal* s, void* user) { static_cast<Outbox*>(user)->signals.push_back(*s); }
};

// Carries what one side emitted to the other, mapping descriptions and
// candidates to their pushed types.
inline void deliver(Outbox& from, ZNetIceAgent* to) {
    for (ZNetSignal s : from.signals) {
        if (s.type == 1) s.type = 2;
        if (s.type == 3) s.type = 4;
        znet_ice_agent_push_signal(to, &s);
    }
    from.signals.clear();
}

inline bool connected(const ZNetIceAgent* a) {
    const uint32_t st = znet_ice_agent_state(a);
    return st == kZNetIceConnected || st == kZNetIceCompleted;
}

// Polls and signals both ways until done() or the time runs out.
template <class Done>
inline bool run_pair(ZNetIceAgent* a, Outbox& oa, ZNetIceAgent* b, Outbox& ob, Done done,
                     std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        znet_ice_agent_poll(a);
        znet_ice_agent_poll(b);
        deliver(oa, b);
        deliver(ob, a);
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

inline ZNetIceConfig loopback_config(bool controlling) {
    ZNetIceConfig c{};
    c.bind_address = "127.0.0.1";
    c.controlling = controlling ? 1 : 0;
    return c;
}

inline bool wait_for(const std::function<bool()>& f, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Two loopback agents (a controlling) that reached completed; false when
// they did not within the time.
inline bool connect_loopback_pair(ZNetIceAgent** a, ZNetIceAgent** b) {
    Outbox oa, ob;
    const ZNetIceConfig ca = loopback_config(true), cb = loopback_config(false);
    *a = znet_ice_agent_create(&ca, Outbox::emit, &oa);
    *b = znet_ice_agent_create(&cb, Outbox::emit, &ob);
    if (!*a || !*b) return false;
    znet_ice_agent_start_gathering(*b);
    znet_ice_agent_start_gathering(*a);
    const bool ok = run_pair(*a, oa, *b, ob, [&] {
        return znet_ice_agent_state(*a) == kZNetIceCompleted && znet_ice_agent_state(*b) == kZNetIceCompleted;
    });
    znet_ice_agent_set_emit(*a, nullptr, nullptr);
    znet_ice_agent_set_emit(*b, nullptr, nullptr);
    return ok;
}

}  // namespace net_test
