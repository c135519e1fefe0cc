// One port's pad for one frame from everything that may take part in it: a
// mod's controller source, the local devices, a mod's pad transform and the
// local mouse, run against a table of host callbacks; the save-state input
// guard; and the predicate that says whether the local mouse may be live.
#pragma once

#include <cstdint>

#include "host/mod_pad_records.h"
#include "netplay/netplay_pad.h"

// The host callbacks. The pad's `valid` field is its connected flag. An
// empty slot is skipped.
struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);
    int (*capture_local)(void* user, int port, PsxNetPad* out, int guard);
    int (*source_sample)(void* user, int port, PSXModControllerState* state, int* released);
    void (*source_release)(void* user, int port, PsxNetPad* out);
    void (*source_resolve)(void* user, int port, const PSXModControllerState* state, int guard,
                           PsxNetPad* out);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int connected, int analog, std::uint16_t buttons, std::uint8_t* rx,
                       std::uint8_t* ry);
    void (*host_extras)(void* user, int port, std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2);
    int (*pad_transform)(void* user, int port, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                         PSXModPadOutput* out);
    int (*host_pad)(void* user, int port, PsxNetPad* view);
};

// A transform's validated output as the pad: its word and type, and the
// sticks by type (a NeGcon's twist, L, I and II; a digital pad centred).
void pad_ext_apply_output(const PSXModPadOutput* o, PsxNetPad* out);

// 1 when out holds the port's pad for this frame, 0 when the port has no
// input at all (out is then not to be delivered).
int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out);

// Each field is a reason why the local mouse must not be live.
struct PadExtLiveInputs {
    std::uint32_t caller, headless, netplay_active, netplay_resimulating, selfcheck_locked,
        selfcheck_resimulating, render_pass, savestate_menu_open, rewind_browser_open, input_guard,
        host_ui_capture;
};
// 1 when the record exists and no reason is set.
int pad_ext_live(const PadExtLiveInputs* in);

// The save-state input guard on 32-bit millisecond ticks (wrap-safe): off
// when the maximum end is 0; ended (both cleared) at the maximum end;
// holding before the minimum end; after it, holding while `held` says a
// confirming key or button is still down, otherwise ended.
int pad_ext_guard_check(std::uint32_t now, std::uint32_t* min_until, std::uint32_t* max_until, bool held);
// A trigger axis value as a byte: 0 at or below 0, 255 at 32767.
std::uint32_t pad_ext_trigger_byte(std::int32_t v);
