// The upload history, the read ring and the shaded-quad capture: entries
// opened by the GP0 decoder with the guest context of the issuing code,
// filled by the port and GPUREAD, read by the debug server's getters.

#include "gpu/core/gpu_xfer_history.h"

#include <cstring>

#include "gpu/core/gpu_neighbours.h"
#include "psx_memory.h"

namespace {

// Keeps three fixed-size records of GPU traffic. An open call claims an entry, stores the guest
// context and publishes its index in a capture slot, and the word recorders then fill the entry
// through that slot. The upload history stops when full and so holds the first uploads, while the
// read ring overwrites its oldest entry. The getters turn a caller's index into an entry and copy
// fields out, except for the quad capture, which hands out its own storage.
GpuUploadEntry a0_history[GPU_A0_HISTORY_ENTRIES];
int32_t a0_history_count = 0;

GpuReadEntry c0_history_fwd[GPU_C0_HISTORY_ENTRIES];
// Counts all reads since the last clear and is never wrapped to the ring size; its low eight bits
// give the next slot.
uint64_t c0_history_count_fwd = 0;

int32_t sq_cap_count = 0;
GpuShadedQuad sq_cap_buf[GPU_SQ_CAPTURE_ENTRIES];

uint32_t reg(const CPUState *cpu, int r) { return cpu ? cpu->gpr[r] : 0; }

// The guest words at the stack pointer that lie inside RAM; the rest stay 0.
void copy_stack_words(uint32_t sp, uint32_t *out) {
    if (!g_psx_ram) return;
    // Reduces the guest address to an offset into RAM, whatever segment it was given in.
    const uint32_t off = sp & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t at = off + 4 * k;
        // Stops at the end of RAM instead of wrapping round. The words not reached keep the zeros
        // the caller put there.
        if (at + 4 > g_psx_ram_size) break;
        std::memcpy(&out[k], g_psx_ram + at, 4);
    }
}

// Slot of the read entry index i counts from the oldest held, or -1.
int read_slot(int i) {
    const uint64_t total = c0_history_count_fwd;
    const uint64_t held = total < GPU_C0_HISTORY_ENTRIES ? total : GPU_C0_HISTORY_ENTRIES;
    if (i < 0 || uint64_t(i) >= held) return -1;
    // After 300 reads index 0 maps to 300 & 0xFF = 44, the oldest entry and the next to be
    // overwritten, and index 255 maps to 43, the newest. The mask relies on the ring having 256
    // entries.
    return total <= GPU_C0_HISTORY_ENTRIES ? i : int((total + uint64_t(i)) & 0xFF);
}

bool upload_index_ok(int i) { return i >= 0 && i < a0_history_count; }

}  // namespace

int32_t a0_capture_slot = -1;
int32_t c0_capture_slot_fwd = -1;
int32_t sq_cap_armed = 0;

extern "C" {

// Resets only counts, slots and the armed flag. Old entries stay in memory but out of the getters'
// reach, and opening an entry zeroes it before use.
void gpu_xfer_history_clear(void) {
    a0_history_count = 0;
    c0_history_count_fwd = 0;
    sq_cap_count = 0;
    a0_capture_slot = -1;
    c0_capture_slot_fwd = -1;
    sq_cap_armed = 0;
}

void gpu_xfer_upload_open(int x, int y, int w, int h) {
    // Closed before the full check, so that the words of an upload that gets no entry are not
    // added to the previous one.
    a0_capture_slot = -1;
    if (a0_history_count >= GPU_A0_HISTORY_ENTRIES) return;
    const int32_t n = a0_history_count++;
    GpuUploadEntry &e = a0_history[n];
    std::memset(&e, 0, sizeof e);
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.w = uint16_t(w);
    e.h = uint16_t(h);
    e.func = g_debug_current_func_addr;
    e.frame = uint32_t(s_frame_count);
    // Without a CPU pointer the registers and stack words stay 0 from the memset.
    if (const CPUState *cpu = debug_cpu_ptr) {
        e.r29 = reg(cpu, 29);
        e.r31 = reg(cpu, 31);
        e.r17 = reg(cpu, 17);
        e.r18 = reg(cpu, 18);
        e.r4 = reg(cpu, 4);
        e.r5 = reg(cpu, 5);
        copy_stack_words(e.r29, e.stack);
    }
    a0_capture_slot = n;
}

void gpu_xfer_upload_word(uint32_t word) {
    const int32_t n = a0_capture_slot;
    if (n < 0 || n >= GPU_A0_HISTORY_ENTRIES) return;
    GpuUploadEntry &e = a0_history[n];
    // Only the first four words are kept but all are counted, so word_count can exceed the size of
    // data.
    if (e.word_count < 4) e.data[e.word_count] = word;
    e.word_count += 1;
}

// Always gets a slot, replacing the oldest read once 256 are held. If an earlier read is still
// open, later words go to the new entry.
void gpu_xfer_read_open(int x, int y, int w, int h) {
    const int32_t n = int32_t(c0_history_count_fwd & 0xFF);
    c0_history_count_fwd += 1;
    GpuReadEntry &e = c0_history_fwd[n];
    std::memset(&e, 0, sizeof e);
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.w = uint16_t(w);
    e.h = uint16_t(h);
    e.func = g_debug_current_func_addr;
    e.r29 = reg(debug_cpu_ptr, 29);
    e.r17 = reg(debug_cpu_ptr, 17);
    e.frame = uint32_t(s_frame_count);
    c0_capture_slot_fwd = n;
}

void gpu_xfer_read_word(uint32_t word, int ended) {
    const int32_t n = c0_capture_slot_fwd;
    if (n < 0 || n >= GPU_C0_HISTORY_ENTRIES) return;
    GpuReadEntry &e = c0_history_fwd[n];
    if (e.result_count < 4) e.result[e.result_count] = word;
    e.result_count += 1;
    // Closes the entry, so further words are ignored until another read is opened.
    if (ended) c0_capture_slot_fwd = -1;
}

// Quads beyond the 32nd are dropped while the capture stays armed. The mask removes the top byte
// of each colour word.
void gpu_xfer_capture_quad(const int *xs, const int *ys, const uint32_t *colours) {
    if (!sq_cap_armed || sq_cap_count >= GPU_SQ_CAPTURE_ENTRIES) return;
    GpuShadedQuad &q = sq_cap_buf[sq_cap_count++];
    for (int k = 0; k < 4; ++k) {
        q.x[k] = xs[k];
        q.y[k] = ys[k];
        q.colour[k] = int32_t(colours[k] & 0xFFFFFF);
    }
}

int32_t gpu_get_a0_count(void) { return a0_history_count; }

int gpu_get_a0_history(int i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *first_word,
                       uint32_t *second_word, uint32_t *word_count) {
    if (!upload_index_ok(i)) return 0;
    const GpuUploadEntry &e = a0_history[i];
    *x = e.x;
    *y = e.y;
    *w = e.w;
    *h = e.h;
    *first_word = e.data[0];
    *second_word = e.data[1];
    *word_count = e.word_count;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t *func, uint32_t *r29, uint32_t *r31, uint32_t *r17, uint32_t *stack) {
    if (!upload_index_ok(i)) return 0;
    const GpuUploadEntry &e = a0_history[i];
    *func = e.func;
    *r29 = e.r29;
    *r31 = e.r31;
    *r17 = e.r17;
    std::memcpy(stack, e.stack, sizeof e.stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t *r18, uint32_t *r4, uint32_t *r5, uint32_t *frame) {
    if (!upload_index_ok(i)) return 0;
    const GpuUploadEntry &e = a0_history[i];
    *r18 = e.r18;
    *r4 = e.r4;
    *r5 = e.r5;
    *frame = e.frame;
    return 1;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }

int32_t gpu_get_c0_count(void) {
    return int32_t(c0_history_count_fwd < GPU_C0_HISTORY_ENTRIES ? c0_history_count_fwd
                                                                 : GPU_C0_HISTORY_ENTRIES);
}

// Once the ring is full, every new read moves the indices on by one, so the same i then names the
// next newer entry.
int gpu_get_c0_history(int i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func,
                       uint32_t *r29, uint32_t *r17, uint32_t *result0, uint32_t *result1, uint32_t *count) {
    const int slot = read_slot(i);
    if (slot < 0) return 0;
    const GpuReadEntry &e = c0_history_fwd[slot];
    *x = e.x;
    *y = e.y;
    *w = e.w;
    *h = e.h;
    *func = e.func;
    *r29 = e.r29;
    *r17 = e.r17;
    *result0 = e.result[0];
    *result1 = e.result[1];
    *count = e.result_count;
    return 1;
}

// Returns 0 for an invalid index, which looks the same as a read made in frame 0.
uint32_t gpu_get_c0_frame(int i) {
    const int slot = read_slot(i);
    return slot < 0 ? 0 : c0_history_fwd[slot].frame;
}

void gpu_arm_shaded_quad_capture(void) {
    sq_cap_count = 0;
    sq_cap_armed = 1;
}

// The pointer leads to the live buffer, not a copy, so quads collected after the next arming
// overwrite what it shows.
int gpu_get_shaded_quad_capture(const GpuShadedQuad **buffer) {
    sq_cap_armed = 0;
    *buffer = sq_cap_buf;
    return sq_cap_count;
}

}  // extern "C"
