// The overlay code-generation configuration hash: a 32-bit FNV-1a digest
// of every code-site list of a game description that native overlay
// modules are built against. It is part of the overlay cache key, so the
// order of the blocks, their tags and the byte encoding are a file format:
// changing any of them makes every cached module stale.
#include "config/game_config.h"

#include "base/physical_address.h"

#include <algorithm>
#include <tuple>

namespace TessaryV4 {

namespace {


struct Fnv {
    std::uint32_t state = 0x811C9DC5u;

    // FNV-1a order: xor first, then multiply, with the product wrapping at 32 bits. Swapping the
    // two steps gives a different hash.
    void byte(std::uint8_t b) { state = (state ^ b) * 0x01000193u; }
    // Feeds the low byte first whatever the host's byte order: 0x01020304 goes in as 04, 03, 02,
    // 01.
    void word(std::uint32_t w) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    // The closing zero byte marks where the tag ends, so the bytes that follow cannot read as more
    // of its text.
    void tag(const char* t) {
        for (; *t != '\0'; ++t) byte(static_cast<std::uint8_t>(*t));
        byte(0);
    }

    // Sorted, repeats removed, count first.
    void address_list(const char* t, const std::vector<std::uint32_t>& list) {
        // Works on a copy, leaving the configuration as it is. Neither order nor repeats in the
        // list affect the hash: {0x20, 0x10, 0x20} feeds 2, 0x10, 0x20. Entries are not masked, so
        // two spellings of one address remain two entries.
        tag(t);
        std::vector<std::uint32_t> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        word(static_cast<std::uint32_t>(sorted.size()));
        for (std::uint32_t v : sorted) word(v);
    }

    // Records sorted by `key` (a tuple of unsigned words), each fed through
    // `feed`; the count includes repeats.
    template <typename Rec, typename Key, typename Feed>
    void records(const char* t, const std::vector<Rec>& list, Key key, Feed feed) {
        tag(t);
        // Pointers into `list` are sorted instead of the records, which avoids copying those that
        // own vectors.
        std::vector<const Rec*> sorted;
        sorted.reserve(list.size());
        for (const Rec& r : list) sorted.push_back(&r);
        // Stability matters: records with equal keys keep their listed order, so the result does
        // not depend on the library's sort. Swapping two such records can still change the hash
        // when their other fields differ.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const Rec* a, const Rec* b) { return key(*a) < key(*b); });
        word(static_cast<std::uint32_t>(sorted.size()));
        for (const Rec* r : sorted) feed(*r);
    }
};

// Makes different segment spellings of one address hash alike, in those blocks that use it.
std::uint32_t phys(std::uint32_t a) { return a & kPhysicalMask; }

}  // namespace

// Blocks come in two kinds. Those behind an emptiness test add nothing when their list is empty,
// so a game without such sites hashes as if the block did not exist; the others write their tag
// and a zero count even then. Adding or removing such a test changes the hash of every game whose
// list is empty.
std::uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    Fnv h;
    h.tag("tessary-overlay-config-v1");
    h.address_list("sprite_tag_funcs", c.sprite_tag_funcs);
    h.address_list("mod_function_entry_funcs", c.mod_function_entry_funcs);
    if (!c.packed_x_sites.empty()) {
        // The feed lambda captures `h`, the same object whose records() is running, so its words
        // land right after the tag and count.
        h.records(
            "cull_packed_x", c.packed_x_sites, [](const WidescreenPackedXSite& s) { return phys(s.address); },
            [&](const WidescreenPackedXSite& s) {
                h.word(phys(s.address));
                h.word(s.expected);
            });
    }
    if (!c.masked_reject_sites.empty()) {
        h.records(
            "cull_masked_reject", c.masked_reject_sites,
            [](const WidescreenMaskedRejectSite& s) { return phys(s.address); },
            [&](const WidescreenMaskedRejectSite& s) {
                h.word(phys(s.address));
                h.word(s.expected);
                h.word(s.reject_mask);
            });
    }
    if (!c.mod_instruction_sites.empty()) h.address_list("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty()) {
        h.records(
            "mod_immediate_sites", c.mod_immediate_sites,
            [](const ModImmediateSite& s) { return std::make_tuple(phys(s.address), s.expected); },
            [&](const ModImmediateSite& s) {
                h.word(phys(s.address));
                h.word(s.expected);
                h.word(s.group);
                // The count goes in front because records vary in length; it shows where one
                // site's values end and the next site begins. Values keep their listed order,
                // since each position is a separate choice, so reordering them changes the hash.
                h.word(static_cast<std::uint32_t>(s.values.size()));
                for (std::uint16_t v : s.values) h.word(v);
            });
    }
    h.address_list("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty()) h.address_list("cull_bias_lower", c.bias_lower_sites);
    // Array order is hashing order: moving a row changes the hash. These lists are written even
    // when empty, as a tag and a count of 0.
    const std::pair<const char*, const std::vector<std::uint32_t>*> lists[] = {
        {"cull_range", &c.range_sites},
        {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},
        {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites},
        {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},
        {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},
        {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites},
        {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_nclip_exact", &c.nclip_exact_sites},
        {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},
        {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},
        {"backdrop_unsquash", &c.backdrop_unsquash_funcs},
    };
    for (const auto& [tag, list] : lists) h.address_list(tag, *list);
    if (!c.bgez_sites.empty()) h.address_list("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.address_list("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // An explicit clip_edge_width wins, then the first screen width immediate, then 320. The
        // first is taken in listed order, not sorted: with no explicit width, {384, 320} feeds 384
        // and {320, 384} feeds 320, although both hash alike in the "cull_w_imms" block.
        std::uint32_t width = 320;
        if (c.clip_edge_width != 0) {
            width = static_cast<std::uint32_t>(c.clip_edge_width);
        } else if (!c.screen_w_imms.empty()) {
            width = c.screen_w_imms.front();
        }
        h.word(width);
    }
    if (!c.netplay_local_viewport_width_sites.empty()) {
        h.address_list("local_viewport_width", c.netplay_local_viewport_width_sites);
    }
    // The words after this tag have no tags or count of their own; position alone tells them
    // apart.
    h.tag("flags");
    h.word(c.auto_screen_x ? 1u : 0u);
    h.word(c.auto_backdrop ? 1u : 0u);
    h.word(c.bg2d_init_func);
    h.word(static_cast<std::uint32_t>(c.guard_pixels));
    h.word(static_cast<std::uint32_t>(c.activation_guard_pixels));

    // Addresses go in unmasked here, as in the cull_keep, cull_sxy, cull_scale, cull_angle and
    // aspect_cone blocks, so respelling one with another segment changes the hash.
    h.records(
        "signed_x_bounds", c.signed_x_bounds,
        [](const WidescreenSignedBoundSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenSignedBoundSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "cull_keep", c.cull_keep_sites,
        [](const WidescreenCullKeepSite& s) {
            return std::make_tuple(s.address, s.expected, static_cast<std::uint32_t>(s.result));
        },
        [&](const WidescreenCullKeepSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(static_cast<std::uint32_t>(s.result));
        });
    // Sorted by the first fold address alone; a site without any sorts as address 0.
    if (!c.sxy_sites.empty()) {
        h.records(
            "cull_sxy", c.sxy_sites,
            [](const WidescreenSxyCullSite& s) {
                return s.fold_addresses.empty() ? 0u : s.fold_addresses.front();
            },
            [&](const WidescreenSxyCullSite& s) {
                h.word(s.vertex_count);
                // Stops at the shorter of the vertex count and the fold list, while the word fed
                // before it is the full vertex_count.
                for (std::size_t i = 0; i < s.vertex_count && i < s.fold_addresses.size(); ++i) {
                    h.word(s.fold_addresses[i]);
                    h.word(s.fold_expected[i]);
                    h.word(s.vertex_regs[i]);
                }
                h.word(s.consumer_address);
                h.word(s.consumer_expected);
            });
    }
    // The key is the address alone, so two entries at one address are fed in their listed order.
    if (!c.cull_scale_sites.empty()) {
        h.records(
            "cull_scale", c.cull_scale_sites, [](const WidescreenCullScaleSite& s) { return s.address; },
            [&](const WidescreenCullScaleSite& s) {
                h.word(s.address);
                h.word(s.expected);
                h.word(static_cast<std::uint32_t>(s.operand));
                h.word(static_cast<std::uint32_t>(s.half_extent));
            });
    }
    h.records(
        "cull_angle", c.cull_angle_sites,
        [](const WidescreenAngleSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenAngleSite& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "aspect_cone", c.aspect_cone_sites,
        [](const WidescreenAspectConeSite& s) { return std::make_tuple(s.address, s.expected); },
        [&](const WidescreenAspectConeSite& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(static_cast<std::uint32_t>(s.cosine_threshold));
            h.word(s.object_reg);
            h.word(s.x_reg);
            h.word(s.z_reg);
            h.word(s.y_reg);
            h.word(s.queue_guard ? 1u : 0u);
        });

    h.word(c.aspect_cone_forward_addr);
    const std::uint32_t* off = c.aspect_cone_forward_offsets;
    // The usual offsets 0, 2, 4 add nothing, so they hash like a description from which this block
    // is absent. Other offsets are announced by four marker bytes, which set them apart from the
    // settings that follow.
    if (!(off[0] == 0 && off[1] == 2 && off[2] == 4)) {
        for (std::uint8_t b : {0x53, 0x49, 0x58, 0x41}) h.byte(b);
        for (int i = 0; i < 3; ++i) h.word(off[i]);
    }
    // The sixteen settings that follow the forward offsets, in declaration order.
    h.word(c.aspect_cone_object_type_offset);
    h.word(c.aspect_cone_object_reg);
    h.word(c.aspect_cone_x_reg);
    h.word(c.aspect_cone_z_reg);
    h.word(c.aspect_cone_y_reg);
    h.word(c.aspect_cone_hysteresis_pixels);
    h.word(c.aspect_cone_queue_reserve);
    // Fed in array order without sorting, because the position of an entry carries meaning across
    // the three queue arrays.
    for (std::uint32_t v : c.aspect_cone_queue_count_addrs) h.word(v);
    for (std::uint32_t v : c.aspect_cone_queue_capacities) h.word(v);
    for (std::uint32_t v : c.aspect_cone_queue_type_masks) h.word(v);

    // The replacement word is part of the key as well as the data, so patches that tie differ in
    // nothing that is hashed and their listed order has no effect.
    h.records(
        "instruction_patches", c.patches,
        [](const DoderoilerPatch& p) { return std::make_tuple(phys(p.address), p.expected, p.replacement); },
        [&](const DoderoilerPatch& p) {
            h.word(phys(p.address));
            h.word(p.expected);
            h.word(p.replacement);
        });
    h.tag("load_charge_batch");
    h.word(c.load_charge_batch ? 1u : 0u);
    // Sorted like an address_list, but repeats stay and are counted: {B, A, A} with A below B
    // feeds 3, A, A, B. Using address_list here would change the hash, both through the removed
    // repeats and through its extra tag. The list is fed even when the flag above is off.
    std::vector<std::uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word(static_cast<std::uint32_t>(batch.size()));
    for (std::uint32_t v : batch) h.word(v);
    return h.state;
}

}  // namespace TessaryV4
