// Rewind's settings, history and browser: the switches and preferences
// resolved once, a raw capture into the snapshot ring every interval with a
// thumbnail in a preallocated strip, the load of a chosen snapshot with a
// rollback copy, and the browser's hotkey and navigation.

#include "host/rewind.h"

#include <stdlib.h>
#include <string.h>

#include "base/messages.h"
#include "config/rewind_steps.h"
#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "host/host_osd.h"
#include "host/savestate_blob.h"
#include "host/savestate_capture_ring.h"
#include "host/savestate_neighbours.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "host/scheduler_resume.h"
#include "net/rbe_snap_ring.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

namespace {

// Frame counting and browser input only raise flags; psx_rewind_poll does the capture or load
// later, once the CPU stands at a point that can be resumed. The snapshot ring and the thumbnail
// strip are separate stores joined by the frame tick, which is the first word of each strip entry.
// psx_rewind_configure has to succeed before anything is captured. While the browser is open the
// frame counter stands still, and a load sets it back to the chosen tick and cuts later history
// from both stores.
constexpr uint32_t kRepeatFirstMs = 280;
constexpr uint32_t kRepeatNextMs = 70;

// Preferences are kept apart from the resolved values, with -1 for not set, so they can arrive
// before resolve() runs and still give way to the environment there.
int s_enabled_pref = -1, s_interval_pref = -1, s_depth_pref = -1;
int s_enabled = -1;  // -1 until resolved
int s_interval = 15, s_fmv_interval = 4, s_depth = 50;

RbeSnapRing *s_ring;
uint32_t *s_thumbs;  // s_cap entries of REWIND_THUMB_WORDS
int s_cap;           // entries the strip was made with
int s_count, s_sel;
uint32_t s_bios, s_entry;
int s_rewind_configured;
uint32_t s_frame;
// -1 means no capture yet, which makes the next counted frame due at once whatever the interval.
int64_t s_last_capture_frame = -1;
int s_capture_due;

int s_open, s_rewind_load_pending;
uint32_t s_load_tick;
int s_rewind_title_blocked;
int s_anim_dir;
uint32_t s_anim_t0;
float s_slide;
int s_left_was, s_right_was, s_acc_was, s_can_was;
int s_rep_dir;
uint32_t s_rep_next;
int s_panel_dirty = 1;

using scheduler_resume::resume_scheduler;
void (*s_rewind_resume)(uint32_t) = resume_scheduler;
int (*s_netplay_active)(void) = psx_netplay_active;

using TessaryV4::rewind_depth_step;
using TessaryV4::rewind_interval_step;
int snap_interval(int v) { return rewind_interval_step(v); }
int snap_depth(int v) { return rewind_depth_step(v); }

// The variable's integer value when it is set and not empty.
bool env_int(const char *name, int *out) {
    const char *v = getenv(name);
    if (!v || !*v) return false;
    *out = atoi(v);
    return true;
}

bool env_enable_set() {
    const char *v = getenv("PSX_REWIND");
    return v && *v;
}

// Runs once per process state: s_enabled doubles as the done flag. For the switch, interval and
// depth, the environment beats the preference, which beats the default.
void resolve() {
    if (s_enabled >= 0) return;
    if (env_enable_set())
        s_enabled = getenv("PSX_REWIND")[0] != '0' ? 1 : 0;
    else
        s_enabled = s_enabled_pref > 0 ? 1 : 0;
    int v;
    // Zero, which atoi also gives for text that is no number, becomes 1; a negative value or one
    // above 60 becomes 60. So -3 and 90 both reach snap_interval as 60.
    if (env_int("PSX_REWIND_INTERVAL", &v))
        s_interval = snap_interval(v == 0 ? 1 : (v < 0 || v > 60) ? 60 : v);
    else
        s_interval = snap_interval(s_interval_pref >= 0 ? s_interval_pref : 15);
    s_fmv_interval = 4;
    if (env_int("PSX_REWIND_FMV_INTERVAL", &v)) s_fmv_interval = v == 0 ? 1 : (v < 0 || v > 16) ? 16 : v;
    if (env_int("PSX_REWIND_DEPTH", &v))
        s_depth = snap_depth(v < 4 ? 4 : v > 200 ? 200 : v);
    else
        s_depth = snap_depth(s_depth_pref >= 0 ? s_depth_pref : 50);
}

uint32_t *thumb_at(int i) { return s_thumbs + size_t(i) * REWIND_THUMB_WORDS; }

// The panel is closed for input at once, but s_anim_dir stays at -1, so psx_rewind_needs_present
// still answers 1 until the animation state is cleared.
void close_browser() {
    s_open = 0;
    s_anim_dir = -1;
    s_anim_t0 = 0;
}

void free_history() {
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    free(s_thumbs);
    s_thumbs = nullptr;
    s_cap = 0;
}

void reset_history() {
    s_frame = 0;
    s_last_capture_frame = -1;
    s_capture_due = 0;
    s_count = s_sel = 0;
    s_rewind_load_pending = 0;
    s_panel_dirty = 1;
}

// Tests for exactly 1 because s_enabled is -1 before resolve(), which must not count as on.
bool wanted() { return s_enabled == 1 && s_rewind_configured && s_ring; }

// Files the displayed picture under the tick: replaces the entry already
// holding the tick, else appends, dropping the oldest when the strip is full.
void strip_note(uint32_t tick) {
    // A tick can come back: a capture that was due when the browser opened is still due after a
    // load, and then runs at the loaded tick.
    for (int i = 0; i < s_count; ++i)
        if (thumb_at(i)[0] == tick) {
            savestate_thumb_pixels(thumb_at(i) + 1, 0);
            return;
        }
    // Entries stay oldest first. With a full strip of 50, entries 1 to 49 move down one place and
    // the new picture goes in at index 49.
    if (s_count == s_cap) {
        memmove(thumb_at(0), thumb_at(1), size_t(s_count - 1) * REWIND_THUMB_BYTES);
        --s_count;
    }
    uint32_t *t = thumb_at(s_count++);
    t[0] = tick;
    savestate_thumb_pixels(t + 1, 0);
    s_sel = s_count - 1;
}

void try_capture(CPUState *cpu, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
    // Returning here leaves s_capture_due set, so the next poll tries again instead of waiting
    // another interval.
    if (pc == 0 || !psx_irq_resume_context_snapshot_safe_at(pc) || !psx_is_dispatchable(pc)) return;
    // The resume address goes into a copy, so the running CPU's own pc is not disturbed by a
    // capture.
    CPUState copy = *cpu;
    copy.pc = pc;
    if (!psx_capture_ring_save(s_ring, s_frame, &copy, s_bios, s_entry)) return;
    strip_note(s_frame);
    s_panel_dirty = 1;
    s_capture_due = 0;
    s_last_capture_frame = s_frame;
}

void serve_rewind_load(CPUState *cpu, uint32_t hint) {
    const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
    // The request stays pending at an unsuitable point and is retried on the next poll. Past this
    // line it is cleared first, so a failed load is reported once and not repeated.
    if (!psx_irq_resume_context_snapshot_safe_at(pc)) return;
    s_rewind_load_pending = 0;
    close_browser();
    if (!psx_hle_scheduler_enabled()) {
        psx_message("rewind load needs HLE scheduler");
        host_osd_push("Rewind cannot load in this run", 2000);
        return;
    }
    const uint32_t tick = s_load_tick;
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(s_ring, tick, &size);
    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    // The present state is saved before the load touches anything, because a load that fails
    // partway would otherwise leave the machine in a mix of two states.
    if (!blob || !boot_state_save_buffer_raw(cpu, s_bios, s_entry, &rollback, &rollback_len)) {
        host_osd_push("Rewind load failed", 2000);
        return;
    }
    if (!boot_state_load_buffer_checked(blob, size_t(size), s_bios, s_entry, cpu, savestate_resume_pc_ok)) {
        boot_state_load_buffer_quiet(rollback, rollback_len, s_bios, s_entry, cpu);
        free(rollback);
        host_osd_push("Rewind load failed", 2000);
        return;
    }
    free(rollback);
    rbe_snap_ring_drop_after(s_ring, tick);
    // Compacts the strip in place, keeping ticks up to the loaded one. From ticks 15, 30, 45 and
    // 60, loading 30 keeps two entries, and a selection beyond them falls back to index 1.
    int kept = 0;
    for (int i = 0; i < s_count; ++i)
        if (thumb_at(i)[0] <= tick) {
            if (kept != i) memcpy(thumb_at(kept), thumb_at(i), REWIND_THUMB_BYTES);
            ++kept;
        }
    s_count = kept;
    if (s_sel >= s_count) s_sel = s_count > 0 ? s_count - 1 : 0;
    // Counting resumes from the loaded tick, so new ticks follow the kept ones in order. After
    // loading 30 with an interval of 15, the next capture falls due at 45.
    s_frame = tick;
    s_last_capture_frame = tick;
    s_panel_dirty = 1;
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    // Comes last, when the restored state, history and timing are all settled; nothing here
    // depends on the call returning.
    s_rewind_resume(cpu->pc);
}

void choose_selected() {
    s_load_tick = thumb_at(s_sel)[0];
    s_rewind_load_pending = 1;
    close_browser();
}

void step(int delta) {
    int sel = s_sel + delta;
    if (sel < 0) sel = 0;
    if (sel > s_count - 1) sel = s_count - 1;
    // With an empty strip the upper limit is -1, so this second check brings the selection back to
    // 0. The selection stops at either end and does not wrap.
    if (sel < 0) sel = 0;
    s_sel = sel;
    s_panel_dirty = 1;
}

}  // namespace

void psx_rewind_set_enabled(int on) {
    s_enabled_pref = on ? 1 : 0;
    // Before resolve() only the preference is stored. Afterwards it takes effect at once unless
    // PSX_REWIND is set; switching on creates no ring, so wanted() stays false until one has been
    // configured.
    if (s_enabled >= 0 && !env_enable_set()) s_enabled = s_enabled_pref;
}

void psx_rewind_set_depth(int n) {
    s_depth_pref = snap_depth(n);
    // Changes the depth used by the next psx_rewind_configure; the existing ring and strip keep
    // their size, which is why the strip's limit is s_cap.
    if (s_enabled >= 0) s_depth = s_depth_pref;
}

void psx_rewind_set_interval(int n) {
    s_interval_pref = snap_interval(n);
    if (s_enabled >= 0) s_interval = s_interval_pref;
}

void psx_rewind_configure(uint32_t bios_word, uint32_t entry_word) {
    resolve();
    if (s_enabled != 1) return;
    free_history();
    s_ring = rbe_snap_ring_create(uint32_t(s_depth));
    s_thumbs = static_cast<uint32_t *>(calloc(size_t(s_depth), REWIND_THUMB_BYTES));
    // Both stores are needed, so one failed allocation releases the other. Setting s_enabled to 0
    // also holds for later configure calls, since resolve() will not run again.
    if (!s_ring || !s_thumbs) {
        free_history();
        s_rewind_configured = 0;
        s_enabled = 0;
        psx_message("rewind alloc failed — disabled");
        return;
    }
    s_cap = s_depth;
    s_bios = bios_word;
    s_entry = entry_word;
    s_rewind_configured = 1;
    reset_history();
    // The time shown is interval times depth over 60 frames a second: 15 and 50 give 12.5 seconds.
    psx_message("rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3", unsigned(s_interval),
                unsigned(s_fmv_interval), unsigned(s_depth), double(s_interval) * s_depth / 60.0);
}

int psx_rewind_enabled(void) { return wanted() ? 1 : 0; }

void psx_rewind_shutdown(void) {
    free_history();
    s_rewind_configured = 0;
    reset_history();
    s_open = 0;
    s_anim_dir = 0;
    s_anim_t0 = 0;
    s_slide = 0;
}

int psx_rewind_discard_history(void) {
    if (!s_rewind_configured || !s_ring) return 0;
    const int dropped = int(rbe_snap_ring_count(s_ring));
    rbe_snap_ring_clear(s_ring);
    s_count = s_sel = 0;
    s_rewind_load_pending = 0;
    // s_frame is left running, so ticks stay increasing across the discard, and the next counted
    // frame is captured straight away.
    s_last_capture_frame = -1;
    s_panel_dirty = 1;
    return dropped;
}

int psx_rewind_set_title_blocked(int blocked) {
    s_rewind_title_blocked = blocked ? 1 : 0;
    if (!s_rewind_title_blocked) return 0;
    s_capture_due = 0;
    if (!s_open) return 0;
    close_browser();
    // 1 tells the caller that an open browser was closed by this call; blocking with it already
    // closed returns 0.
    return 1;
}

int psx_rewind_title_blocked(void) { return s_rewind_title_blocked; }

void psx_rewind_note_frame(void) {
    if (!wanted() || s_open || s_netplay_active() || s_rewind_title_blocked) return;
    ++s_frame;
    int interval = s_interval;
    // The shorter interval is used only during 24-bit display, recent MDEC work or XA streaming,
    // and never lengthens the normal one.
    if (s_fmv_interval < interval &&
        (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active()))
        interval = s_fmv_interval;
    if (s_last_capture_frame < 0 || int64_t(s_frame) - s_last_capture_frame >= interval) s_capture_due = 1;
}

void psx_rewind_poll(CPUState *cpu, uint32_t hint) {
    // Called at every safe point: nothing due is the common case.
    if ((!s_rewind_load_pending && !s_capture_due) || !wanted() || !psx_mod_snapshot_ready()) return;
    if (s_rewind_load_pending) {
        serve_rewind_load(cpu, hint);
        return;
    }
    // These conditions are checked again because the flag may have been raised before the browser
    // opened or netplay began.
    if (s_capture_due && !s_open && !s_netplay_active() && !s_rewind_title_blocked) try_capture(cpu, hint);
}

int psx_rewind_toggle(void) {
    resolve();
    if (!wanted()) {
        host_osd_push("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (s_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    // Only opening is refused here; a browser that is already open can still be closed.
    if (s_rewind_title_blocked && !s_open) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (s_open) {
        close_browser();
        return 1;
    }
    s_open = 1;
    s_anim_dir = 1;
    s_anim_t0 = 0;
    // All keys start as held, so a button still down from opening the browser does nothing until
    // it is released and pressed again.
    s_left_was = s_right_was = s_acc_was = s_can_was = 1;
    s_rep_dir = 0;
    if (s_count > 0) s_sel = s_count - 1;
    host_osd_push(s_count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
    s_panel_dirty = 1;
    return 1;
}

void psx_rewind_move(int delta) {
    if (!s_open || delta == 0 || s_count == 0) return;
    step(delta);
}

void psx_rewind_accept(void) {
    if (s_open && s_count > 0) choose_selected();
}

void psx_rewind_cancel(void) {
    if (s_open) close_browser();
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now) {
    if (!s_open) return;
    left = left ? 1 : 0, right = right ? 1 : 0, accept = accept ? 1 : 0, cancel = cancel ? 1 : 0;
    const bool left_press = left && !s_left_was, right_press = right && !s_right_was;
    const bool acc_press = accept && !s_acc_was, can_press = cancel && !s_can_was;
    s_left_was = left, s_right_was = right, s_acc_was = accept, s_can_was = cancel;
    // While accept is down, directions are ignored, and a new cancel press wins over a new accept
    // press.
    if (accept) {
        if (can_press)
            close_browser();
        else if (acc_press && s_count > 0)
            choose_selected();
        return;
    }
    if (can_press) {
        close_browser();
        return;
    }
    if (left_press || right_press) {
        const int dir = left_press ? -1 : 1;
        if (s_count > 0) step(dir);
        s_rep_dir = dir;
        s_rep_next = now + kRepeatFirstMs;
        return;
    }
    if (!left && !right) {
        s_rep_dir = 0;
        return;
    }
    const bool held = (s_rep_dir < 0 && left) || (s_rep_dir > 0 && right);
    // The signed difference keeps the repeat working when the millisecond counter wraps. A key
    // pressed at 1000 repeats at 1280, then 70 ms after each repeat served.
    if (held && int32_t(now - s_rep_next) >= 0) {
        if (s_count > 0) step(s_rep_dir);
        s_rep_next = now + kRepeatNextMs;
    }
}

void psx_rewind_nav_pressed(int left, int right, int accept, int cancel, uint32_t now) {
    if (!s_open) return;
    // The pressed keys count as newly down; the others stay as last seen.
    if (left) s_left_was = 0;
    if (right) s_right_was = 0;
    if (accept) s_acc_was = 0;
    if (cancel) s_can_was = 0;
    // Clearing the old state above turns each pressed key into a fresh edge even if it was last
    // seen held. The others are passed as last seen, so they register neither a press nor a
    // release.
    psx_rewind_nav_held(left || s_left_was, right || s_right_was, accept || s_acc_was, cancel || s_can_was,
                        now);
}

int psx_rewind_is_open(void) { return s_open; }
int psx_rewind_snap_count(void) { return s_count; }
int psx_rewind_needs_present(void) { return (s_open || s_anim_dir != 0 || s_slide > 0.01f) ? 1 : 0; }

void psx_rewind_settings(int *on, int *interval, int *fmv_interval, int *depth) {
    resolve();
    if (on) *on = s_enabled;
    if (interval) *interval = s_interval;
    if (fmv_interval) *fmv_interval = s_fmv_interval;
    if (depth) *depth = s_depth;
}

int psx_rewind_selected(void) { return s_sel; }
uint32_t psx_rewind_tick_at(int i) { return i >= 0 && i < s_count ? thumb_at(i)[0] : 0; }

void psx_rewind_set_resume_for_tests(void (*resume)(uint32_t)) {
    s_rewind_resume = resume ? resume : resume_scheduler;
}
void psx_rewind_set_netplay_query_for_tests(int (*active)(void)) {
    s_netplay_active = active ? active : psx_netplay_active;
}

void psx_rewind_reset_for_tests(void) {
    psx_rewind_shutdown();
    s_enabled_pref = s_interval_pref = s_depth_pref = -1;
    // Back to unresolved, so the next resolve() reads the environment again. The resume and
    // netplay hooks are not reset here.
    s_enabled = -1;
    s_interval = 15, s_fmv_interval = 4, s_depth = 50;
    s_rewind_title_blocked = 0;
    s_left_was = s_right_was = s_acc_was = s_can_was = 0;
    s_rep_dir = 0;
    s_rep_next = 0;
}

namespace rewind_detail {
BrowserView browser_view() {
    // Hands out pointers into this state, so the receiver can change the animation and dirty flag
    // directly. The strip pointer goes stale once the history is freed by a new configure or a
    // shutdown.
    return {s_count, s_sel, s_thumbs, &s_panel_dirty, &s_anim_dir, &s_anim_t0, &s_slide};
}
}  // namespace rewind_detail
