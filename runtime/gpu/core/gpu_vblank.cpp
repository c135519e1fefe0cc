// Vblank tick, deferred present, the per-frame draw-offset statistics and
// split-screen trace, and the 24-bit present hold.

#include "gpu/core/gpu_vblank.h"

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_neighbours.h"

int32_t g_doff_min_last = 0, g_doff_max_last = 0;
uint32_t g_doff_cnt_last = 0;

GpuSplitTrace split_trace_this = {0, 0, 0, 0};
GpuSplitTrace split_trace_last = {0, 0, 0, 0};
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

namespace {

GpuVblankCallback s_vblank_callback = nullptr;
int32_t s_present_pending = 0;
int32_t s_flushing_present = 0;

// Netplay answers through the machine's tables.
int netplay_active() { return g_core_netplay_hooks.psx_netplay_active(); }
uint32_t rollback_sticky_pc() { return g_gpu_service_hooks.psx_netplay_rb_sticky_bb_pc(); }

constexpr GpuVblankServices kDefaultServices = {
    netplay_active,
    psx_get_in_exception,
    sio_hold_present_for_card,
    psx_compiled_irq_resume_pc,
    psx_last_irq_check_pc,
    rollback_sticky_pc,
    psx_irq_raise,
};
GpuVblankServices s_services = kDefaultServices;

// Two places in the game's code where a present would break determinism
// under netplay.
inline bool unsafe_present_pc(uint32_t pc) { return pc == 0x8006CD54u || pc == 0x800768C8u; }

bool present_must_wait() {
    if (!s_services.netplay_active()) return false;
    if (s_services.hold_present_for_card()) return true;
    uint32_t pc = s_services.irq_resume_pc();
    if (pc == 0) pc = s_services.last_irq_check_pc();
    if (pc == 0) pc = s_services.rollback_sticky_pc();
    return unsafe_present_pc(pc);
}

inline uint8_t older(uint8_t age) { return age == 255 ? 255 : uint8_t(age + 1); }

}  // namespace

extern "C" void gpu_split_trace_reset(void) {
    split_trace_this = GpuSplitTrace{0, 0, 0, 0};
    split_recent_left_age = 255;
    split_recent_right_age = 255;
}

extern "C" void gpu_vblank_set_services(const GpuVblankServices *services) {
    s_services = services ? *services : kDefaultServices;
}

extern "C" void gpu_set_vblank_callback(GpuVblankCallback fn) { s_vblank_callback = fn; }

extern "C" int gpu_vblank_arm_deferred_present(void) {
    const int prev = s_present_pending;
    if (s_present_pending <= 0) s_present_pending = 1;
    return prev;
}

extern "C" int gpu_vblank_present_pending(void) { return s_present_pending > 0; }

extern "C" void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

extern "C" void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

extern "C" int gpu_depth24_present_hold_tick(void) { return g_gpu.s_d24_present_skip; }

extern "C" void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.s_d24_present_hold = 0;
    g_gpu.s_d24_present_skip = 0;
}

extern "C" void gpu_vblank_tick(void) {
    GpuState &g = g_gpu;
    g.lcf ^= 1;
    g_core_debug_hooks.gpu_timeline_note(1, int(g.lcf), 0);
    if (g.vertical_interlace) g.interlace_field = (~g.lcf) & 1;

    g.s_d24_present_skip = g.s_d24_present_hold > 0 ? 1 : 0;
    if (g.s_d24_present_hold > 0) g.s_d24_present_hold -= 1;

    if (g_doff_cnt_this != 0) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    g_doff_cnt_this = 0;

    split_trace_last = split_trace_this;
    const uint16_t w = split_trace_this.display_w, h = split_trace_this.display_h;
    if (w != 0 && (w != split_recent_display_w || h != split_recent_display_h)) {
        split_recent_left_age = 255;
        split_recent_right_age = 255;
        split_recent_display_w = w;
        split_recent_display_h = h;
        if (split_trace_this.left) split_recent_left_age = 0;
        if (split_trace_this.right) split_recent_right_age = 0;
    } else {
        split_recent_left_age = split_trace_this.left ? 0 : older(split_recent_left_age);
        split_recent_right_age = split_trace_this.right ? 0 : older(split_recent_right_age);
    }
    split_trace_this = GpuSplitTrace{0, 0, 0, 0};

    g.gpustat_poll_count = 0;
    g_gpu_service_hooks.mod_runtime_on_vblank();
    s_services.irq_raise(0, 0);

    if (s_vblank_callback) {
        if (!s_services.netplay_active())
            s_vblank_callback();
        else
            gpu_vblank_arm_deferred_present();
    }
}

extern "C" void gpu_vblank_flush_present(void) {
    if (s_flushing_present || s_present_pending <= 0 || s_services.in_exception()) return;
    if (present_must_wait()) return;
    s_flushing_present = 1;
    while (s_vblank_callback && s_present_pending > 0) {
        s_present_pending -= 1;
        s_vblank_callback();
    }
    if (!s_vblank_callback && s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}
