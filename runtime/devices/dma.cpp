// DMA controller. GPU block, SPU, PIO and ordering-table transfers move all
// their words when the guest starts them (GPU block and SPU transfers then
// complete after a modelled delay); MDEC and CD-ROM transfers move words as
// guest cycles pass and the device is ready; a GPU linked list is walked one
// step per cycle while the CPU is held. Completion sets the channel's DICR
// flag as enabled and raises interrupt 3 on the master flag's rising edge.

#include "devices/dma.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fatal_halt.h"
#include "core/core_debug_hooks.h"
#include "core/device_bus.h"
#include "core/io_registers.h"
#include "core/neighbour_services.h"
#include "devices/audio_trace.h"
#include "devices/device_neighbours.h"
#include "devices/dma_neighbours.h"
#include "devices/mdec.h"
#include "devices/section_fields.h"
#include "devices/spu.h"
#include "psx_cycles.h"
#include "psx_memory.h"

extern "C" {
uint32_t g_dma_cur_ch = 0xFFFFFFFFu;
int32_t g_dma_exec_depth;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
}

namespace {

constexpr uint32_t kBase = 0x1F801080u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000u;
constexpr uint32_t kDicrWritable = 0x007F807Fu | 0x00800000u;  // 0-6, 15, 16-23
constexpr uint32_t kMaxWords = 0x80000u;
constexpr uint32_t kOverlayExcludeLo = 0x1C0000u, kOverlayExcludeHi = 0x200000u;

struct ChannelRegs {
    uint32_t madr, bcr, chcr;
};

struct AsyncTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t cycle_credit;
    uint32_t start_address;
};

struct DelayedCompletion {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles_remaining;
};

struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;
};

ChannelRegs s_ch[7];
uint32_t s_dpcr = DMA_DPCR_RESET;
uint32_t s_dicr;
AsyncTransfer s_mdec[2];
AsyncTransfer s_cdrom;
DelayedCompletion s_delayed[7];
GpuLinkedListWalk s_walk;
uint32_t s_initiator_pc[7];

GpuOtStats s_ot_stats;
uint64_t s_ot_start_cycle;
uint32_t s_ot_polls_this_walk;
GpuHoldStats s_hold_stats;
GpuHoldRecord s_hold_ring[GPU_HOLD_RING];
CdDmaLogEntry s_cd_log[65536];
uint32_t s_cd_log_head;
uint32_t s_cd_log_total;

DmaTraceEntry s_trace[DMA_TRACE_ENTRIES];
uint64_t s_trace_seq;
CdromDmaHistoryEntry s_cd_history[CDROM_DMA_HISTORY_ENTRIES];
uint64_t s_cd_history_seq;
CdromDmaHistoryEntry s_cd_active;
bool s_cd_history_active;

inline uint32_t addr_mask() { return g_psx_ram_mask & 0x7FFFFCu; }
inline uint32_t masked_madr(int ch) { return s_ch[ch].madr & addr_mask(); }
inline uint32_t sync_mode(int ch) { return (s_ch[ch].chcr >> 9) & 3u; }
inline bool to_device(int ch) { return (s_ch[ch].chcr & 1u) != 0; }
inline uint32_t step_of(int ch) { return (s_ch[ch].chcr & 2u) ? uint32_t(-4) : 4u; }
inline bool enabled(int ch) { return (s_dpcr >> (4 * ch + 3)) & 1u; }
inline bool started(int ch) { return (s_ch[ch].chcr & kChcrStart) != 0; }

inline bool master_flag(uint32_t d) { return (d & kDicrForce) || ((d & kDicrMaster) && (d & kDicrFlags)); }
uint32_t dicr_read_form() { return s_dicr | (master_flag(s_dicr) ? 0x80000000u : 0u); }

uint32_t block_size(int ch) {
    const uint32_t bs = s_ch[ch].bcr & 0xFFFFu;
    return bs ? bs : 0x10000u;
}

uint32_t word_count(int ch) {
    const uint32_t bs_raw = s_ch[ch].bcr & 0xFFFFu;
    const uint32_t ba_raw = s_ch[ch].bcr >> 16;
    if (ch == 6) return block_size(ch);
    if (ch == 3 && bs_raw == 0) return cdrom_dma_sector_word_count();
    if (sync_mode(ch) == 1) {
        if (ch == 2) return bs_raw * ba_raw;
        return block_size(ch) * (ba_raw ? ba_raw : 1u);
    }
    return block_size(ch);
}

uint32_t dicr_read_form();

DmaTraceEntry &trace_entry(uint32_t kind, int ch) {
    DmaTraceEntry &e = s_trace[s_trace_seq & (DMA_TRACE_ENTRIES - 1)];
    e = DmaTraceEntry{};
    e.seq = s_trace_seq++;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.channel = ch;
    e.byte_mask = 0xFFFFFFFFu;
    if (ch >= 0) {
        e.madr = s_ch[ch].madr;
        e.bcr = s_ch[ch].bcr;
        e.chcr = s_ch[ch].chcr;
    }
    e.dpcr = s_dpcr;
    e.dicr_before = e.dicr_after = dicr_read_form();
    e.i_stat_before = e.i_stat_after = i_stat;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    return e;
}

// ---- CD-ROM DMA capture ----

void cd_capture_open(uint32_t words) {
    CdromDmaView snap{};
    cdrom_dma_view(&snap);
    CdromDmaHistoryEntry &e = s_cd_active;
    e = CdromDmaHistoryEntry{};
    e.seq = s_cd_history_seq++;
    e.frame_start = uint32_t(s_frame_count);
    e.start_addr = e.end_addr = s_ch[3].madr & g_psx_ram_mask & 0x7FFFFCu;
    e.requested_words = words;
    e.bcr = s_ch[3].bcr;
    e.chcr = s_ch[3].chcr;
    e.dpcr = s_dpcr;
    e.dicr_start = dicr_read_form();
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.lba = snap.last_sector_lba;
    e.sector_size = snap.last_sector_size;
    e.sector_read_pos_start = int32_t(snap.data_pos);
    e.sector_available_start = snap.data_avail ? 1 : 0;
    e.mode = snap.mode_reg;
    s_cd_history_active = true;
}

void cd_capture_word(uint32_t w) {
    if (!s_cd_history_active) return;
    CdromDmaHistoryEntry &e = s_cd_active;
    ++e.moved_words;
    if (e.first_count < 16) e.first_words[e.first_count++] = w;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = w;
    } else {
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = w;
    }
}

void cd_capture_close(uint32_t end_address, bool completed) {
    if (!s_cd_history_active) return;
    CdromDmaView snap{};
    cdrom_dma_view(&snap);
    CdromDmaHistoryEntry &e = s_cd_active;
    e.frame_end = uint32_t(s_frame_count);
    e.end_addr = end_address & g_psx_ram_mask;
    e.dicr_end = dicr_read_form();
    e.i_stat_end = i_stat;
    e.sector_read_pos_end = int32_t(snap.data_pos);
    e.sector_available_end = snap.data_avail ? 1 : 0;
    e.completed = completed ? 1 : 0;
    s_cd_history[e.seq & (CDROM_DMA_HISTORY_ENTRIES - 1)] = e;
    s_cd_history_active = false;
}

// Sets the DMA context for a channel; restored by the destructor.
struct DmaContext {
    DmaContext(int ch) {
        g_dma_cur_ch = uint32_t(ch);
        g_dma_cur_bcr = s_ch[ch].bcr;
        g_dma_cur_madr = s_ch[ch].madr;
        g_dma_initiator_pc = s_initiator_pc[ch];
        ++g_dma_exec_depth;
    }
    ~DmaContext() {
        --g_dma_exec_depth;
        g_dma_cur_ch = 0xFFFFFFFFu;
    }
};

// Execution event ring kinds for the DMA notes: a start, its queueing, a
// delayed completion scheduled, a completion and its dequeueing.
enum : int { kEvKick = 5, kEvDone = 6, kEvSched = 8, kEvEnq = 9, kEvDeq = 10 };

void note_event(int kind, int detail, uint32_t aux) {
    g_core_debug_hooks.event_ring_record_aux(kind, detail, int64_t(aux));
}

void complete_transfer(int ch) {
    s_ch[ch].chcr &= ~(kChcrStart | kChcrTrigger);
    DmaTraceEntry &e = trace_entry('C', ch);
    if ((s_dicr & kDicrMaster) && (s_dicr & (1u << (16 + ch)))) {
        const bool quiet_before = (s_dicr & (kDicrFlags | kDicrForce)) == 0;
        s_dicr |= 1u << (24 + ch);
        if (quiet_before) device_irq_raise(3, (s_dicr >> 24) & 0x7Fu);
    }
    e.dicr_after = dicr_read_form();
    e.i_stat_after = i_stat;
    note_event(kEvDone, ch, s_ch[ch].chcr);
    note_event(kEvDeq, ch + 1, s_ch[ch].chcr);
}

// Whether any channel waits for a delayed completion (one test of the
// seven flags, which are mostly clear).
inline bool delayed_pending() {
    return (s_delayed[0].pending | s_delayed[1].pending | s_delayed[2].pending | s_delayed[3].pending |
            s_delayed[4].pending | s_delayed[5].pending | s_delayed[6].pending) != 0;
}

void schedule_delayed(int ch, uint32_t words, uint32_t cycles) {
    s_delayed[ch] = DelayedCompletion{1, words, cycles};
    note_event(kEvSched, ch, s_ch[ch].chcr);
}

// ---- GPU linked list ----

uint32_t ll_resolve(uint64_t, uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }
uint32_t ll_read(uint64_t, uint32_t a) { return psx_read_word(a); }
int ll_begin(uint64_t, uint32_t node, uint32_t words) {
    gpu_ws_validate_linked_list_node(node, words);
    gpu_set_gp0_linked_list_node(node, words);
    return 1;
}
void ll_emit(uint64_t, uint32_t address, uint32_t word) {
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}
void ll_emit_words(uint64_t, const uint32_t *addresses, const uint32_t *words, uint32_t n) {
    gpu_write_gp0_packet(words, addresses, n);
}
void ll_read_words(uint64_t, uint32_t address, uint32_t n, uint32_t *addresses, uint32_t *words) {
    psx_gpu_dma_read_words(address, n, addresses, words);
}
int ll_emit_run(uint64_t, uint32_t address, uint32_t n) {
    uint32_t first = 0;
    const uint32_t *words = psx_gpu_dma_ram_run(address, n, &first);
    if (!words) return 0;
    gpu_write_gp0_words_from(words, first, n);
    return 1;
}
uint32_t ll_read_resolved(uint64_t, uint32_t address, uint32_t *resolved) {
    return psx_gpu_dma_read_resolved(address, resolved);
}
uint32_t ll_peek_run(uint64_t, uint32_t address, uint32_t limit, uint32_t *last) {
    return psx_gpu_dma_peek_run(address, limit, last);
}
int ll_take_header(uint64_t, uint32_t node, uint32_t header) {
    gpu_ws_take_linked_list_header(node, header);
    return 1;
}
uint32_t ll_take_empty_run(uint64_t, uint32_t address, uint32_t limit, uint32_t *next) {
    // A run the widescreen tracking will not take at once is left to the
    // header steps, and asked about before any header is read: the walk asks
    // again after every node it steps alone.
    if (!gpu_ws_take_empty_linked_list_nodes(0)) return 0;
    const uint32_t k = psx_gpu_dma_empty_run(address, limit, next);
    gpu_ws_take_empty_linked_list_nodes(k);
    return k;
}

void note_walk_end_stats(uint64_t cycles) {
    GpuOtStats &s = s_ot_stats;
    s.nodes_last = s_walk.nodes;
    s.words_last = s_walk.steps;
    s.cycles_last = cycles;
    if (s.nodes_last > s.nodes_max) s.nodes_max = s.nodes_last;
    if (s.words_last > s.words_max) s.words_max = s.words_last;
    if (s.cycles_last > s.cycles_max) s.cycles_max = s.cycles_last;
}

void ll_complete(uint64_t, int aborted) {
    ++s_ot_stats.completes;
    note_walk_end_stats(psx_get_cycle_count() - s_ot_start_cycle);
    g_core_debug_hooks.gpu_timeline_note(5, int(s_walk.nodes), int(s_walk.steps));
    s_ch[2].madr = aborted ? s_walk.node : 0xFFFFFFu;
    gpu_ws_end_linked_list();
    complete_transfer(2);
}

// The header is taken (ll_take_header) and the look ahead peeks runs of
// headers (ll_peek_run), so the single-header observe is not given; runs
// of empty nodes are taken in one call (ll_take_empty_run). A run of packet
// words lying plainly in RAM goes to the GPU from there (ll_emit_run).
const GpuLinkedListOps kLinkedListOps = {
    ll_resolve,  ll_read,           nullptr,       ll_begin,       ll_emit,
    ll_complete, ll_emit_words,     ll_read_words, ll_take_header, ll_read_resolved,
    ll_peek_run, ll_take_empty_run, ll_emit_run,
};

void cancel_walk() {
    if (!s_walk.active) return;
    const uint64_t cycles = psx_get_cycle_count() - s_ot_start_cycle;
    note_walk_end_stats(cycles);
    GpuOtCancelRecord &r = s_ot_stats.cancel_ring[s_ot_stats.cancel_ring_count & 7u];
    r.pc = g_debug_last_store_pc;
    r.chcr = s_ch[2].chcr;
    r.nodes = s_walk.nodes;
    r.words = s_walk.steps;
    r.cycles = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(cycles);
    r.polls = s_ot_polls_this_walk;
    ++s_ot_stats.cancel_ring_count;
    ++s_ot_stats.cancels;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&s_walk);
}

bool walk_may_run() { return s_walk.active && started(2) && enabled(2); }

// While the CPU is held for the walk, nothing but the devices runs, and the
// devices that write RAM do so only at their own events; so between two
// events of the other devices the walk reads the same list whenever its
// steps are taken, and the only step the rest of the machine can see is the
// one that ends it (the transfer completes and may interrupt). The walk's
// next event is then that step, found by reading ahead (bounded, so a long
// list costs one look per stretch); otherwise it is every step.
bool s_walk_held;
constexpr uint32_t kWalkLookahead = 2048;

// The look ahead's last answer within one hold: the same walk over the same
// list answers the same. The hold asks, charges the answer and the service
// that follows asks again before anything has run; a DMA or host store (all
// counted) or a vertical blank (whose host work may write guest RAM) in
// between, or a walk that moved, asks the list again.
struct WalkEndMemo {
    GpuLinkedListWalk walk;
    uint64_t stores, frame;
    uint32_t answer;
    bool valid;
};
WalkEndMemo s_walk_end_memo;

uint32_t walk_cycles_to_event() {
    if (!s_walk_held) return dma_gpu_ll_cycles_to_event(&s_walk);
    WalkEndMemo &m = s_walk_end_memo;
    if (m.valid && m.stores == g_guest_store_count && m.frame == s_frame_count &&
        std::memcmp(&m.walk, &s_walk, sizeof s_walk) == 0)
        return m.answer;
    // The list's own look (ll_peek_run) reads the headers ahead.
    m.answer = dma_gpu_ll_cycles_to_end(&s_walk, &kLinkedListOps, 0, nullptr, kWalkLookahead);
    m.walk = s_walk;
    m.stores = g_guest_store_count;
    m.frame = s_frame_count;
    m.valid = true;
    return m.answer;
}

// Holds the CPU while the guest clock runs the walk: the guest sees a
// linked-list transfer take its time without running code meanwhile.
void hold_cpu_for_walk() {
    const auto host_before = std::chrono::steady_clock::now();
    const uint64_t cycle_before = psx_get_cycle_count();
    const uint32_t steps_before = s_walk.steps;
    uint32_t passes = 0;
    struct HeldScope {
        bool before = s_walk_held;
        HeldScope() {
            s_walk_held = !g_ls_replay_active && !g_event_step_conservative;
            s_walk_end_memo.valid = false;
        }
        ~HeldScope() {
            s_walk_held = before;
            s_walk_end_memo.valid = false;
            psx_devices_forget_next_event();
        }
    } held_scope;
    psx_devices_forget_next_event();
    while (walk_may_run()) {
        const uint32_t steps = s_walk.steps;
        const uint64_t services = g_psx_device_services;
        uint32_t d = walk_cycles_to_event();
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (uint64_t(batch) + d > 0xFFFFFFFFu) {
            psx_cycle_count += batch;
            if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
                psx_devices_service_to_now();
        } else {
            d += batch;
        }
        if (d > 0) {
            if (g_ls_replay_active || g_event_step_conservative) {
                psx_advance_cycles_slow(d);
            } else {
                psx_cycle_count += d;
                if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
                    psx_devices_service_to_now();
            }
        }
        // A service the charge ran has already stepped the devices to the
        // count and searched the deadline; nothing has run since, so a
        // second one would find the same.
        if (g_psx_device_services == services || s_devices_synced_cycle != psx_cycle_count)
            psx_devices_service_to_now();
        ++passes;
        if (!s_walk.active || s_walk.steps == steps) break;
    }
    const uint64_t held = psx_get_cycle_count() - cycle_before;
    const uint64_t us = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - host_before)
            .count());
    const bool in_exc = psx_get_in_exception() != 0;
    // An ended walk keeps its step count until the next start.
    const uint32_t words = s_walk.steps - steps_before;
    GpuHoldRecord &rec = s_hold_ring[s_hold_stats.count & (GPU_HOLD_RING - 1)];
    rec.seq = s_hold_stats.count;
    rec.cycle = cycle_before;
    rec.held_cycles = held > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(held);
    rec.words = words;
    rec.steps = passes;
    rec.host_us = us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(us);
    rec.frame = uint32_t(s_frame_count);
    rec.kick_pc = g_debug_last_store_pc;
    rec.madr = s_ch[2].madr;
    rec.in_exc = in_exc ? 1 : 0;
    rec.still_active = s_walk.active;
    ++s_hold_stats.count;
    s_hold_stats.held_cycles += held;
    s_hold_stats.host_us += us;
    s_hold_stats.words += words;
    s_hold_stats.steps += passes;
    if (in_exc) {
        ++s_hold_stats.exc_count;
        s_hold_stats.exc_held_cycles += held;
        s_hold_stats.exc_host_us += us;
    }
}

void start_linked_list() {
    if (s_walk.active) {
        ++s_ot_stats.starts_dropped;
        return;
    }
    const uint32_t head = psx_mod_gpu_dma_resolve_address(s_ch[2].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(head);
    dma_gpu_ll_start(&s_walk, head, GPU_LL_NODE_LIMIT);
    g_core_debug_hooks.gpu_timeline_note(4, int(head), 0);
    note_event(kEvSched, 2, s_ch[2].chcr);
    s_ot_polls_this_walk = 0;
    ++s_ot_stats.starts;
    s_ot_start_cycle = psx_get_cycle_count();
    if (g_psx_render_pass_active) {
        while (s_walk.active && g_psx_render_pass_active)
            dma_gpu_ll_advance(&s_walk, 0xFFFFFFFFu, &kLinkedListOps, 0);
    }
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
    hold_cpu_for_walk();
}

// ---- per-channel starts ----

void start_gpu_block(uint32_t words) {
    const int ch = 2;
    const uint32_t mode = sync_mode(ch);
    uint32_t a = masked_madr(ch);
    const uint32_t step = step_of(ch);
    const bool moves = to_device(ch) ? mode != 2 : mode == 1;
    if (!moves || words == 0) {
        complete_transfer(ch);
        return;
    }
    if (to_device(ch)) {
        // Words go to GP0 in runs: the GPU takes whole commands and upload
        // data at once (it never writes guest RAM, so reading a run ahead
        // reads what the word-by-word transfer would).
        uint32_t addresses[256], run[256];
        for (uint32_t i = 0; i < words;) {
            const uint32_t k = words - i < 256 ? words - i : 256;
            a = psx_dma_read_ram_block(a, step, addr_mask(), k, addresses, run);
            i += k;
            gpu_write_gp0_packet(run, addresses, k);
        }
    } else {
        for (uint32_t i = 0; i < words; ++i) {
            g_dma_cur_madr = a;
            psx_write_word(a, gpu_read_gpuread());
            a = (a + step) & addr_mask();
        }
    }
    s_ch[ch].madr = a;
    if (g_psx_render_pass_active)
        complete_transfer(ch);
    else
        schedule_delayed(ch, words, words);
}

void start_spu(uint32_t words) {
    const int ch = 4;
    uint32_t a = masked_madr(ch);
    const uint32_t start = a;
    const uint32_t step = step_of(ch);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (to_device(ch))
            spu_dma_write(psx_read_word(a));
        else
            psx_write_word(a, spu_dma_read());
        a = (a + step) & addr_mask();
    }
    audio_trace_event(to_device(ch) ? AUDIO_EV_DMA : AUDIO_EV_DMA_TO_RAM, int32_t(words), start);
    s_ch[ch].madr = a;
    if (g_psx_render_pass_active) {
        complete_transfer(ch);
    } else {
        const uint64_t c = uint64_t(words) * 48u;
        schedule_delayed(ch, words, c > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(c));
    }
}

void start_pio(uint32_t words) {
    const int ch = 5;
    uint32_t a = masked_madr(ch);
    const uint32_t step = step_of(ch);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (to_device(ch))
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = (a + step) & addr_mask();
    }
    s_ch[ch].madr = a;
    complete_transfer(ch);
}

void start_otc() {
    const int ch = 6;
    const uint32_t n = block_size(ch);
    uint32_t a = masked_madr(ch);
    // Each entry links to the one below it; the last ends the table.
    uint32_t links[256];
    for (uint32_t i = 0; i < n;) {
        const uint32_t k = n - i < 256 ? n - i : 256;
        uint32_t j = 0;
#if defined(__SSE2__)
        // Entries above address 0 link to the address four below them, four
        // at a time.
        if (a >= 4u * k) {
            const __m128i stride = _mm_set1_epi32(16);
            __m128i next = _mm_setr_epi32(int(a - 4), int(a - 8), int(a - 12), int(a - 16));
            for (; j + 4 <= k; j += 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(links + j), next);
                next = _mm_sub_epi32(next, stride);
            }
        }
#endif
        for (uint32_t e = (a - 4 * j) & addr_mask(); j < k; ++j, e = (e - 4) & addr_mask())
            links[j] = (e - 4) & 0xFFFFFFu;
        if (i + k == n) links[k - 1] = 0xFFFFFFu;
        a = psx_dma_write_ram_block(a, uint32_t(-4), addr_mask(), k, links);
        i += k;
    }
    complete_transfer(ch);
}

void start_async(AsyncTransfer &t, uint32_t words, uint32_t start_address) {
    t = AsyncTransfer{};
    t.active = 1;
    t.total_words = t.remaining_words = words;
    t.start_address = start_address;
}

void try_execute(int ch) {
    if (!started(ch) || !enabled(ch)) return;
    s_ch[ch].chcr &= ~kChcrTrigger;
    const uint32_t words = word_count(ch);
    trace_entry('S', ch).words = words;
    note_event(kEvKick, ch, s_ch[ch].chcr);
    note_event(kEvEnq, ch + 1, words);
    const bool linked = ch == 2 && sync_mode(ch) == 2;
    if (!linked && (sync_mode(ch) == 1 || (ch == 3 && (s_ch[ch].bcr & 0xFFFFu) == 0)) && words > kMaxWords) {
        psx_fatal_haltf("DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
                        words, s_ch[ch].madr, s_ch[ch].bcr, s_ch[ch].chcr);
    }
    s_initiator_pc[ch] = g_debug_last_store_pc;
    DmaContext ctx(ch);
    switch (ch) {
        case 0:
        case 1: {
            AsyncTransfer &t = s_mdec[ch];
            if (t.active) break;
            start_async(t, words, 0);
            if (ch == 0)
                mdec_debug_dma_in_start(masked_madr(ch));
            else
                mdec_debug_dma_out_start(masked_madr(ch));
            t.started = 1;
            break;
        }
        case 2:
            if (linked) {
                if (to_device(ch))
                    start_linked_list();
                else
                    complete_transfer(ch);
            } else {
                start_gpu_block(words);
            }
            break;
        case 3:
            if (to_device(ch)) {
                s_ch[ch].chcr &= ~(kChcrStart | kChcrTrigger);
                break;
            }
            if (s_cdrom.active) break;
            start_async(s_cdrom, words, masked_madr(ch));
            cd_capture_open(words);
            if (words == 0) {
                cd_capture_close(masked_madr(ch), true);
                s_cdrom = AsyncTransfer{};
                complete_transfer(ch);
            }
            break;
        case 4:
            start_spu(words);
            break;
        case 5:
            start_pio(words);
            break;
        default:
            start_otc();
            break;
    }
}

void cancel_async_transfer(int ch) {
    if (ch == 0 || ch == 1) s_mdec[ch] = AsyncTransfer{};
    if (ch == 3) {
        cd_capture_close(masked_madr(3), false);
        s_cdrom = AsyncTransfer{};
    }
    if (ch == 2) cancel_walk();
    s_delayed[ch] = DelayedCompletion{};
}

void write_chcr(int ch, uint32_t value, bool start_bit_written) {
    s_ch[ch].chcr = value;
    if (!start_bit_written) return;
    if (value & kChcrStart)
        try_execute(ch);
    else
        cancel_async_transfer(ch);
}

void write_dicr(uint32_t value, uint32_t mask) {
    const uint32_t old = s_dicr;
    DmaTraceEntry &e = trace_entry('W', -1);
    e.reg_addr = kDicr;
    e.value = value;
    e.byte_mask = mask;
    uint32_t now = (old & ~(kDicrWritable & mask)) | (value & kDicrWritable & mask);
    now &= ~(value & mask & kDicrFlags);
    s_dicr = now;
    if (!master_flag(old) && master_flag(now)) device_irq_raise(3, (now >> 24) & 0x7Fu);
    e.dicr_after = dicr_read_form();
    e.i_stat_after = i_stat;
}

void register_write(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == kDpcr) {
        s_dpcr = (value & mask) | (s_dpcr & ~mask);
        return;
    }
    if (address == kDicr) {
        write_dicr(value, mask);
        return;
    }
    if (address >= kBase && address < kBase + 112 && (address & 3u) == 0) {
        const int ch = int((address - kBase) >> 4);
        switch (address & 0xFu) {
            case 0:
                s_ch[ch].madr = (value & mask) | (s_ch[ch].madr & ~mask);
                return;
            case 4:
                s_ch[ch].bcr = (value & mask) | (s_ch[ch].bcr & ~mask);
                return;
            case 8:
                write_chcr(ch, (value & mask) | (s_ch[ch].chcr & ~mask), (mask & kChcrStart) != 0);
                return;
            default:
                return;
        }
    }
    ++g_io_openbus_writes;
}

// ---- paced channels ----

void finish_mdec(int ch, uint32_t address) {
    AsyncTransfer &t = s_mdec[ch];
    if (ch == 0)
        mdec_debug_dma_in_end(address, t.total_words);
    else
        mdec_debug_dma_out_end(address, t.total_words);
    t = AsyncTransfer{};
    s_delayed[ch] = DelayedCompletion{};
    complete_transfer(ch);
}

void advance_mdec_channel(int ch, uint32_t n) {
    AsyncTransfer &t = s_mdec[ch];
    if (!started(ch) || !enabled(ch)) return;
    if ((ch == 0) != to_device(ch)) {
        finish_mdec(ch, masked_madr(ch));
        return;
    }
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;
    const uint32_t cost = ch == 0 ? 1u : 14u;
    bool unlimited = false;
    if (uint64_t(t.cycle_credit) + n > 0xFFFFFFFFu) {
        t.cycle_credit = 0xFFFFFFFFu;
        unlimited = true;
    } else {
        t.cycle_credit += n;
    }
    uint32_t allowed = unlimited ? 0xFFFFFFFFu : t.cycle_credit / cost;
    const uint32_t chunk = t.remaining_words < 32 ? t.remaining_words : 32u;
    if (allowed < chunk) return;
    uint32_t a = masked_madr(ch);
    const uint32_t step = step_of(ch);
    uint32_t moved = 0;
    DmaContext ctx(ch);
    if (ch == 1) {
        // The decoder's words are taken in runs; each is stored as its own
        // word write.
        uint32_t run[64];
        while (allowed > 0 && t.remaining_words > 0) {
            uint32_t want = t.remaining_words < allowed ? t.remaining_words : allowed;
            if (want > 64) want = 64;
            const uint32_t got = mdec_dma_read_words(run, want);
            if (got == 0) break;
            a = psx_dma_write_ram_block(a, step, addr_mask(), got, run);
            t.remaining_words -= got;
            allowed -= got;
            moved += got;
        }
    } else if (step == 4u) {
        uint8_t *ram = memory_get_ram_ptr();
        while (t.remaining_words > 0 && allowed > 0 && ram) {
            const uint32_t left_in_ram = (g_psx_ram_size - a) / 4;
            uint32_t n_words = t.remaining_words;
            if (allowed < n_words) n_words = allowed;
            if (left_in_ram < n_words) n_words = left_in_ram;
            if (n_words == 0) break;
            g_dma_cur_madr = a;
            const uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t *>(ram + a), n_words);
            if (took == 0) break;
            t.remaining_words -= took;
            allowed -= took;
            moved += took;
            const uint32_t next = a + took * 4;
            a = next & addr_mask();
            if (next >= g_psx_ram_size) break;
        }
    } else {
        while (t.remaining_words > 0 && allowed > 0) {
            g_dma_cur_madr = a;
            mdec_dma_write_word(psx_read_word(a));
            a = (a + step) & addr_mask();
            --t.remaining_words;
            --allowed;
            ++moved;
        }
    }
    if (moved) {
        if (!unlimited) t.cycle_credit -= cost * moved;
        s_ch[ch].madr = a;
    }
    if (t.remaining_words == 0) finish_mdec(ch, a);
}

void add_cd_log(int32_t lba, uint32_t dest, uint32_t size) {
    s_cd_log[s_cd_log_head] = CdDmaLogEntry{lba, dest, size};
    s_cd_log_head = (s_cd_log_head + 1) & 0xFFFFu;
    ++s_cd_log_total;
}

inline bool outside_overlay_exclusion(uint32_t a) { return a < kOverlayExcludeLo || a >= kOverlayExcludeHi; }

void advance_cdrom(uint32_t n) {
    AsyncTransfer &t = s_cdrom;
    if (!t.active || !started(3) || to_device(3) || !enabled(3) || !cdrom_dma_ready()) return;
    t.cycle_credit = uint64_t(t.cycle_credit) + n > 0xFFFFFFFFu ? 0xFFFFFFFFu : t.cycle_credit + n;
    DmaContext ctx(3);
    const uint32_t ram_size = g_psx_ram_size;
    if (t.remaining_words == t.total_words && t.cycle_credit > 0 &&
        outside_overlay_exclusion(t.start_address)) {
        const uint64_t len = uint64_t(t.total_words) * 4;
        g_device_hooks.overlay_capture_before_dma(
            t.start_address, uint32_t(len < ram_size - t.start_address ? len : ram_size - t.start_address));
    }
    uint32_t a = masked_madr(3);
    const uint32_t step = step_of(3);
    uint32_t moved = 0;
    while (t.remaining_words > 0 && moved < t.cycle_credit && cdrom_dma_ready()) {
        g_dma_cur_madr = a;
        const uint32_t w = cdrom_dma_read();
        psx_write_word(a, w);
        cd_capture_word(w);
        dirty_ram_mark_executable_range(a, 4);
        a = (a + step) & addr_mask();
        --t.remaining_words;
        ++moved;
    }
    t.cycle_credit -= moved;
    s_ch[3].madr = a;
    if (t.remaining_words > 0) return;
    cd_capture_close(a, true);
    if (!(s_ch[3].chcr & 2u) && t.total_words != 0 && outside_overlay_exclusion(t.start_address)) {
        const uint64_t len64 = uint64_t(t.total_words) * 4;
        const uint32_t len =
            uint32_t(len64 < ram_size - t.start_address ? len64 : ram_size - t.start_address);
        const int32_t lba = cdrom_get_setloc_lba();
        if (lba >= 0) add_cd_log(lba, t.start_address, len);
        g_device_hooks.overlay_capture_on_dma(t.start_address, len, memory_get_ram_ptr() + t.start_address);
    }
    t = AsyncTransfer{};
    s_delayed[3] = DelayedCompletion{};
    complete_transfer(3);
}

uint32_t mdec_cycles_to_internal(int ch) {
    const AsyncTransfer &t = s_mdec[ch];
    if (!t.active || t.remaining_words == 0 || !started(ch) || !enabled(ch)) return 0xFFFFFFFFu;
    if ((ch == 0) != to_device(ch)) return 1;
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) return 0xFFFFFFFFu;
    const uint32_t cost = ch == 0 ? 1u : 14u;
    const uint64_t need = uint64_t(t.remaining_words < 32 ? t.remaining_words : 32u) * cost;
    return t.cycle_credit >= need ? 1u : uint32_t(need - t.cycle_credit);
}

uint32_t min3(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t cycles_to_irq_impl(bool deliverable_only) {
    auto counts = [deliverable_only](int ch) {
        return !deliverable_only || ((s_dicr & kDicrMaster) && (s_dicr & (1u << (16 + ch))));
    };
    uint32_t best = 0xFFFFFFFFu;
    const AsyncTransfer *asyncs[3] = {&s_mdec[0], &s_mdec[1], &s_cdrom};
    const int async_ch[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        const AsyncTransfer &t = *asyncs[i];
        if (!t.active || t.remaining_words == 0 || !counts(async_ch[i])) continue;
        best = min3(best, t.cycle_credit >= t.remaining_words ? 0u : t.remaining_words - t.cycle_credit);
    }
    if (s_walk.active && counts(2)) best = min3(best, dma_gpu_ll_cycles_to_event(&s_walk));
    for (int ch = 0; ch < 7; ++ch)
        if (s_delayed[ch].pending && counts(ch)) best = min3(best, s_delayed[ch].cycles_remaining);
    return best;
}

// ---- save-state section ----
// 253 bytes: the channel registers, DPCR, DICR (stored form), the three
// gradual transfers, the linked-list walk and the delayed completions.

enum : uint8_t { kChannels, kDpcrReg, kDicrReg, kMdecTransfers, kCdromTransfer, kWalk, kDelayed };

constexpr auto kChannelFields = section_fields::list({
    SECTION_FIELD(kChannels, ChannelRegs, madr, 4),
    SECTION_FIELD(kChannels, ChannelRegs, bcr, 4),
    SECTION_FIELD(kChannels, ChannelRegs, chcr, 4),
});

constexpr auto kControlFields = section_fields::list({
    section_fields::value<uint32_t>("dpcr", kDpcrReg, 0, 4),
    section_fields::value<uint32_t>("dicr", kDicrReg, 0, 4),
});

// A gradual transfer (MDEC in, MDEC out, CD-ROM) held in record `kSlot`.
template <uint8_t kSlot>
constexpr auto kTransferFields = section_fields::list({
    SECTION_FIELD(kSlot, AsyncTransfer, active, 1),
    SECTION_FIELD(kSlot, AsyncTransfer, started, 1),
    SECTION_FIELD(kSlot, AsyncTransfer, total_words, 4),
    SECTION_FIELD(kSlot, AsyncTransfer, remaining_words, 4),
    SECTION_FIELD(kSlot, AsyncTransfer, cycle_credit, 4),
    SECTION_FIELD(kSlot, AsyncTransfer, start_address, 4),
});

// A walk state outside 1-3 (0 when idle), or a node position past the
// node's own word count (at most 255), never comes from a real walk.
constexpr auto kWalkFields = section_fields::list({
    SECTION_FIELD(kWalk, GpuLinkedListWalk, active, 1),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, state, 1).range(0, 3),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, emit, 1),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, error, 1),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, head, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, node, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, next, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, node_words, 4).range(0, 255),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, words_done, 4).at_most("node_words"),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, wait, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, nodes, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, node_limit, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, steps, 4),
    SECTION_FIELD(kWalk, GpuLinkedListWalk, ot_slot, 4),
});

constexpr auto kDelayedFields = section_fields::list({
    SECTION_FIELD(kDelayed, DelayedCompletion, pending, 1),
    SECTION_FIELD(kDelayed, DelayedCompletion, words, 4),
    SECTION_FIELD(kDelayed, DelayedCompletion, cycles_remaining, 4),
});

constexpr section_fields::Group kSection[] = {
    section_fields::Group(kChannelFields).times(7).moving(kChannels, sizeof(ChannelRegs)),
    kControlFields,
    section_fields::Group(kTransferFields<kMdecTransfers>)
        .times(2)
        .moving(kMdecTransfers, sizeof(AsyncTransfer)),
    kTransferFields<kCdromTransfer>,
    kWalkFields,
    section_fields::Group(kDelayedFields).times(7).moving(kDelayed, sizeof(DelayedCompletion)),
};
static_assert(section_fields::bytes(kSection) == DMA_SNAPSHOT_BYTES);
static_assert(section_fields::offset_of(kSection, "active") == 92);
static_assert(section_fields::offset_of(kSection, "state") == 147);

section_fields::Records dma_section_records() {
    return {s_ch, &s_dpcr, &s_dicr, s_mdec, &s_cdrom, &s_walk, s_delayed};
}

}  // namespace

extern "C" {

void dma_init(void) {
    std::memset(s_ch, 0, sizeof s_ch);
    s_mdec[0] = s_mdec[1] = s_cdrom = AsyncTransfer{};
    dma_gpu_ll_cancel(&s_walk);
    for (auto &d : s_delayed) d = DelayedCompletion{};
    dma_debug_clear_trace();
    std::memset(s_cd_history, 0, sizeof s_cd_history);
    s_cd_history_seq = 0;
    s_cd_active = CdromDmaHistoryEntry{};
    s_cd_history_active = false;
    s_dpcr = DMA_DPCR_RESET;
    s_dicr = 0;
    g_dma_cur_ch = 0xFFFFFFFFu;
}

uint32_t dma_read(uint32_t address) {
    if (address == kDpcr) return s_dpcr;
    if (address == kDicr) return dicr_read_form();
    if (address >= kBase && address < kBase + 112 && (address & 3u) == 0) {
        const int ch = int((address - kBase) >> 4);
        switch (address & 0xFu) {
            case 0:
                return s_ch[ch].madr;
            case 4:
                return s_ch[ch].bcr;
            case 8:
                if (ch == 2) {
                    ++s_ot_stats.reads_total;
                    if (s_walk.active) {
                        ++s_ot_stats.reads_in_walk;
                        ++s_ot_polls_this_walk;
                    }
                }
                return s_ch[ch].chcr;
            default:
                return 0;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t address, uint32_t value) { register_write(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t byte_mask) {
    register_write(address, value, byte_mask);
}

void dma_advance(uint32_t n) {
    if (n == 0) return;
    ++g_dma_exec_depth;
    if (s_mdec[0].active) advance_mdec_channel(0, n);
    if (s_mdec[1].active) advance_mdec_channel(1, n);
    if (walk_may_run()) {
        g_dma_cur_ch = 2;
        g_dma_cur_madr = s_walk.node;
        g_dma_cur_bcr = s_ch[2].bcr;
        g_dma_initiator_pc = s_initiator_pc[2];
        dma_gpu_ll_advance(&s_walk, n, &kLinkedListOps, 0);
    }
    advance_cdrom(n);
    if (delayed_pending()) {
        for (int ch = 0; ch < 7; ++ch) {
            DelayedCompletion &d = s_delayed[ch];
            if (!d.pending) continue;
            if (d.cycles_remaining <= n) {
                d = DelayedCompletion{};
                complete_transfer(ch);
            } else {
                d.cycles_remaining -= n;
            }
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = 0xFFFFFFFFu;
}

uint32_t dma_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x8u)) return 0xFFFFFFFFu;
    return cycles_to_irq_impl(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    if (!(mask & 0x8u)) return 0xFFFFFFFFu;
    return cycles_to_irq_impl(true);
}

uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = min3(mdec_cycles_to_internal(0), mdec_cycles_to_internal(1));
    if (s_cdrom.active && s_cdrom.remaining_words > 0 && started(3) && enabled(3)) {
        if (to_device(3) || cdrom_dma_ready_peek()) best = min3(best, 1u);
    }
    if (walk_may_run()) best = min3(best, walk_cycles_to_event());
    if (delayed_pending())
        for (const auto &d : s_delayed)
            if (d.pending) best = min3(best, d.cycles_remaining);
    return best;
}

int dma_search_prime(void) {
    if (s_cdrom.active && s_cdrom.remaining_words > 0 && started(3) && enabled(3) && !to_device(3))
        return cdrom_dma_fifo_prime();
    return 0;
}

int dma_cdrom_transfer_active(void) {
    return s_cdrom.active && started(3) && !to_device(3) && enabled(3) ? 1 : 0;
}

int dma_gpu_linked_list_active(void) { return s_walk.active ? 1 : 0; }

int dma_host_cdrom_write(uint32_t address, const uint8_t *bytes, uint32_t length, int32_t lba) {
    if ((address & 3u) || (length & 3u) || (!bytes && length)) return 0;
    const uint32_t a = address & addr_mask();
    if (a >= g_psx_ram_size || g_psx_ram_size - a < length) return 0;
    if (length == 0) return 1;
    const uint32_t saved_ch = g_dma_cur_ch, saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = length / 4;
    ++g_dma_exec_depth;
    const bool logged = outside_overlay_exclusion(a);
    if (logged) g_device_hooks.overlay_capture_before_dma(a, length);
    for (uint32_t off = 0; off < length; off += 4) {
        g_dma_cur_madr = a + off;
        uint32_t w;
        std::memcpy(&w, bytes + off, 4);
        psx_write_word(a + off, w);
    }
    dirty_ram_mark_executable_range(a, length);
    if (logged) {
        if (lba >= 0) add_cd_log(lba, a, length);
        g_device_hooks.overlay_capture_on_dma(a, length, memory_get_ram_ptr() + a);
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    return 1;
}

int dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(uint8_t *dst) {
    if (!dst) return;
    section_fields::write(kSection, dma_section_records(), dst);
}

int dma_snapshot_read(const uint8_t *src, int size) {
    if (!src || size != DMA_SNAPSHOT_BYTES) return 0;
    if (section_fields::first_fault(kSection, src)) return 0;
    const bool was_active = s_walk.active != 0;
    section_fields::read(kSection, dma_section_records(), src);
    s_dicr &= kDicrWritable | kDicrFlags;
    if (was_active) gpu_ws_end_linked_list();
    if (s_walk.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(s_walk.head);
        gpu_ws_restore_linked_list_rank(s_walk.ot_slot);
    }
    return 1;
}

uint64_t dma_debug_get_trace(const DmaTraceEntry **ring) {
    if (ring) *ring = s_trace;
    return s_trace_seq;
}

void dma_debug_clear_trace(void) {
    std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry **ring) {
    if (ring) *ring = s_cd_history;
    return s_cd_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
    std::memset(s_cd_history, 0, sizeof s_cd_history);
    s_cd_history_seq = 0;
    s_cd_active = CdromDmaHistoryEntry{};
    s_cd_history_active = false;
}

uint32_t dma_get_dpcr(void) { return s_dpcr; }
uint32_t dma_get_dicr(void) { return dicr_read_form(); }

void dma_debug_get_state(DmaDebugState *out) {
    if (!out) return;
    out->dpcr = s_dpcr;
    out->dicr = dicr_read_form();
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel &d = out->ch[ch];
        d.madr = s_ch[ch].madr;
        d.bcr = s_ch[ch].bcr;
        d.chcr = s_ch[ch].chcr;
        const AsyncTransfer *t = ch == 0 ? &s_mdec[0] : ch == 1 ? &s_mdec[1] : ch == 3 ? &s_cdrom : nullptr;
        if (t && t->active) {
            d.active = 1;
            d.remaining_words = t->remaining_words;
            d.cycles_accum = t->cycle_credit;
        } else if (ch == 2 && s_walk.active) {
            d.active = 1;
            d.remaining_words = s_walk.node_words - s_walk.words_done;
            d.cycles_accum = s_walk.wait;
        } else {
            d.active = s_delayed[ch].pending;
            d.remaining_words = s_delayed[ch].words;
            d.cycles_accum = s_delayed[ch].cycles_remaining;
        }
    }
}

GpuOtStats *dma_debug_get_gpu_ot_stats(GpuOtStats *out) {
    if (!out) return nullptr;
    *out = s_ot_stats;
    out->active = s_walk.active;
    out->initiator_pc = s_initiator_pc[2];
    return out;
}

void dma_debug_get_gpu_hold(GpuHoldStats *out, const GpuHoldRecord **ring) {
    if (out) *out = s_hold_stats;
    if (ring) *ring = s_hold_ring;
}

uint32_t cd_dma_log_get_total(void) { return s_cd_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *dest, uint32_t *size) {
    if (index >= s_cd_log_total || s_cd_log_total - index > 65536u) {
        if (lba) *lba = -1;
        return;
    }
    const CdDmaLogEntry &e = s_cd_log[index & 0xFFFFu];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}

}  // extern "C"
