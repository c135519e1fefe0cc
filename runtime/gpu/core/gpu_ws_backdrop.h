#pragma once
// Backdrops in native-wide mode: the x and column values widened at guest
// code sites, the per-primitive backdrop classification, the per-frame
// coverage grid of untagged tile rectangles with its short-frame veto, the
// backdrop event ring and the host backdrop arena. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- configuration ----------------------------------------------------------
// Keeps min(count, 16) PCs masked with 0x1FFFFFFF in the given order; a
// null list or count <= 0 leaves it empty.
void psx_ws_set_backdrop_sites(const uint32_t *pcs, int count);
// Widening mode -2 ("adaptive") when on, else 0 ("off").
void gpu_ws_set_adaptive_backdrop_preload(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int scale_pct);
int gpu_ws_nw_flat_backdrop_enabled(void);
// Stores base & 0x1FFFFFFF. A size below 32 switches the arena off and
// returns the masked base; otherwise the size is kept (0 when the base is
// not 32-byte aligned) and 0 is returned.
uint32_t gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);

// Widening mode: 0 off, -2 adaptive, other negatives whole-row, positive m
// widens by m. Mods and the debug server may store any value.
extern int32_t g_ws_bd_margin;
// Native-wide options, stored as 0 or 1 (the edge scale raw).
extern int32_t ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop, ws_nw_textured_edges;
extern int32_t g_ws_tex_edge_pct;
// Debug selector: mode 0 (off) to 8, address range, CLUT.
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
// Lowest and highest guest source of this frame's untagged primitives.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
// Host backdrop arena and its redraw generation.
extern uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;

// ---- guest-code hooks -------------------------------------------------------
int gpu_ws_is_backdrop_site(uint32_t pc);
// A backdrop x stored at a site, as a signed 16-bit value, widened around
// the display centre.
int gpu_ws_backdrop_x(int x);
int gpu_ws_backdrop_preload(void);
// A column value widened by the current mode (add or subtract); writes a
// ring entry unless the interpreter flagged the call as its own.
uint32_t gpu_ws_backdrop_value(uint32_t v, int add, int coefficient);
void gpu_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t coefficient, uint32_t value,
                               uint32_t result, uint32_t ext, uint32_t cam, uint32_t cnt, uint32_t base,
                               uint32_t dl);

// ---- queries ----------------------------------------------------------------
// 0 not backdrop, 1 backdrop, 2 edge backdrop, for the command being
// executed.
int psx_ws_prim_in_backdrop(void);
int gpu_ws_background_stretch_active(void);
// The ring as "seq", "n" and "ents" members (no enclosing brace); returns
// the characters written. A cap below 256 writes nothing and returns 0.
int psx_ws_backdrop_ring_json(char *buf, int cap);
// 1 when the command whose first word is at source comes from a slot of
// the host backdrop arena.
int ws_host_backdrop_packet(uint32_t source);
// The two markers (bits 0-30 of the slot word at the command + 24); bit 31
// of that word mirrors a sprite, and with the second marker the high half
// of the word at the command + 12 names a texture bank.
constexpr uint32_t kWsBackdropMarker = 0x51364247u, kWsBackdropMarkerSigned = 0x51364248u;
// The stand-alone background-phase rule; returns the frame.
uint32_t ws_bg_phase_note(uint8_t opcode);

// ---- coverage grid ------------------------------------------------------------
typedef struct WsBackdropCoverage {
    // Input half, rebuilt every frame by the GP0 dispatcher.
    uint32_t frame;
    int32_t active, pending;
    int32_t width, height, offset, origin_x, columns, band_height, bands;
    int32_t min_x, max_x, rect_count;
    uint32_t column_masks[1024];
    // Output half, kept across frames.
    uint32_t eval_frame, rects;
    int32_t x[2];
    int32_t reveal, full, short_;
    uint32_t canon_pct, left_pct, right_pct;
    int32_t short_seen, veto;
    uint32_t last_short, veto_frame;
    uint64_t evaluations, short_frames;
} WsBackdropCoverage;
extern WsBackdropCoverage ws_bdx;

void ws_bdx_evaluate(void);
// The dispatcher's coverage step for one command (native-wide with a
// positive configured offset).
void ws_bdx_note_command(uint8_t opcode);
// Cleared by a GPU reset and by every state load.
void ws_bdx_reset(void);
// 1 when backdrop x sites are configured (the interpreter's store hook).
int gpu_ws_backdrop_sites_present(void);

#ifdef __cplusplus
}
#endif
