// The guest cycle profile ring, its sampling hook and its CSV.

#include "debug/guest_cycle_profile.h"

#include <cstdio>
#include <cstdlib>

#include "core/core_debug_hooks.h"
#include "core/fntrace.h"
#include "core/interpreter.h"
#include "debug/diag_ring_memory.h"
#include "native/overlay_loader_status.h"
#include "psx_cycles.h"
#include "psx_inline.h"
#include "psx_interrupts.h"

namespace {

GcpSample *const s_gcp = diag_ring_map_array<GcpSample>(GCP_CAPACITY);
// Read by the freeze watchdog's thread while the emulation thread samples.
uint64_t s_gcp_total;

void sample_hook(uint64_t now, uint32_t periods, uint64_t) { gcp_record(now, periods); }

}  // namespace

extern "C" {

void guest_cycle_profile_install(void) {
    const char *v = std::getenv("PSX_GCP_PERIOD");
    psx_cycle_sample_period = (v && *v) ? uint32_t(std::strtoul(v, nullptr, 0)) : 4096u;
    psx_cycle_sample_hook = sample_hook;
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    const uint64_t seq = __atomic_load_n(&s_gcp_total, __ATOMIC_RELAXED);
    GcpSample &s = s_gcp[seq & (GCP_CAPACITY - 1)];
    const CPUState *cpu = debug_cpu_ptr;
    const DispatchTailRecord &tail = g_disp_tail[(g_disp_tail_seq - 1) & (PSX_DISP_TAIL_LEN - 1)];
    s.cycle = cycle;
    s.frame = uint32_t(s_frame_count);
    s.block = g_debug_current_func_addr;
    s.fn = g_psx_last_fn_entry;
    s.ra = cpu ? cpu->gpr[31] : 0;
    s.native = overlay_loader_get_inprogress();
    s.disp = g_disp_tail_seq ? tail.target : 0;
    s.weight = weight ? weight : 1;
    s.phase = uint8_t(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    __atomic_store_n(&s_gcp_total, seq + 1, __ATOMIC_RELEASE);
}

uint32_t guest_cycle_profile_period(void) { return psx_cycle_sample_period; }
uint64_t guest_cycle_profile_total(void) { return __atomic_load_n(&s_gcp_total, __ATOMIC_ACQUIRE); }
uint64_t guest_cycle_profile_capacity(void) { return GCP_CAPACITY; }

uint64_t guest_cycle_profile_oldest(void) {
    const uint64_t total = guest_cycle_profile_total();
    return total > GCP_CAPACITY ? total - GCP_CAPACITY : 0;
}

int guest_cycle_profile_get(uint64_t seq, GcpSample *out) {
    const uint64_t total = guest_cycle_profile_total();
    if (!out || seq >= total || total - seq > GCP_CAPACITY) return 0;
    *out = s_gcp[seq & (GCP_CAPACITY - 1)];
    return 1;
}

void guest_cycle_profile_reset(void) {
    __atomic_store_n(&s_gcp_total, 0, __ATOMIC_RELEASE);
    diag_ring_zero(s_gcp, sizeof(GcpSample) * GCP_CAPACITY);
}

int guest_cycle_profile_write_csv_stream(std::FILE *f, uint32_t frame_from, uint32_t frame_to, uint64_t *count,
                                         uint64_t *weight_sum) {
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t lines = 0, weights = 0;
    // The total is read again after every line, so samples taken while the
    // file is written are included.
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < guest_cycle_profile_total(); ++seq) {
        GcpSample s;
        if (!guest_cycle_profile_get(seq, &s)) continue;
        if (s.frame < frame_from || s.frame > frame_to) continue;
        std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)seq,
                     (unsigned long long)s.cycle, s.frame, s.weight, unsigned(s.phase), unsigned(s.flags),
                     s.block, s.fn, s.ra, s.native, s.disp);
        ++lines;
        weights += s.weight;
    }
    if (std::ferror(f) != 0) return 0;
    if (count) *count = lines;
    if (weight_sum) *weight_sum = weights;
    return 1;
}

int guest_cycle_profile_write_csv(const char *path, uint32_t frame_from, uint32_t frame_to, uint64_t *count,
                                  uint64_t *weight_sum) {
    std::FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return 0;
    uint64_t lines = 0, weights = 0;
    const int ok = guest_cycle_profile_write_csv_stream(f, frame_from, frame_to, &lines, &weights);
    if (std::fclose(f) != 0 || !ok) return 0;
    if (count) *count = lines;
    if (weight_sum) *weight_sum = weights;
    return 1;
}

}  // extern "C"
