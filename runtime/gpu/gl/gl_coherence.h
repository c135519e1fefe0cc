// Keeping the GL copies of VRAM and the CPU copy in step around drawing:
// the dirty boxes, the pack of the full-VRAM surface into the native
// texture that textured draws sample (on demand, before a draw samples what
// was drawn), the read-back of GL drawing into the CPU copy, and the ring of
// coherence events with the present-dirty cells.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_state.h"

namespace gl_detail {

// Grows a box by an inclusive rectangle clipped to VRAM.
void dirty_grow(GlDirtyRect *r, int x0, int y0, int x1, int y1);

enum GlCohKind {
    kCohFlush = 1,
    kCohFill = 2,
    kCohCopySrc = 3,
    kCohCopy = 4,
    kCohDraw = 5,
    kCohPack = 6,
    kCohEnsure = 7,
    kCohPresent = 8,
    kCohUpload = 9,
    kCohPeek = 10,
    kCohDiff = 11,
};

struct GlCohEvent {
    uint32_t frame;
    uint8_t kind;
    uint16_t x0, y0, x1, y1;
};

constexpr int kCohRing = 65536;
extern GlCohEvent s_coh_ring[kCohRing];
extern uint64_t s_coh_seq;
// Bit c of word r: the 16 x 16 cell at (16c, 16r) changed since the
// presenter last cleared it.
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks;

void coh_record(int kind, int x0, int y0, int x1, int y1);

// Whether a netplay session runs (the session's own answer; tests replace
// it). The read-back switches the CPU-authority dual mode on under netplay.
extern int (*s_netplay_active)(void);

// PSX_GL_PBO_UPLOAD set to a value that does not begin with "0" (read at
// context creation): HD texture mode's re-uploads of the native texture
// are staged in a pixel-unpack buffer.
extern int s_pbo_upload;

// Folds s_pack_dirty into the native texture (callers check that it is
// valid and GL is up).
void pack_flush(void);
// Before a textured draw: packs when the texture page (tpage_x -1: none)
// or the palette row it samples overlaps s_pack_dirty.
void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y);
// Brings GL drawing into the CPU copy (nothing unless GL drew something
// the CPU copy lacks; dropped while the CPU copy is authoritative).
void ensure_cpu(void);
// The same, counting the flushes of the flat and textured batches under the
// caller's own sites.
void ensure_cpu_at(int flat_site, int tex_site);
// A netplay session keeps the CPU copy exact from its first operation: what
// GL drew before the session is read back once, then the CPU rasteriser
// makes every draw too (the CPU-authority dual mode), so the state digests
// and snapshots taken from the CPU copy never miss a draw.
void netplay_take_cpu_authority(void);
inline void netplay_cpu_authority_check() {
    if (!s_cpu_auth_dual && s_raster_ok && s_netplay_active()) netplay_take_cpu_authority();
}

}  // namespace gl_detail

// The coherence ring for the debug tools (each under exclusive GL access
// while the render thread runs): the events recorded so far, and event n
// when it is among the last 65536 (1), else 0.
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t n, gl_detail::GlCohEvent *out);
