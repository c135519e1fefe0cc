// The SNES gamepad store's controller description and wrappers, and the translation of older SNES button tokens
// and of the launcher's SNES button order.

#include "snes_pad_binds.h"

#include <cctype>
#include <cstring>

#include "pad_binds_wrappers.h"

namespace {

// Describes the SNES pad to the shared gamepad store and converts two outside notations into its
// terms: older button tokens become SDL source names, and launcher button positions become store
// indexes. The name and default tables run in parallel, and the spec and the index map both rely
// on their order.
const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// SNES A defaults to SDL "b" and X to "y", because SDL names face buttons by position and the SNES
// layout mirrors them.
const char* const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

const char* const kSnesSeed =
    "; Tessary SNES runner input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

struct LegacyToken {
    const char* token;
    const char* source;
};
constexpr LegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},
    {"dpaddown", "dpdown"},
    {"dpadleft", "dpleft"},
    {"dpadright", "dpright"},
    {"a", "a"},
    {"b", "b"},
    {"x", "x"},
    {"y", "y"},
    {"back", "back"},
    {"start", "start"},
    {"guide", "guide"},
    {"l1", "leftshoulder"},
    {"lb", "leftshoulder"},
    {"r1", "rightshoulder"},
    {"rb", "rightshoulder"},
    {"l2", "lefttrigger"},
    {"r2", "righttrigger"},
    {"l3", "leftstick"},
    {"r3", "rightstick"},
};

// Launcher position 10 (Start) gives 5, the place of "start" in kSnesPadKeyName; reordering that
// table means changing this one.
constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const PadBindSpec kSnesPadSpec = {
    kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0,
};

LMK_PAD_BINDS_WRAPPERS(lmk_snes_pad_binds, label, kSnesPadSpec)

const char* lmk_snes_pad_binds_legacy_token(const char* token) {
    if (token == nullptr) return nullptr;
    const std::size_t n = std::strlen(token);
    // At most 23 characters, so the copy with its terminator fits lower[24]; longer tokens are
    // rejected, not cut.
    if (n == 0 || n > 23) return nullptr;
    char lower[24];
    for (std::size_t i = 0; i <= n; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(token[i])));
    for (const LegacyToken& t : kLegacyToken) {
        if (std::strcmp(lower, t.token) == 0) return t.source;
    }
    return nullptr;
}

int lmk_snes_pad_binds_index_from_ui(int i) { return i >= 0 && i < 12 ? kUiToStore[i] : -1; }
