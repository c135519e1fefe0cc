// The game description (game.toml): where the game's executable and discs
// are, how the executable lies in guest memory, the netplay content rules,
// what the offline translator was told, and the runtime settings.
#pragma once

#include "config/runtime_config.h"
#include "mod_code_sites.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

// One instruction patch of [[recompiler.patch]]: the word `expected` at
// `address` (as written, any segment) is replaced by `replacement`.
struct DoderoilerPatch {
    std::string id;
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::uint32_t replacement = 0;
    std::string note;
};

// [[widescreen.signed_x_bound]]: a LUI, or an ADDIU/ORI loading a non-zero
// constant from $zero, that sets a signed screen-edge constant.
struct WidescreenSignedBoundSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
};

// [[widescreen.cull.masked_reject]]: a BNE reg,$zero or BLTZ reg whose
// reject decision is masked.
struct WidescreenMaskedRejectSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::uint32_t reject_mask = 0;
};

// [[widescreen.cull.packed_x]]: an SLTU rd,rs,rt on packed x coordinates.
struct WidescreenPackedXSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
};

// [[widescreen.cull.keep]]: a set-on-less-than whose result is forced.
struct WidescreenCullKeepSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::int32_t result = 0;
};

// [[widescreen.cull.sxy]]: AND fold of three or four packed screen
// coordinates followed by a BEQ/BNE of the fold register against $zero.
struct WidescreenSxyCullSite {
    std::uint32_t vertex_count = 0;
    std::vector<std::uint32_t> fold_addresses;
    std::vector<std::uint32_t> fold_expected;
    std::vector<std::uint32_t> vertex_regs;
    std::uint32_t consumer_address = 0;
    std::uint32_t consumer_expected = 0;
};

// [[widescreen.cull.scale]]: an SLT/SLTU whose bound operand (0 rs, 1 rt)
// stands for a native half extent.
struct WidescreenCullScaleSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::int32_t operand = 0;
    std::int32_t half_extent = 0;
};

// [[widescreen.cull.angle]]: an ADDI/ADDIU loading a view-angle constant.
struct WidescreenAngleSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
};

// [[widescreen.cull.aspect_cone.sites]]: a cosine comparison (SLTI or SLT).
struct WidescreenAspectConeSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::int32_t cosine_threshold = 0;
    std::uint32_t object_reg = 0;
    std::uint32_t x_reg = 0;
    std::uint32_t z_reg = 0;
    std::uint32_t y_reg = 0;
    bool queue_guard = true;
};

// [[mod_immediate.sites]]: up to 15 alternative immediates of one I-type
// instruction, chosen by selector group `group`.
struct ModImmediateSite {
    std::uint32_t address = 0;
    std::uint32_t expected = 0;
    std::uint32_t group = 0;
    std::vector<std::uint16_t> values;
};

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    std::int32_t players = 1;
    std::filesystem::path exe_path;
    std::uint32_t load_address = 0;
    std::uint32_t entry_pc = 0;
    std::uint32_t text_size = 0;
    std::uint32_t stack_base = 0x801FFFF0u;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    std::uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // [netplay]
    bool netplay_require_cue = false;
    std::int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    std::int32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;
    std::string netplay_local_viewport_renderer;
    std::vector<std::uint32_t> netplay_local_viewport_width_sites;
    std::uint32_t netplay_local_viewport_state_addr = 0;
    std::vector<std::uint32_t> netplay_local_viewport_state_values;
    bool netplay_content_negotiation = false;

    // [recompiler]
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<DoderoilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen] sprite tagging and automatic UI
    std::vector<std::uint32_t> sprite_tag_funcs;
    std::uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_anchor_in_place = false;
    bool auto_ui_size_proportional = false;

    // [data_shards] and the special function lists of [recompiler]
    std::vector<std::uint32_t> data_shard_funcs;
    std::vector<std::uint32_t> mod_function_entry_funcs;
    std::vector<std::uint32_t> mod_instruction_sites;
    std::vector<std::uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<std::uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]
    std::uint32_t vsync_query_func = 0;
    std::uint32_t vsync_query_counter_addr = 0;
    std::uint32_t vsync_query_gpustat_ptr_addr = 0;
    std::uint32_t vsync_query_timer1_ptr_addr = 0;
    std::uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<std::uint32_t> event_horizon_sites;
    std::vector<std::uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull] address lists and site tables
    std::vector<std::uint32_t> bias_sites;
    std::vector<std::uint32_t> bias_lower_sites;
    std::vector<std::uint32_t> range_sites;
    std::vector<std::uint32_t> a1_sites;
    std::vector<std::uint32_t> screen_x_sites;
    std::vector<std::uint32_t> slti_sites;
    std::vector<std::uint32_t> slti_lower_sites;
    std::vector<std::uint32_t> bltz_sites;
    std::vector<std::uint32_t> negsub_sites;
    std::vector<std::uint32_t> vxrange_sites;
    std::vector<std::uint32_t> depth_sites;
    std::vector<std::uint32_t> plane_nx_sites;
    std::vector<std::uint32_t> xclip_load_sites;
    std::vector<std::uint32_t> nclip_keep_sites;
    std::vector<std::uint32_t> nclip_exact_sites;
    std::vector<std::uint32_t> branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenSxyCullSite> sxy_sites;
    std::vector<WidescreenCullScaleSite> cull_scale_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;

    // [widescreen.cull.aspect_cone]
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    std::uint32_t aspect_cone_forward_addr = 0;
    std::uint32_t aspect_cone_forward_offsets[3] = {0, 2, 4};
    std::uint32_t aspect_cone_object_type_offset = 0;
    std::uint32_t aspect_cone_object_reg = 0;
    std::uint32_t aspect_cone_x_reg = 0;
    std::uint32_t aspect_cone_z_reg = 0;
    std::uint32_t aspect_cone_y_reg = 0;
    std::uint32_t aspect_cone_hysteresis_pixels = 0;
    std::uint32_t aspect_cone_queue_reserve = 0;
    std::uint32_t aspect_cone_queue_count_addrs[3] = {0, 0, 0};
    std::uint32_t aspect_cone_queue_capacities[3] = {0, 0, 0};
    std::uint32_t aspect_cone_queue_type_masks[3] = {0, 0, 0};

    std::int32_t guard_pixels = 0;
    std::int32_t activation_guard_pixels = 0;
    std::vector<std::uint32_t> screen_w_imms{320, 321};
    std::vector<std::uint32_t> screen_h_imms{224, 241};
    std::vector<std::uint32_t> backdrop_x_sites;
    std::vector<std::uint32_t> backdrop_unsquash_funcs;
    std::vector<std::uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    std::uint32_t gameplay_state_addr = 0;
    std::vector<std::uint32_t> gameplay_state_values;

    // [widescreen] native-wide presentation
    bool native_wide = true;
    bool nw_hud_corners = false;
    std::uint32_t nw_left_hud_packet_lo = 0;
    std::uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    std::int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bounds;

    // What the game offers the player.
    bool widescreen_offer = true;
    bool video_offer_vulkan = false;
    bool widescreen_adaptive_view = false;
    bool widescreen_offer_ultrawide = false;

    // [widescreen.bg2d]
    std::uint32_t bg2d_count_site = 0;
    std::uint32_t bg2d_startcol_site = 0;
    std::uint32_t bg2d_startx_site = 0;
    std::uint32_t bg2d_stream_left_site = 0;
    std::uint32_t bg2d_stream_right_site = 0;
    std::uint32_t bg2d_bufbase_site = 0;
    std::uint32_t bg2d_cap_site = 0;
    std::uint32_t bg2d_layer_base = 0x800971F8u;
    std::uint32_t bg2d_ring_base = 0x800A21B8u;
    std::uint32_t bg2d_map_size_addr = 0x800CD338u;
    std::uint32_t bg2d_layer_stride_addr = 0x8008EC10u;
    std::uint32_t bg2d_ring_cols = 64;
    std::uint32_t bg2d_layer_count = 3;
    std::uint32_t bg2d_layer_struct_stride = 84;
    std::uint32_t bg2d_init_func = 0;
    std::uint32_t bg2d_packet_cap = 1000;

    std::vector<std::uint32_t> bgez_sites;
    std::vector<std::uint32_t> clip_edge_x_load_sites;
    std::int32_t clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> masked_reject_sites;
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> packed_x_sites;
};

// Reads and validates the game description at `path`. Throws
// std::runtime_error naming the file and the offending key at the first
// fault (the TOML library's own errors for missing required keys and wrong
// types pass through); returns a complete record or nothing. A file that is
// not a regular file, or breaks a cap of config/config_file.h (reported as
// a TOML syntax error), is refused before it is parsed.
GameConfig load_game_config(const std::filesystem::path& path);

// Whether `instruction` is an ALU instruction that reads register `reg`
// (1..31): the instructions before which a draw-distance clamp may sit.
bool draw_distance_clamp_reads(std::uint32_t instruction, std::uint32_t reg);

// The first problem of an immediate site (alignment, main RAM, instruction
// shape, group, number of values), or "" when the site is valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);

// A 32-bit digest of every code-site list that native overlay modules are
// built against; independent of the order of the entries in game.toml.
std::uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace TessaryV4
