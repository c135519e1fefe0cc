// The host pause stack, the overlay and HUD draw hooks (replaced only after
// running calls end) and the input sink.

#include "host/host_pause.h"

#include <atomic>
#include <new>
#include <thread>

#include "debug/freeze_watchdog.h"

namespace {

constexpr int kPauseSlots = 8;
const char* s_pause_reason[kPauseSlots];
int s_pause_depth;
int (*s_pause_refuse)(const char*);

// Function and user pointer live in one record, so a single pointer exchange replaces both
// together.
struct DrawHook {
    PsxHostDrawFn fn;
    void* user;
    DrawHook* retired_next;  // records replaced during a draw on this thread
};
std::atomic<DrawHook*> s_draw{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local int s_in_draw;
thread_local DrawHook* s_retired;

std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
PsxHostDrawFn s_hud_fn;
void* s_hud_ctx;
std::atomic<int> s_hud_inflight{0};
thread_local int s_in_hud;

std::atomic<PsxHostInputSinkFn> s_sink_fn{nullptr};
std::atomic<const void*> s_sink_ctx{nullptr};

void hud_lock() {
    while (s_hud_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.clear(std::memory_order_release); }

}  // namespace

int psx_host_pause_push(const char* name) {
    // The probe is asked before the depth check, and either refusal leaves the stack unchanged. A
    // caller that got 0 must not pop, or it would remove someone else's reason.
    if (s_pause_refuse && s_pause_refuse(name)) return 0;
    if (s_pause_depth >= kPauseSlots) return 0;
    s_pause_reason[s_pause_depth++] = name ? name : "host";
    // A held emulation is no wedge: the freeze watchdog stops classifying.
    freeze_heartbeat_set_paused(1);
    return 1;
}

void psx_host_pause_pop() {
    if (s_pause_depth > 0) s_pause_reason[--s_pause_depth] = nullptr;
    // Watching resumes only with the last reason gone: after two pushes, the first pop leaves
    // depth 1 and the watchdog still paused.
    if (s_pause_depth == 0) freeze_heartbeat_set_paused(0);
}

int psx_host_pause_depth() { return s_pause_depth; }

const char* psx_host_pause_reason() {
    return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr;
}

void psx_host_pause_set_refuse_probe(int (*probe)(const char*)) { s_pause_refuse = probe; }

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user) {
    DrawHook* next = nullptr;
    if (fn) {
        // Allocated before the exchange, so running out of memory leaves the old hook installed.
        next = new (std::nothrow) DrawHook{fn, user, nullptr};
        if (!next) return;
    }
    DrawHook* old = s_draw.exchange(next, std::memory_order_acq_rel);
    // Inside the hook the old record is still in use by this very call:
    // the call frees it once the hook has returned.
    if (s_in_draw) {
        if (old) {
            old->retired_next = s_retired;
            s_retired = old;
        }
        return;
    }
    while (s_draw_inflight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw() { return s_draw.load(std::memory_order_acquire) ? 1 : 0; }

void psx_host_overlay_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Counted before the pointer is loaded; the other way round, a replacing thread could see no
    // draw running and free the record just before it is called.
    s_draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    const DrawHook* hook = s_draw.load(std::memory_order_acquire);
    if (hook && hook->fn) {
        s_in_draw = 1;
        hook->fn(width, height, hook->user);
        s_in_draw = 0;
    }
    // This draw must leave the count before the wait below, or it would wait for itself forever.
    s_draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
    if (!s_retired) return;
    while (s_draw_inflight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    // Frees what the hook replaced from inside itself, now that neither this call nor another
    // thread's draw can still be using it.
    while (DrawHook* r = s_retired) {
        s_retired = r->retired_next;
        delete r;
    }
}

void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user) {
    hud_lock();
    // Context and function change under one lock, so a draw never pairs the new function with the
    // old context.
    s_hud_ctx = user;
    s_hud_fn = fn;
    hud_unlock();
    // Inside the hook this thread's own draw is still counted, so waiting would never end.
    if (s_in_hud) return;
    while (s_hud_inflight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void psx_host_hud_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    hud_lock();
    const PsxHostDrawFn fn = s_hud_fn;
    void* user = s_hud_ctx;
    // Raised while the lock is held, so a replacement that takes the lock next finds this draw
    // counted. The hook itself runs unlocked and may therefore replace itself.
    s_hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, user);
        s_in_hud = 0;
    }
    s_hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, const void* user) {
    // Stored before the function's release store, so a dispatch that sees the new function also
    // sees its context.
    s_sink_ctx.store(user, std::memory_order_relaxed);
    s_sink_fn.store(fn, std::memory_order_release);
}

int psx_host_input_sink_dispatch(const void* sdl_event) {
    const PsxHostInputSinkFn fn = s_sink_fn.load(std::memory_order_acquire);
    if (!sdl_event || !fn) return 0;
    return fn(sdl_event, s_sink_ctx.load(std::memory_order_relaxed)) ? 1 : 0;
}
