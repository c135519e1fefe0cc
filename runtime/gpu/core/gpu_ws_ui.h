#pragma once
// HUD items the ordering-table pre-pass finds, their grouping, and the
// re-anchoring options and counters that the HUD transforms share with it.
// Emulation thread only.

#include <stdint.h>

struct WsUiItem {
    uint32_t key;  // group key, never 0
    int32_t x, w, y, h;
    int32_t anchor;  // x anchor in screen coordinates
    uint32_t root;
    uint32_t src;  // packet key of the command's own address
    uint16_t rank;
    int32_t y2, h2;
    uint8_t op;
    uint8_t full_width_area;
    uint8_t shared;
    uint8_t not_axis;
    int32_t anchor_y;
    uint32_t word_count;
    uint64_t fingerprint;
};

// The working copy of an item that the grouping reads and writes.
struct WsUiGroupRecord {
    uint32_t key;
    int32_t x, w, y, h;
    int32_t anchor;
    uint32_t root;
};

struct WsUiNode {
    uint32_t key;
    uint32_t header;
    uint32_t word_count;
    uint64_t fingerprint;
};

constexpr int kWsUiMaxItems = 2048;
constexpr int kWsUiMaxNodes = 8192;

extern WsUiItem ws_ui_prepass[kWsUiMaxItems];
extern uint32_t ws_ui_prepass_count;
extern WsUiNode ws_ui_prepass_nodes[kWsUiMaxNodes];
extern uint32_t ws_ui_prepass_node_count;
extern int32_t ws_ui_prepass_gen;
extern uint16_t ws_ui_prepass_rank;
extern int32_t ws_auto_ui_dense;
extern uint16_t gp0_ot_rank;
// Reasons of drops: [1] content at draw time, [2] unknown node, [3] header,
// [4] word count, [5] node words. Never cleared.
extern uint32_t ws_ui_stale_why[6];
extern uint32_t ws_ui_stale_addr;

// Options and counters of the re-anchoring.
extern int32_t ws_auto_ui_squash, ws_auto_ui_in_place, ws_auto_ui_proportional, ws_clear_reveal;
extern uint64_t ws_auto_ui_transform_count, ws_auto_ui_candidate_count;
// -1, or 0/1 while a shared item is dispatched once per split-screen half.
extern int32_t ws_shared_ui_copy;

// The item of the command being executed, or null.
const WsUiItem *ws_auto_ui_item(void);
// Drops the current result (the squash switch and failed checks do).
void ws_ui_drop_result(void);

// Groups records and gives each its x anchor (relative to the display x).
void ws_ui_group_assign(WsUiGroupRecord *records, uint32_t count, int disp_w, int dense, int in_place);
// The thirds rule for one box: 0, disp_w / 2 or disp_w.
int ws_ui_anchor_for_bounds(int x, int w, int disp_w);
const WsUiNode *ws_ui_prepass_find_node(uint32_t key);
