// The local mouse policy's state machine: capture on an allowed left click,
// time-stamp checks on a 250 ms window, suspension of a persistent capture
// across game-state transitions, holds, and validation of the mod's samples.

#include "host/local_mouse_policy.h"

#include <algorithm>
#include <cmath>

namespace psx {

int mouse_control_binding_code(MouseControl c) {
    if (c >= 1 && c <= 5) return 512 + c;
    if (c == kMouseEscape) return 41;
    if (c == kMouseLeftAlt) return 226;
    return 0;
}

bool LocalMousePolicy::install(const PSXModMousePolicy* p) {
    if (installed() || !p || p->struct_size != sizeof(PSXModMousePolicy) || p->mode > 2 || !p->active ||
        !p->event || !p->sample)
        return false;
    policy_ = *p;
    reset();
    return true;
}

void LocalMousePolicy::clear() {
    reset();
    const LocalMouseCallbacks cb = cb_;
    *this = LocalMousePolicy(cb);
}

bool LocalMousePolicy::persistent_capture(bool v) {
    if (!installed()) return false;
    reset();
    persistent_ = v;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool v) {
    if (!installed()) return false;
    reset();
    across_transitions_ = v;
    return true;
}

void LocalMousePolicy::dispatch(std::uint32_t kind, std::uint64_t t, double dx, double dy) {
    if (!installed()) return;
    const PSXModMouseEvent ev{sizeof(PSXModMouseEvent), kind, t, dx, dy};
    policy_.event(&ev);
}

void LocalMousePolicy::reset() {
    if (captured_ && cb_.capture) cb_.capture(cb_.user, false);
    suspended_ = hold_active_ = has_last_event_ = captured_ = false;
    hold_latched_ = hold_down_;
    epoch_ = last_update_;
    dispatch(0, 0, 0, 0);
}

void LocalMousePolicy::suspend() {
    epoch_ = last_update_;
    has_last_event_ = hold_active_ = false;
    hold_latched_ = hold_down_;
    if (!suspended_) dispatch(0, 0, 0, 0);
    suspended_ = true;
}

void LocalMousePolicy::resume(std::uint64_t now) {
    if (!suspended_) return;
    epoch_ = now;
    has_last_event_ = false;
    suspended_ = false;
}

MouseControl LocalMousePolicy::hold_control() const {
    if (policy_.mode == 1) return kMouseRight;
    if (policy_.mode == 2) return kMouseLeftAlt;
    return 0;
}

bool LocalMousePolicy::capture_allowed() const {
    return installed() && host_.live && host_.focused && host_.connected && host_.analog &&
           !host_.stick_moved;
}

bool LocalMousePolicy::allowed() const {
    return capture_allowed() && !host_.start_held && policy_.active(host_.buttons) != 0;
}

bool LocalMousePolicy::keep() const {
    return capture_allowed() && (allowed() || (persistent_ && across_transitions_));
}

void LocalMousePolicy::update(std::uint64_t now, const LocalMouseHost& host) {
    const bool discontinuity = started_ && (now < last_update_ || now - last_update_ > kMouseWindowNs);
    last_update_ = now;
    started_ = true;
    host_ = host;
    const bool kept_mode = persistent_ && across_transitions_;
    if (discontinuity) {
        if (kept_mode && captured_ && capture_allowed())
            suspend();
        else
            drop();
    } else if (kept_mode && captured_) {
        if (!capture_allowed())
            drop();
        else if (allowed())
            resume(now);
        else
            suspend();
    } else if (!allowed()) {
        drop();
    }
    if (!host_.hold_bound) {
        bound_notice_shown_ = false;
        return;
    }
    if (!bound_notice_shown_) {
        bound_notice_shown_ = true;
        if (cb_.notice) cb_.notice(cb_.user, "Mouse hold disabled: control is bound to P1");
    }
    if (captured_ && !hold_latched_) {
        hold_latched_ = true;
        if (hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            last_event_ = has_last_event_ ? std::max(last_event_, now) : now;
            has_last_event_ = true;
        }
    }
}

bool LocalMousePolicy::valid_time(std::uint64_t t, std::uint64_t now) {
    if (t > now || now - t > kMouseWindowNs || t < epoch_ || (has_last_event_ && t < last_event_))
        return false;
    last_event_ = t;
    has_last_event_ = true;
    return true;
}

void LocalMousePolicy::release_left(std::uint64_t t, std::uint64_t now, bool* consumed) {
    left_down_ = false;
    *consumed = capture_pending_;
    const bool was_pending = capture_pending_;
    capture_pending_ = false;
    if (!captured_) {
        if (was_pending) drop();
        return;
    }
    if (persistent_ && keep()) {
        if (t != 0 && !(across_transitions_ && t < epoch_)) valid_time(t, now);
        return;
    }
    drop();
    if (!persistent_ && allowed()) {
        const bool t_ok =
            t <= now && now - t <= kMouseWindowNs && t >= epoch_ && (!has_last_event_ || t >= last_event_);
        if (t_ok && (!started_ || now - last_update_ <= kMouseWindowNs)) epoch_ = t;
    }
}

bool LocalMousePolicy::control(std::uint64_t t, std::uint64_t now, MouseControl c, bool down, bool repeat) {
    if (c == kMouseLeft) {
        if (!down) {
            bool consumed = false;
            release_left(t, now, &consumed);
            return consumed;
        }
        const bool was_down = left_down_;
        left_down_ = true;
        if (was_down || repeat || captured_ || !allowed() || !valid_time(t, now)) return false;
        if (cb_.suppress) cb_.suppress(cb_.user, kMouseLeft);
        capture_pending_ = true;
        if (cb_.capture && cb_.capture(cb_.user, true)) {
            captured_ = true;
            hold_latched_ = hold_down_;
            dispatch(1, t, 0, 0);
            return true;
        }
        if (cb_.capture) cb_.capture(cb_.user, false);
        drop();
        if (!capture_notice_shown_) {
            capture_notice_shown_ = true;
            if (cb_.notice) cb_.notice(cb_.user, "Mouse capture failed; native controls remain active");
        }
        return true;
    }
    if (c != 0 && c == hold_control()) {
        if (down) {
            const bool was_down = hold_down_;
            hold_down_ = true;
            if (captured_ && allowed() && !was_down && !repeat && !host_.hold_bound && !hold_latched_ &&
                valid_time(t, now)) {
                hold_active_ = true;
                dispatch(3, t, 0, 0);
            }
            return false;
        }
        hold_down_ = hold_latched_ = false;
        if (captured_ && hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            const std::uint64_t used = (t <= now && now - t <= kMouseWindowNs) ? t : last_update_;
            last_event_ = has_last_event_ ? std::max(last_event_, used) : used;
            has_last_event_ = true;
        }
        return false;
    }
    if (c == kMouseEscape && down && captured_) {
        if (cb_.suppress) cb_.suppress(cb_.user, kMouseEscape);
        drop();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(std::uint64_t now, bool held) {
    if (held || !left_down_) return;
    bool consumed = false;
    release_left(0, now, &consumed);
}

void LocalMousePolicy::lost_allowance() {
    if (persistent_ && across_transitions_ && capture_allowed())
        suspend();
    else
        drop();
}

void LocalMousePolicy::motion(std::uint64_t t, std::uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        lost_allowance();
        return;
    }
    if (across_transitions_ && t < epoch_) return;
    constexpr double kLimit = 1000000000.0;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > kLimit || std::fabs(dy) > kLimit ||
        !valid_time(t, now)) {
        drop();
        return;
    }
    if (dx != 0 || dy != 0) dispatch(2, t, dx, dy);
}

void LocalMousePolicy::sample(std::uint64_t now, std::uint8_t& x, std::uint8_t& y) {
    if (!captured_) return;
    if (!allowed()) {
        lost_allowance();
        return;
    }
    PSXModMouseSample s{sizeof(PSXModMouseSample), 0, 0x80, 0x80};
    policy_.sample(now, &s);
    if (s.struct_size != sizeof(PSXModMouseSample) || s.valid > 1 || s.x > 255 || s.y > 255) {
        drop();
        return;
    }
    if (s.valid) {
        x = static_cast<std::uint8_t>(s.x);
        y = static_cast<std::uint8_t>(s.y);
    }
}

}  // namespace psx
