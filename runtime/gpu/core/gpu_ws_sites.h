#pragma once
// Widened culling at guest code sites: the site tables start-up and mods
// fill, the lookups and replacement rules the interpreter reaches through
// the engine record, the value predicates translated and overlay code call
// directly, the angle and aspect-cone widening and the NCLIP branch sites.
// Every answer is the game's own while the margin is 0 or less.

#include <stdint.h>

#include "core/interp_ws_engine.h"
#include "psx_ws_sites.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- address lists ---------------------------------------------------------
// Each setter masks the addresses with 0x1FFFFFFF, sorts them and removes
// duplicates; more than 256 prints one "[widescreen]" line and keeps the
// first 256. A missing array or a negative count empties the list. The
// single-list setters return the stored count.
int gpu_ws_set_cull_screen_x_sites(const uint32_t *addresses, int count);
void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                    const uint32_t *range, int range_n);
// Count clamped to 0..256 without a message; sorted, duplicates kept.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t *addresses, int count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t *addresses, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t *addresses, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t *addresses, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t *addresses, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t *addresses, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t *addresses, int count);
void gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                  const uint32_t *keep, int keep_n);
// Width 0 means 320.
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *addresses, int count, int width);

// ---- record lists ------------------------------------------------------------
// A count above 256 refuses the whole table with one "tessary: " line,
// leaves the list empty and returns -1; otherwise returns the stored count.
int gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *masks,
                                   int count);
// The rest clamp their counts silently (256; 64 for signed x bound).
void gpu_ws_set_packed_x_sites(const uint32_t *addresses, const uint32_t *words, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *results,
                                int count);
void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *operands,
                                 const int32_t *half_extents, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *words, int count);
// Four fold addresses, words and registers per entry; entries whose vertex
// count is not 3 or 4 are skipped; at most the first 64 are read.
void gpu_ws_set_sxy_cull_sites(const uint32_t *vertex_counts, const uint32_t *fold_addresses,
                               const uint32_t *fold_words, const uint32_t *vertex_regs,
                               const uint32_t *consumer_addresses, const uint32_t *consumer_words, int count);
// Each list is replaced only when given with a positive count (at most 8).
void gpu_ws_set_cull_imms(const uint32_t *width_imms, int width_n, const uint32_t *height_imms, int height_n);
void gpu_ws_set_auto_hooks(int cull, int backdrop);
int gpu_ws_auto_backdrop_configured(void);

// ---- value predicates not in the engine record ------------------------------
int psx_ws_x_margin_320(void);
int psx_ws_masked_reject(uint32_t value, uint32_t mask);
uint32_t psx_ws_cull_scale(uint32_t value, int32_t half_extent);

// ---- angles and the aspect cone ----------------------------------------------
void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *words, int count);
int psx_ws_widen_angle_q12(int angle, int m);

// Per-site arrays other than addresses and words may be null, as may the
// forward offsets and the three queue arrays.
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *cosines,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count,
                            uint32_t forward_addr, const int32_t *forward_offsets, int32_t object_type_offset,
                            int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *queue_count_addrs, const uint32_t *queue_capacities,
                            const uint32_t *queue_type_masks);
// 1 reject, 0 keep.
int psx_ws_aspect_cone_result(uint32_t pc, int game_result, uint32_t object, int x, int z, int y);
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int cosine, int margin);
// Fills out[0] with the site address | 0x80000000 and out[1..8] with its
// counters; 0 when no site has this address or out is null.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint64_t out[9]);

// Angle and cone counters for the diagnostic record.
typedef struct GpuWsAngleConeCounters {
    uint64_t angle_calls, angle_43_identity;
    int32_t angle_max_vanilla, angle_max_widened;
    uint64_t cone[8];
    uint32_t queue_highwater[3];
} GpuWsAngleConeCounters;
void gpu_ws_angle_cone_counters(GpuWsAngleConeCounters *out);

// ---- NCLIP branch sites --------------------------------------------------------
// Invalid tables are refused with one "tessary: " line: the list is left
// empty and -1 returned; 0 on success.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *addresses, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
uint64_t gpu_ws_native_wide_nclip_rescues(void);

// ---- the engine ------------------------------------------------------------------
// The engine record the interpreter consults.
const PsxWsEngine *gpu_ws_sites_engine(void);
// 1 when any site table or the automatic detection is configured.
int gpu_ws_sites_present(void);
// Installs the engine while widescreen is on (and the neutral one while it
// is off) and sets the interpreter's sites flag when sites are present too.
// Run after every configuration change and every site setter.
void gpu_ws_sites_refresh(void);

#ifdef __cplusplus
}
#endif
