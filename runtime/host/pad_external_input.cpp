// Resolution of one port's pad from a mod source, the local devices, a mod
// transform and the local mouse, in that order; the save-state input guard
// and the local mouse's live predicate.

#include "host/pad_external_input.h"

namespace {

// Builds a port's pad in stages that reach the host through optional callbacks. A sampled mod
// source comes first, with the local buttons merged in; without one, local capture must succeed or
// the port reports nothing. The transform stage follows, and port 0 ends with the local mouse,
// which is either folded into the right stick or reset. The guard is read once per resolve and
// handed down, so the stages agree on it within a frame.
PsxNetPad released_pad() { return PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}; }

void transform_stage(const PadExtOps& ops, int port, PsxNetPad& out, bool guard, bool from_source) {
    const PSXModPadOutput current{
        kModPadOutputSize, out.buttons, out.type, out.lx, out.ly, out.rx, out.ry, 0, 0, 0};
    PSXModPadFrame frame{kModPadFrameSize,
                         static_cast<std::uint32_t>(port),
                         out.buttons,
                         out.lx,
                         out.ly,
                         out.rx,
                         out.ry,
                         out.type,
                         0,
                         0,
                         0};
    PsxNetPad view{};
    // Only frame takes the raw values; current keeps the delivered ones, so a transform that
    // declines leaves the sticks centred.
    if (out.type == 0 && !guard && !from_source && ops.host_pad && ops.host_pad(ops.user, port, &view)) {
        // A digital pad delivers centred sticks; the transform sees the raw ones.
        frame.buttons = view.buttons;
        frame.lx = view.lx, frame.ly = view.ly, frame.rx = view.rx, frame.ry = view.ry;
    }
    if (ops.host_extras) ops.host_extras(ops.user, port, &frame.flags, &frame.l2, &frame.r2);
    // Set after host_extras, which receives a pointer to the flags and could overwrite them.
    if (from_source) frame.flags |= 8;
    if (guard) frame.l2 = frame.r2 = 0;
    if (!ops.pad_transform) return;
    PSXModPadOutput o{};
    if (!ops.pad_transform(ops.user, port, &frame, &current, &o)) return;
    // The guard blanks the transform's output as well, but keeps its type so that the controller
    // does not change kind while the guard holds.
    if (guard) {
        const std::uint32_t type = o.type;
        o = PSXModPadOutput{kModPadOutputSize, 0xFFFF, type, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
    }
    pad_ext_apply_output(&o, &out);
}

void mouse_reset(const PadExtOps& ops) {
    if (ops.mouse_reset) ops.mouse_reset(ops.user);
}

}  // namespace

void pad_ext_apply_output(const PSXModPadOutput* o, PsxNetPad* out) {
    out->buttons = static_cast<std::uint16_t>(o->buttons);
    out->type = static_cast<std::uint8_t>(o->type);
    if (o->type == 3) {
        out->lx = std::uint8_t(o->lx), out->ly = std::uint8_t(o->negcon_l);
        out->rx = std::uint8_t(o->negcon_i), out->ry = std::uint8_t(o->negcon_ii);
    } else if (o->type == 0) {
        out->lx = out->ly = out->rx = out->ry = 0x80;
    } else {
        out->lx = std::uint8_t(o->lx), out->ly = std::uint8_t(o->ly);
        out->rx = std::uint8_t(o->rx), out->ry = std::uint8_t(o->ry);
    }
}

int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* out) {
    if (!ops || !out || port < 0 || port > 1) return 0;
    const bool guard = ops->guard_active && ops->guard_active(ops->user);
    PSXModControllerState state{};
    int released = 0;
    bool from_source = false;
    if (ops->source_sample && ops->source_sample(ops->user, port, &state, &released)) {
        if (released) {
            *out = released_pad();
            if (ops->source_release) ops->source_release(ops->user, port, out);
            if (port == 0) mouse_reset(*ops);
            return 1;
        }
        PsxNetPad local{};
        const bool have_local = ops->capture_local && ops->capture_local(ops->user, port, &local, guard);
        *out = released_pad();
        // The words are active-low, so AND lets either side press a button: 0xFFFE & 0xFFF7 is
        // 0xFFF6, with both down. Without a local pad, 0xFFFF leaves the source's buttons
        // unchanged.
        out->buttons = static_cast<std::uint16_t>(state.buttons & (have_local ? local.buttons : 0xFFFF));
        if (ops->source_resolve) ops->source_resolve(ops->user, port, &state, guard, out);
        from_source = true;
    } else if (!ops->capture_local || !ops->capture_local(ops->user, port, out, guard)) {
        if (port == 0) mouse_reset(*ops);
        return 0;
    }

    transform_stage(*ops, port, *out, guard, from_source);

    if (port == 1) return 1;
    if (guard || out->type == 3) {
        mouse_reset(*ops);
    } else if (ops->mouse_fold) {
        ops->mouse_fold(ops->user, out->valid, out->type != 0, out->buttons, &out->rx, &out->ry);
    }
    return 1;
}

int pad_ext_live(const PadExtLiveInputs* in) {
    if (!in) return 0;
    // Reads the record as an array of eleven 32-bit values from caller on; a new field must have
    // the same type and needs the loop bound raised.
    const std::uint32_t* f = &in->caller;
    for (int i = 0; i < 11; ++i)
        if (f[i]) return 0;
    return 1;
}

int pad_ext_guard_check(std::uint32_t now, std::uint32_t* min_until, std::uint32_t* max_until, bool held) {
    if (*max_until == 0) return 0;
    // The signed difference survives a tick wrap: now 0xFFFFFFF0 and t 0x10 give -32, still
    // before. Ends must lie less than 2^31 ms away.
    auto before = [now](std::uint32_t t) { return static_cast<std::int32_t>(now - t) < 0; };
    if (!before(*max_until) || (!before(*min_until) && !held)) {
        *min_until = *max_until = 0;
        return 0;
    }
    return 1;
}

std::uint32_t pad_ext_trigger_byte(std::int32_t v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // Adding half the divisor rounds to the nearest byte: 16384 gives (4177920 + 16383) / 32767 =
    // 128, where plain division would give 127.
    return static_cast<std::uint32_t>((v * 255 + 16383) / 32767);
}
