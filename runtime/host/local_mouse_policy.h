// The local mouse policy: a platform-free state machine, on nanosecond time
// stamps, that decides when a mod's mouse control captures the mouse, which
// clicks and keys it takes from the player's bindings, which events reach
// the mod, and when the capture ends. It talks to the platform only through
// LocalMouseCallbacks.
#pragma once

#include <cstdint>

// What a mod registers (32 bytes).
struct PSXModMouseEvent {
    std::uint32_t struct_size;  // 32
    std::uint32_t kind;         // 0 reset, 1 captured, 2 motion, 3 hold begin, 4 hold end
    std::uint64_t time;
    double dx, dy;
};
struct PSXModMouseSample {
    std::uint32_t struct_size;  // 16
    std::uint32_t valid;        // 0 or 1
    std::uint32_t x, y;         // right-stick bytes
};
struct PSXModMousePolicy {
    std::uint32_t struct_size;  // 32
    std::uint32_t mode;         // hold control: 0 none, 1 right button, 2 left Alt
    std::uint32_t (*active)(std::uint32_t buttons);
    void (*event)(const PSXModMouseEvent* ev);
    void (*sample)(std::uint64_t now, PSXModMouseSample* out);
};
static_assert(sizeof(PSXModMouseEvent) == 32);
static_assert(sizeof(PSXModMouseSample) == 16);
static_assert(sizeof(PSXModMousePolicy) == 32);

struct LocalMouseCallbacks {
    void* user;
    bool (*capture)(void* user, bool on);
    void (*suppress)(void* user, int control);
    void (*notice)(void* user, const char* text);
};

namespace psx {

// 1..5 mouse buttons (SDL numbering), 6 Escape, 7 left Alt; 0 none.
using MouseControl = int;
constexpr MouseControl kMouseLeft = 1, kMouseRight = 3, kMouseEscape = 6, kMouseLeftAlt = 7;
// The keyboard-binding code of a control: 512 + n for button n, the SDL
// scancodes 41 (Escape) and 226 (left Alt).
int mouse_control_binding_code(MouseControl c);

struct LocalMouseHost {
    std::uint32_t buttons = 0xFFFF;
    std::uint8_t live = 0, focused = 0, connected = 0, analog = 0, stick_moved = 0, start_held = 0,
                 hold_bound = 0;
};

constexpr std::uint64_t kMouseWindowNs = 250000000ull;

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(LocalMouseCallbacks cb = {}) : cb_(cb) {}
    bool install(const PSXModMousePolicy* p);
    void clear();
    bool persistent_capture(bool v);
    bool capture_across_transitions(bool v);
    void reset();
    void suspend();
    MouseControl hold_control() const;
    bool installed() const { return policy_.event != nullptr; }
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }
    bool hold_active() const { return hold_active_; }
    bool allowed() const;
    bool capture_allowed() const;
    void update(std::uint64_t now, const LocalMouseHost& host);
    bool valid_time(std::uint64_t t, std::uint64_t now);
    bool control(std::uint64_t t, std::uint64_t now, MouseControl c, bool down, bool repeat);
    void sync_left(std::uint64_t now, bool held);
    void motion(std::uint64_t t, std::uint64_t now, double dx, double dy);
    void sample(std::uint64_t now, std::uint8_t& x, std::uint8_t& y);
    void dispatch(std::uint32_t kind, std::uint64_t t, double dx, double dy);

private:
    void drop() { reset(); }
    void resume(std::uint64_t now);
    bool keep() const;
    void lost_allowance();
    void release_left(std::uint64_t t, std::uint64_t now, bool* consumed);

    LocalMouseCallbacks cb_;
    PSXModMousePolicy policy_{};
    LocalMouseHost host_{};
    std::uint64_t last_update_ = 0, last_event_ = 0, epoch_ = 0;
    bool started_ = false, has_last_event_ = false, captured_ = false, hold_down_ = false,
         hold_latched_ = false, left_down_ = false, capture_pending_ = false, hold_active_ = false,
         bound_notice_shown_ = false, capture_notice_shown_ = false, persistent_ = false,
         across_transitions_ = false, suspended_ = false;
};

}  // namespace psx
