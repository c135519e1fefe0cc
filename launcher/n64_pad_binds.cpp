// The N64 gamepad store's controller description and wrappers, and the place of its input.ini beside the N64
// keyboard file.

#include "n64_pad_binds.h"

#include "pad_binds_wrappers.h"

namespace {

// Describes the N64 pad to the generic store in pad_binds.cpp purely as data: names and default
// sources paired by control index, plus the opening text of a new file. The store does the
// reading, healing and writing.
const char* const kN64PadKeyName[18] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right",
};
// Paired by index with the names above: "c_up" is entry 10 and gets "righty-".
const char* const kN64PadDefaults[18] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+",
};

// Written only when the old file has no lines to keep.
const char* const kN64Seed =
    "; Tessary N64 runner input mapping. An N64 input is active when its listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are not kept here but in the runner's own input.cfg.\n"
    "\n";

}  // namespace

// The d-pad takes entries 4 to 7, hence a first cardinal of 4 and a count of 4.
const PadBindSpec kN64PadSpec = {
    kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4,
};

LMK_PAD_BINDS_WRAPPERS(lmk_n64_pad_binds, source, kN64PadSpec)

void lmk_n64_pad_binds_path(const char* input_cfg_path, char* dst, int dst_len) {
    lmk_pad_binds_sibling_path(input_cfg_path, "input.ini", dst, dst_len);
}
