// One emulated frame's pad sampling and delivery for two gamepad players on
// SDL2 virtual gamepads (dummy video driver): the map walk, the sticks
// through the dead zone, a controller policy on port 1 and a device map on
// port 2, into the serial port. Counts C++ heap allocations per frame,
// which must be zero.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "devices/sio.h"
#include "host/host_input_config.h"
#include "host/host_pad_delivery.h"
#include "host/host_player_devices.h"

#include "alloc_count.h"

namespace {

std::uint32_t analog_policy(const PSXModControllerPolicyQuery* q) { return q->stick_moved ? 1u : 2u; }

SDL_Joystick* attach(const char* name, Uint16 product) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.vendor_id = 0x7E57;
    d.product_id = product;
    d.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    SDL_Joystick* js = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!js) {
        std::fprintf(stderr, "virtual gamepad: %s\n", SDL_GetError());
        std::abort();
    }
    for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(js, a, 0);
    return js;
}

// Two players, each on a virtual gamepad with a stick pushed and a few
// buttons held; player 2 digital with a device map of its own.
void set_up_pad_delivery() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        std::abort();
    }
    SDL_Joystick* a = attach("Bench Pad One", 1);
    SDL_Joystick* b = attach("Bench Pad Two", 2);
    SDL_JoystickSetVirtualAxis(a, 0, 20000);
    SDL_JoystickSetVirtualAxis(a, 1, -9000);
    SDL_JoystickSetVirtualButton(a, 0, 1);
    SDL_JoystickSetVirtualAxis(b, 2, -30000);
    SDL_JoystickSetVirtualButton(b, 9, 1);
    SDL_JoystickUpdate();

    input_config_reset_defaults();
    sio_init();
    host_input_players_setup({"gamepad", "gamepad"}, {1, 2}, {3277, 5000}, false);
    refresh_player_devices();
    if (!g_players[0].gamepad || !g_players[1].gamepad) {
        std::fprintf(stderr, "the players did not get their gamepads\n");
        std::abort();
    }
    ControllerMap own = controller_map;
    own[4].sources = parse_source_list("a, b, rightshoulder");
    controller_maps_by_guid.emplace(g_players[1].device_key, own);
    g_mod_controller_policy[0].policy = analog_policy;
}

// The delivery before the frame is presented: claimed buttons, both
// players captured and handed to the serial port.
void BM_PadFrameDelivery(benchmark::State& state) {
    set_up_pad_delivery();
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(host_pads_frame_begin(false));
    bench_alloc::report_per_frame(state, before);
}
BENCHMARK(BM_PadFrameDelivery);

// A whole frame with low-latency input: that delivery and the late one
// after SDL has refreshed its devices.
void BM_PadFrameWithLateDelivery(benchmark::State& state) {
    set_up_pad_delivery();
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(host_pads_frame_begin(false));
        benchmark::DoNotOptimize(host_pads_frame_late(false));
    }
    bench_alloc::report_per_frame(state, before);
}
BENCHMARK(BM_PadFrameWithLateDelivery);

}  // namespace
