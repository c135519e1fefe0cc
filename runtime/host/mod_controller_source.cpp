// Mods' controller sources: the per-port registry, the per-frame cache that
// makes a second sample in the same frame repeat the first, and validation
// of every state a source returns.

#include "host/mod_controller_source.h"

#include "base/messages.h"

namespace {

PSXModControllerSourceFn s_source[2];
bool s_connected[2], s_release[2], s_cache_valid[2], s_cache_released[2];
PSXModControllerState s_cache[2];
std::uint32_t s_bad_count[2];

bool valid_state(const PSXModControllerState& s) {
    return s.struct_size == kModControllerStateSize && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 &&
           s.rx <= 255 && s.ry <= 255 && s.analog <= 1;
}

void forget(int port) {
    s_cache_valid[port] = false;
    s_cache_released[port] = false;
    s_bad_count[port] = 0;
}

}  // namespace

PSXModControllerState mod_controller_neutral_state() {
    return PSXModControllerState{kModControllerStateSize, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
}

extern "C" int psx_mod_set_controller_source(unsigned port, PSXModControllerSourceFn callback) {
    if (port > 1) return 0;
    if (callback) {
        s_release[port] = false;
    } else if (s_source[port]) {
        s_release[port] = true;
    }
    s_source[port] = callback;
    s_connected[port] = callback != nullptr;
    forget(static_cast<int>(port));
    return 1;
}

extern "C" int psx_mod_set_controller_source_connected(unsigned port, unsigned connected) {
    if (port > 1 || !s_source[port] || connected > 1) return 0;
    s_connected[port] = connected != 0;
    return 1;
}

int mod_controller_source_sample(int port, PSXModControllerState* state, int* released) {
    if (released) *released = 0;
    if (!state || port < 0 || port > 1) return 0;
    if (s_cache_valid[port]) {
        *state = s_cache[port];
        if (released) *released = s_cache_released[port];
        return 1;
    }
    PSXModControllerState produced = mod_controller_neutral_state();
    bool was_released = false;
    if (!s_source[port]) {
        if (!s_release[port]) return 0;
        s_release[port] = false;
        was_released = true;
    } else if (s_release[port]) {
        s_release[port] = false;
        was_released = true;
    } else {
        PSXModControllerState got = produced;
        if (s_source[port](&got)) {
            if (valid_state(got)) {
                produced = got;
                if (produced.analog == 0) produced.lx = produced.ly = produced.rx = produced.ry = 0x80;
            } else {
                const std::uint32_t n = ++s_bad_count[port];
                if ((n - 1) % 600 == 0)
                    psx_message(
                        "mod controller source (player %u) returned an invalid state (struct_size %u, "
                        "expected "
                        "%u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)",
                        static_cast<unsigned>(port), got.struct_size, kModControllerStateSize, got.buttons,
                        got.lx, got.ly, got.rx, got.ry, got.analog, n);
            }
        }
    }
    s_cache[port] = produced;
    s_cache_released[port] = was_released;
    s_cache_valid[port] = true;
    *state = produced;
    if (released) *released = was_released;
    return 1;
}

int mod_controller_source_connected(int port) {
    return port >= 0 && port <= 1 && s_source[port] && s_connected[port];
}

int mod_controller_source_present(int port) { return port >= 0 && port <= 1 && s_source[port]; }

void mod_controller_source_begin_frame() { s_cache_valid[0] = s_cache_valid[1] = false; }

void mod_controller_source_reset() {
    for (int p = 0; p < 2; ++p) {
        if (s_source[p]) s_release[p] = true;
        s_source[p] = nullptr;
        s_connected[p] = false;
        forget(p);
    }
}
