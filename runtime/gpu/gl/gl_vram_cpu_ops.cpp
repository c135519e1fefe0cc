// The backend's VRAM operations that the CPU copy serves while GL draws the
// primitives: fills, VRAM-to-VRAM copies, pixel writes and CPU-to-VRAM
// transfers change the CPU copy (through the software rasteriser) and queue
// what they wrote for upload; reads, VRAM-to-CPU transfers, copies and
// scan-out first bring the CPU copy up to date with GL drawing. GL-side
// fills, copies and scan-out replace these where they are built.

#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

namespace {

// A CPU-side change made faithfully to the console while HD texture mode
// is on.
template <typename F>
void faithful(F &&op) {
    if (!s_hd_native_authority) {
        op();
        return;
    }
    const int keep = sw_faithful_authority();
    sw_set_faithful_authority(1);
    op();
    sw_set_faithful_authority(keep);
}

}  // namespace

extern "C" {

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    faithful([&] { sw_fill_rect(x, y, w, h, colour); });
    if (w <= 0 || h <= 0) return;
    up_add_transfer(x, y, w, h);
    coh_record(kCohFill, x & 1023, y & 511, (x & 1023) + (w < 1024 ? w : 1024) - 1,
               (y & 511) + (h < 512 ? h : 512) - 1);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    ensure_cpu();
    faithful([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (w <= 0 || h <= 0) return;
    up_add_transfer(dx, dy, w < 1024 ? w : 1024, h);
    coh_record(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
}

void glb_vram_write(int x, int y, uint16_t value) {
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
    ensure_cpu();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!pixels) return;
    up_add_transfer(x, y, w, h);
    coh_record(kCohUpload, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels) {
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, pixels);
}

int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    ensure_cpu();
    return sw_render_display(out, pitch_bytes, x, y, w, h);
}

int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    ensure_cpu();
    return sw_render_display_hires(out, pitch_bytes, x, y, w, h);
}

}  // extern "C"
