// The PlayStation gamepad store's controller description (controls in page order, defaults from the shared pad
// control table, the seed of a new input.ini) and its wrappers.

#include "psx_pad_binds.h"

#include <string_view>

#include "config/pad_controls.h"
#include "pad_binds_wrappers.h"

namespace {

// The default source of a control, from the table the game's reader uses.
constexpr const char* shared_default(std::string_view key) {
    for (const PsxPadControl& c : kPsxPadControls) {
        if (key == c.key) return c.default_source;
    }
    return nullptr;
}

constexpr const char* const kProbe[] = {"ls_", "rs_", nullptr};

}  // namespace

const char* const kPsxPadKeyName[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right",
};

const char* const kPsxPadDefaults[24] = {
    shared_default("up"),      shared_default("down"),     shared_default("left"),
    shared_default("right"),   shared_default("triangle"), shared_default("circle"),
    shared_default("cross"),   shared_default("square"),   shared_default("l1"),
    shared_default("l2"),      shared_default("r1"),       shared_default("r2"),
    shared_default("l3"),      shared_default("r3"),       shared_default("start"),
    shared_default("select"),  shared_default("ls_up"),    shared_default("ls_down"),
    shared_default("ls_left"), shared_default("ls_right"), shared_default("rs_up"),
    shared_default("rs_down"), shared_default("rs_left"),  shared_default("rs_right"),
};

const char* const kPsxSeed =
    "; Tessary input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const PadBindSpec kPsxPadSpec = {
    kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kProbe, 0,
};

LMK_PAD_BINDS_WRAPPERS(lmk_psx_pad_binds, label, kPsxPadSpec)
