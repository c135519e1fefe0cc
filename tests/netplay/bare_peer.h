// A bare library session on loopback that plays against this process's
// netplay session: made with the given seat, delay and input callbacks,
// started, and pumped together with the emulator's session until both run.
#pragma once

#include <unistd.h>

#include <string>

#include "net/znet_session.h"
#include "netplay/netplay_session.h"

namespace netplay_test {

// Null when the session cannot be made or started; the caller checks that
// psx_netplay_is_running() holds afterwards.
inline ZNetSession* start_bare_peer(int seat, int delay, int own_port, int emulator_port,
                                    ZNetSampleInputFn sample, ZNetPublishInputsFn publish) {
    ZNetSessionConfig zc{};
    zc.seat_count = 2;
    zc.local_seat = uint8_t(seat);
    zc.input_delay = uint8_t(delay);
    zc.input_slack = 3;
    zc.session_id = 1;
    zc.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = sample;
    cb.publish_inputs = publish;
    ZNetSession* peer = znet_session_create(&zc, &cb);
    if (!peer) return nullptr;
    const std::string b = "127.0.0.1:" + std::to_string(own_port),
                      p = "127.0.0.1:" + std::to_string(emulator_port);
    if (znet_session_start_lan(peer, b.c_str(), p.c_str()) != 0) {
        znet_session_destroy(peer);
        return nullptr;
    }
    for (int i = 0; i < 2000 && !(psx_netplay_is_running() && znet_session_is_running(peer)); ++i) {
        psx_netplay_pump();
        znet_session_pump(peer);
        usleep(1000);
    }
    return peer;
}

}  // namespace netplay_test
