// Mods' pad transforms: a copy of each port's registration, the neutral
// frame owed after a removal, and validation of every result before it can
// reach the game.

#include "host/mod_pad_transform.h"

#include <initializer_list>

#include "base/messages.h"

namespace {

// Each port has a copied registration, an active flag, a release flag and a count of bad results.
// A run first delivers a release that is owed, then reports nothing for an inactive port, and
// otherwise passes the callback a prefilled result and checks what comes back. No lock is taken,
// so callers must keep registration, reset and runs from overlapping.
PSXModPadTransform s_xf[2];
bool s_transform_active[2], s_transform_release[2];
std::uint32_t s_transform_bad_count[2];

// Testing for 3 first also keeps the shift in range. With mask 0xA, type 3 passes because 1 << 3
// is 8 and 0xA & 8 is nonzero; type 2 fails.
bool type_allowed(std::uint32_t mask, std::uint32_t type) { return type <= 3 && (mask & (1u << type)); }

PSXModPadOutput neutral_output(std::uint32_t type) {
    return PSXModPadOutput{kModPadOutputSize, 0xFFFF, type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
}

bool valid_output(const PSXModPadOutput& o, std::uint32_t allowed) {
    if (o.struct_size != kModPadOutputSize || o.buttons > 0xFFFF || !type_allowed(allowed, o.type))
        return false;
    // pad_ext_apply_output narrows these values to bytes, so without this test 256 would arrive as
    // 0.
    for (std::uint32_t v : {o.lx, o.ly, o.rx, o.ry, o.negcon_i, o.negcon_ii, o.negcon_l})
        if (v > 255) return false;
    return true;
}

}  // namespace

extern "C" int psx_mod_set_pad_transform(unsigned port, const PSXModPadTransform* t) {
    if (port >= 2) return 0;
    if (!t) {
        // Removing from a port that has no active transform owes nothing new, and a release
        // already owed stays owed.
        if (s_transform_active[port]) s_transform_release[port] = true;
        s_transform_active[port] = false;
        s_xf[port] = PSXModPadTransform{};
        return 1;
    }
    if (t->struct_size != kModPadTransformSize || !t->callback || t->allowed_types < 1 ||
        t->allowed_types > 15 || !type_allowed(t->allowed_types, t->initial_type)) {
        psx_message(
            "mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
            "allowed_types "
            "0x%x, initial_type %u",
            port, t->struct_size, kModPadTransformSize, t->callback ? "set" : "NULL", t->allowed_types,
            t->initial_type);
        return 0;
    }
    s_xf[port] = *t;
    s_transform_active[port] = true;
    // A new registration cancels an owed release, so a replacement takes over with no neutral
    // frame in between.
    s_transform_release[port] = false;
    s_transform_bad_count[port] = 0;
    return 1;
}

int mod_pad_transform_initial_type(int port) {
    if (port < 0 || port > 1 || !s_transform_active[port]) return -1;
    return static_cast<int>(s_xf[port].initial_type);
}

int mod_pad_transform_run(int port, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                          PSXModPadOutput* out) {
    if (!out || !frame || port < 0 || port > 1) return 0;
    if (s_transform_release[port] && !s_transform_active[port]) {
        s_transform_release[port] = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    if (!s_transform_active[port]) return 0;
    const PSXModPadOutput input =
        current ? *current
                : PSXModPadOutput{kModPadOutputSize, frame->buttons, frame->type, frame->lx, frame->ly,
                                  frame->rx,         frame->ry,      0,           0,         0};
    PSXModPadOutput result = input;
    // The callback may register or remove a transform while it runs; the local copy keeps the mask
    // that checks its result unchanged.
    const PSXModPadTransform reg = s_xf[port];
    // On a zero return, whatever the callback wrote is dropped and the input is delivered instead,
    // still with 1.
    if (!reg.callback(frame, &result, &reg, static_cast<std::uint32_t>(port))) {
        *out = input;
        return 1;
    }
    if (valid_output(result, reg.allowed_types)) {
        *out = result;
        return 1;
    }
    const std::uint32_t n = ++s_transform_bad_count[port];
    // Reports bad results 1, 601, 1201 and so on, so a transform that fails every frame does not
    // flood the log.
    if ((n - 1) % 600 == 0)
        psx_message(
            "mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, buttons "
            "0x%x); "
            "delivering neutral (%u so far)",
            static_cast<unsigned>(port), result.struct_size, result.type, result.buttons, n);
    *out = neutral_output(frame->type);
    return 1;
}

void mod_pad_transform_reset() {
    for (int p = 0; p < 2; ++p) {
        if (s_transform_active[p]) s_transform_release[p] = true;
        s_transform_active[p] = false;
        s_xf[p] = PSXModPadTransform{};
        s_transform_bad_count[p] = 0;
    }
}
