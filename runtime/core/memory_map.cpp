// The guest bus: segment folding, the physical map, the load/store wrappers
// and the raw stores with their side effects, and the BIOS image loader.

#include "psx_memory.h"
#include "psx_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/device_bus.h"
#include "core/dirty_ram.h"
#include "core/io_registers.h"
#include "core/mod_arenas.h"
#include "core/neighbour_services.h"
#include "core/ram_geometry.h"
#include "psx_pgxp.h"

namespace {

alignas(64) uint8_t s_scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) uint8_t s_bios_rom[PSX_BIOS_BYTES];
uint32_t s_cache_ctrl;
// The word g_psx_sr_ptr points at while no status register is bound.
uint32_t s_sr_unbound;
uint32_t s_bios_checksum;
int32_t s_ls_op_active;
char s_init_error[4096 + 128];

constexpr uint32_t kIsC = PSX_SR_ISC;
constexpr uint32_t kD44Word = PSX_D44_WORD;

// Little-endian read of `bytes` bytes from a region whose size is a power
// of two; bytes past the end wrap inside the region.
inline uint32_t region_read(const uint8_t *base, uint32_t off, uint32_t mask, unsigned bytes) {
    if (__builtin_expect(off <= mask - (bytes - 1), 1)) {
        uint32_t v = 0;
        std::memcpy(&v, base + off, bytes);
        return v;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(base[(off + i) & mask]) << (8 * i);
    return v;
}

inline void region_write(uint8_t *base, uint32_t off, uint32_t mask, unsigned bytes, uint32_t value) {
    if (__builtin_expect(off <= mask - (bytes - 1), 1)) {
        std::memcpy(base + off, &value, bytes);
        return;
    }
    for (unsigned i = 0; i < bytes; ++i) base[(off + i) & mask] = uint8_t(value >> (8 * i));
}

inline uint32_t width_mask(unsigned bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// Whole access inside the used part of an arena.
inline bool arena_inside(uint32_t off, unsigned bytes, uint32_t used) {
    return uint64_t(off) + bytes <= used;
}

// Regions are tested by how often guest code reaches them: RAM, the device
// registers, the scratchpad, then the rest.
template <unsigned W>
inline __attribute__((always_inline)) uint32_t map_read(uint32_t address) {
    if (__builtin_expect(address < 0xC0000000u, 1)) {
        uint32_t p = address & 0x1FFFFFFFu;
        if (__builtin_expect((p & 0x1F800000u) == 0, 1)) {
            uint32_t mask = g_psx_ram_mask;
            uint32_t v = region_read(g_psx_ram_backing, p & mask, mask, W);
            if (W == 4 && __builtin_expect(g_ram_read_watch_active != 0, 0))
                g_core_debug_hooks.debug_server_trace_ram_read_watch(p, v);
            return v;
        }
        if (p - 0x1F801000u < 0x3000u) return mmio_read(p, W) & width_mask(W);
        if (p - 0x1F800000u < PSX_SCRATCHPAD_BYTES) return region_read(s_scratchpad, p & 0x3FFu, 0x3FFu, W);
        if (p < 0x01000000u) {
            uint32_t off = p - 0x00800000u;
            if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
                arena_inside(off, W, mod_gpu_dma_memory_used))
                return region_read(mod_gpu_dma_memory, off, PSX_MOD_GPU_DMA_BYTES - 1, W);
            return 0;
        }
        if (p < 0x1F000000u) return 0;
        if (p < 0x1F800000u) {
            uint32_t off = p - 0x1F000000u;
            if (arena_inside(off, W, mod_memory_used))
                return region_read(mod_memory, off, PSX_MOD_MEMORY_BYTES - 1, W);
            return width_mask(W);
        }
        if (p >= 0x1FC00000u && p < 0x1FC80000u) return region_read(s_bios_rom, p & 0x7FFFFu, 0x7FFFFu, W);
        return 0;
    }
    if (W == 4 && address == PSX_CACHE_CTRL_ADDR) return s_cache_ctrl;
    ++g_kseg2_ignored_reads;
    return 0;
}

// Load wrapper: record/replay of the load/store shadow and data-shard notes.
template <unsigned W>
__attribute__((noinline)) uint32_t load_hooked(uint32_t address) {
    if (g_ls_mode == 2) return ls_read_hook(address, uint8_t(W), 0);
    if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        g_core_native_hooks.ds_note_read(address, int(W));
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        s_ls_op_active = 1;
        uint32_t v = map_read<W>(address);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) ls_read_hook(address, uint8_t(W), v);
        return v;
    }
    return map_read<W>(address);
}

template <unsigned W>
inline __attribute__((always_inline)) uint32_t load(uint32_t address) {
    if (__builtin_expect((g_ls_mode | g_ds_recording) != 0, 0)) return load_hooked<W>(address);
    return map_read<W>(address);
}

uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram_backing + (off & (PSX_RAM_BACKING_BYTES - 1) & ~3u), 4);
    return v;
}

bool card_evcb_protect_enabled() {
    static const int enabled = [] {
        const char *v = std::getenv("PSX_VORN_CARD_EVCB_PROTECT");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled != 0;
}

// Word stores to RAM dropped once the game has started: BIOS code and two
// game routines still write the low boot scratch words (cleared at game
// start), and the relocated BIOS card handler would reset the status of a
// memory-card event control block that must keep 0x4000.
bool word_store_filtered(uint32_t off, uint32_t value) {
    if (!fntrace_is_game_started()) return false;
    if (off <= 0xFu) {
        if (scph1001_relocated_store(0x00000F00u, 0xBFC10A00u)) return true;
        if (off == 0) {
            switch (g_debug_last_store_pc) {
                case 0x80012434u:
                case 0x800125ACu:
                case 0xBFC04E90u:
                case 0xBFC04EF0u:
                case 0xBFC05164u:
                case 0xBFC0D634u:
                    return true;
                default:
                    break;
            }
            static const uint32_t relocated[][2] = {{0x80056EB4u, 0xBFC3EEB4u},
                                                    {0x800585E4u, 0xBFC405E4u},
                                                    {0x80058788u, 0xBFC40788u},
                                                    {0x80059C50u, 0xBFC41C50u}};
            for (const auto &r : relocated)
                if (scph1001_relocated_store(r[0], r[1])) return true;
        }
    }
    if (value == PSX_FILTERED_WORD_VALUE && off > 3 && off + 8 < PSX_RAM_BACKING_BYTES &&
        card_evcb_protect_enabled() && scph1001_relocated_store(0x00001CE4u, 0xBFC117E4u) &&
        ram_word(off - 4) == 0xF0000011u && ram_word(off) == 0x4000u &&
        ram_word(off + 8) == PSX_FILTERED_WORD_VALUE) {
        switch (ram_word(off + 4)) {
            case 0x0004u:
            case 0x0100u:
            case 0x0200u:
            case 0x2000u:
            case 0x8000u:
                return true;
            default:
                break;
        }
    }
    return false;
}

// The observers of guest RAM stores (parity and card-write traces, the
// debug server's write trace), out of the store path.
__attribute__((noinline, cold)) void ram_store_observe(uint32_t p, uint32_t old_value, uint32_t value,
                                                       unsigned width) {
    const uint32_t pc =
        (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc;
    const CoreDebugHooks &h = g_core_debug_hooks, &d = kCoreDebugHookDefaults;
    if (h.parity_trace_note_write != d.parity_trace_note_write) h.parity_trace_note_write(p, width, pc);
    if (h.card_data_writes_check != d.card_data_writes_check)
        h.card_data_writes_check(p, value, uint8_t(width));
    if (h.debug_server_trace_write != d.debug_server_trace_write)
        h.debug_server_trace_write(p, old_value, value, int(width), pc);
}

// A store into the device register window (physical p), by width; the
// register code keeps the access's low bytes.
template <unsigned W>
inline void register_write(uint32_t p, uint32_t value) {
    if (W == 4)
        mmio_write32(p, value);
    else if (W == 2)
        mmio_write16(p, value);
    else
        mmio_write8(p, value);
}

template <unsigned W>
void ram_store(uint32_t p, uint32_t value) {
    uint32_t mask = g_psx_ram_mask;
    uint32_t off = p & mask;
    if (W == 4 && __builtin_expect(off <= 0xFu || value == PSX_FILTERED_WORD_VALUE, 0) &&
        word_store_filtered(off, value))
        return;
    if (W == 4 && __builtin_expect(off == kD44Word, 0)) {
        PsxD44Entry &e = g_d44_ring[g_d44_seq & 31];
        e.seq = g_d44_seq;
        e.value = value;
        e.old_value = region_read(g_psx_ram_backing, off, mask, 4);
        e.store_pc = g_debug_last_store_pc;
        e.dma_depth = uint32_t(g_dma_exec_depth);
        e.dma_channel = g_dma_cur_ch;
        e.dma_madr = g_dma_cur_madr;
        e.dma_bcr = g_dma_cur_bcr;
        e.frame = uint32_t(s_frame_count);
        ++g_d44_seq;
    }
    if (__builtin_expect(g_ram_store_observed != 0, 0))
        ram_store_observe(p, region_read(g_psx_ram_backing, off, mask, W), value, W);
    if (__builtin_expect(dirty_ram_store_needs_note(off, W), 0)) dirty_ram_note_store_slow(off, W, value);
    if (g_dma_exec_depth > 0 || g_host_store_depth > 0) pgxp_invalidate_word(p);
    region_write(g_psx_ram_backing, off, mask, W, value);
}

template <unsigned W>
void raw_store(uint32_t address, uint32_t value) {
    ++g_guest_store_count;
    if (__builtin_expect(g_psx_track_last_store != 0, 0)) {
        if (W == 4) {
            g_guest_last_store_addr = address;
            g_guest_last_store_val = value;
        } else {
            g_guest_last_store_addr = 0xFFFFFFFFu;
        }
    }
    if (__builtin_expect((*g_psx_sr_ptr & kIsC) != 0, 0) && g_host_store_depth == 0 &&
        g_dma_exec_depth == 0) {
        isc_store(address, value, W);
        return;
    }
    if (__builtin_expect(address >= 0xC0000000u, 0)) {
        if (W == 4 && address == PSX_CACHE_CTRL_ADDR)
            s_cache_ctrl = value;
        else
            ++g_kseg2_ignored_writes;
        return;
    }
    uint32_t p = address & 0x1FFFFFFFu;
    if (__builtin_expect((p & 0x1F800000u) == 0, 1)) {
        ram_store<W>(p, value);
        return;
    }
    if (p < 0x01000000u) {
        uint32_t off = p - 0x00800000u;
        if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES && arena_inside(off, W, mod_gpu_dma_memory_used))
            region_write(mod_gpu_dma_memory, off, PSX_MOD_GPU_DMA_BYTES - 1, W, value);
        return;
    }
    if (p < 0x1F000000u) return;
    if (p < 0x1F800000u) {
        uint32_t off = p - 0x1F000000u;
        if (arena_inside(off, W, mod_memory_used))
            region_write(mod_memory, off, PSX_MOD_MEMORY_BYTES - 1, W, value);
        return;
    }
    if (p < 0x1F800400u) {
        if (g_dma_exec_depth > 0 || g_host_store_depth > 0) pgxp_invalidate_word(p);
        region_write(s_scratchpad, p & 0x3FFu, 0x3FFu, W, value);
        return;
    }
    if (p >= 0x1F801000u && p < 0x1F804000u) register_write<W>(p, value);
}

// Store wrapper: render-pass transaction, shadow record/replay, data shards.
template <unsigned W>
__attribute__((noinline)) void store_hooked(uint32_t address, uint32_t value) {
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, W);
        return;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(address, uint8_t(W), value);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth > 0)
            g_core_native_hooks.ds_note_dma_write();
        else if (!psx_get_in_exception())
            g_core_native_hooks.ds_note_write(address, int(W));
    }
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
        if (!psx_get_in_exception()) ls_write_hook(address, uint8_t(W), value);
        s_ls_op_active = 1;
        raw_store<W>(address, value);
        s_ls_op_active = 0;
        return;
    }
    raw_store<W>(address, value);
}

// A counted store into the device register window (physical p).
template <unsigned W>
__attribute__((noinline)) void register_store(uint32_t p, uint32_t value) {
    ++g_guest_store_count;
    register_write<W>(p, value);
}

// The common guest store, made here at once when nothing that watches or
// redirects stores is switched on: into main RAM at an offset that is none
// of the words ram_store treats specially and whose page no tracker marks,
// into a device register, or into the scratchpad. It does what raw_store
// does for such a store, in the same order; true when it has been made.
// Stores of DMA and of the host take the RAM case too: the isolated cache
// does not hold them, and they only add the precise shadow's invalidation,
// which leaves nothing to do while that shadow is off.
inline __attribute__((always_inline)) bool stores_watched() {
    const uintptr_t watched = reinterpret_cast<uintptr_t>(g_overlay_flush_pending_cycles) |
                              uint32_t(g_psx_render_pass_active | g_ls_mode | g_ds_recording |
                                       g_psx_track_last_store | g_ram_store_observed);
    return watched != 0;
}
// Whether RAM stores at this depth may be made at once: both depths are
// counts, so their OR is 0 exactly when neither runs and above 0 exactly
// when one runs and neither went negative.
inline __attribute__((always_inline)) bool ram_stores_direct(int32_t depth) {
    return !__builtin_expect(depth == 0 ? (*g_psx_sr_ptr & kIsC) != 0 : (depth < 0 || g_pgxp_active != 0), 0);
}
// The RAM case of store_direct at offset off (address & mask).
template <unsigned W>
inline __attribute__((always_inline)) bool ram_store_direct(uint32_t off, uint32_t mask, uint32_t value) {
    if (W > 1 && __builtin_expect(off > mask - (W - 1), 0)) return false;
    // Also every store to the low boot scratch words, which lie in the
    // kernel area the tracker always notes.
    if (!psx_ram_store_plain(off, value, W)) return false;
    ++g_guest_store_count;
    std::memcpy(g_psx_ram_backing + off, &value, W);
    return true;
}

// Whether any of n words is the one value a word filter takes.
inline bool any_filtered_value(const uint32_t *words, uint32_t n) {
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i filtered = _mm_set1_epi32(int(PSX_FILTERED_WORD_VALUE));
    __m128i hit = _mm_setzero_si128();
    for (; k + 4 <= n; k += 4)
        hit = _mm_or_si128(
            hit, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words + k)), filtered));
    if (_mm_movemask_epi8(hit) != 0) return true;
#endif
    for (; k < n; ++k)
        if (words[k] == PSX_FILTERED_WORD_VALUE) return true;
    return false;
}

// What plain_block_store returns when the block is not plain as a whole.
constexpr uint32_t kNoPlainBlock = 0xFFFFFFFFu;

// A DMA block of n words (n > 0) stored at once when every word of it would
// be a plain store: the addresses run one way (step 4 or -4) without wrapping
// inside mask (a RAM size less four, so the address masks to itself) or
// RAM, and no word lies in a page the dirty-RAM tracking notes, is the
// watched word or holds the filtered value. Plain stores only count
// themselves and change their bytes, so storing them together leaves what
// one store after another would. Returns the address after the block, or
// kNoPlainBlock (never a masked address) with nothing stored when the block
// is not plain; the caller's switches are clear.
uint32_t plain_block_store(uint32_t address, uint32_t step, uint32_t mask, uint32_t n,
                           const uint32_t *words) {
    const bool up = step == 4u;
    if (!up && step != uint32_t(-4)) return kNoPlainBlock;
    const uint32_t ram_mask = g_psx_ram_mask;
    const uint32_t span = 4u * (n - 1u);
    if ((((mask | 3u) + 1u) & (mask | 3u)) != 0 || (address & ~mask) != 0 || n > 0x40000000u)
        return kNoPlainBlock;
    const uint32_t lo = up ? address : address - span;
    const uint32_t hi = up ? address + span : address;
    if ((up ? hi < address : address < span) || hi > mask || hi > ram_mask - 3u) return kNoPlainBlock;
    for (uint32_t page = lo >> 12; page <= (hi >> 12); ++page)
        if (dirty_ram_store_may_need_note(page << 12)) return kNoPlainBlock;
    if ((lo <= kD44Word && kD44Word <= hi) || any_filtered_value(words, n)) return kNoPlainBlock;
    if (up) {
        std::memcpy(g_psx_ram_backing + lo, words, 4u * size_t(n));
    } else {
        uint32_t k = 0;
#if defined(__SSE2__)
        // Four words at a time, turned end for end.
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(g_psx_ram_backing + hi - 4u * (k + 3)),
                             _mm_shuffle_epi32(v, 0x1B));
        }
#endif
        for (; k < n; ++k) std::memcpy(g_psx_ram_backing + hi - 4u * k, &words[k], 4);
    }
    g_guest_store_count += n;
    const uint32_t last = up ? hi : lo;
    g_dma_cur_madr = last;
    return (last + step) & mask;
}

template <unsigned W>
inline __attribute__((always_inline)) bool store_direct(uint32_t address, uint32_t value) {
    if (__builtin_expect(stores_watched() || address >= 0xC0000000u, 0)) return false;
    const int32_t depth = g_dma_exec_depth | g_host_store_depth;
    if (__builtin_expect((address & 0x1F800000u) == 0, 1)) {
        if (!ram_stores_direct(depth)) return false;
        const uint32_t mask = g_psx_ram_mask;
        return ram_store_direct<W>(address & mask, mask, value);
    }
    if (__builtin_expect((uint32_t(depth) | (*g_psx_sr_ptr & kIsC)) != 0, 0)) return false;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p - 0x1F801000u < 0x3000u) {
        register_store<W>(p, value);
        return true;
    }
    if (p - 0x1F800000u < PSX_SCRATCHPAD_BYTES) {
        ++g_guest_store_count;
        region_write(s_scratchpad, p & 0x3FFu, 0x3FFu, W, value);
        return true;
    }
    return false;
}

template <unsigned W>
__attribute__((noinline)) void store_slow(uint32_t address, uint32_t value) {
    if (__builtin_expect(g_overlay_flush_pending_cycles != nullptr, 0)) g_overlay_flush_pending_cycles();
    if (__builtin_expect((g_psx_render_pass_active | g_ls_mode | g_ds_recording) != 0, 0)) {
        store_hooked<W>(address, value);
        return;
    }
    raw_store<W>(address, value);
}

template <unsigned W>
inline __attribute__((always_inline)) void store(uint32_t address, uint32_t value) {
    if (__builtin_expect(store_direct<W>(address, value), 1)) return;
    store_slow<W>(address, value);
}

template <unsigned W>
void host_store(uint32_t address, uint32_t value) {
    ++g_host_store_depth;
    store<W>(address, value);
    --g_host_store_depth;
}

// Whether a guest store of value would change nothing: main RAM or the
// scratchpad already holding it, with no observer, tracker or side path the
// store would feed (see ram_store and store), or the CD-ROM controller's
// index register already selecting that index.
bool store_changes_nothing(uint32_t address, uint32_t value, unsigned width) {
    if (g_overlay_flush_pending_cycles || g_psx_render_pass_active || g_ls_mode || g_ds_recording)
        return false;
    if ((*g_psx_sr_ptr & kIsC) || address >= 0xC0000000u || (address & (width - 1))) return false;
    const uint32_t p = address & 0x1FFFFFFFu;
    const uint32_t lanes = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
    if ((p & 0x1F800000u) == 0) {
        const uint32_t off = p & g_psx_ram_mask;
        if (off <= 0xFu || (width == 4 && value == PSX_FILTERED_WORD_VALUE) || (off & ~3u) == kD44Word)
            return false;
        if (g_ram_store_observed || dirty_ram_store_needs_note(off, width)) return false;
        return region_read(g_psx_ram_backing, off, g_psx_ram_mask, width) == (value & lanes);
    }
    if (p - 0x1F800000u < PSX_SCRATCHPAD_BYTES)
        return region_read(s_scratchpad, p & 0x3FFu, 0x3FFu, width) == (value & lanes);
    uint32_t status = 0;
    return p == 0x1F801800u && width != 2 && g_psx_io_devices == &kPsxIoDevices &&
           cdrom_peek_port(p, &status) && (status & 3u) == (value & 3u);
}

inline uint32_t gpu_dma_fold(uint32_t a) {
    uint32_t off = a - 0x00800000u;
    uint32_t used = mod_gpu_dma_memory_used;
    if (off <= 0x7FFFFFu && used <= PSX_MOD_GPU_DMA_BYTES && used >= off && used - off >= 4) return a;
    return a & g_psx_ram_mask & 0x7FFFFFu;
}

// The addresses of n consecutive words from a: out[k] = a + 4k, four at a
// time where the vector unit allows.
inline void consecutive_addresses(uint32_t *out, uint32_t a, uint32_t n) {
    uint32_t k = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setr_epi32(int(a), int(a + 4), int(a + 8), int(a + 12));
    const __m128i step = _mm_set1_epi32(16);
    for (; k + 4 <= n; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), v);
        v = _mm_add_epi32(v, step);
    }
#endif
    for (; k < n; ++k) out[k] = a + 4 * k;
}

// The side-effect-free look at a list word: psx_peek_word at the folded
// address. Below the mods' GPU arena an address folds into main RAM (the
// common link of an ordering table); the rest folds as resolving does.
inline bool gpu_dma_peek(uint32_t address, uint32_t *resolved, uint32_t *word) {
    const uint32_t a24 = address & 0xFFFFFCu;
    const uint32_t a = __builtin_expect(a24 < 0x00800000u, 1) ? a24 & g_psx_ram_mask : gpu_dma_fold(a24);
    *resolved = a;
    if ((a & 0x1F800000u) != 0) return psx_peek_word(a, word) != 0;
    // RAM, as psx_peek_word reads it.
    const uint32_t off = a & g_psx_ram_mask;
    if (g_psx_ram_size < off || g_psx_ram_size - off < 4) return false;
    std::memcpy(word, g_psx_ram_backing + off, 4);
    return true;
}

}  // namespace

extern "C" {

alignas(64) uint8_t g_psx_ram_backing[PSX_RAM_BACKING_BYTES];
uint32_t *g_psx_sr_ptr = &s_sr_unbound;
uint32_t g_psx_store_gate;

void psx_store_gate_refresh(void) {
    const bool on[] = {
        g_overlay_flush_pending_cycles != nullptr,
        g_psx_render_pass_active != 0,
        g_ls_mode != 0,
        g_ds_recording != 0,
        g_psx_track_last_store != 0,
        g_ram_store_observed != 0,
    };
    uint32_t gate = 0;
    for (uint32_t i = 0; i < sizeof on / sizeof on[0]; ++i) gate |= uint32_t(on[i]) << i;
    g_psx_store_gate = gate;
}

int psx_store_changes_nothing(uint32_t address, uint32_t value, uint32_t width) {
    return (width == 1 || width == 2 || width == 4) && store_changes_nothing(address, value, width) ? 1 : 0;
}

uint8_t *g_psx_ram;
int32_t g_host_store_depth;
int32_t g_psx_track_last_store;
uint64_t g_guest_store_count;
uint64_t g_kseg2_ignored_reads;
uint64_t g_kseg2_ignored_writes;
uint32_t g_guest_last_store_addr = 0xFFFFFFFFu;
uint32_t g_guest_last_store_val;
PsxD44Entry g_d44_ring[32];
uint64_t g_d44_seq;

uint32_t psx_read_word(uint32_t address) { return load<4>(address); }
uint32_t psx_read_half(uint32_t address) { return load<2>(address); }
uint32_t psx_read_byte(uint32_t address) { return load<1>(address); }
void psx_write_word(uint32_t address, uint32_t value) { store<4>(address, value); }
void psx_write_half(uint32_t address, uint32_t value) { store<2>(address, value & 0xFFFFu); }
void psx_write_byte(uint32_t address, uint32_t value) { store<1>(address, value & 0xFFu); }
void psx_write_word_raw(uint32_t address, uint32_t value) { raw_store<4>(address, value); }
void psx_write_half_raw(uint32_t address, uint32_t value) { raw_store<2>(address, value & 0xFFFFu); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { raw_store<1>(address, value & 0xFFu); }
void psx_register_store_word(uint32_t p, uint32_t value) { register_store<4>(p, value); }
void psx_register_store_half(uint32_t p, uint32_t value) { register_store<2>(p, value); }
void psx_register_store_byte(uint32_t p, uint32_t value) { register_store<1>(p, value); }
void psx_host_write_word(uint32_t address, uint32_t value) { host_store<4>(address, value); }
void psx_host_write_half(uint32_t address, uint32_t value) { host_store<2>(address, value & 0xFFFFu); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_store<1>(address, value & 0xFFu); }
uint32_t psx_guest_read_word(uint32_t address) { return psx_read_word(address); }
uint32_t psx_guest_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return psx_read_byte(address); }

void isc_store(uint32_t address, uint32_t value, uint32_t bytes) {
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(s_cache_ctrl, address, value);
    if ((s_cache_ctrl & 0x81u) == 0x80u) {
        for (uint32_t i = 0; i < bytes && i < 4; ++i)
            s_scratchpad[(address + i) & 0x3FFu] = uint8_t(value >> (8 * i));
    }
}

int psx_peek_word(uint32_t address, uint32_t *out) {
    if (address >= 0xC0000000u || (address & 3)) return 0;
    uint32_t p = address & 0x1FFFFFFFu;
    uint32_t v;
    if ((p & 0x1F800000u) == 0) {
        uint32_t off = p & g_psx_ram_mask;
        if (g_psx_ram_size < off || g_psx_ram_size - off < 4) return 0;
        std::memcpy(&v, g_psx_ram_backing + off, 4);
    } else if (p >= 0x1F800000u && p <= 0x1F8003FCu) {
        std::memcpy(&v, s_scratchpad + (p & 0x3FFu), 4);
    } else if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
        std::memcpy(&v, s_bios_rom + (p & 0x7FFFFu), 4);
    } else {
        return 0;
    }
    if (out) *out = v;
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t address) { return map_read<4>(address); }

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return gpu_dma_fold(address & 0xFFFFFCu); }

const uint32_t *psx_gpu_dma_ram_run(uint32_t address, uint32_t n, uint32_t *first) {
    // Below the mods' GPU arena a word folds into main RAM, whose plain read
    // calls nothing while no load hook or read watch is on. A run below the
    // arena that stays within one mirror of RAM (the mask is the size, a
    // power of two, less one) is n consecutive RAM words.
    if (__builtin_expect((g_ls_mode | g_ds_recording | g_ram_read_watch_active) != 0, 0)) return nullptr;
    const uint32_t mask = g_psx_ram_mask;
    const uint32_t a24 = address & 0xFFFFFCu;
    if (n == 0 || a24 + 4 * (n - 1) >= 0x00800000u || (a24 & mask) + 4 * (n - 1) > mask) return nullptr;
    *first = a24 & mask;
    return reinterpret_cast<const uint32_t *>(g_psx_ram_backing + *first);
}

void psx_gpu_dma_read_words(uint32_t address, uint32_t n, uint32_t *addresses, uint32_t *words) {
    uint32_t a = 0;
    if (const uint32_t *run = psx_gpu_dma_ram_run(address, n, &a)) {
        std::memcpy(words, run, 4 * size_t(n));
        consecutive_addresses(addresses, a, n);
        return;
    }
    // Otherwise, with no load hook or read watch on, the words below the
    // arena are read straight from RAM and the rest take the general load.
    if (__builtin_expect((g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0, 1)) {
        const uint32_t mask = g_psx_ram_mask;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t a24 = (address + 4 * k) & 0xFFFFFCu;
            uint32_t a;
            if (__builtin_expect(a24 < 0x00800000u, 1)) {
                a = a24 & mask;
                std::memcpy(&words[k], g_psx_ram_backing + a, 4);
            } else {
                a = gpu_dma_fold(a24);
                words[k] = load<4>(a);
            }
            addresses[k] = a;
        }
        return;
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t a = gpu_dma_fold((address + 4 * k) & 0xFFFFFCu);
        addresses[k] = a;
        words[k] = load<4>(a);
    }
}

uint32_t psx_gpu_dma_read_resolved(uint32_t address, uint32_t *resolved) {
    // A word below the mods' GPU arena folds into main RAM; with no load
    // hook or read watch on, it is read straight from there.
    const uint32_t a24 = address & 0xFFFFFCu;
    if (__builtin_expect(a24 < 0x00800000u && (g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0,
                         1)) {
        const uint32_t a = a24 & g_psx_ram_mask;
        *resolved = a;
        uint32_t v;
        std::memcpy(&v, g_psx_ram_backing + a, 4);
        return v;
    }
    const uint32_t a = gpu_dma_fold(a24);
    *resolved = a;
    return load<4>(a);
}

uint32_t psx_dma_read_ram_block(uint32_t address, uint32_t step, uint32_t mask, uint32_t n,
                                uint32_t *addresses, uint32_t *words) {
    // With no load hook or read watch on, a RAM word's read calls nothing
    // and nothing sees the channel's address between two of them.
    if (__builtin_expect((g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0, 1)) {
        const uint32_t ram_mask = g_psx_ram_mask;
        // Forward inside the mask (a RAM size less four) and RAM without
        // wrapping: n consecutive RAM words.
        const uint32_t end = address + 4 * (n - 1);
        if (step == 4 && n > 0 && (address & ~mask) == 0 && end >= address && end <= mask &&
            end <= ram_mask) {
            std::memcpy(words, g_psx_ram_backing + address, 4 * size_t(n));
            consecutive_addresses(addresses, address, n);
            g_dma_cur_madr = end;
            return (end + 4) & mask;
        }
        for (uint32_t k = 0; k < n; ++k) {
            addresses[k] = address;
            std::memcpy(&words[k], g_psx_ram_backing + (address & ram_mask), 4);
            address = (address + step) & mask;
        }
        if (n) g_dma_cur_madr = addresses[n - 1];
        return address;
    }
    for (uint32_t k = 0; k < n; ++k) {
        g_dma_cur_madr = address;
        addresses[k] = address;
        words[k] = load<4>(address);
        address = (address + step) & mask;
    }
    return address;
}

uint32_t psx_dma_write_ram_block(uint32_t address, uint32_t step, uint32_t mask, uint32_t n,
                                 const uint32_t *words) {
    uint32_t k = 0;
    while (k < n) {
        // A stretch of plain stores with the switches read once: nothing
        // they make looks at the channel's address or changes a switch. The
        // first word that is not plain takes the general store, which may.
        // With the switches clear at the start, the whole block is tried as
        // one store first.
        if ((mask & 0x1F800000u) == 0 && !stores_watched() &&
            ram_stores_direct(g_dma_exec_depth | g_host_store_depth)) {
            if (k == 0) {
                const uint32_t next = plain_block_store(address, step, mask, n, words);
                if (next != kNoPlainBlock) return next;
            }
            const uint32_t ram_mask = g_psx_ram_mask;
            const uint32_t first = k;
            uint32_t last = address;
            for (; k < n && ram_store_direct<4>(address & ram_mask, ram_mask, words[k]); ++k) {
                last = address;
                address = (address + step) & mask;
            }
            if (k > first) g_dma_cur_madr = last;
            if (k == n) break;
        }
        g_dma_cur_madr = address;
        store<4>(address, words[k]);
        address = (address + step) & mask;
        ++k;
    }
    return address;
}

uint32_t psx_gpu_dma_peek_run(uint32_t address, uint32_t limit, uint32_t *last) {
    // RAM links are peeked as gpu_dma_peek peeks them, the RAM's size and
    // mask read once for the run.
    // Every word-aligned offset within the mask lies wholly within RAM
    // when the mask is below its size (a power-of-two size less one is).
    const uint32_t mask = g_psx_ram_mask, size = g_psx_ram_size;
    const bool within = (mask | 3u) < size;
    uint32_t k = 0, header = 0;
    while (k < limit) {
        const uint32_t a24 = address & 0xFFFFFCu;
        if (__builtin_expect(a24 < 0x00800000u, 1)) {
            const uint32_t off = a24 & mask;
            if (!within && (size < off || size - off < 4)) break;
            std::memcpy(&header, g_psx_ram_backing + off, 4);
        } else {
            uint32_t resolved;
            if (!gpu_dma_peek(address, &resolved, &header)) break;
        }
        ++k;
        const uint32_t next = header & 0xFFFFFFu;
        if ((header >> 24) != 0 || next == 0xFFFFFFu) break;
        address = next;
    }
    if (k) *last = header;
    return k;
}
uint32_t psx_gpu_dma_empty_run(uint32_t address, uint32_t limit, uint32_t *next) {
    if ((g_ls_mode | g_ds_recording | g_ram_read_watch_active) != 0) return 0;
    const uint32_t mask = g_psx_ram_mask;
    uint32_t k = 0;
    while (k < limit) {
        const uint32_t a24 = address & 0xFFFFFCu;
        if (a24 >= 0x00800000u) break;
        uint32_t header;
        std::memcpy(&header, g_psx_ram_backing + (a24 & mask), 4);
        if ((header >> 24) != 0 || header == 0xFFFFFFu) break;
        address = header;
        ++k;
    }
    if (k) *next = address;
    return k;
}
uint32_t psx_gpu_packet_key(uint32_t address) { return gpu_dma_fold(address & 0x1FFFFFFCu); }

uint8_t *memory_get_ram_ptr(void) { return g_psx_ram_backing; }
uint8_t *memory_get_scratchpad_ptr(void) { return s_scratchpad; }
const uint8_t *memory_get_bios_ptr(void) { return s_bios_rom; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
uint32_t memory_get_cache_ctrl(void) { return s_cache_ctrl; }
void memory_set_sr_ptr(uint32_t *sr) { g_psx_sr_ptr = sr ? sr : &s_sr_unbound; }
uint32_t memory_get_sr(void) { return *g_psx_sr_ptr; }
const char *memory_init_error(void) { return s_init_error; }

int memory_init(const char *bios_path) {
    s_init_error[0] = '\0';
    psx_ram_apply_size_request();
    std::memset(g_psx_ram_backing, 0, sizeof g_psx_ram_backing);
    std::memset(s_scratchpad, 0, sizeof s_scratchpad);
    io_registers_reset();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    g_psx_ram = g_psx_ram_backing;

    const char *path = bios_path ? bios_path : "";
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(s_init_error, sizeof s_init_error, "FATAL: cannot open BIOS file: %s\n", path);
        return -1;
    }
    size_t got = std::fread(s_bios_rom, 1, PSX_BIOS_BYTES, f);
    std::fclose(f);
    if (got < PSX_BIOS_BYTES) {
        std::snprintf(s_init_error, sizeof s_init_error, "FATAL: BIOS file %s is %zu bytes (expected %d)\n",
                      path, got, int(PSX_BIOS_BYTES));
        return -1;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_BYTES; i += 4) {
        uint32_t w;
        std::memcpy(&w, s_bios_rom + i, 4);
        sum += w;
    }
    s_bios_checksum = sum;
    return 0;
}

}  // extern "C"
