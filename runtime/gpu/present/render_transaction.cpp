// The render transaction: arguments and status, the OpenGL begin, the
// machine checkpoint, the draw callback under frozen guest time with the
// read guard and the guest-cycle watchdog, the OpenGL end, the restore and
// its verification, and the fault accounting that switches passes off for
// the session after 8 faults.
//
// A fault (a device read or the watchdog) raised while guest code runs in
// psx_mod_run_guest_span leaves that guest code at once through the
// platform's fiber-safe jump, whose target is set right around the
// interpreter: only interpreter frames (no destructors, no locks) are
// jumped over, never the draw callback's own frames, so whatever the
// callback holds is released by its own code when the span returns 0. A
// fault raised from the callback's host code is refused in place (the read
// answers 0) and ends the transaction as failed when the callback returns.

#include "gpu/present/render_transaction.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "core/arena_journal.h"
#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "core/cycle_scale.h"
#include "core/dirty_ram_dispatch.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/ram_geometry.h"
#include "devices/device_hooks.h"
#include "devices/dma.h"
#include "devices/gte_precision.h"
#include "devices/gte_projection.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_frame_perf.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/gl_upload_diag.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/stereo_pair.h"
#include "gpu/present/stereo_shed_policy.h"
#include "mods/mod_hooks.h"
#include "native/overlay_loader.h"
#include "netplay/netplay_session.h"
#include "platform/nonlocal_jump.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

static_assert(sizeof(RenderPassAttempt) == 160, "the attempt record is 160 bytes");
static_assert(sizeof(RenderPassStats) == 81 * 8, "the statistics are 81 slots");
static_assert(sizeof(GteRenderPose) == 176, "a view pose record is 176 bytes");

namespace {

// clang-format off
const RenderPassGlOps kRendererGl = {
    gl_renderer_pass_unavailable, gl_renderer_local_view_unavailable,
    gl_renderer_pass_begin,       gl_renderer_pass_end,
    gl_renderer_local_view_begin, gl_renderer_local_view_end,
    gl_renderer_pass_leaks,       gl_renderer_pass_verify_vram,
    gl_renderer_pass_begin_diag,  gl_renderer_pass_note_cost,
    gl_renderer_pass_plan,        gl_renderer_pass_set_flip_shown,
    gl_renderer_stereo_unavailable, gl_renderer_local_pair_unavailable,
    gl_renderer_stereo_begin,     gl_renderer_local_pair_begin,
    gl_renderer_stereo_end,       gl_renderer_stereo_stage_reset,
    gl_renderer_stereo_publish,   gl_renderer_stereo_stage_readback_pair,
    gl_renderer_stereo_reset,     gl_renderer_pass_service_presents,
};
// clang-format on
const RenderPassGlOps *s_gl = &kRendererGl;

// The eye the frame trace records in this attempt (-1 none).
int s_trace_eye = -1;

// The frame-trace stages a mod times inside the traced eye: open flag and
// start ticks of each of the 29.
constexpr uint32_t kTraceStages = 29;
struct TraceStage {
    bool open;
    uint64_t start;
};
TraceStage s_trace_stages[kTraceStages];

void close_trace_stages() {
    for (TraceStage &t : s_trace_stages) t = TraceStage{};
}

double perf_us_per_tick() {
    static const double us = [] {
        const uint64_t f = gl_renderer_perf_frequency();
        return f ? 1e6 / double(f) : 1.0;
    }();
    return us;
}

// A traced eye's figures into the frame trace: its four times, 2..5 for the
// left eye of a stereo pair and 6..9 for the others, the primitives it drew,
// its guest cycles, the bytes it uploaded and its leaks.
void trace_eye(int mode, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t prims0,
               uint64_t tex_prims0, const GlUploadDiag &uploads0, uint64_t cycles, int leaks, bool reused) {
    const double us_per_tick = perf_us_per_tick();
    const PresentDiagHooks &h = g_present_diag_hooks;
    const uint32_t base = mode == 0 ? 2 : 6;
    const uint64_t spans[4] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3};
    for (uint32_t i = 0; i < 4; ++i) h.frame_trace_add(base + i, uint64_t(double(spans[i]) * us_per_tick));
    uint64_t prims = 0, tex_prims = 0;
    gl_renderer_scene_prim_counts(&prims, &tex_prims);
    GlUploadDiag uploads{};
    gl_renderer_runtime_diag(&uploads);
    const uint32_t eye = uint32_t(s_trace_eye);
    h.frame_trace_draw(eye, uint32_t(prims - prims0), uint32_t(tex_prims - tex_prims0));
    h.frame_trace_eye_cycles(eye, uint32_t(cycles));
    h.frame_trace_gpu(2 * (uploads.pixels - uploads0.pixels), uint32_t(leaks > 0 ? leaks : 0));
    close_trace_stages();
    s_trace_eye = -1;
    if (reused) h.frame_trace_flag(0x100);
}

constexpr uint64_t kWatchdogDefault = 8000000;

RenderPassStats s_stats;
// The pair driver's shed policy, set up afresh at each session start.
StereoShedPolicy s_stereo_shed;
RenderPassAttempt s_attempt;
int s_nesting = 0;
int s_device_fault = 0;
int s_watchdog_fired = 0;
int s_abort_armed = 0;
PlatJumpBuf s_abort;
CPUState *s_running_cpu = nullptr;
int s_open_gen = 0;
uint64_t s_plan_serial = 0;
uint32_t s_plan_period = 2;
int s_local_scope = 0;
int s_netplay_ok = 0;
int s_verify = -1;
uint64_t s_watchdog_limit = 0;  // 0: not read yet
int (*s_rewind_open)(void) = nullptr;

struct Restored {
    int valid;
    uint64_t plan, cycle, stores;
};
Restored s_restored;

// Host values a transaction must find as it left them.
struct HostNesting {
    int32_t cycle_defer;
    uint32_t call_unit;
    uint32_t ov_depth, ov_address;
    void (*flush_hook)(void);
    int32_t dma_depth;
    int32_t host_store_depth;
    int32_t interp_active;
    int32_t precise;
    int32_t exec_phase;
    uint32_t pending_load;
    PsxModEntryContext mod;
    uint32_t host_call_depth;
    uint32_t span_lo, span_hi;
};

struct Checkpoint {
    CPUState cpu;
    uint8_t scratchpad[1024];
    uint32_t icache[1024];
    uint32_t i_stat, i_mask;
    uint32_t since_vblank;
    uint16_t t_count[3], t_target[3];
    uint32_t t_mode[3], t_toggle[3], t_frac[3];
    uint64_t stores, mmio;
    uint32_t last_store_pc, current_function;
    int32_t dispatch_depth, call_bail, direct_nest;
    uint32_t dispatch_stop_pc;
    uint32_t dma_size, ram_size;
    uint32_t call_unit, dma_exec_depth, dma_cur_ch, host_store_depth, dma_cur_madr, dma_cur_bcr,
        dma_initiator;
    int32_t interp_active, exec_phase, precise;
    uint32_t safe_resume;
    DirtyRamLdDelayRecord ld;
    uint32_t ov_depth, ov_address;
    void (*flush_hook)(void);
    PsxModEntryContext mod;
    uint32_t host_call_depth;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
    int32_t cycle_defer;
};
Checkpoint s_cp;
uint8_t *s_ram_copy = nullptr;
uint32_t s_ram_cap = 0;
uint8_t *s_dma_buf = nullptr;
uint32_t s_dma_size = 0;

int env_flag(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

int verify_on() {
    if (s_verify < 0) s_verify = env_flag("PSX_RENDER_PASS_VERIFY");
    return s_verify;
}

// The second eye of a pair may start from the first eye's checkpoint
// (PSX_STEREO_BASELINE, on unless it starts with '0'; read again at each
// session reset, switched off by a restore-verify mismatch).
int s_baseline_on = -1;
int s_baseline_ready = 0;

int baseline_on() {
    if (s_baseline_on < 0) {
        const char *v = std::getenv("PSX_STEREO_BASELINE");
        s_baseline_on = !(v && v[0] == '0');
    }
    return s_baseline_on;
}

uint64_t watchdog_limit() {
    if (s_watchdog_limit == 0) {
        s_watchdog_limit = kWatchdogDefault;
        if (const char *v = std::getenv("PSX_RENDER_PASS_WATCHDOG")) {
            char *end = nullptr;
            const unsigned long long n = std::strtoull(v, &end, 10);
            if (end != v && *end == '\0' && n >= 1000 && n <= 7999999) {
                s_watchdog_limit = n;
                psx_message("render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)",
                            n);
            }
        }
    }
    return s_watchdog_limit;
}

double ms_per_tick() {
    static double m = 0;
    if (m == 0) {
        const uint64_t f = gl_renderer_perf_frequency();
        m = f ? 1000.0 / double(f) : 1.0;
    }
    return m;
}

void average(double *avg, double v) { *avg = *avg == 0 ? v : *avg * 0.9 + v * 0.1; }

void copy_failure() { s_stats.last_failure = s_attempt; }

HostNesting host_nesting() {
    HostNesting n{};
    n.cycle_defer = g_psx_cyc_bb_defer;
    n.call_unit = g_call_unit_depth;
    overlay_loader_native_nesting(&n.ov_depth, &n.ov_address);
    n.flush_hook = g_overlay_flush_pending_cycles;
    n.dma_depth = g_dma_exec_depth;
    n.host_store_depth = g_host_store_depth;
    n.interp_active = g_dirty_interp_active;
    n.precise = g_precise_mode;
    n.exec_phase = g_exec_phase;
    DirtyRamLdDelayRecord ld{};
    dirty_ram_ld_delay_save(&ld);
    n.pending_load = ld.armed;
    g_core_mod_hooks.mod_runtime_function_entry_context_save(&n.mod);
    n.host_call_depth = psx_snapshot_host_call_depth();
    dirty_ram_span_get(&n.span_lo, &n.span_hi);
    return n;
}

HostNesting checkpoint_nesting() {
    HostNesting n{};
    n.cycle_defer = s_cp.cycle_defer;
    n.call_unit = s_cp.call_unit;
    n.ov_depth = s_cp.ov_depth, n.ov_address = s_cp.ov_address;
    n.flush_hook = s_cp.flush_hook;
    n.dma_depth = int32_t(s_cp.dma_exec_depth);
    n.host_store_depth = int32_t(s_cp.host_store_depth);
    n.interp_active = s_cp.interp_active;
    n.precise = s_cp.precise;
    n.exec_phase = s_cp.exec_phase;
    n.pending_load = s_cp.ld.armed;
    n.mod = s_cp.mod;
    n.host_call_depth = s_cp.host_call_depth;
    n.span_lo = s_cp.span_lo, n.span_hi = s_cp.span_hi;
    return n;
}

// The mod runtime's function-entry context as it keeps it: the entry
// count, who owns the entry (plugin, CPU, replacement depth) and whether the
// entry is completing.
ModHookContext mod_context(const PsxModEntryContext &c) {
    ModHookContext m;
    std::memcpy(&m, c.bytes, sizeof m);
    return m;
}

bool mod_owner_same(const ModHookContext &a, const ModHookContext &b) {
    return a.plugin == b.plugin && a.cpu == b.cpu && a.replacement_depth == b.replacement_depth;
}

bool mod_context_same(const PsxModEntryContext &x, const PsxModEntryContext &y) {
    const ModHookContext a = mod_context(x), b = mod_context(y);
    return a.function_entry_depth == b.function_entry_depth && mod_owner_same(a, b) && a.finish == b.finish;
}

bool nesting_balanced(const HostNesting &a, const HostNesting &b) {
    return a.call_unit == b.call_unit && a.dma_depth == b.dma_depth &&
           a.host_store_depth == b.host_store_depth && a.interp_active == b.interp_active &&
           a.exec_phase == b.exec_phase && a.precise == b.precise && a.ov_depth == b.ov_depth &&
           a.flush_hook == b.flush_hook && a.span_hi == b.span_hi && a.span_lo == b.span_lo &&
           mod_context_same(a.mod, b.mod) && a.host_call_depth == b.host_call_depth;
}

// The items of the abort detail: live - saved for the signed counts.
void abort_detail(const HostNesting &live, const HostNesting &saved, char *out, size_t cap) {
    size_t n = 0;
    out[0] = '\0';
    auto add = [&](const char *fmt, auto... args) {
        if (n >= cap - 1) return;
        if (n) n += size_t(std::snprintf(out + n, cap - n, ", "));
        if (n < cap - 1) n += size_t(std::snprintf(out + n, cap - n, fmt, args...));
        if (n > cap - 1) n = cap - 1;
    };
    if (live.cycle_defer != saved.cycle_defer)
        add("cycle deferral %+d", live.cycle_defer - saved.cycle_defer);
    if (live.call_unit != saved.call_unit) add("call unit %+d", int(live.call_unit - saved.call_unit));
    if (live.ov_depth != saved.ov_depth) add("shard stack %+d", int(live.ov_depth - saved.ov_depth));
    if (live.flush_hook != saved.flush_hook) add("shard cycle hook");
    if (live.dma_depth != saved.dma_depth) add("DMA depth %+d", live.dma_depth - saved.dma_depth);
    if (live.host_store_depth != saved.host_store_depth)
        add("host store depth %+d", live.host_store_depth - saved.host_store_depth);
    if (live.interp_active != saved.interp_active) add("interpreter flag");
    if (live.precise != saved.precise) add("precise flag");
    if (live.exec_phase != saved.exec_phase) add("exec phase %d->%d", live.exec_phase, saved.exec_phase);
    if (live.pending_load != saved.pending_load) add("pending load");
    const ModHookContext lm = mod_context(live.mod), sm = mod_context(saved.mod);
    if (lm.function_entry_depth != sm.function_entry_depth)
        add("mod entries %+d", lm.function_entry_depth - sm.function_entry_depth);
    if (!mod_owner_same(lm, sm)) add("mod owner");
    if (lm.finish != sm.finish) add("mod completion context");
    if (live.host_call_depth != saved.host_call_depth)
        add("host adapter depth %u->%u", saved.host_call_depth, live.host_call_depth);
    if (live.span_hi != saved.span_hi) add("guest span");
}

// FNV-1a over 64-bit words (tails byte by byte).
struct StateHash {
    uint64_t h = 0x6A09E667F3BCC908ull;
    void bytes(const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            h = (h ^ w) * 0x100000001B3ull;
        }
        for (; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void value(const T &v) {
        bytes(&v, sizeof v);
    }
    template <typename Size, typename Write>
    void section(Size size, Write write) {
        const uint32_t n = uint32_t(size());
        if (n == 0) return;
        uint8_t *buf = static_cast<uint8_t *>(std::calloc(n, 1));
        if (!buf) return;
        write(buf);
        bytes(buf, n);
        std::free(buf);
    }
};

uint64_t state_hash(const CPUState *cpu) {
    StateHash s;
    s.value(cpu->gpr);
    s.value(cpu->hi);
    s.value(cpu->lo);
    s.value(cpu->cop0);
    s.value(cpu->gte_data);
    s.value(cpu->gte_ctrl);
    s.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
    s.bytes(memory_get_scratchpad_ptr(), 1024);
    s.value(render_pass_mod_arenas_hash());
    s.value(g_psx_icache_tv);
    s.value(i_stat);
    s.value(i_mask);
    s.value(interrupts_get_cycles_since_vblank());
    s.value(psx_cycle_count);
    PsxGcsState gcs{};
    psx_guest_cycle_scale_snapshot(&gcs);
    s.value(gcs);
    uint8_t timers[TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(timers);
    s.value(timers);
    if (s_dma_buf) s.section(dma_snapshot_bytes, dma_snapshot_write);
    s.value(gpu_pass_state_hash());
    s.section(cdrom_snapshot_bytes, [](uint8_t *b) { cdrom_snapshot_write(b); });
    s.section(spu_snapshot_bytes, spu_snapshot_write);
    s.section(sio_snapshot_bytes, sio_snapshot_write);
    s.section(mdec_snapshot_bytes, mdec_snapshot_write);
    return s.h;
}

// The full checkpoint; the name of the failing step, or null.
const char *checkpoint_save(const CPUState *cpu) {
    const uint32_t ram = memory_get_ram_bytes();
    if (s_ram_cap < ram) {
        uint8_t *p = static_cast<uint8_t *>(std::realloc(s_ram_copy, ram));
        if (!p) return "checkpoint_ram";
        s_ram_copy = p;
        s_ram_cap = ram;
    }
    if (!s_dma_buf) {
        const int n = dma_snapshot_bytes();
        s_dma_buf = n > 0 ? static_cast<uint8_t *>(std::malloc(size_t(n))) : nullptr;
        if (!s_dma_buf) return "checkpoint_dma";
        s_dma_size = uint32_t(n);
    }
    if (!gpu_pass_checkpoint_save()) return "checkpoint_gpu";
    Checkpoint &c = s_cp;
    c.cpu = *cpu;
    std::memcpy(c.scratchpad, memory_get_scratchpad_ptr(), sizeof c.scratchpad);
    std::memcpy(c.icache, g_psx_icache_tv, sizeof c.icache);
    c.i_stat = i_stat, c.i_mask = i_mask;
    c.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(c.t_count, c.t_mode, c.t_target, c.t_toggle, c.t_frac);
    c.stores = g_guest_store_count, c.mmio = g_mmio_access_count;
    c.last_store_pc = g_debug_last_store_pc;
    c.current_function = g_debug_current_func_addr;
    c.dispatch_depth = g_psx_dispatch_depth, c.call_bail = g_psx_call_bail;
    c.direct_nest = g_psx_direct_nest, c.dispatch_stop_pc = g_psx_dispatch_stop_pc;
    c.dma_size = s_dma_size, c.ram_size = ram;
    c.call_unit = g_call_unit_depth;
    c.dma_exec_depth = uint32_t(g_dma_exec_depth);
    c.dma_cur_ch = g_dma_cur_ch;
    c.host_store_depth = uint32_t(g_host_store_depth);
    c.dma_cur_madr = g_dma_cur_madr, c.dma_cur_bcr = g_dma_cur_bcr, c.dma_initiator = g_dma_initiator_pc;
    c.interp_active = g_dirty_interp_active, c.exec_phase = g_exec_phase, c.precise = g_precise_mode;
    c.safe_resume = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&c.ld);
    overlay_loader_native_nesting(&c.ov_depth, &c.ov_address);
    c.flush_hook = g_overlay_flush_pending_cycles;
    g_core_mod_hooks.mod_runtime_function_entry_context_save(&c.mod);
    c.host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&c.pose);
    dirty_ram_span_get(&c.span_lo, &c.span_hi);
    c.cycle_defer = g_psx_cyc_bb_defer;
    std::memcpy(s_ram_copy, memory_get_ram_ptr(), ram);
    dma_snapshot_write(s_dma_buf);
    return nullptr;
}

void checkpoint_restore(CPUState *cpu) {
    const Checkpoint &c = s_cp;
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_buf, int(s_dma_size));
    timers_set_snapshot(c.t_count, c.t_mode, c.t_target, c.t_toggle, c.t_frac);
    interrupts_set_cycles_since_vblank(c.since_vblank);
    i_stat = c.i_stat, i_mask = c.i_mask;
    std::memcpy(memory_get_ram_ptr(), s_ram_copy, c.ram_size);
    std::memcpy(memory_get_scratchpad_ptr(), c.scratchpad, sizeof c.scratchpad);
    std::memcpy(g_psx_icache_tv, c.icache, sizeof c.icache);
    *cpu = c.cpu;
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = c.stores, g_mmio_access_count = c.mmio;
    g_debug_last_store_pc = c.last_store_pc;
    g_debug_current_func_addr = c.current_function;
    g_psx_dispatch_depth = c.dispatch_depth, g_psx_call_bail = c.call_bail;
    g_psx_direct_nest = c.direct_nest, g_psx_dispatch_stop_pc = c.dispatch_stop_pc;
    g_call_unit_depth = c.call_unit;
    g_dma_exec_depth = int32_t(c.dma_exec_depth);
    g_dma_cur_ch = c.dma_cur_ch;
    g_host_store_depth = int32_t(c.host_store_depth);
    g_dma_cur_madr = c.dma_cur_madr, g_dma_cur_bcr = c.dma_cur_bcr, g_dma_initiator_pc = c.dma_initiator;
    g_dirty_interp_active = c.interp_active, g_exec_phase = c.exec_phase, g_precise_mode = c.precise;
    g_dirty_safe_resume_pc = c.safe_resume;
    dirty_ram_ld_delay_restore(&c.ld);
    overlay_loader_set_native_nesting(c.ov_depth, c.ov_address);
    g_overlay_flush_pending_cycles = c.flush_hook;
    psx_store_gate_refresh();
    g_core_mod_hooks.mod_runtime_function_entry_context_restore(&c.mod);
    psx_snapshot_host_call_restore(int(c.host_call_depth));
    g_psx_cyc_bb_defer = c.cycle_defer;
    gte_render_pose_set(&c.pose);
    dirty_ram_span_set(c.span_lo, c.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

void note_fault(const char *reason) {
    ++s_stats.aborted;
    if (s_stats.aborted <= 4) {
        const bool detail = s_stats.last_abort_detail[0] != '\0';
        psx_message("render pass rolled back (%s%s%s)", reason, detail ? "; restored skipped exits: " : "",
                    detail ? s_stats.last_abort_detail : "");
    }
    s_stats.last_abort_detail[0] = '\0';
    if (s_stats.vram_leaks + s_stats.watchdog + s_stats.device_reads >= 8 && !s_stats.disabled) {
        s_stats.disabled = 1;
        psx_message("render passes disabled for this session after %u faults", 8u);
    }
}

// Host code entered from the guest span (host adapters, mod hooks) when
// the span began: while it differs, host frames lie between the fault and
// the abort point.
uint32_t s_span_host_depth = 0;
PsxModEntryContext s_span_mod;

// Leaves the running guest span through the abort point. Armed only while
// the interpreter runs a span, and taken only while no host code called
// from it is running, so the frames jumped over are interpreter and
// translated guest code: no destructor and no lock among them. Otherwise
// the fault stays noted and the host code goes on with the refused access.
void abort_span() {
    if (!s_abort_armed) return;
    PsxModEntryContext mod;
    g_core_mod_hooks.mod_runtime_function_entry_context_save(&mod);
    if (psx_snapshot_host_call_depth() != s_span_host_depth ||
        std::memcmp(&mod, &s_span_mod, sizeof mod) != 0)
        return;
    s_abort_armed = 0;
    plat_jump_to(&s_abort, 1);
}

void watchdog_overrun() {
    s_watchdog_fired = 1;
    s_stats.watchdog_fired = 1;
    ++s_stats.watchdog;
    if (s_stats.watchdog <= 4 && s_running_cpu)
        psx_message("render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X",
                    s_running_cpu->pc, g_debug_current_func_addr, s_running_cpu->gpr[31],
                    g_debug_last_store_pc);
    abort_span();
}

int status_of(int type) {
    if (s_stats.disabled) return 3;
    const int netplay = psx_netplay_active();
    if (((type == 0 || type == 1) && netplay && !s_netplay_ok) || (type == 2 && !netplay) ||
        (type == 3 && netplay))
        return 4;
    if (psx_netplay_is_resimulating() || g_device_hooks.psx_selfcheck_resim_active()) return 4;
    if ((s_rewind_open && s_rewind_open()) || g_ls_mode != 0) return 4;
    if (psx_presentation_fast_forward()) return 5;
    int (*unavailable)(void) = type == 0   ? s_gl->pass_unavailable
                               : type == 1 ? s_gl->stereo_unavailable
                               : type == 2 ? s_gl->local_view_unavailable
                                           : s_gl->local_pair_unavailable;
    const int gl = unavailable ? unavailable() : 1;
    if (gl) return gl;
    if (s_nesting || g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active())
        return 6;
    return 0;
}

int restored_current() {
    return s_restored.valid && s_restored.plan == s_plan_serial && s_restored.cycle == psx_cycle_count &&
           s_restored.stores == g_guest_store_count;
}

}  // namespace

extern "C" {

void render_transaction_set_gl_ops(const RenderPassGlOps *ops) { s_gl = ops ? ops : &kRendererGl; }

const RenderPassGlOps *render_transaction_gl_ops(void) { return s_gl; }

const char *render_pass_checkpoint_save(const CPUState *cpu) {
    return cpu ? checkpoint_save(cpu) : "checkpoint";
}

void render_pass_checkpoint_restore(CPUState *cpu) {
    if (cpu && s_ram_copy) checkpoint_restore(cpu);
}

int transaction_status(int type) { return status_of(type); }

int render_transaction(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw, void *user,
                       int mode) {
    const int type = mode == -2 ? 2 : mode == -1 ? 0 : mode <= 1 ? 1 : 3;
    const bool eye_mode = mode >= 0;
    const int eye = mode & 1;
    // The OpenGL side's end after a failure past the begin.
    auto end_failed = [&] {
        if (mode == -1)
            s_gl->pass_end(0, 0);
        else if (mode == -2)
            s_gl->local_view_end(0);
        else
            s_gl->stereo_end(eye, 0);
    };
    s_trace_eye = -1;
    close_trace_stages();
    s_attempt = RenderPassAttempt{};
    s_attempt.attempt = ++s_stats.pass_attempts;
    s_attempt.plan = s_plan_serial;
    s_attempt.guest_cycle = psx_cycle_count;
    bool args = req && req->size >= 16;
    if (req && req->size >= 16) {
        s_attempt.request_size = req->size;
        s_attempt.phase = req->phase;
        s_attempt.rect[0] = req->x, s_attempt.rect[1] = req->y, s_attempt.rect[2] = req->w,
        s_attempt.rect[3] = req->h;
    } else if (req) {
        s_attempt.request_size = req->size;
    }
    // Stereo and local-pair eyes (modes 0..3) are driven by the pair driver.
    args = args && cpu && draw && req->w && req->h && mode >= -2 && mode <= 3 &&
           (mode != -1 || (req->phase >= 1 && req->phase <= 65535));
    if (!args) {
        ++s_stats.argument_refused;
        s_attempt.status = uint32_t(status_of(type));
        s_attempt.reason = "arguments";
        copy_failure();
        return 0;
    }
    if (const int code = status_of(type)) {
        ++s_stats.status_refused;
        s_attempt.reason = "status";
        s_attempt.status = uint32_t(code);
        copy_failure();
        return 0;
    }
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_attempt.guest_cycle = psx_cycle_count;
    const uint64_t t0 = gl_renderer_perf_ticks();
    // An eye the frame trace records: what the renderer had drawn and
    // uploaded before it.
    uint64_t trace_prims = 0, trace_tex_prims = 0;
    GlUploadDiag trace_uploads{};
    if (eye_mode && !render_stereo_capture_only() && g_present_diag_hooks.frame_trace_enabled()) {
        gl_renderer_scene_prim_counts(&trace_prims, &trace_tex_prims);
        gl_renderer_runtime_diag(&trace_uploads);
        s_trace_eye = eye;
    }

    int begun;
    if (mode == -1)
        begun = s_gl->pass_begin(req->x, req->y, req->w, req->h, s_open_gen, s_plan_period,
                                 s_open_gen ? 0 : restored_current());
    else if (mode == -2)
        begun = s_gl->local_view_begin(req->x, req->y, req->w, req->h);
    else if (mode <= 1)
        begun = s_gl->stereo_begin(req->x, req->y, req->w, req->h, restored_current());
    else
        begun = s_gl->local_pair_begin(req->x, req->y, req->w, req->h, restored_current());
    if (!begun) {
        s_gl->pass_begin_diag(&s_attempt.gl);
        ++s_stats.begin_refused;
        s_attempt.reason = s_attempt.gl.reason ? s_attempt.gl.reason : "gl_begin";
        s_attempt.status = s_attempt.gl.status;
        copy_failure();
        return 0;
    }
    s_open_gen = 0;
    const int leaks_before = s_gl->pass_leaks();

    // An eye after a ready baseline copies nothing but the GPU checkpoint:
    // the machine is as the eye before restored it.
    const bool reuse = eye_mode && s_baseline_ready && baseline_on() &&
                       (!render_stereo_capture_only() || render_stereo_capture_pair());
    const bool partial = reuse && s_ram_copy && s_dma_buf && s_cp.ram_size == memory_get_ram_bytes() &&
                         s_cp.dma_size == uint32_t(dma_snapshot_bytes());
    const char *failed =
        partial ? (gpu_pass_checkpoint_save() ? nullptr : "checkpoint_gpu") : checkpoint_save(cpu);
    if (failed) {
        s_gl->pass_begin_diag(&s_attempt.gl);
        ++s_stats.checkpoint_refused;
        end_failed();
        s_attempt.reason = failed;
        s_attempt.status = uint32_t(status_of(type));
        copy_failure();
        return 0;
    }
    gte_precision_checkpoint_begin();
    // An eye draws with exact projection when the mod switched it on.
    if (eye_mode && !render_stereo_capture_only() && !gpu_render_projective_begin()) {
        s_gl->pass_begin_diag(&s_attempt.gl);
        s_gl->stereo_end(eye, 0);
        checkpoint_restore(cpu);
        s_attempt.reason = "projective_pgxp";
        s_attempt.status = uint32_t(status_of(type));
        copy_failure();
        return 0;
    }
    const uint64_t h0 = verify_on() ? state_hash(cpu) : 0;
    RenderStereoStats *stereo = render_stereo_stats();
    if (reuse) {
        ++stereo->checkpoint_reuses;
    } else {
        ++stereo->checkpoint_saves;
        stereo->checkpoint_ram_bytes += memory_get_ram_bytes();
    }

    const uint64_t t1 = gl_renderer_perf_ticks();
    CycleSpanState freeze{};
    if (!psx_cycle_freeze_begin(&freeze, watchdog_limit(), watchdog_overrun)) {
        // Another frozen or uncharged span holds guest time.
        checkpoint_restore(cpu);
        ++s_stats.checkpoint_refused;
        end_failed();
        s_attempt.reason = "checkpoint";
        s_attempt.status = 6;
        copy_failure();
        return 0;
    }
    s_nesting = 1;
    s_device_fault = 0;
    s_watchdog_fired = 0;
    const uint64_t span_start = psx_cycle_count;
    if (eye_mode) {
        stereo->eye_cycles[eye] = span_start;
        stereo->eye_hashes[eye] = h0;
    }
    if (mode == -2 || mode >= 2 || (mode == -1 && psx_netplay_active() && s_netplay_ok)) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }

    s_running_cpu = cpu;
    int result = draw(cpu, user, req->phase) ? 1 : 0;
    s_running_cpu = nullptr;
    if (!result) ++s_stats.discarded;
    const bool faulted = s_device_fault || s_watchdog_fired;
    if (faulted) {
        // The guest span the fault left skipped its exits: name the host
        // values that differ from the checkpoint (the restore resets them).
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        abort_detail(host_nesting(), checkpoint_nesting(), s_stats.last_abort_detail,
                     sizeof s_stats.last_abort_detail);
        if (s_stats.last_abort_detail[0]) ++s_stats.nesting_repairs;
        result = 0;
    } else if (verify_on() && !nesting_balanced(host_nesting(), checkpoint_nesting())) {
        ++s_stats.verify_mismatch;
        psx_message("RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)");
        if (eye_mode) result = 0;
    }
    if (eye_mode) {
        GteRenderView view{};
        gte_render_view_get(&view);
        stereo->eye_view[eye][0] = view.x, stereo->eye_view[eye][1] = view.y,
        stereo->eye_view[eye][2] = view.z;
    }

    close_trace_stages();
    s_stats.guest_cycles_last = psx_cycle_count - span_start;
    const uint64_t t2 = gl_renderer_perf_ticks();
    const int leaks = s_gl->pass_leaks() - leaks_before;
    if (s_device_fault) result = 0;
    if (leaks > 0) {
        s_stats.vram_leaks += uint64_t(leaks);
        result = 0;
    }
    if (mode == -1) {
        s_gl->pass_end(result ? req->phase : 0, result);
    } else if (mode == -2) {
        result = (s_gl->local_view_end(result) && result) ? 1 : 0;
    } else if (!s_gl->stereo_end(eye, result)) {
        result = 0;
        render_stereo_set_failure("eye_capture");
    }

    const uint64_t t3 = gl_renderer_perf_ticks();
    s_local_scope = 0;
    gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&freeze);
    s_nesting = 0;
    s_restored.valid = !(mode == -2 && result);
    s_restored.plan = s_plan_serial;
    s_restored.cycle = psx_cycle_count;
    s_restored.stores = g_guest_store_count;

    const uint64_t t4 = gl_renderer_perf_ticks();
    const double mpt = ms_per_tick();
    average(&s_stats.avg_begin_ms, double(t1 - t0) * mpt);
    average(&s_stats.avg_guest_ms, double(t2 - t1) * mpt);
    average(&s_stats.avg_end_ms, double(t3 - t2) * mpt);
    average(&s_stats.avg_restore_ms, double(t4 - t3) * mpt);
    if (s_trace_eye >= 0)
        trace_eye(mode, t0, t1, t2, t3, t4, trace_prims, trace_tex_prims, trace_uploads,
                  s_stats.guest_cycles_last, leaks, reuse);

    if (verify_on()) {
        const uint64_t h1 = state_hash(cpu);
        ++s_stats.verify_checks;
        if (h1 != h0 || !s_gl->pass_verify_vram()) {
            ++s_stats.verify_mismatch;
            if (eye_mode) {
                render_stereo_set_failure("restore_verify");
                result = 0;
            }
            if (reuse && baseline_on()) {
                s_baseline_on = 0;
                psx_message("pair baseline reuse disabled after a restore-verify mismatch");
            }
            if (s_stats.verify_mismatch < 9)
                psx_message("RENDER PASS VERIFY mismatch (state %016" PRIx64 " -> %016" PRIx64 ")", h0, h1);
        }
    }
    s_baseline_ready = eye_mode && result && (!render_stereo_capture_only() || render_stereo_capture_pair());
    const uint64_t t5 = gl_renderer_perf_ticks();
    s_stats.last_pass_ms = double(t5 - t0) * mpt;
    average(&s_stats.avg_pass_ms, s_stats.last_pass_ms);

    if (mode == -1) s_gl->pass_note_cost(t5 - t0);
    if (result) {
        if (mode == -2) {
            ++s_stats.local_views;
            psx_netplay_local_view_clear();
        } else {
            ++s_stats.passes;
        }
    } else if (leaks > 0) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_fault) {
        note_fault("read from an uncheckpointed device");
    }
    s_watchdog_fired = 0;
    s_stats.watchdog_fired = 0;
    if (mode == -1 && s_gl->pass_service_presents) s_gl->pass_service_presents();
    return result;
}

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw, void *user) {
    return render_transaction(cpu, req, draw, user, -1);
}

int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw,
                              void *user) {
    ++s_stats.local_attempts;
    if (req && req->size >= 16 && req->x + req->w <= 1024 && req->y + req->h <= 512) {
        RenderPassRequest r = *req;
        r.phase = 0;
        return render_transaction(cpu, &r, draw, user, -2);
    }
    ++s_stats.argument_refused;
    s_attempt = RenderPassAttempt{};
    s_attempt.status = uint32_t(status_of(2));
    s_attempt.reason = "arguments";
    copy_failure();
    return 0;
}

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *out, uint32_t max) {
    s_open_gen = 0;
    if (!out || max == 0 || period < 1 || period > 8 || offset > 8 || status_of(0) != 0) return 0;
    uint32_t candidates = 0;
    const uint32_t n = s_gl->pass_plan(period, offset, out, max, &candidates);
    s_stats.wanted += candidates;
    if (n == 0) {
        if (candidates) ++s_stats.refused;
        return 0;
    }
    ++s_plan_serial;
    s_plan_period = period;
    s_open_gen = 1;
    ++s_stats.plans;
    s_stats.planned += n;
    return n;
}

void render_pass_plan_serial_advance(void) { ++s_plan_serial; }

void render_pass_baseline_forget(void) { s_baseline_ready = 0; }

int render_pass_stereo_baseline_enabled(void) { return baseline_on(); }

int psx_mod_render_pass_status(void) { return status_of(0); }
int psx_mod_render_local_view_status(void) { return status_of(2); }

int psx_mod_set_render_pass_netplay(int on) {
    s_netplay_ok = on ? 1 : 0;
    return 1;
}

int render_pass_netplay_enabled(void) { return s_netplay_ok; }

int psx_mod_set_render_pass_flip(int flip) {
    if (flip != 0 && flip != 1) return 0;
    s_gl->pass_set_flip_shown(flip);
    return 1;
}

int psx_mod_render_view(const GteRenderPose *pose) {
    if (!s_nesting || !pose) return 0;
    // The record's first word carries its size as the caller filled it.
    if (pose->enabled < sizeof(GteRenderPose)) return 0;
    for (int32_t v : pose->rotation)
        if (v < -4096 || v > 4096) return 0;
    for (int32_t v : pose->view_offset)
        if (v < -65536 || v > 65536) return 0;
    if (pose->projective > 1 || pose->reference_h > 65535) return 0;
    if (pose->projective == 1 && (pose->focal_x <= 0 || pose->focal_y <= 0)) return 0;
    if (pose->use_double_matrix > 1) return 0;
    if (pose->use_double_matrix == 1) {
        for (double v : pose->matrix)
            if (!(v >= -1.001 && v <= 1.001)) return 0;
        for (double v : pose->translation)
            if (!(v >= -65536.0 && v <= 65536.0)) return 0;
    }
    gte_render_pose_set(pose);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!s_nesting) return 0;
    const GteRenderView v{x, y, z};
    gte_render_view_set(&v);
    return 1;
}

int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t stop) {
    if (!s_nesting || !cpu) return 0;
    // A fault already ended guest work in this transaction.
    if (s_device_fault || s_watchdog_fired) {
        ++s_stats.span_failures;
        return 0;
    }
    volatile int ok = 0;
    s_span_host_depth = psx_snapshot_host_call_depth();
    g_core_mod_hooks.mod_runtime_function_entry_context_save(&s_span_mod);
    if (plat_jump_set(&s_abort) == 0) {
        s_abort_armed = 1;
        ok = dirty_ram_run_span(cpu, start, stop, 1000000);
    }
    s_abort_armed = 0;
    if (ok) {
        ++s_stats.spans;
        return 1;
    }
    ++s_stats.span_failures;
    return 0;
}

int psx_mod_local_view_scope(void) { return s_local_scope; }

int psx_mod_frame_trace_note(const char *text) {
    const PresentDiagHooks &h = g_present_diag_hooks;
    if (!h.frame_trace_enabled()) return 0;
    h.frame_trace_flag(32);
    h.frame_trace_note(text);
    return 1;
}

void psx_mod_frame_trace_stage_begin(uint32_t stage) {
    if (s_trace_eye < 0 || stage >= kTraceStages) return;
    s_trace_stages[stage] = TraceStage{true, gl_renderer_perf_ticks()};
}

void psx_mod_frame_trace_stage_end(uint32_t stage) {
    if (s_trace_eye < 0 || stage >= kTraceStages || !s_trace_stages[stage].open) return;
    const uint64_t ticks = gl_renderer_perf_ticks() - s_trace_stages[stage].start;
    g_present_diag_hooks.frame_trace_add(stage, uint64_t(double(ticks) * perf_us_per_tick()));
    s_trace_stages[stage] = TraceStage{};
}

int render_pass_mmio_read_allowed(uint32_t address, int width) {
    if (!s_nesting) return 1;
    const bool guarded = (address >= 0x1F801040u && address <= 0x1F80105Fu) ||
                         (address >= 0x1F801800u && address <= 0x1F801803u) ||
                         (address >= 0x1F801820u && address <= 0x1F801827u) ||
                         (address >= 0x1F801C00u && address <= 0x1F801FFFu);
    if (!guarded) return 1;
    ++s_stats.device_reads;
    s_stats.last_device_read = address;
    s_stats.last_device_read_width = uint32_t(width);
    s_device_fault = 1;
    if (s_stats.device_reads <= 4 && s_running_cpu)
        psx_message("render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X",
                    address, s_running_cpu->pc, g_debug_current_func_addr, s_running_cpu->gpr[31],
                    g_debug_last_store_pc);
    s_attempt.reason = "device_read";
    copy_failure();
    abort_span();
    return 0;
}

RenderPassStats *render_pass_get_stats(RenderPassStats *out) {
    if (!out) return nullptr;
    *out = s_stats;
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
    return out;
}

int render_pass_verification_enabled(void) { return verify_on(); }

void render_pass_reset_session(void) {
    psx_mod_set_render_projective(0);
    s_stats = RenderPassStats{};
    s_attempt = RenderPassAttempt{};
    s_netplay_ok = 0;
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    s_open_gen = 0;
    s_device_fault = 0;
    s_restored.valid = 0;
    s_gl->pass_set_flip_shown(0);
    render_stereo_reset_session();
    s_baseline_ready = 0;
    s_baseline_on = -1;
    baseline_on();
    stereo_shed_policy_init(&s_stereo_shed);
    stereo_shed_policy_configure_from_env(&s_stereo_shed);
    stereo_shed_policy_reset(&s_stereo_shed);
    // The pass settings of the environment are read once per process, at
    // the first session start, so that a bad value is reported then rather
    // than at the first pass; later sessions keep them.
    verify_on();
    watchdog_limit();
    gl_renderer_pass_plan_reset_session();
    gl_render_pass_budget_percent();
    g_present_diag_hooks.frame_trace_session_reset(psx_host_mono_ms);
    if (s_gl->stereo_reset) s_gl->stereo_reset();
}

uint64_t render_pass_watchdog_limit(void) { return watchdog_limit(); }

StereoShedPolicy *render_pass_stereo_shed_policy(void) { return &s_stereo_shed; }

void render_transaction_settings_forget(void) {
    s_verify = -1;
    s_watchdog_limit = 0;
}

void render_pass_attach_machine_hooks(int (*rewind_open)(void)) {
    s_rewind_open = rewind_open;
    g_core_render_pass_hooks.render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
    g_core_render_pass_hooks.render_pass_store_to = render_pass_store_to;
}

}  // extern "C"
