#pragma once
// Primitive role tags of the widescreen engine: the nine fixed hash tables
// keyed by GPU packet address, the packet fingerprint they guard content
// with, the lookups the executors make for the command being executed, the
// GTE screen-position grid and the tag statistics. Emulation thread only,
// except gpu_ws_background_requires_full_composite.

#include <stdint.h>

#include <atomic>

#include "gpu/core/gpu_ws.h"

struct WsScreenTag {
    uint32_t key;  // 0 marks a free slot
    uint32_t stamp;
    int32_t anchor_x;
    int32_t strip_width, tile_width;
    uint32_t content_match;  // 0 for sprite tags, which match by address alone
    uint32_t word_count;
    uint64_t fingerprint;
    int32_t stretch_x0, stretch_x1, left_anchor, right_anchor;
};

struct WsPacketTag {
    uint32_t key;
    uint32_t stamp;
    int8_t anchor;  // -1 left, 0 centre, 1 right (HUD tags only)
    uint8_t used;
    uint8_t projected;
    uint32_t word_count;
    uint64_t fingerprint;
};

struct WsRadialTag {
    WsPacketTag tag;
    float radius_factor;
};

struct WsRectTag {
    uint32_t key;
    uint32_t stamp;
    uint32_t period;
    uint8_t used;
    uint32_t word_count;
    uint64_t fingerprint;
};

struct WsRoleEntry {
    uint32_t key;  // 0 marks a free slot
    uint32_t stamp;
    uint8_t hud_anchor;  // read as signed: 0xFF left, 1 right, 0 no edge
    uint8_t world;
};

constexpr int kWsTagSlots = 4096;
constexpr int kWsRectTagSlots = 256;
constexpr uint64_t kWsEmptyFingerprint = 0x44BD2BD473CCF799ull;

extern WsScreenTag ws_tags[kWsTagSlots];
extern WsPacketTag ws_hud_anchor_tags[kWsTagSlots];
extern WsPacketTag ws_background_tags[kWsTagSlots];
extern WsPacketTag ws_reveal_clear_tags[kWsTagSlots];
extern WsPacketTag ws_screen_mask_tags[kWsTagSlots];
extern WsRadialTag ws_radial_screen_mask_tags[kWsTagSlots];
extern WsRectTag ws_repeat_rect_tags[kWsRectTagSlots];
extern WsRectTag ws_feedback_rect_tags[kWsRectTagSlots];
extern WsRoleEntry ws_primitive_roles[kWsTagSlots];

extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
extern std::atomic<int32_t> ws_background_tags_used;
extern uint32_t ws_background_tag_frame;
extern int32_t ws_gte_sxy_tracking;
// The backdrop debug selector's matches this frame (latched at present).
extern uint32_t s_dbg_match_n, s_dbg_match_tagged;

// Fingerprint of count command words (a variant of 64-bit FNV-1a).
uint64_t ws_packet_fingerprint(const uint32_t *words, uint32_t count);

// Reads the drawing command at address (1 to 12 words of a polygon, line
// or rectangle in RAM or the mod GPU-DMA arena). Returns 1 with the words
// and their count, else 0.
int ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t *count);

// 1 when the executing command has exactly word_count words and this
// fingerprint.
bool ws_command_matches(uint32_t word_count, uint64_t fingerprint);

// 1 when a tag stamped at stamp serves the current frame (not later than
// now, at most 2 frames old).
bool ws_tag_fresh(uint32_t stamp);

// 1 when the squeeze is not the identity and the frame is widened (mode 0,
// or not presented at native 4:3).
bool ws_squeeze_active(void);

// The role entry of the packet whose command starts at source, or null.
const WsRoleEntry *ws_role_lookup(uint32_t source);
// 1 when the packet at source has a fresh role entry with the world flag
// (the same probes as ws_role_lookup, without counting the lookup).
int ws_role_is_world(uint32_t source);

// GPU reset and state load: the flagged tables lose their entries, the
// background use flag drops (the sprite-tag stamp is reset with the scene
// state).
void gpu_ws_tags_reset(void);
