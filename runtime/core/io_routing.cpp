// The I/O window: which device operation answers each register address and
// width, the registers the memory map keeps itself (memory control, RAM
// size, interrupt status and mask), and the interrupt-mask trace.

#include "core/io_registers.h"

#include "core/device_bus.h"
#include "core/mod_arenas.h"
#include "core/neighbour_services.h"
#include "core/ram_geometry.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

extern "C" {

uint32_t mem_ctrl[16];
uint32_t ram_size_reg;
uint32_t i_stat;
uint32_t i_mask;

uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;
uint64_t g_mmio_access_count;
uint64_t g_shadow_mmio_hits;
uint32_t g_shadow_mmio_watch;
uint64_t g_vblank_ack_count;

}  // extern "C"

namespace {

PsxImaskTraceEntry s_imask_trace[PSX_IMASK_TRACE_LEN];
uint32_t s_imask_trace_idx;
uint32_t s_imask_trace_count;
uint32_t s_imask_bit7_set_count;
uint32_t s_imask_bit7_clear_count;

// Published CRC-32 of the retail SCPH-1001 BIOS image.
constexpr uint32_t kScph1001Crc32 = 0x37157331u;
constexpr uint32_t kGp0Port = 0x1F801810u;
constexpr uint32_t kTtyTransmit = 0x1F802023u;

inline uint32_t openbus_read() {
    ++g_io_openbus_reads;
    return 0;
}
inline void openbus_write() { ++g_io_openbus_writes; }

inline uint32_t lane_of(uint32_t address, uint32_t bytes) {
    return bytes == 1 ? (address & 3u) * 8 : (address & 2u) * 8;
}

inline uint32_t merge(uint32_t old, uint32_t value, uint32_t address, uint32_t bytes) {
    uint32_t lane = lane_of(address, bytes);
    uint32_t m = (bytes == 1 ? 0xFFu : 0xFFFFu) << lane;
    return (old & ~m) | ((value << lane) & m);
}

// A register kept by the map: the 32-bit access only at its exact address,
// narrow accesses in its four bytes (halves of the interrupt registers only
// up to base + 2).
inline uint32_t read_kept(uint32_t reg, uint32_t address, uint32_t base, uint32_t bytes, bool half_to_2) {
    if (bytes == 4) return address == base ? reg : openbus_read();
    if (bytes == 2 && half_to_2 && address > base + 2) return openbus_read();
    return reg >> lane_of(address, bytes);
}

uint32_t route_read(uint32_t p, uint32_t bytes) {
    const PsxIoDevices *d = g_psx_io_devices;
    if (p < 0x1F801040u) {
        uint32_t off = p - 0x1F801000u;
        if (bytes == 4 && off > 0x3Cu) return openbus_read();
        return mem_ctrl[off >> 2] >> (bytes == 4 ? 0 : lane_of(p, bytes));
    }
    if (p < 0x1F801050u) {
        if (bytes == 1) return d->sio_read(p & ~3u) & 0xFFu;
        return d->sio_read(p);
    }
    if (p < 0x1F801060u) return bytes == 1 ? openbus_read() : d->sio_read(p);
    if (p < 0x1F801064u) return read_kept(ram_size_reg, p, 0x1F801060u, bytes, false);
    if (p < 0x1F801070u) return openbus_read();
    if (p < 0x1F801074u) {
        if ((bytes == 4 && p != 0x1F801070u) || (bytes == 2 && p > 0x1F801072u)) return openbus_read();
        // A pending serial interrupt lands before the guest sees the status.
        if (!g_psx_render_pass_active) d->sio_tick(0);
        return read_kept(i_stat, p, 0x1F801070u, bytes, true);
    }
    if (p < 0x1F801078u) return read_kept(i_mask, p, 0x1F801074u, bytes, true);
    if (p < 0x1F801080u) return openbus_read();
    if (p < 0x1F801100u) {
        if (bytes == 4) return d->dma_read(p);
        return d->dma_read(p & ~3u) >> lane_of(p, bytes);
    }
    if (p < 0x1F801130u) return bytes == 1 ? openbus_read() : d->timers_read(p);
    if (p < 0x1F801800u) return openbus_read();
    if (p < 0x1F801804u) return bytes == 2 ? openbus_read() : d->cdrom_read(p);
    if (p == 0x1F801810u) return bytes == 4 ? d->gpu_read_gpuread() : openbus_read();
    if (p == 0x1F801814u) return bytes == 4 ? d->gpu_read_gpustat() : openbus_read();
    if (p >= 0x1F801820u && p < 0x1F801828u) {
        if (bytes == 4) return (p == 0x1F801820u || p == 0x1F801824u) ? d->mdec_read(p) : openbus_read();
        return d->mdec_read(p & ~3u) >> lane_of(p, bytes);
    }
    if (p >= 0x1F801C00u && p < 0x1F802000u) return bytes == 1 ? openbus_read() : d->spu_read(p);
    if (p >= 0x1F802000u && p < 0x1F803000u) return bytes == 2 ? openbus_read() : 0;
    return openbus_read();
}

void acknowledge(uint32_t value, uint32_t lane_mask) {
    uint32_t old = i_stat;
    uint32_t now = old & ~(~value & lane_mask & 0x7FFu);
    i_stat = now;
    psx_irq_pending_refresh();
    if ((old & 1u) && !(now & 1u)) ++g_vblank_ack_count;
    g_psx_io_devices->irq_refresh_cause_ip2();
}

// The GP0 word of a 32-bit store normally comes from the port itself; the
// relocated SCPH-1001 shell routine at 0x80050B1C feeds words it read from
// the packet at r4 - 4, which the GPU is told instead.
uint32_t gp0_source() {
    CPUState *cpu = debug_cpu_ptr;
    if (!cpu || g_debug_last_store_pc != 0x80050B1Cu) return kGp0Port;
    if (!psx_bios_image || psx_bios_image->crc32 != kScph1001Crc32) return kGp0Port;
    uint32_t ram_word = 0, rom_word = 0;
    if (!psx_peek_word(0x00050B1Cu, &ram_word)) return kGp0Port;
    if (!psx_peek_word(0x1FC38B1Cu, &rom_word) || ram_word != rom_word) return kGp0Port;
    return psx_gpu_packet_key(cpu->gpr[4] - 4);
}

void route_write(uint32_t p, uint32_t value, uint32_t bytes) {
    const PsxIoDevices *d = g_psx_io_devices;
    uint32_t lane = lane_of(p, bytes);
    uint32_t lane_mask = bytes == 4 ? 0xFFFFFFFFu : ((bytes == 2 ? 0xFFFFu : 0xFFu) << lane);
    if (p < 0x1F801040u) {
        uint32_t off = p - 0x1F801000u;
        if (bytes == 4) {
            if (off > 0x3Cu)
                openbus_write();
            else
                mem_ctrl[off >> 2] = value;
            return;
        }
        mem_ctrl[off >> 2] = merge(mem_ctrl[off >> 2], value, p, bytes);
        return;
    }
    if (p < 0x1F801060u) {
        if (bytes == 1)
            d->sio_write(p & ~3u, value & 0xFFu);
        else
            d->sio_write(p, bytes == 2 ? value & 0xFFFFu : value);
        return;
    }
    if (p < 0x1F801064u) {
        if (bytes == 4) {
            if (p == 0x1F801060u)
                ram_size_reg = value;
            else
                openbus_write();
            return;
        }
        ram_size_reg = merge(ram_size_reg, value, p, bytes);
        return;
    }
    if (p < 0x1F801070u) return openbus_write();
    if (p < 0x1F801074u) {
        if ((bytes == 4 && p != 0x1F801070u) || (bytes == 2 && p > 0x1F801072u)) return openbus_write();
        acknowledge(bytes == 4 ? value : value << lane, lane_mask);
        return;
    }
    if (p < 0x1F801078u) {
        if ((bytes == 4 && p != 0x1F801074u) || (bytes == 2 && p > 0x1F801076u)) return openbus_write();
        interrupt_write_mask_masked(bytes == 4 ? value : value << lane, lane_mask, bytes * 8);
        return;
    }
    if (p < 0x1F801080u) return openbus_write();
    if (p < 0x1F801100u) {
        if (bytes == 4)
            d->dma_write(p, value);
        else
            d->dma_write_masked(p & ~3u, value << lane, lane_mask);
        return;
    }
    if (p < 0x1F801130u) {
        if (bytes == 4) {
            d->timers_write(p, value);
        } else if (bytes == 2) {
            d->timers_write(p, value & 0xFFFFu);
        } else {
            uint32_t word = d->timers_read(p & ~3u);
            d->timers_write(p & ~3u, merge(word, value, p, 1));
        }
        return;
    }
    if (p < 0x1F801800u) return openbus_write();
    if (p < 0x1F801804u) {
        if (bytes == 2) return openbus_write();
        d->cdrom_write(p, bytes == 1 ? value & 0xFFu : value);
        return;
    }
    if (p == 0x1F801810u) {
        if (bytes != 4) return openbus_write();
        d->gpu_set_gp0_source(gp0_source());
        d->gpu_write_gp0(value);
        return;
    }
    if (p == 0x1F801814u) {
        if (bytes != 4) return openbus_write();
        d->gpu_write_gp1(value);
        return;
    }
    if (p >= 0x1F801820u && p < 0x1F801828u) {
        if (bytes == 4) {
            if (p == 0x1F801820u || p == 0x1F801824u)
                d->mdec_write(p, value);
            else
                openbus_write();
            return;
        }
        uint32_t word = d->mdec_read(p & ~3u);
        d->mdec_write(p & ~3u, merge(word, value, p, bytes));
        return;
    }
    if (p >= 0x1F801C00u && p < 0x1F802000u) {
        if (bytes == 1) return openbus_write();
        d->spu_write(p, bytes == 2 ? value & 0xFFFFu : value);
        return;
    }
    // The expansion-2 serial port's transmit register carries the guest's
    // debug text; the rest of the window is dropped.
    if (p == kTtyTransmit && bytes == 1) return psx_guest_tty_putchar(int(value));
    if (p >= 0x1F802000u && p < 0x1F803000u) {
        if (bytes == 2) openbus_write();
        return;
    }
    openbus_write();
}

inline void note_access() {
    ++g_mmio_access_count;
    g_shadow_mmio_hits += g_shadow_mmio_watch;
}

// What a register read needs of the guest clock before it is answered.
enum class ReadSync {
    kCommit,   // changes only at device events or by stores: commit pending cycles
    kTimers,   // the root counters count every cycle: bring them alone up to date
    kDevices,  // reads that step or pop a device: every device up to date
};

inline ReadSync read_sync(uint32_t p) {
    if (p < 0x1F801040u) return ReadSync::kCommit;                      // memory control
    if (p >= 0x1F801060u && p < 0x1F801080u) return ReadSync::kCommit;  // RAM size, I_STAT, I_MASK
    if (p >= 0x1F801100u && p < 0x1F801130u) return ReadSync::kTimers;  // root counters
    if (p >= 0x1F801810u && p < 0x1F801818u) return ReadSync::kCommit;  // GPUREAD, GPUSTAT
    // The serial port's and the DMA controller's registers change only at
    // their devices' events (a byte's shift or acknowledge, a paced
    // transfer's words, completions and their flags) or by accesses (the
    // machine's own devices; a harness's are not assumed so). While a CD-ROM
    // transfer is under way the sync's search may move a sector into the
    // drive's FIFO, so it is kept.
    if (((p >= 0x1F801040u && p < 0x1F801060u) || (p >= 0x1F801080u && p < 0x1F801100u)) &&
        g_psx_io_devices == &kPsxIoDevices)
        return dma_cdrom_transfer_active() ? ReadSync::kDevices : ReadSync::kCommit;
    if (p >= 0x1F802000u && p < 0x1F803000u) return ReadSync::kCommit;  // expansion 2
    return ReadSync::kDevices;
}

// The CD-ROM controller's index/status register and its interrupt flag or
// enable register (port 3 read): reading them, or choosing the index, moves
// none of the controller's events, so no new deadline is searched after
// them (the drive's own devices only; a harness's table is not assumed so).
inline bool cdrom_access_keeps_events(uint32_t p, bool write) {
    return g_psx_io_devices == &kPsxIoDevices && (p == 0x1F801800u || (!write && p == 0x1F801803u));
}

// The serial port's and the DMA controller's registers: reading them moves
// none of their devices' events (a serial read only clears a status bit or
// counts acknowledge reads, a DMA read only counts polls), so the deadline
// the sync set stands (the machine's own devices only).
inline bool read_keeps_events(uint32_t p) {
    return g_psx_io_devices == &kPsxIoDevices &&
           ((p >= 0x1F801040u && p < 0x1F801060u) || (p >= 0x1F801080u && p < 0x1F801100u));
}

// The drive's byte registers a guest polls over and over, whose access
// neither reads nor moves anything its clock changes between events: the
// index register (written or read), the status, the response FIFO and the
// interrupt flag or enable register (read).
inline bool cdrom_access_may_lag(uint32_t p, uint32_t bytes, bool write) {
    if (bytes != 1 || g_psx_io_devices != &kPsxIoDevices) return false;
    return p == 0x1F801800u || (!write && (p == 0x1F801801u || p == 0x1F801803u));
}

inline void mmio_write(uint32_t p, uint32_t value, uint32_t bytes) {
    // GP0 words feed the command processor, which no device steps.
    const bool gp0 = p == kGp0Port && bytes == 4;
    uint32_t lag = 0;
    if (gp0)
        psx_cyc_batch_flush();
    else if (cdrom_access_may_lag(p, bytes, true))
        lag = psx_devices_mmio_sync_cdrom();
    else
        psx_devices_mmio_sync();
    note_access();
    if (g_core_debug_hooks.debug_server_trace_mmio_write !=
        kCoreDebugHookDefaults.debug_server_trace_mmio_write)
        g_core_debug_hooks.debug_server_trace_mmio_write(p, value, int(bytes));
    if (lag) {
        g_cdrom_clock_lag = lag;
        cdrom_write(p, value);  // the machine's own drive, a byte port
        g_cdrom_clock_lag = 0;
        return;
    }
    route_write(p, value, bytes);
    // The store may have started or moved a device's next event.
    if (!gp0 && !cdrom_access_keeps_events(p, true)) psx_devices_reschedule();
}

// The debug server's view of a register read, when it watches them.
inline void trace_mmio_read(uint32_t address, uint32_t value, int bytes) {
    if (g_core_debug_hooks.debug_server_trace_mmio_read !=
        kCoreDebugHookDefaults.debug_server_trace_mmio_read)
        g_core_debug_hooks.debug_server_trace_mmio_read(address, value, bytes);
}

// A byte read of the drive's index/status, response or interrupt register:
// straight to the drive, the devices left behind when they may.
__attribute__((noinline)) uint32_t read_cdrom_port(uint32_t address) {
    const uint32_t lag = psx_devices_mmio_sync_cdrom();
    note_access();
    uint32_t v;
    if (lag) {
        g_cdrom_clock_lag = lag;
        v = cdrom_read(address);  // the machine's own drive, a byte port
        g_cdrom_clock_lag = 0;
    } else {
        v = cdrom_read(address);
        // Popping the response FIFO may let the drive schedule its next event.
        if (!cdrom_access_keeps_events(address, false)) psx_devices_reschedule();
    }
    trace_mmio_read(address, v, 1);
    return v;
}

// A read no device need be stepped for: the running code's cycles are
// committed to the clock (a frozen guest clock only ticks).
inline void commit_clock() {
    psx_cyc_batch_flush();
    if (__builtin_expect(g_psx_guest_time_frozen != 0, 0)) psx_cycle_freeze_tick();
}

// The interrupt status word: the general path, without its searches.
__attribute__((noinline)) uint32_t read_i_stat() {
    commit_clock();
    note_access();
    if (!g_psx_render_pass_active) g_psx_io_devices->sio_tick(0);
    const uint32_t v = i_stat;
    trace_mmio_read(0x1F801070u, v, 4);
    return v;
}

__attribute__((noinline)) uint32_t read_other(uint32_t address, uint32_t bytes) {
    const ReadSync sync = read_sync(address);
    if (sync == ReadSync::kCommit) {
        commit_clock();
    } else if (sync == ReadSync::kTimers) {
        psx_devices_mmio_sync_timers();
    } else {
        psx_devices_mmio_sync();
    }
    note_access();
    uint32_t v = route_read(address, bytes);
    // Popping a FIFO may let the device schedule its next event.
    if (sync == ReadSync::kDevices && !cdrom_access_keeps_events(address, false)) {
        if (read_keeps_events(address))
            psx_devices_reschedule_unless_known();
        else
            psx_devices_reschedule();
    }
    trace_mmio_read(address, v, int(bytes));
    return v;
}

inline bool is_sio_or_dma(uint32_t p) { return p - 0x1F801040u < 0x20u || p - 0x1F801080u < 0x80u; }

// The value of a serial port or DMA controller register.
inline uint32_t sio_dma_value(uint32_t address, uint32_t bytes) {
    if (address >= 0x1F801080u)
        return bytes == 4 ? dma_read(address) : dma_read(address & ~3u) >> lane_of(address, bytes);
    if (bytes != 1) return sio_read(address);
    return address < 0x1F801050u ? sio_read(address & ~3u) & 0xFFu : openbus_read();
}

// read_sio_dma's path while a CD-ROM transfer is under way: every device
// up to date first.
__attribute__((noinline)) uint32_t read_sio_dma_synced(uint32_t address, uint32_t bytes) {
    psx_devices_mmio_sync();
    note_access();
    const uint32_t v = sio_dma_value(address, bytes);
    psx_devices_reschedule_unless_known();
    trace_mmio_read(address, v, int(bytes));
    return v;
}

// read_sio_dma's path while the debug server watches register reads.
__attribute__((noinline)) uint32_t read_sio_dma_traced(uint32_t address, uint32_t bytes) {
    commit_clock();
    note_access();
    const uint32_t v = sio_dma_value(address, bytes);
    trace_mmio_read(address, v, int(bytes));
    return v;
}

// A register of the machine's own serial port or DMA controller (the pad's
// status, a channel's control word): read_other's path for them, without
// its searches through the window. With no CD-ROM transfer under way and
// no debug server watching, the register's read is the last call.
__attribute__((noinline)) uint32_t read_sio_dma(uint32_t address, uint32_t bytes) {
    if (dma_cdrom_transfer_active()) return read_sio_dma_synced(address, bytes);
    if (g_core_debug_hooks.debug_server_trace_mmio_read !=
        kCoreDebugHookDefaults.debug_server_trace_mmio_read)
        return read_sio_dma_traced(address, bytes);
    commit_clock();
    note_access();
    return sio_dma_value(address, bytes);
}

// The drive's polled registers, the interrupt status word and the serial
// and DMA registers, which polling loops read over and over, each by a path
// of its own.
inline uint32_t read_routed(uint32_t address, uint32_t bytes) {
    if (is_sio_or_dma(address) && g_psx_io_devices == &kPsxIoDevices) return read_sio_dma(address, bytes);
    if (cdrom_access_may_lag(address, bytes, false)) return read_cdrom_port(address);
    if (address == 0x1F801070u && bytes == 4) return read_i_stat();
    return read_other(address, bytes);
}

// A render pass reads only the registers its transaction allows; the others
// read 0 with no further effect.
__attribute__((noinline)) uint32_t read_in_render_pass(uint32_t address, uint32_t bytes) {
    if (!g_psx_io_devices->render_pass_mmio_read_allowed(address, int(bytes))) return 0;
    return read_routed(address, bytes);
}

}  // namespace

extern "C" {

uint32_t mmio_read(uint32_t address, uint32_t bytes) {
    if (__builtin_expect(g_psx_render_pass_active != 0, 0)) return read_in_render_pass(address, bytes);
    return read_routed(address, bytes);
}

void mmio_write32(uint32_t address, uint32_t value) { mmio_write(address, value, 4); }
void mmio_write16(uint32_t address, uint32_t value) { mmio_write(address, value & 0xFFFFu, 2); }
void mmio_write8(uint32_t address, uint32_t value) { mmio_write(address, value & 0xFFu, 1); }

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits) {
    uint32_t old = i_mask;
    uint32_t now = (old ^ (lane_mask & (value ^ old))) & 0x7FFu;
    i_mask = now;
    psx_irq_pending_refresh();
    PsxImaskTraceEntry &e = s_imask_trace[s_imask_trace_idx];
    e.old_mask = old;
    e.new_mask = now;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = uint8_t(width_bits);
    e.bit7_set = !(old & 0x80u) && (now & 0x80u);
    e.bit7_cleared = (old & 0x80u) && !(now & 0x80u);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    if (e.bit7_set) ++s_imask_bit7_set_count;
    if (e.bit7_cleared) ++s_imask_bit7_clear_count;
    s_imask_trace_idx = (s_imask_trace_idx + 1) % PSX_IMASK_TRACE_LEN;
    ++s_imask_trace_count;
    g_psx_io_devices->sio_card_handoff_on_imask(old, now);
    g_psx_io_devices->irq_refresh_cause_ip2();
}

const PsxImaskTraceEntry *memory_get_imask_trace(uint32_t *index_out, uint32_t *count_out) {
    if (index_out) *index_out = s_imask_trace_idx;
    if (count_out) *count_out = s_imask_trace_count;
    return s_imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

void io_registers_reset(void) {
    for (uint32_t &w : mem_ctrl) w = 0;
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    psx_irq_pending_refresh();
}

int scph1001_relocated_store(uint32_t pc, uint32_t rom_address) {
    if (g_debug_last_store_pc != pc) return 0;
    if (!psx_bios_image || psx_bios_image->crc32 != kScph1001Crc32) return 0;
    uint32_t ram_word = 0;
    if (!psx_peek_word((pc & 0x1FFFFFFFu) & ~3u, &ram_word)) return 0;
    const uint8_t *rom = memory_get_bios_ptr() + (rom_address & 0x7FFFFu);
    uint32_t rom_word =
        uint32_t(rom[0]) | uint32_t(rom[1]) << 8 | uint32_t(rom[2]) << 16 | uint32_t(rom[3]) << 24;
    return ram_word == rom_word;
}

// The render-pass transaction decides which registers a pass may read.
static int render_pass_read_allowed(uint32_t address, int width) {
    return g_core_render_pass_hooks.render_pass_mmio_read_allowed(address, width);
}

const PsxIoDevices kPsxIoDevices = {
    sio_read,
    sio_write,
    sio_tick,
    sio_card_handoff_on_imask,
    dma_read,
    dma_write,
    dma_write_masked,
    timers_read,
    timers_write,
    cdrom_read,
    cdrom_write,
    gpu_read_gpuread,
    gpu_read_gpustat,
    gpu_set_gp0_source,
    gpu_write_gp0,
    gpu_write_gp1,
    mdec_read,
    mdec_write,
    spu_read,
    spu_write,
    render_pass_read_allowed,
    psx_irq_refresh_cause_ip2,
};
const PsxIoDevices *g_psx_io_devices = &kPsxIoDevices;

}  // extern "C"
