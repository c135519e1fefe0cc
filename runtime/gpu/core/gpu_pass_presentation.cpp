// The widescreen presentation block of the render-pass checkpoint: plain
// static copies of the tag tables, the roles and the pre-pass result, so
// that a pass drawn again sees the state the first drawing saw.

#include "gpu/core/gpu_pass_presentation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"

// The background phase of the frame (kept by the decoder).
extern uint64_t s_bg_phase_frame;
extern int32_t s_bg_phase_over;

namespace {

struct PassPresentation {
    WsScreenTag tags[kWsTagSlots];
    WsPacketTag hud_anchor[kWsTagSlots];
    WsPacketTag background[kWsTagSlots];
    WsPacketTag reveal_clear[kWsTagSlots];
    WsPacketTag screen_mask[kWsTagSlots];
    WsRadialTag radial[kWsTagSlots];
    WsRectTag repeat_rect[kWsRectTagSlots];
    WsRectTag feedback_rect[kWsRectTagSlots];
    WsRoleEntry roles[kWsTagSlots];
    WsUiItem items[kWsUiMaxItems];
    WsUiNode nodes[kWsUiMaxNodes];
    uint32_t item_count, node_count;
    uint16_t prepass_rank;
    int32_t dense;
    int32_t shared_copy;
    int32_t background_used;
    uint32_t background_frame;
    uint64_t phase_frame;
    int32_t phase_over;
};

PassPresentation s_block;

template <typename T, size_t N>
void copy_table(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

}  // namespace

void gpu_pass_presentation_save(void) {
    PassPresentation &b = s_block;
    copy_table(b.tags, ws_tags);
    copy_table(b.hud_anchor, ws_hud_anchor_tags);
    copy_table(b.background, ws_background_tags);
    copy_table(b.reveal_clear, ws_reveal_clear_tags);
    copy_table(b.screen_mask, ws_screen_mask_tags);
    copy_table(b.radial, ws_radial_screen_mask_tags);
    copy_table(b.repeat_rect, ws_repeat_rect_tags);
    copy_table(b.feedback_rect, ws_feedback_rect_tags);
    copy_table(b.roles, ws_primitive_roles);
    b.item_count = std::min<uint32_t>(ws_ui_prepass_count, kWsUiMaxItems);
    b.node_count = std::min<uint32_t>(ws_ui_prepass_node_count, kWsUiMaxNodes);
    std::memcpy(b.items, ws_ui_prepass, b.item_count * sizeof(WsUiItem));
    std::memcpy(b.nodes, ws_ui_prepass_nodes, b.node_count * sizeof(WsUiNode));
    b.prepass_rank = ws_ui_prepass_rank;
    b.dense = ws_auto_ui_dense;
    b.shared_copy = ws_shared_ui_copy;
    b.background_used = ws_background_tags_used.load(std::memory_order_relaxed);
    b.background_frame = ws_background_tag_frame;
    b.phase_frame = s_bg_phase_frame;
    b.phase_over = s_bg_phase_over;
}

void gpu_pass_presentation_restore_tables(void) {
    const PassPresentation &b = s_block;
    copy_table(ws_tags, b.tags);
    copy_table(ws_hud_anchor_tags, b.hud_anchor);
    copy_table(ws_background_tags, b.background);
    copy_table(ws_reveal_clear_tags, b.reveal_clear);
    copy_table(ws_screen_mask_tags, b.screen_mask);
    copy_table(ws_radial_screen_mask_tags, b.radial);
    copy_table(ws_repeat_rect_tags, b.repeat_rect);
    copy_table(ws_feedback_rect_tags, b.feedback_rect);
    copy_table(ws_primitive_roles, b.roles);
    std::memcpy(ws_ui_prepass, b.items, b.item_count * sizeof(WsUiItem));
    std::memcpy(ws_ui_prepass_nodes, b.nodes, b.node_count * sizeof(WsUiNode));
    ws_ui_prepass_count = b.item_count;
    ws_ui_prepass_node_count = b.node_count;
    // The node index was sorted for other nodes: have it sorted again.
    ws_ui_prepass_gen += 1;
}

void gpu_pass_presentation_restore_scalars(void) {
    const PassPresentation &b = s_block;
    ws_ui_prepass_rank = b.prepass_rank;
    ws_auto_ui_dense = b.dense;
    ws_shared_ui_copy = b.shared_copy;
    ws_background_tags_used.store(b.background_used, std::memory_order_relaxed);
    ws_background_tag_frame = b.background_frame;
    s_bg_phase_frame = b.phase_frame;
    s_bg_phase_over = b.phase_over;
}
