// The post-load present probe: an opt-in trace (PSX_POST_LOAD_PROBE) of the
// 300 vblanks after a state load. Per vblank it takes how far the guest,
// the GPU front end and the presenter got since the previous vblank,
// notes stalls (vblanks without GP0 words) with the guest addresses they
// sit at, and prints one line per vblank (every stall vblank, the first 32,
// every 15th after that and the last), a line when a stall ends and a
// summary. Emulation thread; everything goes to standard error.
#pragma once

#include <cstdint>

// One reading of the machine. Counters are running totals (the probe
// prints their change since the previous vblank); the rest are read as
// they are.
struct PostLoadProbeSample {
    // Presenter: swaps, skipped presents, dirty marks; whether presents
    // are being forced.
    std::uint64_t swaps, skips, dirty_marks;
    int force;
    std::uint64_t gp0;
    std::uint64_t vb_raised, vb_delivered, vb_acked;
    std::uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores, cycles;
    std::uint64_t chk[6], ci[6];
    std::uint64_t adv_n, adv_sum, adv_svc;
    std::uint32_t adv_max;
    std::uint64_t idle_n, idle_cyc, hz_n, hz_cyc;
    std::uint64_t host_counter, host_frequency;
    // Snapshot.
    std::uint32_t sr, cause, tcb;
    std::int32_t gp9f8, gpa48;
    std::uint32_t live_pc, ra, irq_pc, resume_pc, func, store_pc, idle_pc;
    int unit, disp, exc, cool;
    std::uint32_t istat, imask;
    int disp_w, disp_h, disp_x, disp_y, disp_off, disp_d24, rect_dirty;
    int cd_pend, cd_cmd, cd_dly, cd_read, cd_rdly, cd_xa, cd_wait, cd_boost;
};

// Where samples come from: the machine (default) or a test's fake; null
// restores the machine.
void post_load_probe_set_sampler(void (*sample)(PostLoadProbeSample* out));

// After a state load: arms the probe for 300 vblanks from now with fresh
// baselines (a new load starts it again) and says so, when
// PSX_POST_LOAD_PROBE begins with '1' (read on each call); otherwise stops
// a probe that runs.
void post_load_probe_arm_from_env();
// Arms it regardless of the environment.
void post_load_probe_arm();
// Vblanks still to probe (0 idle).
int post_load_probe_left();

extern "C" {
// One probe vblank; the arguments are only printed. Costs one comparison
// while idle.
void post_load_probe_on_vblank(int turbo, int reached);
// One line each: "post_load_probe stall_pcs (<label>):" (or live_pcs) and
// " 0x<address>×<count>" for every address the table holds.
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);
}
