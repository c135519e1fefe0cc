// Save-state requests and the safe-point poll. Requests from hotkeys, menus,
// the debug server and netplay only queue a slot; the poll, called from the
// interrupt check between translated blocks, serves a queued save and then a
// queued load once a resume PC the dispatcher can enter is known. A load
// that fails puts the machine back from a raw capture taken just before.
// Its lines number the slots as the screen does, from 1 (the slot files'
// names count from 0).

#include "host/savestate_requests.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/dispatch_neighbours.h"
#include "disc/cdrom.h"
#include "host/savestate_blob.h"
#include "host/savestate_hd_residency.h"
#include "host/savestate_neighbours.h"
#include "host/savestate_slots.h"
#include "host/scheduler_resume.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_session.h"
#include "platform/clock.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

namespace {

// A request waiting or not; the interrupt check gate follows it.
void set_pending(uint32_t pending) {
    g_psx_savestate_pending = pending;
    psx_irq_check_gate_refresh();
}

int s_save_pending = -1;
int s_load_pending = -1;
int s_save_defer_slot = -1;
uint64_t s_save_defer_t0;
uint8_t *s_load_blob;
size_t s_load_blob_len;
int s_title_blocked;
int s_save_failed, s_load_failed, s_load_completed;
uint32_t s_last_save_pc;
uint32_t s_status_generation;
uint32_t s_status_last_ok;
uint32_t s_status_last_load;
int s_status_last_slot = -1;
uint32_t s_status_polls;
const char *s_status_wait = "";
uint64_t s_request_t0;
char s_load_refusal[64];

// PSX_NETPLAY_LOAD_TRACE=1 (read once): the state digests around every
// served load, to find what a load brings back differently on two peers,
// and those of every saved state, to compare a load with.
int s_load_trace = -1;  // not read yet
uint32_t s_load_trace_gen;

bool load_trace_on() {
    if (s_load_trace < 0) {
        const char *v = getenv("PSX_NETPLAY_LOAD_TRACE");
        s_load_trace = v && strcmp(v, "1") == 0 ? 1 : 0;
    }
    return s_load_trace == 1;
}

void load_trace(const char *stage, const char *source, int slot, const CPUState *cpu) {
    if (!load_trace_on()) return;
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    fprintf(
        stderr,
        "savestate: load_trace gen=%u stage=%s source=%s slot=%d sim=%u pc=%08x core=%08x cpu=%08x clk=%08x "
        "timers=%08x ram=%08x dirty=%08x av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x\n",
        s_load_trace_gen, stage, source, slot, psx_netplay_sim_tick(), cpu->pc, p.core, p.cpu, p.clock,
        p.timers, p.ram, p.dirty, netplay_av_digest(), netplay_cdrom_digest(), netplay_spu_digest(),
        netplay_mdec_digest(), netplay_aux_digest());
    fflush(stderr);
}

uint64_t clock_ms() { return plat_clock_now_ns() / 1000000u; }
uint64_t (*s_now_ms)(void) = clock_ms;

using scheduler_resume::resume_scheduler;
void (*s_resume)(uint32_t) = resume_scheduler;

void drop_blob() {
    free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
}

void refuse(int kind, int slot, const char *text) {
    fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(kind, slot, text);
}

// The refusals shared by every request; true when the request may go on.
bool scope_ok(int kind, int hook_slot) {
    if (!savestate_content_scope_valid()) {
        refuse(kind, hook_slot, "Save states require a verified content plan");
        return false;
    }
    if (s_title_blocked) {
        refuse(kind, hook_slot, "Save states are unavailable in this game mode");
        return false;
    }
    if (!psx_mod_netplay_savestates_supported()) {
        refuse(kind, hook_slot, "Save states are unavailable in this netplay mode");
        return false;
    }
    return true;
}

bool request_ok(int kind, int slot) {
    if (!scope_ok(kind, slot)) return false;
    if (!savestate_configured()) {
        fprintf(stderr, "savestate: not configured\n");
        psx_frontend_on_savestate_refused(kind, slot, "Save states are not available yet");
        return false;
    }
    return slot >= 0 && slot < SAVESTATE_SLOT_COUNT;
}

bool netplay_refused(int kind, int slot) {
    if (!psx_netplay_active()) return false;
    const bool host = psx_netplay_is_host() != 0;
    fprintf(stderr, host ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                         : "savestate: netplay guest cannot save/load (host-only)\n");
    psx_frontend_on_savestate_refused(
        kind, slot, host ? "Use the save-state menu during netplay" : "Save states are host-only in netplay");
    return true;
}

void queue_save(int slot) {
    s_save_pending = slot;
    s_status_wait = "boundary";
    s_save_failed = 0;
    s_last_save_pc = 0;
    s_save_defer_slot = -1;
    s_status_polls = 0;
    set_pending(1);
    s_status_last_load = 0;
    s_status_last_slot = slot;
    s_request_t0 = s_now_ms();
}

void queue_load(int slot) {
    s_load_pending = slot;
    s_status_wait = "boundary";
    s_load_failed = 0;
    s_load_completed = 0;
    s_status_polls = 0;
    set_pending(1);
    s_status_last_load = 1;
    s_status_last_slot = slot;
    s_request_t0 = s_now_ms();
}

int inner_load_request(int slot) {
    if (!request_ok(1, slot)) return 0;
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr,
                "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                "states.\n");
        psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    queue_load(slot);
    return 1;
}

bool acceptable_candidate(uint32_t pc) {
    return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}

void finish_save(int slot, bool ok, uint32_t pc) {
    s_save_pending = -1;
    s_save_defer_slot = -1;
    ++s_status_generation;
    s_last_save_pc = ok ? pc : 0;
    s_save_failed = ok ? 0 : 1;
    s_status_last_ok = ok ? 1 : 0;
    set_pending(s_load_pending >= 0 ? 1 : 0);
    psx_frontend_on_savestate_notify(0, slot, ok ? 1 : 0);
}

// The deferral line, or the failure line once the wait is over, with every
// candidate the resume-PC resolution looked at.
void print_no_resume_pc(bool failed, int slot, const CPUState *cpu, uint32_t hint, int safe) {
    fprintf(stderr,
            "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
            "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
            failed ? "SAVE FAILED" : "deferring", slot + 1, hint, cpu ? cpu->pc : 0u,
            psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), psx_netplay_rb_sticky_bb_pc(),
            cpu ? cpu->gpr[31] : 0u, safe, int(psx_irq_resume_context_snapshot_site()));
}

// Serves the queued save; false while it is still deferred.
bool serve_save(CPUState *cpu, uint32_t hint) {
    const int slot = s_save_pending;
    const uint32_t r = savestate_resolve_resume_pc(cpu, hint);
    const int safe = psx_irq_resume_context_snapshot_safe_at(r);
    const bool may = r != 0 && psx_is_dispatchable(r) && safe &&
                     (hint != 0 || (cpu && cpu->pc != 0 && ((r ^ cpu->pc) & 0x1FFFFFFFu) == 0));
    if (!may) {
        const uint64_t now = s_now_ms();
        if (s_save_defer_slot != slot) {
            s_save_defer_slot = slot;
            s_save_defer_t0 = now;
            print_no_resume_pc(false, slot, cpu, hint, safe);
        }
        if (now - s_save_defer_t0 < SAVESTATE_DEFER_TIMEOUT_MS) return false;
        print_no_resume_pc(true, slot, cpu, hint, safe);
        finish_save(slot, false, 0);
        return true;
    }
    s_save_pending = -1;
    s_save_defer_slot = -1;
    if (hint == 0)
        fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot + 1, r);
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        finish_save(slot, false, 0);
        return true;
    }
    uint32_t bios, entry;
    savestate_get_integrity(&bios, &entry);
    CPUState copy = *cpu;
    copy.pc = r;
    const bool ok = boot_state_save(&copy, bios, entry, path) != 0;
    if (ok) {
        savestate_capture_thumb(slot);
        savestate_write_hd_residency(slot);
        load_trace("saved", "file", slot, &copy);
    }
    fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot + 1, r,
            path);
    finish_save(slot, ok, r);
    return true;
}

void fail_load(int slot, CPUState *cpu, uint8_t *rollback, size_t rollback_len) {
    uint32_t bios, entry;
    savestate_get_integrity(&bios, &entry);
    s_load_failed = 1;
    psx_frontend_on_savestate_notify(1, slot, 0);
    boot_state_load_buffer_quiet(rollback, rollback_len, bios, entry, cpu);
    free(rollback);
    ++s_status_generation;
    set_pending(0);
    s_status_last_ok = 0;
}

void serve_load(CPUState *cpu, uint32_t hint) {
    const uint32_t r = savestate_resolve_resume_pc(cpu, hint);
    if (!psx_irq_resume_context_snapshot_safe_at(r)) return;
    const int slot = s_load_pending;
    const bool from_blob = s_load_blob != nullptr;
    const char *source = from_blob ? "blob" : "file";
    ++s_load_trace_gen;
    s_load_pending = -1;
    set_pending(s_save_pending >= 0 ? 1 : 0);
    const uint64_t t0 = s_request_t0;
    s_load_refusal[0] = 0;

    uint32_t bios, entry;
    savestate_get_integrity(&bios, &entry);
    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    if (!boot_state_save_buffer_raw(cpu, bios, entry, &rollback, &rollback_len)) {
        drop_blob();
        s_load_failed = 1;
        fprintf(stderr, "savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot + 1);
        ++s_status_generation;
        s_status_last_ok = 0;
        psx_frontend_on_savestate_notify(1, slot, 0);
        return;
    }
    load_trace("before_apply", source, slot, cpu);

    bool ok;
    if (from_blob) {
        ok = boot_state_load_buffer_checked(s_load_blob, s_load_blob_len, bios, entry, cpu,
                                            savestate_resume_pc_ok);
        if (!ok)
            fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_load_blob_len, entry);
        drop_blob();
    } else {
        char path[600];
        if (!savestate_slot_path(slot, path, sizeof path)) {
            fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot + 1);
            ok = false;
        } else {
            ok = boot_state_load_checked(path, bios, entry, cpu, savestate_resume_pc_ok);
            if (!ok) fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot + 1, path);
        }
    }
    if (!ok) {
        // Kept before the rollback copy goes back in, which is a load too.
        snprintf(s_load_refusal, sizeof s_load_refusal, "%s", boot_state_last_refusal());
        fail_load(slot, cpu, rollback, rollback_len);
        return;
    }
    free(rollback);
    const uint64_t t_restored = s_now_ms();
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    load_trace("after_restore", source, slot, cpu);
    ++s_status_generation;
    s_load_completed = 1;
    set_pending(0);
    s_status_last_ok = 1;
    psx_frontend_on_savestate_loaded();
    if (!from_blob) savestate_read_hd_residency(slot);
    const uint64_t t_done = s_now_ms();
    fprintf(
        stderr,
        "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
        slot + 1, cpu->pc, double(t_restored - t0), double(t_done - t_restored), double(t_done - t0),
        from_blob ? " [blob]" : "");
    psx_frontend_on_savestate_notify(1, slot, 1);
    load_trace("before_resume", source, slot, cpu);
    s_resume(cpu->pc);
}

}  // namespace

extern "C" {

int savestate_request_save(int slot) {
    if (netplay_refused(0, slot)) return 0;
    return savestate_request_save_protocol(slot);
}

int savestate_request_save_protocol(int slot) {
    if (!request_ok(0, slot)) return 0;
    queue_save(slot);
    return 1;
}

int savestate_request_load(int slot) {
    if (netplay_refused(1, slot)) return 0;
    return inner_load_request(slot);
}

int savestate_request_load_protocol(int slot) {
    drop_blob();
    return inner_load_request(slot);
}

int savestate_request_load_blob_protocol(const uint8_t *data, size_t len) {
    if (!scope_ok(1, -1)) return 0;
    if (!savestate_configured()) {
        fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!data || len < 1 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    uint8_t *copy = static_cast<uint8_t *>(malloc(len));
    if (!copy) {
        fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    memcpy(copy, data, len);
    drop_blob();
    s_load_blob = copy;
    s_load_blob_len = len;
    queue_load(0);
    return 1;
}

void savestate_cancel_all_requests(void) {
    if (s_save_pending >= 0 || s_save_defer_slot >= 0) s_save_failed = 1;
    if (s_load_pending >= 0) s_load_failed = 1;
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_last_save_pc = 0;
    set_pending(0);
    drop_blob();
}

void savestate_set_title_blocked(int blocked) {
    s_title_blocked = blocked ? 1 : 0;
    if (s_title_blocked) savestate_cancel_all_requests();
}

int savestate_title_blocked(void) { return s_title_blocked; }
int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0; }

void savestate_get_status(SavestateStatus *st) {
    if (!st) return;
    st->generation = s_status_generation;
    st->pending = g_psx_savestate_pending;
    st->last_ok = s_status_last_ok;
    st->last_op = s_status_last_load;
    st->last_slot = uint32_t(s_status_last_slot);
}

void savestate_status_json(char *buf, size_t size) {
    if (!buf || !size) return;
    snprintf(
        buf, size,
        "\"generation\":%u,\"pending\":%u,\"last_ok\":%u,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
        "\"wait\":\"%s\"",
        s_status_generation, g_psx_savestate_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
        s_status_last_slot, s_status_polls, g_psx_savestate_pending ? s_status_wait : "");
}

int savestate_take_load_completed(void) {
    int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }
const char *savestate_last_load_refusal(void) { return s_load_refusal; }

uint32_t savestate_resolve_resume_pc(const CPUState *cpu, uint32_t hint) {
    const uint32_t candidates[7] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        cpu ? cpu->pc : 0u,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        cpu ? cpu->gpr[31] : 0u,
    };
    for (uint32_t pc : candidates)
        if (acceptable_candidate(pc)) return pc;
    return 0;
}

int savestate_resume_pc_ok(uint32_t pc) {
    if (pc == 0 || (pc & 3u) || !psx_is_dispatchable(pc) || pc == 0xBFC00180u) return 0;
    if (pc >= 0x80000000u && pc <= 0x800000FFu && (pc & 0x7Fu) == 0) return 0;
    return 1;
}

void savestate_poll(CPUState *cpu, uint32_t hint) {
    if (s_save_pending < 0 && s_load_pending < 0) return;
    ++s_status_polls;
    if (g_core_mod_hooks.psx_mod_function_entry_active()) {
        s_status_wait = "mod_callback";
        return;
    }
    if (!psx_mod_snapshot_ready()) {
        s_status_wait = "mod_snapshot";
        return;
    }
    s_status_wait = "resume_pc";
    if (s_save_pending >= 0 && !serve_save(cpu, hint)) return;
    if (s_load_pending >= 0) serve_load(cpu, hint);
}

void savestate_set_clock_for_tests(uint64_t (*now_ms)(void)) { s_now_ms = now_ms ? now_ms : clock_ms; }
void savestate_set_resume_for_tests(void (*resume)(uint32_t)) {
    s_resume = resume ? resume : resume_scheduler;
}

void savestate_requests_reset_for_tests(void) {
    drop_blob();
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_save_defer_t0 = 0;
    s_title_blocked = 0;
    s_save_failed = s_load_failed = s_load_completed = 0;
    s_last_save_pc = 0;
    s_status_generation = s_status_last_ok = s_status_last_load = 0;
    s_status_last_slot = -1;
    s_status_polls = 0;
    s_status_wait = "";
    set_pending(0);
    s_load_trace = -1;
    s_load_trace_gen = 0;
    s_load_refusal[0] = 0;
}

}  // extern "C"
