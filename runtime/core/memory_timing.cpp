// Memory-access timing and the instruction cache model. Loads leave a credit
// on their destination register that later instructions may use up before
// the value is needed; device registers add wait states; instruction fetches
// go through a 256-line, 16-byte-line cache whose misses stall the pipeline.

#include "core/memory_timing.h"

#include <cstdlib>
#include <cstring>

#include "psx_cycles.h"
#include "psx_inline.h"
#include "psx_memory.h"

namespace {

int s_mmio_wait = -1;
int s_poll_proof = -1;  // cycles; -1 until read

// On unless the variable's first character is '0'.
int env_on_by_default(const char *name) {
    const char *v = std::getenv(name);
    return (v && v[0] == '0') ? 0 : 1;
}

inline int mmio_wait_on() {
    if (__builtin_expect(s_mmio_wait < 0, 0)) s_mmio_wait = env_on_by_default("PSX_MMIO_WAIT");
    return s_mmio_wait;
}

inline int poll_proof_cycles() {
    if (__builtin_expect(s_poll_proof < 0, 0)) {
        const char *v = std::getenv("PSX_POLL_PROOF");
        int n = v ? std::atoi(v) : 0;
        s_poll_proof = n > 0 ? n : 0;
    }
    return s_poll_proof;
}

inline bool is_scratchpad(uint32_t p) { return p >= 0x1F800000u && p <= 0x1F8003FFu; }
inline bool is_ram(uint32_t p) { return (p & 0x1F800000u) == 0; }

// Wait-state cost of an access to the I/O registers 0x1F801000-0x1F802FFF
// (every range boundary is a multiple of 4).
constexpr uint32_t io_wait_cost(uint32_t p, uint32_t width) {
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return width == 4 ? 38 : 18;
    if (p >= 0x1F801800u && p <= 0x1F80180Fu) return 6 * width + 2;
    if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u)) return 3;
    if (p <= 0x1F801023u || (p >= 0x1F801040u && p <= 0x1F80105Fu) || (p >= 0x1F801070u && p <= 0x1F801077u))
        return 3;
    if (p >= 0x1F801080u && p <= 0x1F80113Fu) return 3;
    return 2;
}

// The same costs by 4-byte register and width (byte, halfword, word): the
// interpreter's device-register loads look them up instead of walking the
// ranges.
struct IoWaitCosts {
    uint8_t cost[3][0x800];
};
constexpr IoWaitCosts make_io_wait_costs() {
    IoWaitCosts t{};
    for (uint32_t w = 0; w < 3; ++w)
        for (uint32_t i = 0; i < 0x800u; ++i) t.cost[w][i] = uint8_t(io_wait_cost(0x1F801000u + 4 * i, 1u << w));
    return t;
}
constexpr IoWaitCosts kIoWaitCosts = make_io_wait_costs();

// Device-window cost for the I/O registers 0x1F801000-0x1F802FFF.
inline uint32_t device_cost(uint32_t p, uint32_t width) {
    if (!mmio_wait_on()) return 2;
    if (__builtin_expect(width == 1 || width == 2 || width == 4, 1))
        return kIoWaitCosts.cost[width >> 1][(p - 0x1F801000u) >> 2];
    return io_wait_cost(p, width);
}

// The instruction step that the load itself takes, then the retirement of
// the previous load (which leaves its credit behind).
inline void load_issue(CPUState *cpu, uint32_t dest, uint32_t read_mask) {
    uint8_t *credit = &cpu->ld_credit[cpu->ld_slot];
    if (*credit)
        --*credit;
    else
        psx_cyc_charge(1);
    read_mask &= ~1u;
    while (read_mask) {
        cpu->ld_credit[__builtin_ctz(read_mask)] = 0;
        read_mask &= read_mask - 1;
    }
    uint32_t t = cpu->ld_pending_reg;
    if (t == dest) {
        cpu->ld_credit[0] = uint8_t(cpu->ld_pending_value);
        cpu->ld_last_reg = 0;
        cpu->ld_pending_reg = PSX_LD_NO_REG;
        cpu->ld_credit[cpu->ld_slot] = 0;
    } else {
        cpu->ld_credit[t] = uint8_t(cpu->ld_pending_value);
        cpu->ld_last_reg = uint8_t(t);
        cpu->ld_pending_reg = PSX_LD_NO_REG;
        cpu->ld_credit[(t & 31) | cpu->ld_slot] = 0;
    }
    cpu->ld_slot = 0;
}

void load_timing(CPUState *cpu, uint32_t address, uint32_t width, uint32_t dest, uint32_t read_mask) {
    load_issue(cpu, dest, read_mask);
    uint32_t p = address & 0x1FFFFFFFu;
    if (is_scratchpad(p)) {
        cpu->ld_pending_reg = uint8_t(dest);
        cpu->ld_pending_value = 0;
        return;
    }
    uint32_t cost = psx_mem_access_cost(address, width);
    cpu->ld_pending_value = int32_t(cost);
    psx_cpu_charge(cost + (cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0));
    cpu->ld_pending_reg = uint8_t(dest);
    if (is_ram(p)) psx_cyc_readmem();
}

// Shadow of the cache for a recorded run and its replay.
int s_icache_shadow_state;  // 0 idle, 1 recording, 2 replaying
uint32_t s_icache_shadow_entry[1024];
uint32_t s_icache_shadow_live[1024];

inline int icache_on() {
    if (__builtin_expect(g_psx_icache_active < 0, 0)) g_psx_icache_active = env_on_by_default("PSX_ICACHE");
    return g_psx_icache_active;
}

inline bool icache_frozen_by_replay() { return g_ls_replay_active != 0 && s_icache_shadow_state != 2; }

}  // namespace

extern "C" {

uint32_t g_psx_icache_tv[1024];
int g_psx_icache_active = -1;
uint32_t g_psx_icache_stamp;

int32_t g_psx_load_delay = -1;

int psx_load_delay_enabled(void) {
    if (__builtin_expect(g_psx_load_delay < 0, 0)) g_psx_load_delay = env_on_by_default("PSX_LOAD_DELAY");
    return g_psx_load_delay;
}

void psx_memory_timing_switches_forget(void) {
    g_psx_load_delay = -1;
    s_mmio_wait = -1;
    s_poll_proof = -1;
    g_psx_icache_active = -1;
}

uint32_t psx_mem_access_cost(uint32_t address, uint32_t width) {
    uint32_t p = address & 0x1FFFFFFFu;
    if (is_scratchpad(p)) return 0;
    if (is_ram(p)) return 5;
    if (p < 0x1F801000u || p > 0x1F802FFFu) return 2;
    return device_cost(p, width);
}

void psx_cyc_readmem(void) {
    int n = poll_proof_cycles();
    if (n <= 0 || g_ls_replay_active) return;
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        psx_cpu_charge(uint32_t(n));
        return;
    }
    uint64_t now = psx_cycle_count;
    uint64_t after = now + uint64_t(n);
    if (!g_event_step_conservative && after >= now && after <= g_psx_cycle_fast_limit) {
        psx_cycle_count = after;
        return;
    }
    psx_advance_cycles(uint32_t(n));
}

uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask) {
    if (psx_load_delay_enabled()) load_timing(cpu, address, 4, dest, read_mask);
    return psx_read_word(address);
}

void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t width, uint32_t dest, uint32_t read_mask) {
    if (psx_load_delay_enabled()) load_timing(cpu, address, width, dest, read_mask);
}

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask) {
    if (psx_load_delay_enabled()) load_timing(cpu, address, 4, dest, read_mask);
}

uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask) {
    if (psx_load_delay_enabled()) load_timing(cpu, address, 2, dest, read_mask);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask) {
    if (psx_load_delay_enabled()) load_timing(cpu, address, 1, dest, read_mask);
    if (psx_native_span_ok(address, 1)) return g_psx_ram[address & g_psx_ram_mask];
    return psx_read_byte(address);
}

uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address) {
    cpu->ld_credit[cpu->ld_slot] = 0;
    cpu->ld_slot = 0;
    uint32_t p = address & 0x1FFFFFFFu;
    if (is_scratchpad(p)) {
        cpu->ld_pending_reg = PSX_LD_NO_REG;
        cpu->ld_pending_value = 0;
    } else {
        // One cycle less than the same word loaded into a general register.
        uint32_t cost = psx_mem_access_cost(address, 4) - 1;
        cpu->ld_pending_value = int32_t(cost);
        psx_cpu_charge(cost + (cpu->ld_last_reg == PSX_LD_NO_REG ? 2 : 0));
        cpu->ld_pending_reg = PSX_LD_NO_REG;
        if (is_ram(p)) psx_cyc_readmem();
    }
    if (psx_native_span_ok(address, 4)) {
        uint32_t v;
        std::memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 4);
        return v;
    }
    return psx_read_word(address);
}

void psx_icache_reset(void) {
    g_psx_icache_active = env_on_by_default("PSX_ICACHE");
    for (uint32_t &t : g_psx_icache_tv) t = 1;
    ++g_psx_icache_stamp;
}

int psx_icache_enabled(void) { return icache_on(); }

void psx_icache_fetch(CPUState *cpu, uint32_t address) {
    if (icache_frozen_by_replay()) return;
    if (!icache_on()) return;
    if (g_psx_icache_tv[(address >> 2) & 0x3FFu] == address) return;
    cpu->ld_credit[cpu->ld_slot] = 0;
    cpu->ld_slot = 0;
    if (address > 0x9FFFFFFFu) {
        psx_cpu_charge(4);
        return;
    }
    // The refill starts at the missed word: the words before it stay invalid.
    uint32_t line = address & ~0xFu;
    uint32_t w = (address >> 2) & 3u;
    uint32_t *tags = &g_psx_icache_tv[(address >> 2) & 0x3FCu];
    for (uint32_t i = 0; i < 4; ++i) tags[i] = (line + 4 * i) | (i < w ? 2u : 0u);
    ++g_psx_icache_stamp;
    psx_cpu_charge(7 - w);
}

void psx_icache_fetch_miss(CPUState *cpu, uint32_t address) { psx_icache_fetch(cpu, address); }
void psx_icache_fetch_fn(CPUState *cpu, uint32_t address) { psx_icache_fetch(cpu, address); }

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
    if (icache_frozen_by_replay()) return;
    if (!icache_on()) return;
    if (!(cache_ctrl & 0x800u) || !(cache_ctrl & 7u)) return;
    uint32_t valid = (cache_ctrl & 4u) ? (value << ((address * 8) & 31)) & 0xFu : 0;
    uint32_t line = address & ~0xFu;
    uint32_t *tags = &g_psx_icache_tv[(address >> 2) & 0x3FCu];
    for (uint32_t i = 0; i < 4; ++i) tags[i] = (line + 4 * i) | ((valid >> i) & 1u ? 0u : 2u);
    ++g_psx_icache_stamp;
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != 0) return 0;
    s_icache_shadow_state = 1;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != 1) return 0;
    s_icache_shadow_state = 2;
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    ++g_psx_icache_stamp;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != 2) return;
    s_icache_shadow_state = 0;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    ++g_psx_icache_stamp;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == 2)
        std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    ++g_psx_icache_stamp;
    s_icache_shadow_state = 0;
}

}  // extern "C"
