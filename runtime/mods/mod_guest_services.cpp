// Guest services of the mod interface: guest calls with their cycle
// accounting, resident CD reads, host writes into RAM, private SPU voices,
// SPU uploads and VRAM image loads.

#include "mods/mod_guest_services.h"

#include <cstddef>
#include <cstring>

#include "core/cycle_scale.h"
#include "devices/dma.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "mods/mod_hooks.h"
#include "mods/mod_interface.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6;
constexpr uint32_t kSpuControl = 0x1F801DAA;

// True only inside a host-output hook while just own-view features run. The services that change
// guest or device state ask this first.
bool refused_here() { return psx_mod_host_output_scope() != 0; }

// Whether [address, address + length) lies in main RAM.
bool in_ram(uint32_t address, uint32_t length) {
    // Without this test the mask below would fold high addresses onto RAM: 0xC0000000 would become
    // 0.
    if (address > 0xBFFFFFFFu) return false;
    const uint32_t p = address & 0x1FFFFFFFu;
    // Subtracting avoids the overflow that `p + length` could have. With 0x200000 bytes of RAM and
    // p at 0x1FFFFC, 4 bytes are left: a length of 4 passes and 5 fails.
    return p < g_psx_ram_size && g_psx_ram_size - p >= length;
}

// The load-delay pipeline at the end of the CPU record.
constexpr size_t kLoadDelayAt = offsetof(CPUState, ld_credit);
// The saved part runs from `ld_credit` to the end of the record, so the place of a field in
// CPUState decides whether it is saved.
constexpr size_t kLoadDelayBytes = sizeof(CPUState) - kLoadDelayAt;

// A raw byte image, valid only for a CPUState of the same layout.
struct LoadDelay {
    unsigned char bytes[kLoadDelayBytes];
};

LoadDelay save_load_delay(const CPUState *cpu) {
    LoadDelay d;
    std::memcpy(d.bytes, reinterpret_cast<const unsigned char *>(cpu) + kLoadDelayAt, kLoadDelayBytes);
    return d;
}

void restore_load_delay(CPUState *cpu, const LoadDelay &d) {
    std::memcpy(reinterpret_cast<unsigned char *>(cpu) + kLoadDelayAt, d.bytes, kLoadDelayBytes);
}

// Runs the call with every register, pc, hi and lo saved around it.
uint32_t run_guest_call(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                        uint32_t a2, uint32_t a3) {
    uint32_t gpr[32];
    std::memcpy(gpr, cpu->gpr, sizeof gpr);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    // Register 31 carries the return address and registers 4 to 7 the four arguments, as the MIPS
    // calling convention has them.
    cpu->gpr[31] = return_address;
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, function, return_address);
    // The result must be read before the saved registers are copied back over it. Memory the
    // callee wrote is not undone.
    const uint32_t v0 = cpu->gpr[2];
    std::memcpy(cpu->gpr, gpr, sizeof gpr);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    psx_snapshot_host_call_end();
    return v0;
}

// Shared body of both uncharged calls: it opens a cycle span, runs the call and closes the span,
// which tells whether the budget held.
uint32_t run_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                       uint32_t a2, uint32_t a3, uint32_t budget, int32_t *overran, uint64_t *cycles) {
    // Both outputs are cleared before any refusal, so a caller never reads stale values after a 0.
    if (overran) *overran = 0;
    if (cycles) *cycles = 0;
    if (!cpu || refused_here()) return 0;
    const LoadDelay delay = save_load_delay(cpu);
    CycleSpanState span{};
    const bool opened = psx_cycle_uncharged_begin(&span, budget) != 0;
    const uint32_t v0 = run_guest_call(cpu, function, return_address, a0, a1, a2, a3);
    // When no span could be opened the call has still run and its result counts, but there is
    // nothing to close and both outputs stay 0.
    if (!opened) return v0;
    // The count is read while the span is still open, before the end call settles it.
    const uint64_t used = psx_cycle_uncharged_counted();
    const bool within = psx_cycle_uncharged_end(&span) != 0;
    // The load-delay state goes back only together with the clock. Past the budget guest time has
    // moved on, so the state the call left is kept.
    if (within) restore_load_delay(cpu, delay);
    if (overran) *overran = within ? 0 : 1;
    if (cycles) *cycles = used;
    return v0;
}

// What resident_cd_copy needs to store the sectors. It lives on the stack of
// psx_mod_resident_cd_read, so the pointer to it is good only until that function returns.
struct ResidentCopy {
    uint32_t destination;
    const uint8_t *data;
    uint32_t bytes;
    int32_t lba;
};

int resident_cd_copy(void *context) {
    if (refused_here()) return 0;
    const auto *copy = static_cast<const ResidentCopy *>(context);
    return dma_host_cdrom_write(copy->destination, copy->data, copy->bytes, copy->lba);
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3) {
    if (!cpu || refused_here()) return 0;
    return run_guest_call(cpu, function, return_address, a0, a1, a2, a3);
}

uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                      int32_t *overran) {
    return run_uncharged(cpu, function, return_address, a0, a1, a2, a3, budget, overran, nullptr);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                              uint32_t budget, int32_t *overran, uint64_t *cycles) {
    return run_uncharged(cpu, function, return_address, a0, a1, a2, a3, budget, overran, cycles);
}

int psx_mod_resident_cd_read(uint32_t destination, const uint8_t *data, uint32_t lba, uint32_t count) {
    // 0x1FFFFF is the largest count whose byte size fits 32 bits: times 2048 it gives 0xFFFFF800,
    // while one sector more would wrap to 0.
    if (refused_here() || (destination & 3u) != 0 || !data || count == 0 || count > 0x1FFFFFu) return 0;
    ResidentCopy copy{destination, data, count * 2048u, static_cast<int32_t>(lba)};
    // The CD side gets the last sector separately: with a count of 3 the pointer is 4096 bytes
    // into `data`. The copy to RAM is left to the callback.
    return cdrom_resident_complete_read(lba, count, data + static_cast<size_t>(count - 1) * 2048u,
                                        resident_cd_copy, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t *data) {
    if (refused_here()) return 0;
    return cdrom_resident_feed_sector(static_cast<int>(lba), data);
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t *data, uint32_t length, int32_t lba) {
    if (refused_here()) return 0;
    return dma_host_cdrom_write(address, data, length, lba);
}

int psx_mod_host_write_ram(uint32_t address, const uint8_t *data, uint32_t length) {
    // Null data is accepted only with a length of 0, and the whole range must lie in RAM before
    // the first byte is stored, so a refusal leaves nothing half written.
    if (refused_here() || (!data && length != 0) || !in_ram(address, length)) return 0;
    uint32_t i = 0;
    // Example: 9 bytes to an address ending in 2 go out as two single bytes, one aligned word and
    // three single bytes.
    while (i < length && ((address + i) & 3u) != 0) {
        psx_host_write_byte(address + i, data[i]);
        ++i;
    }
    for (; length - i >= 4; i += 4) {
        // Built byte by byte in little-endian order, so neither the host's byte order nor the
        // alignment of `data` matters.
        const uint32_t word = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24;
        psx_host_write_word(address + i, word);
    }
    for (; i < length; ++i) psx_host_write_byte(address + i, data[i]);
    return 1;
}

int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length) {
    return refused_here() ? 0 : spu_register_sample_bank(bank, data, length);
}

// A plain query, answered inside host-output hooks too.
uint32_t psx_mod_spu_sample_bank_epoch(void) { return static_cast<uint32_t>(spu_sample_bank_epoch()); }

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return refused_here() ? 0 : spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t params[8], uint32_t mode) {
    return refused_here() ? 0 : spu_private_voice_play(voice, bank, params, mode);
}

void psx_mod_spu_private_voice_stop(uint32_t voice_mask) {
    if (!refused_here()) spu_private_voice_stop(voice_mask);
}

int psx_mod_spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right) {
    return refused_here() ? 0 : spu_private_voice_volume(voice, left, right);
}

uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t count, int stop) {
    // The start and the count are checked apart: an upload that runs past
    // the end of SPU RAM goes on at its start, as the transfer address wraps.
    if (refused_here() || (guest_address & 3u) != 0 || (count & 3u) != 0 || (spu_address & 7u) != 0 ||
        spu_address >= kSpuRamBytes || count > kSpuRamBytes || !in_ram(guest_address, count))
        return 0;
    // The transfer register counts in units of 8 bytes, hence the alignment check: address 0x1010
    // is written as 0x202.
    spu_write(kSpuTransferAddress, spu_address / 8u);
    // The mask clears bits 4 and 5, the transfer mode, and keeps the other control bits. The
    // address is set before the mode is switched on, and the data follows after both.
    const uint32_t idle = spu_ctrl_read() & 0xFFCFu;
    spu_write(kSpuControl, idle | 0x20u);
    for (uint32_t at = 0; at < count; at += 4) spu_dma_write(psx_mod_read_word(guest_address + at));
    // With `stop` at 0 the transfer mode stays selected after the last word.
    if (stop) spu_write(kSpuControl, idle);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t source) {
    // Only the corner and the size are limited, each by itself; the far edge of the rectangle is
    // not tested against VRAM.
    if (width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 || y >= 512 || refused_here() ||
        (source & 3u) != 0)
        return 0;
    // Two 16-bit pixels share a word and an odd total is rounded up: 3 x 3 pixels take 5 words.
    // The RAM check below therefore covers the padding half as well.
    const uint32_t words = (width * height + 1) / 2;
    if (!in_ram(source, words * 4u)) return 0;
    gpu_set_gp0_source(source);
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    // The copy command is followed by position and size, each with the horizontal value in the low
    // half. The GPU then takes the next words as pixels, so exactly `words` of them must follow.
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t at = source + i * 4u;
        gpu_set_gp0_source(at);
        gpu_write_gp0(psx_mod_read_word(at));
    }
    // Images of 15 words or fewer, such as 6 x 5 pixels, skip this last setting and keep the one
    // made at the start.
    if (words > 15) gpu_write_gp1(0x04000002u);
    return 1;
}

}  // extern "C"
