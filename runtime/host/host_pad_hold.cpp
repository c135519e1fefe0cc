// Held pads: the PSX_HOLD_PADS words with their parser.

#include "host/host_pad_hold.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "devices/sio.h"

namespace {

int s_hold_count = -1;  // -1 until the environment has been read
unsigned s_hold[2] = {0xFFFFu, 0xFFFFu};

}  // namespace

int host_pad_hold_parse(const char* text, unsigned words[2]) {
    words[0] = words[1] = 0xFFFFu;
    if (!text) return 0;
    const int n = std::sscanf(text, "%x,%x", &words[0], &words[1]);
    // sscanf returns a negative value for empty text and 0 when no hex digits match. "FFFE" gives
    // 1 and leaves the second word at 0xFFFF; "FFFE,7FFF" gives 2.
    if (n <= 0) {
        words[0] = words[1] = 0xFFFFu;
        return 0;
    }
    return n;
}

namespace {

void read_hold() {
    // An unset variable is remembered too, as count 0, so the environment isn't read again until
    // env_pad_hold_reload puts the count back to -1.
    if (s_hold_count < 0) {
        s_hold_count = host_pad_hold_parse(std::getenv("PSX_HOLD_PADS"), s_hold);
        if (s_hold_count > 0) {
            psx_message_out("PSX_HOLD_PADS %d port(s)", s_hold_count);
            std::fflush(stdout);
        }
    }
}

}  // namespace

void env_pad_hold_reload() { s_hold_count = -1; }

int env_pad_hold_word(unsigned* word) {
    read_hold();
    if (s_hold_count <= 0) return 0;
    if (word) *word = s_hold[0];
    return 1;
}

void env_pad_hold_apply() {
    read_hold();
    if (s_hold_count <= 0) return;
    sio_set_pad_state_slot(0, static_cast<std::uint16_t>(s_hold[0]));
    // Only a second word touches port 2; with one word its connection and buttons stay as
    // delivered.
    if (s_hold_count == 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, static_cast<std::uint16_t>(s_hold[1]));
    }
}
