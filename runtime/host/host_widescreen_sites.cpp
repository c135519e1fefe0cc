// Hands the game description's [widescreen.cull] site lists and tables to
// the widescreen engine at bring-up: the address lists, the record tables
// split into parallel arrays, the automatic detection settings, the angle
// sites and the aspect cone.

#include "host/host_widescreen.h"

#include <vector>

#include "gpu/core/gpu_ws_sites.h"

namespace {

// The engine's setters are given their lengths as int next to a raw pointer, so each list's size
// is narrowed here.
int count_of(const std::vector<uint32_t>& v) { return static_cast<int>(v.size()); }

// Copies one field of every record into an array of its own, in record order. Entry i of every
// column taken from the same list therefore describes record i, and all those columns have the
// same length. The field is passed as a pointer to member, and the cast brings fields of other
// integer types to the uint32_t the engine's arrays use.
template <typename Site, typename Field>
std::vector<uint32_t> column(const std::vector<Site>& sites, Field field) {
    std::vector<uint32_t> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back(static_cast<uint32_t>(s.*field));
    return out;
}

// Each block turns one record list into parallel arrays and passes them in a single call. The
// arrays are locals of their block, so the pointers handed over stay valid only until that block
// ends. One count serves a whole call because the columns come from the same list: a field added
// to a record needs a column built from that list too.
void apply_record_tables(const TessaryV4::GameConfig& gc) {
    using namespace TessaryV4;
    {
        const auto& t = gc.masked_reject_sites;
        const auto a = column(t, &WidescreenMaskedRejectSite::address);
        const auto w = column(t, &WidescreenMaskedRejectSite::expected);
        const auto m = column(t, &WidescreenMaskedRejectSite::reject_mask);
        gpu_ws_set_masked_reject_sites(a.data(), w.data(), m.data(), count_of(a));
    }
    {
        const auto& t = gc.packed_x_sites;
        const auto a = column(t, &WidescreenPackedXSite::address);
        const auto w = column(t, &WidescreenPackedXSite::expected);
        gpu_ws_set_packed_x_sites(a.data(), w.data(), count_of(a));
    }
    {
        const auto& t = gc.cull_keep_sites;
        const auto a = column(t, &WidescreenCullKeepSite::address);
        const auto w = column(t, &WidescreenCullKeepSite::expected);
        const auto r = column(t, &WidescreenCullKeepSite::result);
        gpu_ws_set_cull_keep_sites(a.data(), w.data(), r.data(), count_of(a));
    }
    {
        const auto& t = gc.cull_scale_sites;
        const auto a = column(t, &WidescreenCullScaleSite::address);
        const auto w = column(t, &WidescreenCullScaleSite::expected);
        const auto o = column(t, &WidescreenCullScaleSite::operand);
        // The half extents are gathered by hand because they are passed as signed values, while
        // column() yields unsigned ones.
        std::vector<int32_t> h;
        for (const auto& s : t) h.push_back(s.half_extent);
        gpu_ws_set_cull_scale_sites(a.data(), w.data(), o.data(), h.data(), count_of(a));
    }
    {
        const auto& t = gc.signed_x_bounds;
        const auto a = column(t, &WidescreenSignedBoundSite::address);
        const auto w = column(t, &WidescreenSignedBoundSite::expected);
        gpu_ws_set_signed_x_bound_sites(a.data(), w.data(), count_of(a));
    }
    {
        // Three of these arrays hold one entry per site (counts, consumers, consumer_words);
        // folds, words and regs hold exactly four, so site i owns entries 4*i to 4*i+3.
        std::vector<uint32_t> counts, folds, words, regs, consumers, consumer_words;
        for (const WidescreenSxyCullSite& s : gc.sxy_sites) {
            counts.push_back(s.vertex_count);
            // The fixed four rounds keep the stride even when a site lists fewer entries: the gaps
            // are filled with 0, and entries past the fourth are not passed on. With three fold
            // addresses in the second site, folds[4] to folds[6] take them and folds[7] is 0.
            // Pushing only the entries present would shift the data of every later site.
            for (size_t j = 0; j < 4; ++j) {
                folds.push_back(j < s.fold_addresses.size() ? s.fold_addresses[j] : 0);
                words.push_back(j < s.fold_expected.size() ? s.fold_expected[j] : 0);
                regs.push_back(j < s.vertex_regs.size() ? s.vertex_regs[j] : 0);
            }
            consumers.push_back(s.consumer_address);
            consumer_words.push_back(s.consumer_expected);
        }
        // The count is the number of sites, taken from counts; the size of folds would be four
        // times too large.
        gpu_ws_set_sxy_cull_sites(counts.data(), folds.data(), words.data(), regs.data(), consumers.data(),
                                  consumer_words.data(), count_of(counts));
    }
}

// Passes the angle sites and then the aspect cone, which mixes per-site columns with settings that
// exist once per game: the forward vector's address and offsets, the object type offset, the
// hysteresis and the queue tables.
void apply_angles_and_cone(const TessaryV4::GameConfig& gc) {
    using namespace TessaryV4;
    {
        const auto a = column(gc.cull_angle_sites, &WidescreenAngleSite::address);
        const auto w = column(gc.cull_angle_sites, &WidescreenAngleSite::expected);
        gpu_ws_set_angle_sites(a.data(), w.data(), count_of(a));
    }
    const auto& t = gc.aspect_cone_sites;
    const auto a = column(t, &WidescreenAspectConeSite::address);
    const auto w = column(t, &WidescreenAspectConeSite::expected);
    // Signed like the half extents above, so the cosine thresholds do not go through column()
    // either.
    std::vector<int32_t> cos;
    for (const auto& s : t) cos.push_back(s.cosine_threshold);
    const auto obj = column(t, &WidescreenAspectConeSite::object_reg);
    const auto xr = column(t, &WidescreenAspectConeSite::x_reg);
    const auto zr = column(t, &WidescreenAspectConeSite::z_reg);
    const auto yr = column(t, &WidescreenAspectConeSite::y_reg);
    const auto guard = column(t, &WidescreenAspectConeSite::queue_guard);
    // The three forward offsets are converted one by one into a signed local array, which lives
    // until the call below has returned.
    int32_t offsets[3];
    for (int i = 0; i < 3; ++i) offsets[i] = static_cast<int32_t>(gc.aspect_cone_forward_offsets[i]);
    gpu_ws_set_aspect_cone(a.data(), w.data(), cos.data(), obj.data(), xr.data(), zr.data(), yr.data(),
                           guard.data(), count_of(a), gc.aspect_cone_forward_addr, offsets,
                           static_cast<int32_t>(gc.aspect_cone_object_type_offset),
                           static_cast<int32_t>(gc.aspect_cone_hysteresis_pixels),
                           static_cast<int32_t>(gc.aspect_cone_queue_reserve),
                           gc.aspect_cone_queue_count_addrs, gc.aspect_cone_queue_capacities,
                           gc.aspect_cone_queue_type_masks);
}

}  // namespace

// Apart from the screen-size immediates, every list is passed even when empty, as a count of 0
// with a data pointer that may be null.
void host_apply_widescreen_sites(const TessaryV4::GameConfig& gc) {
    gpu_ws_set_cull_screen_x_sites(gc.screen_x_sites.data(), count_of(gc.screen_x_sites));
    gpu_ws_set_explicit_cull_sites(gc.bias_sites.data(), count_of(gc.bias_sites), gc.slti_sites.data(),
                                   count_of(gc.slti_sites), gc.range_sites.data(), count_of(gc.range_sites));
    gpu_ws_set_bias_lower_cull_sites(gc.bias_lower_sites.data(), count_of(gc.bias_lower_sites));
    gpu_ws_set_slti_lower_cull_sites(gc.slti_lower_sites.data(), count_of(gc.slti_lower_sites));
    gpu_ws_set_negsub_cull_sites(gc.negsub_sites.data(), count_of(gc.negsub_sites));
    gpu_ws_set_vxrange_cull_sites(gc.vxrange_sites.data(), count_of(gc.vxrange_sites));
    gpu_ws_set_depth_cull_sites(gc.depth_sites.data(), count_of(gc.depth_sites));
    gpu_ws_set_plane_nx_sites(gc.plane_nx_sites.data(), count_of(gc.plane_nx_sites));
    gpu_ws_set_xclip_load_sites(gc.xclip_load_sites.data(), count_of(gc.xclip_load_sites));
    gpu_ws_set_branch_cull_sites(gc.bltz_sites.data(), count_of(gc.bltz_sites), gc.bgez_sites.data(),
                                 count_of(gc.bgez_sites), gc.branch_keep_sites.data(),
                                 count_of(gc.branch_keep_sites));
    // The clip edge width falls back in two steps: a configured 0 means unset, then the first
    // screen-width immediate is taken, and 320 if there is none. With clip_edge_width 0 and
    // screen_w_imms {384, 320} the width is 384.
    int width = gc.clip_edge_width;
    if (width == 0) width = gc.screen_w_imms.empty() ? 320 : static_cast<int>(gc.screen_w_imms[0]);
    gpu_ws_set_clip_edge_x_load_sites(gc.clip_edge_x_load_sites.data(), count_of(gc.clip_edge_x_load_sites),
                                      width);
    // Skipped only when both lists are empty, so a game without immediates leaves the engine's
    // setting untouched here. If just one list is filled, the other goes along with a count of 0.
    if (!gc.screen_w_imms.empty() || !gc.screen_h_imms.empty()) {
        gpu_ws_set_cull_imms(gc.screen_w_imms.data(), count_of(gc.screen_w_imms), gc.screen_h_imms.data(),
                             count_of(gc.screen_h_imms));
    }
    gpu_ws_set_auto_hooks(gc.auto_screen_x ? 1 : 0, gc.auto_backdrop ? 1 : 0);
    apply_record_tables(gc);
    apply_angles_and_cone(gc);
    // The null lists with a count of 0 take nothing from gc, since these NCLIP sites belong to the
    // mods.
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
}
