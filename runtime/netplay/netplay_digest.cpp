// The per-part state digests: CRC-32 over the CPU record, the clock and
// interrupt state with the I-cache tags, the root counters, RAM and the
// dirty-page map for every tick, and over the save-state sections of the
// devices (with VRAM, SPU RAM and its CD-audio input, and the scratchpad)
// when a device is compared.

#include "netplay/netplay_digest.h"

#include <stdlib.h>
#include <string.h>

#include "base/crc32.h"
#include "base/messages.h"
#include "core/dirty_ram.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/ram_geometry.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_snapshot.h"
#include "netplay/netplay_host_services.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
constexpr size_t kVramBytes = 1024u * 512u * 2u;
// The GPU record ends with presentation bookkeeping that two machines in
// the same state may hold differently.
constexpr uint32_t kGpuTailIgnored = 12;

// A snapshot buffer that only grows; false when it cannot.
struct Scratch {
    uint8_t *data = nullptr;
    size_t capacity = 0;

    bool fit(size_t n) {
        if (n <= capacity) return true;
        uint8_t *p = static_cast<uint8_t *>(realloc(data, n));
        if (!p) return false;
        data = p;
        capacity = n;
        return true;
    }
};

Scratch s_cdrom_buf, s_gpu_buf, s_shared_buf, s_sio_buf, s_sio_parts_buf, s_spu_cd_buf;

uint32_t crc_words(const uint32_t *words, size_t n) { return crc32_compute(words, n * 4); }

// The devices are stepped lazily and may stand behind the count by what the
// running code charged since the last service. Where that service fell
// depends on saves, restores and register accesses, not on the machine's
// state, so every digest reads the devices brought up to the count, as a
// saved state does.
void settle_devices() {
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
}

// CRC of a device's section as its writer produces it; 0 when empty or
// when the buffer cannot grow.
template <typename Write>
uint32_t section_crc(Scratch &buf, uint32_t bytes, Write write) {
    if (bytes == 0 || !buf.fit(bytes)) return 0;
    settle_devices();
    write(buf.data);
    return crc32_compute(buf.data, bytes);
}

uint32_t cpu_part(const CPUState *cpu) {
    // gpr, pc, hi and lo lie together, then SR, Cause and EPC, then the GTE
    // data registers as the guest reads them (the record's copies of the
    // mirrored and derived ones, such as SXYP, IRGB/ORGB and LZCR, are only
    // brought up to date by some writes, and a restored state has them
    // current) and the control registers.
    static_assert(offsetof(CPUState, lo) + 4 == offsetof(CPUState, cop0), "pc, hi, lo follow gpr");
    uint32_t c = crc32_update(kCrcStart, cpu->gpr, offsetof(CPUState, cop0));
    c = crc32_update(c, &cpu->cop0[PSX_COP0_SR], 12);
    uint32_t data[32];
    for (uint32_t i = 0; i < 32; ++i) data[i] = gte_read_data(const_cast<CPUState *>(cpu), i);
    c = crc32_update(c, data, sizeof data);
    c = crc32_update(c, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    return ~c;
}

uint32_t clock_part() {
    uint8_t head[20];
    const uint64_t cycles = psx_get_cycle_count();
    const uint32_t words[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    memcpy(head, &cycles, 8);
    memcpy(head + 8, words, 12);
    uint32_t c = crc32_update(kCrcStart, head, sizeof head);
    c = crc32_update(c, g_psx_icache_tv, sizeof g_psx_icache_tv);
    return ~c;
}

uint32_t timers_part() {
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    uint32_t c = crc32_update(kCrcStart, count, sizeof count);
    c = crc32_update(c, mode, sizeof mode);
    c = crc32_update(c, target, sizeof target);
    c = crc32_update(c, toggle, sizeof toggle);
    c = crc32_update(c, frac, sizeof frac);
    return ~c;
}

uint32_t ram_part() {
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    return ram && bytes ? crc32_compute(ram, bytes) : 0;
}

uint32_t dirty_part() {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    if (n == 0) return 0;
    uint32_t c = kCrcStart;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = dirty_ram_get_bitmap_word(i);
        c = crc32_update(c, &w, 4);
    }
    return ~c;
}

bool spu_regs_only() {
    static const bool on = [] {
        const char *v = getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        const bool set = v && strcmp(v, "1") == 0;
        if (set)
            psx_message(
                "rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in spu/aux)");
        return set;
    }();
    return on;
}

// The SIO section is written into s_sio_buf; its subsection ends when they
// are consistent with the size (each end not below the one before).
bool sio_written(uint32_t *size, uint32_t ends[5]) {
    *size = sio_snapshot_bytes();
    if (*size == 0 || !s_sio_buf.fit(*size)) return false;
    settle_devices();
    sio_snapshot_write(s_sio_buf.data);
    sio_snapshot_section_ends(ends);
    return true;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!cpu) return;
    settle_devices();
    out->cpu = cpu_part(cpu);
    out->clock = clock_part();
    out->timers = timers_part();
    out->ram = ram_part();
    out->dirty = dirty_part();
    uint32_t words[6] = {out->cpu, out->clock, out->timers, out->ram, out->dirty, 0};
    size_t n = 5;
    if (g_netplay_host_services.psx_mod_netplay_has_state_digest()) {
        out->mod = g_netplay_host_services.psx_mod_netplay_state_digest();
        words[n++] = out->mod;
    }
    out->core = crc_words(words, n);
}

uint32_t netplay_core_digest(const CPUState *cpu) {
    if (!cpu) return 0;
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.core;
}

uint32_t netplay_master_digest(const CPUState *cpu) {
    if (!cpu) return 0;
    const uint32_t words[2] = {netplay_core_digest(cpu), netplay_cdrom_digest()};
    return crc_words(words, 2);
}

uint32_t netplay_cdrom_digest(void) {
    return section_crc(s_cdrom_buf, cdrom_snapshot_bytes(), [](uint8_t *d) { cdrom_snapshot_write(d); });
}

uint32_t netplay_av_digest(void) {
    const uint32_t bytes = gpu_snapshot_bytes();
    const uint16_t *vram = gpu_get_vram();
    uint32_t c = kCrcStart;
    if (bytes) {
        if (!s_gpu_buf.fit(bytes)) return 0;
        gpu_snapshot_write(s_gpu_buf.data);
        if (bytes >= kGpuTailIgnored) memset(s_gpu_buf.data + bytes - kGpuTailIgnored, 0, kGpuTailIgnored);
        c = crc32_update(c, s_gpu_buf.data, bytes);
    }
    if (vram) c = crc32_update(c, vram, kVramBytes);
    return ~c;
}

uint32_t netplay_spu_regs_digest(void) {
    return section_crc(s_shared_buf, spu_snapshot_bytes(), [](uint8_t *d) { spu_snapshot_write(d); });
}

uint32_t netplay_spu_digest(void) {
    const uint32_t regs = netplay_spu_regs_digest();
    uint32_t c = crc32_update(kCrcStart, &regs, 4);
    const uint8_t *ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram) c = crc32_update(c, ram, spu_get_ram_bytes());
    // The CD audio waiting for the mixer is sound state the save state
    // keeps too: machines that hold different CD audio sound different.
    const uint32_t cd_bytes = spu_cd_snapshot_bytes();
    if (s_spu_cd_buf.fit(cd_bytes)) {
        spu_cd_snapshot_write(s_spu_cd_buf.data);
        c = crc32_update(c, s_spu_cd_buf.data, cd_bytes);
    }
    return ~c;
}

uint32_t netplay_mdec_digest(void) {
    return section_crc(s_shared_buf, mdec_snapshot_bytes(), [](uint8_t *d) { mdec_snapshot_write(d); });
}

uint32_t netplay_aux_digest(void) {
    const uint32_t words[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_words(words, 2);
}

uint32_t netplay_spad_digest(void) {
    const uint8_t *spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) {
    const int bytes = dma_snapshot_bytes();
    if (bytes <= 0) return 0;
    return section_crc(s_shared_buf, uint32_t(bytes), [](uint8_t *d) { dma_snapshot_write(d); });
}

uint32_t netplay_sio_digest(void) {
    uint32_t size, ends[5];
    if (sio_written(&size, ends) && ends[4] == size && ends[3] <= size)
        return crc32_compute(s_sio_buf.data, ends[3]);
    // The ends do not describe the section: all of it, written afresh.
    return section_crc(s_shared_buf, sio_snapshot_bytes(), [](uint8_t *d) { sio_snapshot_write(d); });
}

void netplay_sio_digest_parts(NetplaySioDigestParts *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    const uint32_t size = sio_snapshot_bytes();
    if (size == 0 || !s_sio_parts_buf.fit(size)) return;
    settle_devices();
    sio_snapshot_write(s_sio_parts_buf.data);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    if (ends[4] != size) return;
    for (int i = 1; i < 5; ++i)
        if (ends[i] < ends[i - 1]) return;
    uint32_t *parts[5] = {&out->pads, &out->memcard, &out->pacing, &out->meta, &out->rumble};
    uint32_t start = 0;
    for (int i = 0; i < 5; ++i) {
        *parts[i] = crc32_compute(s_sio_parts_buf.data + start, ends[i] - start);
        start = ends[i];
    }
}

uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t words[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                               netplay_dma_digest(), netplay_sio_digest()};
    return crc_words(words, 5);
}

}  // extern "C"
