// The debug server's recorders on the machine's seams and their
// installation at server start.

#include "debug/trace_producers.h"

#include "core/core_debug_hooks.h"
#include "debug/debug_instruments.h"
#include "debug/frame_fingerprint.h"
#include "debug/io_trace_store.h"
#include "debug/serial_trace_store.h"
#include "debug/thread_trace_store.h"
#include "debug/write_trace_store.h"
#include "devices/dma.h"
#include "devices/gte_trace.h"
#include "devices/sio.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "psx_dispatch.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace {

// Turns the machine's debug hooks into trace records. debug_trace_producers_install puts these
// functions into g_core_debug_hooks; each call then builds a record on the stack, takes the common
// guest state with take_picture, adds what is particular to the event and hands it to the matching
// store. Memory writes and register reads are filtered by address range first, but the frame
// fingerprint is fed before the filters and so sees them all. debug_trace_producers_remove puts
// the default hooks back.
constexpr uint32_t kGp1Port = 0x1F801814u;
constexpr uint32_t kSioCtrl = 0x1F80104Au;
// 8 MiB. Addresses below it have page numbers 0 to 2047, which bounds the page bitmap lookup in
// debug_trace_write.
constexpr uint32_t kRamWindow = 8u << 20;

CPUState *cpu_now() { return debug_cpu_ptr; }

// A null cpu reads as 0, so records can be made before there is a CPU state.
uint32_t reg(const CPUState *cpu, int i) { return cpu ? cpu->gpr[i] : 0; }

// A guest word read without side effects (0 where nothing is mapped).
uint32_t peek_word(uint32_t address) {
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}

// Picks the byte out of its aligned word in little-endian order: an address ending in binary 10
// shifts by 16.
uint8_t peek_byte(uint32_t address) { return uint8_t(peek_word(address & ~3u) >> (8 * (address & 3u))); }

// The byte at 0x7514 of guest RAM, which the serial records carry.
uint8_t ram_7514() { return peek_byte(0x80007514u); }

// Ranges are half-open, and a write counts if any of its bytes falls inside: 4 bytes at 0xFFE
// touch the range 0x1000 to 0x1004, while a write at 0x1004 does not.
bool overlaps(const WtraceRange *ranges, int count, uint32_t address, int width) {
    for (int i = 0; i < count; ++i)
        if (address < ranges[i].hi && address + uint32_t(width) > ranges[i].lo) return true;
    return false;
}

// The guest's picture every record takes what it has room for from: the
// function and CPU pc, the registers by name, COP0 status and exception
// pc, the interrupt registers, the frame and whether an exception is
// being handled. Records zeroed first, so what a record leaves out stays 0.
template <typename R>
void take_picture(R &r, const CPUState *cpu) {
    // This wipes the whole record, so callers must set their own fields after the call. Each line
    // below is compiled only for record types with a field of that name; renaming a field in a
    // record therefore drops it from the picture without an error. With a null cpu the registers
    // are 0, but the function, interrupt registers, frame and exception flag still come from
    // globals.
    r = R{};
    if constexpr (requires { r.func; }) r.func = g_debug_current_func_addr;
    if constexpr (requires { r.cpu_pc; }) r.cpu_pc = cpu ? cpu->pc : 0;
    if constexpr (requires { r.ra; }) r.ra = reg(cpu, 31);
    if constexpr (requires { r.sp; }) r.sp = reg(cpu, 29);
    if constexpr (requires { r.v0; }) r.v0 = reg(cpu, 2);
    if constexpr (requires { r.v1; }) r.v1 = reg(cpu, 3);
    if constexpr (requires { r.a0; }) r.a0 = reg(cpu, 4);
    if constexpr (requires { r.a1; }) r.a1 = reg(cpu, 5);
    if constexpr (requires { r.a2; }) r.a2 = reg(cpu, 6);
    if constexpr (requires { r.a3; }) r.a3 = reg(cpu, 7);
    if constexpr (requires { r.t0; }) r.t0 = reg(cpu, 8);
    if constexpr (requires { r.t1; }) r.t1 = reg(cpu, 9);
    if constexpr (requires { r.s0; }) r.s0 = reg(cpu, 16);
    if constexpr (requires { r.s1; }) r.s1 = reg(cpu, 17);
    if constexpr (requires { r.s2; }) r.s2 = reg(cpu, 18);
    if constexpr (requires { r.s3; }) r.s3 = reg(cpu, 19);
    if constexpr (requires { r.s4; }) r.s4 = reg(cpu, 20);
    if constexpr (requires { r.s5; }) r.s5 = reg(cpu, 21);
    if constexpr (requires { r.sr; }) r.sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    if constexpr (requires { r.epc; }) r.epc = cpu ? cpu->cop0[PSX_COP0_EPC] : 0;
    if constexpr (requires { r.istat; }) r.istat = i_stat;
    if constexpr (requires { r.imask; }) r.imask = i_mask;
    if constexpr (requires { r.i_stat; }) r.i_stat = i_stat;
    if constexpr (requires { r.i_mask; }) r.i_mask = i_mask;
    if constexpr (requires { r.frame; }) r.frame = uint32_t(s_frame_count);
    if constexpr (requires { r.in_exc; }) r.in_exc = uint8_t(psx_get_in_exception() ? 1 : 0);
}

void fill_io_record(MmioTraceRecord &r, const CPUState *cpu, uint32_t address, uint32_t value, int width) {
    take_picture(r, cpu);
    r.addr = address;
    r.val = value;
    // Loads are not tracked by pc: the pc is that of the last guest store.
    r.pc = g_debug_last_store_pc;
    r.w = uint8_t(width);
}

void note_gp1(const CPUState *cpu, uint32_t value) {
    Gp1TraceRecord r;
    take_picture(r, cpu);
    r.value = value;
    r.pc = g_debug_last_store_pc;
    gp1_trace_append(&r);
}

void note_sio_ctrl(const CPUState *cpu, uint32_t value, int width) {
    SioCtrlRegRecord r;
    take_picture(r, cpu);
    r.pc = g_debug_last_store_pc;
    r.value = value;
    r.byte_seq = sio_get_seq();
    r.width = uint8_t(width);
    r.ctr = ram_7514();
    sio_ctrl_reg_trace_append(&r);
}

// A thread record's saved registers, read from the thread control block.
uint32_t tcb_word(uint32_t tcb, uint32_t offset) { return tcb ? peek_word(tcb + offset) : 0; }

void note_card_mgr(int source) {
    // The hook brings only the source number, so the CPU comes from debug_cpu_ptr. rep stays 0
    // here because card_mgr_trace_append works it out.
    CardMgrRecord r;
    take_picture(r, cpu_now());
    r.src = uint32_t(source);
    r.pc = g_debug_last_store_pc;
    for (int i = 0; i < CARD_MGR_SNAPSHOT_WORDS; ++i)
        r.words[i] = peek_word(0x80000000u | kCardMgrSnapshotAddrs[i]);
    card_mgr_trace_append(&r);
}

}  // namespace

void debug_server_log_call_entry_cpu(CPUState *cpu, uint32_t func) {
    g_psx_last_fn_entry = func;
    frame_fingerprint_fold_dispatch(func, reg(cpu, 29));
    debug_dispatch_note_target(func);
    // Without a CPU the entry is only noted, not recorded, though the fingerprint and the dispatch
    // target above have already been updated.
    if (!cpu) return debug_fn_note_entry_without_cpu();
    FnEntryRecord r;
    take_picture(r, cpu);
    // Replaces the g_debug_current_func_addr value from take_picture with the function being
    // entered.
    r.func = func;
    r.depth = uint32_t(g_psx_dispatch_depth);
    debug_fn_ring_append_entry(&r);
}

void debug_trace_write(uint32_t address, uint32_t old_value, uint32_t value, int width, uint32_t pc) {
    frame_fingerprint_fold_write(address, value);
    const CPUState *cpu = cpu_now();
    // Filled by position, so the values must follow the field order of WtraceAllRecord. This
    // record is made for every write, before any filter.
    const WtraceAllRecord all{0, address, value, pc, reg(cpu, 31), uint32_t(s_frame_count), uint8_t(width)};
    wtrace_record_all(&all);
    const WtraceState &w = g_wtrace;
    if (address >= kRamWindow) return;
    const uint32_t page = address >> 12;
    // A cheap filter ahead of the range scans, with one bit per 4 KiB page: address 0x12345 is
    // page 0x12, which is bit 18 of word 0.
    if (!((w.page_bits[page >> 5] >> (page & 31)) & 1u)) return;
    const bool armed = overlaps(w.ranges, w.range_count, address, width);
    const bool env = overlaps(w.env_list, w.env_ranges, address, width);
    if (!armed && !env) return;
    WtraceRecord r;
    take_picture(r, cpu);
    r.addr = address;
    r.old = old_value;
    r.new_value = value;
    r.pc = pc;
    r.w = uint8_t(width);
    // -1 marks a write made outside any DMA transfer.
    r.dma_ch = g_dma_exec_depth > 0 ? int8_t(g_dma_cur_ch) : int8_t(-1);
    // A write matching both lists goes to the armed trace only.
    if (armed)
        wtrace_record_write(&r);
    else
        wtrace_record_boot(&r);
    // Rewriting the same value is recorded above but is no transition.
    if (old_value == value) return;
    WtraceTransRecord t;
    take_picture(t, cpu);
    t.addr = address;
    t.old = old_value;
    t.new_value = value;
    t.pc = pc;
    // Two words of the current stack frame, read through the sp that take_picture stored in the
    // first record.
    t.stk20 = peek_word(r.sp + 0x20);
    t.stk40 = peek_word(r.sp + 0x40);
    t.w = uint8_t(width);
    wtrace_record_transition(&t);
}

void debug_trace_mmio_read(uint32_t address, uint32_t value, int width) {
    frame_fingerprint_fold_mmio_read();
    for (int i = 0; i < g_mmio_rtrace_range_count; ++i) {
        const MmioRange &r = g_mmio_rtrace_ranges[i];
        // Only the start address is tested, against half-open ranges. The first range that matches
        // ends the scan, so overlapping ranges give one record; with no ranges set, reads are not
        // recorded.
        if (address < r.lo || address >= r.hi) continue;
        MmioTraceRecord rec;
        fill_io_record(rec, cpu_now(), address, value, width);
        mmio_trace_ring_append(&g_mmio_rtrace, &rec);
        return;
    }
}

void debug_trace_mmio_write(uint32_t address, uint32_t value, int width) {
    frame_fingerprint_fold_mmio_write(address, value);
    const CPUState *cpu = cpu_now();
    MmioTraceRecord rec;
    fill_io_record(rec, cpu, address, value, width);
    mmio_trace_ring_append(&g_mmio_trace, &rec);
    // Writes are recorded without a range filter; these two ports get a second record in their own
    // traces. GP1 counts only as a full word, while the serial control test drops bit 0 and so
    // accepts either byte of the halfword.
    if (address == kGp1Port && width == 4) note_gp1(cpu, value);
    if ((address & ~1u) == kSioCtrl) note_sio_ctrl(cpu, value, width);
}

void debug_trace_thread_event(int kind, CPUState *cpu, uint32_t from, uint32_t to, uint32_t pc) {
    ThreadTraceRecord r;
    take_picture(r, cpu);
    r.kind = uint32_t(kind);
    r.current_tcb = from;
    r.target_tcb = to;
    // A thread control block address of 0 yields 0 in every field read from it. The live registers
    // come from cpu, whereas all saved_ fields come from the target block as it stands at the time
    // of the call.
    r.current_state = tcb_word(from, PSX_TCB_STATUS);
    r.target_state = tcb_word(to, PSX_TCB_STATUS);
    r.current_ptr = peek_word(0x80000000u | PSX_KERNEL_PCB_PTR);
    r.target_pc = pc;
    r.store_pc = g_debug_last_store_pc;
    r.saved_a0 = tcb_word(to, PSX_TCB_REG(4));
    r.saved_a1 = tcb_word(to, PSX_TCB_REG(5));
    r.saved_a2 = tcb_word(to, PSX_TCB_REG(6));
    r.saved_a3 = tcb_word(to, PSX_TCB_REG(7));
    r.saved_s0 = tcb_word(to, PSX_TCB_REG(16));
    r.saved_s1 = tcb_word(to, PSX_TCB_REG(17));
    r.saved_s2 = tcb_word(to, PSX_TCB_REG(18));
    r.saved_s3 = tcb_word(to, PSX_TCB_REG(19));
    r.saved_sp = tcb_word(to, PSX_TCB_REG(29));
    r.saved_ra = tcb_word(to, PSX_TCB_REG(31));
    r.saved_pc = tcb_word(to, PSX_TCB_RESUME);
    r.saved_sr = tcb_word(to, PSX_TCB_SR);
    thread_trace_append(&r);
}

void debug_trace_restore_event(int kind, uint32_t pc, int status) {
    RestoreTraceRecord r;
    take_picture(r, cpu_now());
    r.kind = uint32_t(kind);
    r.jmp = uint32_t(status);
    r.target = pc;
    r.store_pc = g_debug_last_store_pc;
    r.byte_seq = sio_get_seq();
    restore_trace_append(&r);
}

void debug_trace_producers_install(void) {
    CoreDebugHooks &h = g_core_debug_hooks;
    h.debug_server_trace_write = debug_trace_write;
    h.debug_server_log_call_entry_cpu = debug_server_log_call_entry_cpu;
    h.debug_server_trace_dispatch = debug_dispatch_note_target;
    h.debug_server_trace_mmio_read = debug_trace_mmio_read;
    h.debug_server_trace_mmio_write = debug_trace_mmio_write;
    h.debug_server_log_thread_event = debug_trace_thread_event;
    h.debug_server_log_restore_event = debug_trace_restore_event;
    h.card_mgr_trace_record = note_card_mgr;
    // Called after the last assignment, so that it finds the complete set of hooks.
    core_debug_hooks_changed();
    gpu_gp0_ring_set_enabled(1);
    // Emptied before it is switched on, so the GTE trace starts with this session's entries.
    gte_trace_reset();
    gte_trace_set_enabled(1);
}

// Must restore exactly the hooks that the install sets; one added there needs its default put back
// here, or it goes on recording after removal. The records already stored are kept.
void debug_trace_producers_remove(void) {
    CoreDebugHooks &h = g_core_debug_hooks;
    const CoreDebugHooks &d = kCoreDebugHookDefaults;
    h.debug_server_trace_write = d.debug_server_trace_write;
    h.debug_server_log_call_entry_cpu = d.debug_server_log_call_entry_cpu;
    h.debug_server_trace_dispatch = d.debug_server_trace_dispatch;
    h.debug_server_trace_mmio_read = d.debug_server_trace_mmio_read;
    h.debug_server_trace_mmio_write = d.debug_server_trace_mmio_write;
    h.debug_server_log_thread_event = d.debug_server_log_thread_event;
    h.debug_server_log_restore_event = d.debug_server_log_restore_event;
    h.card_mgr_trace_record = d.card_mgr_trace_record;
    core_debug_hooks_changed();
    gpu_gp0_ring_set_enabled(0);
    gte_trace_set_enabled(0);
}
