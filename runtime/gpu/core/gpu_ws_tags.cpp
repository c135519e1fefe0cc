// Primitive role tags: the tag calls that mods and hooks make while the game
// builds its packets, the placement and eviction rule shared by the nine
// tables, the lookups for the command being executed, the GTE
// screen-position grid and the tag statistics.

#include "gpu/core/gpu_ws_tags.h"

#include <atomic>
#include <cmath>

#include "core/mod_arenas.h"
#include "cpu_state.h"
#include "devices/gte_hooks.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"

// Marks game draw packets in memory and recognises them again when the GPU executes them. A tag
// call turns the packet address into a key and stores an entry stamped with the current frame, in
// most tables with a fingerprint of the command words. A lookup here rebuilds the key from the
// executing command's source address, probes the same run of slots and ignores entries more than 2
// frames old. Key offset, probe count and age limit are therefore shared between the storing and
// looking-up sides and must change together.
WsScreenTag ws_tags[kWsTagSlots];
WsPacketTag ws_hud_anchor_tags[kWsTagSlots];
WsPacketTag ws_background_tags[kWsTagSlots];
WsPacketTag ws_reveal_clear_tags[kWsTagSlots];
WsPacketTag ws_screen_mask_tags[kWsTagSlots];
WsRadialTag ws_radial_screen_mask_tags[kWsTagSlots];
WsRectTag ws_repeat_rect_tags[kWsRectTagSlots];
WsRectTag ws_feedback_rect_tags[kWsRectTagSlots];
WsRoleEntry ws_primitive_roles[kWsTagSlots];

WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
// Raised by the first accepted background tag and lowered only by gpu_ws_tags_reset, so it means
// "used since the reset", not "used this frame". It is atomic because the OpenGL render thread
// reads it too.
std::atomic<int32_t> ws_background_tags_used{0};
uint32_t ws_background_tag_frame = 0;
int32_t ws_gte_sxy_tracking = 0;
uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;

namespace {

// One cell per screen position: 0 means never noted, otherwise bit 15 is set and the low 15 bits
// hold the frame of the last note.
uint16_t s_gte_sxy[1024 * 512];
// The GTE reports its projected vertices only while tracking is on, so a
// projection costs its one test of the entry otherwise.
bool s_gte_note_attached = false;
uint32_t g_dbg_match_n = 0, g_dbg_match_tagged = 0;

// Unsigned subtraction survives counter wrap: stamp 0xFFFFFFFE seen at frame 5 has age 7. A stamp
// ahead of the counter, 105 at frame 100, gives 0xFFFFFFFB, which every age test treats as stale.
uint32_t age_of(uint32_t stamp) { return ws_frame_now() - stamp; }

// The header must be word-aligned, and 0xFFFFFFFC is refused because header + 4 would wrap to
// address 0.
bool header_ok(uint32_t header) { return (header & 3) == 0 && header != 0xFFFFFFFCu; }

// Cross-multiplied in 64 bits, so there is no rounding or overflow: 16:9 gives 48 > 36 and passes,
// 4:3 gives 12 > 12 and does not.
bool aspect_wider_than_43() {
    return 3 * int64_t(ws_cfg_num.load(std::memory_order_relaxed)) >
           4 * int64_t(ws_cfg_den.load(std::memory_order_relaxed));
}

bool native_wide_configured() { return ws_mode_now() == 2 && aspect_wider_than_43(); }

// Free-slot tests of the two kinds of table.
bool slot_free(const WsScreenTag &e) { return e.key == 0; }
bool slot_free(const WsRoleEntry &e) { return e.key == 0; }
// Tables with a used flag can hold an entry whose key is 0. The key-only tables cannot, which is
// why their store functions refuse key 0.
bool slot_free(const WsPacketTag &e) { return e.used == 0; }
bool slot_free(const WsRadialTag &e) { return e.tag.used == 0; }
bool slot_free(const WsRectTag &e) { return e.used == 0; }
// This overload beats the template below for radial entries, whose key lies inside the nested tag.
// The overloads must stay ahead of the templates that call them to be found.
uint32_t key_of(const WsRadialTag &e) { return e.tag.key; }
template <class T>
uint32_t key_of(const T &e) {
    return e.key;
}
uint32_t stamp_of(const WsRadialTag &e) { return e.tag.stamp; }
template <class T>
uint32_t stamp_of(const T &e) {
    return e.stamp;
}

// The slot a tag for key goes to: the first free or same-key slot among
// the probes, else the farthest probe at least 3 frames old, else home.
template <class T>
T &place(T *table, int capacity, int probes, uint32_t key) {
    // The mask works as a modulo only because both capacities are powers of two. Key 0x1004 has
    // home 0x401 in a 4096-slot table and 0x01 in a 256-slot one.
    const uint32_t mask = uint32_t(capacity - 1);
    const uint32_t home = (key >> 2) & mask;
    for (int i = 0; i < probes; ++i) {
        T &e = table[(home + uint32_t(i)) & mask];
        // Slots fill from home outward and nothing here frees a single slot, so a free slot cannot
        // hide an older entry with the same key further along. That keeps a key from being stored
        // twice.
        if (slot_free(e) || key_of(e) == key) return e;
    }
    // An age of 3 is the first at which lookups no longer accept an entry, so this eviction never
    // costs a live tag. Home is left out because it is the fallback anyway.
    for (int i = probes - 1; i >= 1; --i) {
        T &e = table[(home + uint32_t(i)) & mask];
        if (age_of(stamp_of(e)) >= 3) return e;
    }
    // With every probe live, the home entry is overwritten even though it could still have been
    // matched.
    return table[home];
}

// The first used slot with key among the 8 probes, or null.
template <class T>
const T *find(const T *table, int capacity, uint32_t key) {
    const uint32_t mask = uint32_t(capacity - 1);
    const uint32_t home = (key >> 2) & mask;
    for (int i = 0; i < 8; ++i) {
        const T &e = table[(home + uint32_t(i)) & mask];
        if (!slot_free(e) && key_of(e) == key) return &e;
    }
    return nullptr;
}

// Only the first count words are valid; the rest of the array is uninitialised.
struct ReadCommand {
    uint32_t words[12];
    uint32_t count = 0;
};

// The checks every tag call starts with: a usable header and a readable
// drawing command after it.
bool read_tagged(uint32_t header, ReadCommand *cmd) {
    return header_ok(header) && ws_hud_command_words(header + 4, cmd->words, &cmd->count);
}

// Writes every field, so nothing of an evicted entry survives in a reused slot.
void write_packet(WsPacketTag &e, uint32_t key, const ReadCommand &cmd, int8_t anchor, uint8_t projected) {
    e.key = key;
    e.stamp = ws_frame_now();
    e.anchor = anchor;
    e.used = 1;
    e.projected = projected;
    e.word_count = cmd.count;
    e.fingerprint = ws_packet_fingerprint(cmd.words, cmd.count);
}

WsPacketTag *store_packet(WsPacketTag *table, uint32_t header, const ReadCommand &cmd, int8_t anchor,
                          uint8_t projected) {
    // Keyed by the address of the command word, header + 4, whereas screen tags and roles are
    // keyed by the header itself. A lookup has to use the matching form.
    const uint32_t key = psx_gpu_packet_key(header + 4);
    WsPacketTag &e = place(table, kWsTagSlots, 8, key);
    write_packet(e, key, cmd, anchor, projected);
    return &e;
}

void store_rect(WsRectTag *table, uint32_t header, const ReadCommand &cmd, uint32_t period) {
    const uint32_t key = psx_gpu_packet_key(header + 4);
    WsRectTag &e = place(table, kWsRectTagSlots, 8, key);
    e.key = key;
    e.stamp = ws_frame_now();
    e.period = period;
    e.used = 1;
    e.word_count = cmd.count;
    e.fingerprint = ws_packet_fingerprint(cmd.words, cmd.count);
}

WsScreenTag *store_screen(uint32_t header, int32_t anchor_x, int32_t strip, int32_t tile) {
    if (ws_mode_now() == 0) return nullptr;
    ReadCommand cmd;
    if (!read_tagged(header, &cmd)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(header);
    // Key 0 marks a free slot in this table, so such an entry would look empty.
    if (key == 0) return nullptr;
    WsScreenTag &e = place(ws_tags, kWsTagSlots, 8, key);
    // Clears the stretch fields left by the slot's previous tag; gpu_ws_tag_stretched_prim fills
    // them in only after this returns.
    e = WsScreenTag{};
    e.key = key;
    e.stamp = ws_frame_now();
    e.anchor_x = anchor_x;
    e.strip_width = strip;
    e.tile_width = tile;
    e.content_match = 1;
    e.word_count = cmd.count;
    e.fingerprint = ws_packet_fingerprint(cmd.words, cmd.count);
    return &e;
}

void tag_hud(uint32_t header, int anchor, uint8_t projected) {
    ws_hud_tag_stats.calls += 1;
    ReadCommand cmd;
    const bool mode_ok = native_wide_configured() || ws_xnum != ws_xden;
    if (!mode_ok || !read_tagged(header, &cmd)) {
        ws_hud_tag_stats.rejected += 1;
        return;
    }
    // Only the sign of anchor is kept, which also makes the narrowing to int8_t lossless: -40
    // becomes -1 and 300 becomes 1.
    store_packet(ws_hud_anchor_tags, header, cmd, int8_t(anchor < 0 ? -1 : anchor > 0 ? 1 : 0), projected);
    ws_hud_tag_stats.last_tag_frame = ws_frame_now();
}

// Effect tags share the native-wide condition and the command reader.
bool effect_command(uint32_t header, ReadCommand *cmd) {
    return native_wide_configured() && read_tagged(header, cmd);
}

uint8_t opcode_of(const ReadCommand &cmd) { return uint8_t(cmd.words[0] >> 24); }

// Which pass of the screen-tag search a slot is found in decides what it
// may answer: a sprite tag always, a content tag only in the first pass of
// projection widescreen with matching words.
const WsScreenTag *tagged_slot() {
    if (ws_mode_now() == 0) return nullptr;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        // The source address is that of the command word, so pass 0 steps back 4 bytes to the
        // header the tag was keyed by. Pass 1 tries the source address itself as the key.
        const uint32_t key = psx_gpu_packet_key(pass == 0 ? src - 4 : src);
        const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
        for (int i = 0; i < 8; ++i) {
            const WsScreenTag &e = ws_tags[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
            if (e.key != key || age_of(e.stamp) > 2) continue;
            // Sprite tags answer on address and age alone, in either pass. The words stored with
            // them are not compared.
            if (e.content_match == 0) return &e;
            if (pass == 0 && ws_mode_now() == 1 && ws_command_matches(e.word_count, e.fingerprint)) return &e;
        }
    }
    return nullptr;
}

// Covers x from -512 to 511 and y from -256 to 255; (0, 0) lands in cell 256 * 1024 + 512.
// Coordinates outside wrap rather than overrun the grid, so x = 512 shares a cell with x = -512.
uint32_t sxy_cell(int x, int y) { return (uint32_t(y + 256) & 0x1FF) * 1024 + (uint32_t(x + 512) & 0x3FF); }

}  // namespace

uint64_t ws_packet_fingerprint(const uint32_t *words, uint32_t count) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t h = 0x14650FB0739D0383ull;
    // Bytes go in from the lowest up, so the result does not depend on host byte order: 0x64808080
    // feeds 0x80 three times, then 0x64.
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * kPrime;
    return (h ^ count) * kPrime;
}

int ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t *count) {
    const auto readable = [](uint32_t a) {
        // The mask drops the segment bits, so 0x80010000 and 0x00010000 test alike. The - 4 keeps
        // the whole word inside RAM: with 0x200000 bytes the last accepted offset is 0x1FFFFC.
        return (a & 0x1FFFFFFFu) <= g_psx_ram_size - 4 || psx_mod_gpu_dma_memory_contains(a, 4);
    };
    if (!readable(address)) return 0;
    const uint32_t op = psx_read_word(address) >> 24;
    if (op < 0x20 || op > 0x7F) return 0;
    const int n = gpu_gp0_command_word_count(op);
    // Twelve is the size of the caller's array, so a longer command is refused rather than
    // truncated.
    if (n < 1 || n > 12) return 0;
    // All addresses are tested before the first word is stored, so a failed call leaves words and
    // count untouched.
    for (int i = 1; i < n; ++i)
        if (!readable(address + 4 * uint32_t(i))) return 0;
    for (int i = 0; i < n; ++i) words[i] = psx_read_word(address + 4 * uint32_t(i));
    *count = uint32_t(n);
    return 1;
}

bool ws_command_matches(uint32_t word_count, uint64_t fingerprint) {
    // The count comparison is the cheap rejection before hashing, and the limit of 16 bounds the
    // read of the command buffer.
    if (word_count != g_gpu.gp0_words_needed || word_count > 16) return false;
    return ws_packet_fingerprint(g_gpu.gp0_cmd_buf, word_count) == fingerprint;
}

bool ws_tag_fresh(uint32_t stamp) {
    // A stamp later than now wraps to a huge age, so one test covers both.
    return age_of(stamp) <= 2;
}

bool ws_squeeze_active(void) {
    return ws_xnum != ws_xden && (ws_mode_now() == 0 || !gpu_ws_present_native_43());
}

const WsRoleEntry *ws_role_lookup(uint32_t source) {
    if (source == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(source - 4);
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    // Four probes, the same number role_slot passes to place. Fewer here would miss entries stored
    // in the later slots.
    for (int i = 0; i < 4; ++i) {
        const WsRoleEntry &e = ws_primitive_roles[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
        if (e.key != 0 && e.key == key && ws_tag_fresh(e.stamp)) return &e;
    }
    return nullptr;
}

int ws_role_is_world(uint32_t source) {
    if (source == 0xFFFFFFFFu) return 0;
    const uint32_t key = psx_gpu_packet_key(source - 4);
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    for (int i = 0; i < 4; ++i) {
        const WsRoleEntry &e = ws_primitive_roles[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
        if (e.key != 0 && e.key == key && ws_tag_fresh(e.stamp)) return e.world ? 1 : 0;
    }
    return 0;
}

// Screen tags and roles have no used flag and are not touched; their entries stop answering
// through their age.
void gpu_ws_tags_reset(void) {
    for (auto &e : ws_hud_anchor_tags) e.used = 0;
    for (auto &e : ws_background_tags) e.used = 0;
    for (auto &e : ws_reveal_clear_tags) e.used = 0;
    for (auto &e : ws_screen_mask_tags) e.used = 0;
    for (auto &e : ws_radial_screen_mask_tags) e.tag.used = 0;
    for (auto &e : ws_repeat_rect_tags) e.used = 0;
    for (auto &e : ws_feedback_rect_tags) e.used = 0;
    ws_background_tags_used.store(0, std::memory_order_relaxed);
}

extern "C" {

void *gpu_ws_tag_screen_prim(uint32_t header, int32_t anchor_x) {
    return store_screen(header, anchor_x, 0, 0);
}

void gpu_ws_tag_tiled_strip(uint32_t header, int32_t anchor_x, int32_t strip_width, int32_t tile_width) {
    // The first three tests together also force strip_width to be at least 1, since it may not be
    // smaller than the tile.
    if (tile_width < 1 || tile_width > 256 || tile_width > strip_width || strip_width > 4096) return;
    store_screen(header, anchor_x, strip_width, tile_width);
}

void gpu_ws_tag_stretched_prim(uint32_t header, int32_t x0, int32_t x1, int32_t left_anchor,
                               int32_t right_anchor) {
    if (x0 >= x1) return;
    WsScreenTag *e = store_screen(header, left_anchor, 0, 0);
    if (!e) return;
    e->stretch_x0 = x0;
    e->stretch_x1 = x1;
    e->left_anchor = left_anchor;
    e->right_anchor = right_anchor;
}

void psx_ws_sprite_tag(struct CPUState *cpu) {
    if (!cpu || ws_mode_now() == 0 || ws_anchor_addr == 0 || !cpu->read32) return;
    // Register 4 is a0, the first argument of the guest function, and is taken as the packet
    // header address.
    const uint32_t header = cpu->gpr[4];
    ReadCommand cmd;
    if (!read_tagged(header, &cmd)) return;
    const uint32_t key = psx_gpu_packet_key(header);
    if (key == 0) return;
    // The guest anchor is a signed halfword: 0xFFF0 reads as -16.
    const int32_t anchor = int16_t(cpu->read32(ws_anchor_addr) & 0xFFFF);
    WsScreenTag &e = place(ws_tags, kWsTagSlots, 8, key);
    e = WsScreenTag{};
    e.key = key;
    e.stamp = ws_frame_now();
    e.anchor_x = anchor;
    e.content_match = 0;
    e.word_count = cmd.count;
    e.fingerprint = ws_packet_fingerprint(cmd.words, cmd.count);
    // Only this tag call updates the scene evidence stamp; the screen tags stored through
    // store_screen do not.
    ws_last_tag_stamp = e.stamp;
}

void gpu_ws_tag_hud_prim(uint32_t header, int anchor) { tag_hud(header, anchor, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t header, int anchor) { tag_hud(header, anchor, 1); }

void gpu_ws_tag_background_prim(uint32_t header) {
    ws_background_tag_stats.calls += 1;
    ReadCommand cmd;
    bool ok = effect_command(header, &cmd);
    if (ok) {
        const uint8_t op = opcode_of(cmd);
        // Bit 1 of the opcode selects semi-transparency, so only opaque polygons pass: 0x2C is
        // accepted, 0x2E is not. 0x64 and 0x65 are the opaque textured rectangles of variable
        // size.
        ok = (op >= 0x20 && op <= 0x3F && (op & 2) == 0) || op == 0x64 || op == 0x65;
    }
    if (!ok) {
        ws_background_tag_stats.rejected += 1;
        return;
    }
    store_packet(ws_background_tags, header, cmd, 0, 0);
    const uint32_t now = ws_frame_now();
    ws_background_tag_stats.last_tag_frame = now;
    ws_background_tags_used.store(1, std::memory_order_relaxed);
    ws_background_tag_frame = now;
}

void gpu_ws_tag_black_reveal_rect(uint32_t header) {
    ReadCommand cmd;
    if (!effect_command(header, &cmd)) return;
    const uint8_t op = opcode_of(cmd);
    if (op != 0x64 && op != 0x65) return;
    store_packet(ws_reveal_clear_tags, header, cmd, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t header, uint32_t period) {
    if (period < 1 || period > 4096) return;
    ReadCommand cmd;
    if (!effect_command(header, &cmd)) return;
    const uint8_t op = opcode_of(cmd);
    if (op != 0x64 && op != 0x65) return;
    const uint32_t size = cmd.words[3];
    const uint32_t w = size & 0xFFFF, h = size >> 16, u = cmd.words[2] & 0xFF;
    // The texture span must end within the 256 texel columns: u = 192 with w = 64 ends at 256 and
    // passes, u = 200 with w = 64 reaches 264 and is refused.
    if (w < 1 || w > 256 || u + w > 256 || h < 1 || h > 511) return;
    store_rect(ws_repeat_rect_tags, header, cmd, period);
}

void gpu_ws_tag_feedback_rect(uint32_t header) {
    ReadCommand cmd;
    if (!effect_command(header, &cmd)) return;
    const uint8_t op = opcode_of(cmd);
    // Unlike the repeat and reveal tags, this range also admits the semi-transparent forms 0x66
    // and 0x67.
    if (op < 0x64 || op > 0x67) return;
    store_rect(ws_feedback_rect_tags, header, cmd, 1);
}

void gpu_ws_tag_screen_mask_quad(uint32_t header) {
    ReadCommand cmd;
    if (!effect_command(header, &cmd)) return;
    // The mask ignores the semi-transparency bit, so 0x28 and 0x2A both pass: a flat untextured
    // quad of one colour word and four vertices.
    if (cmd.count != 5 || (cmd.words[0] & 0xFD000000u) != 0x28000000u) return;
    store_packet(ws_screen_mask_tags, header, cmd, 0, 0);
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float radius_factor) {
    // NaN fails both range comparisons and would slip through them, so the isfinite test is
    // needed.
    if (!std::isfinite(radius_factor) || radius_factor < 1.0f || radius_factor > 64.0f) return;
    ReadCommand cmd;
    if (!effect_command(header, &cmd)) return;
    const uint8_t op = opcode_of(cmd) & 0xFD;
    // A flat quad has 5 words; a shaded one has 8, a colour and a vertex for each corner.
    if (!((cmd.count == 5 && op == 0x28) || (cmd.count == 8 && op == 0x38))) return;
    const uint32_t key = psx_gpu_packet_key(header + 4);
    WsRadialTag &e = place(ws_radial_screen_mask_tags, kWsTagSlots, 8, key);
    write_packet(e.tag, key, cmd, 0, 0);
    e.radius_factor = radius_factor;
}

// Role calls keep the other flag only when the packet already had a role
// in this frame, so one packet can be HUD and world at once.
static WsRoleEntry *role_slot(uint32_t header) {
    const uint32_t key = psx_gpu_packet_key(header);
    if (key == 0) return nullptr;
    WsRoleEntry &e = place(ws_primitive_roles, kWsTagSlots, 4, key);
    const uint32_t now = ws_frame_now();
    // Must run before key and stamp are overwritten. A slot taken from another packet, or last
    // used in an earlier frame, starts with both roles cleared.
    if (e.key != key || e.stamp != now) {
        e.hud_anchor = 0;
        e.world = 0;
    }
    e.key = key;
    e.stamp = now;
    return &e;
}

void *gpu_ws_tag_hud_primitive(uint32_t header, int anchor) {
    WsRoleEntry *e = role_slot(header);
    if (!e) return nullptr;
    e->hud_anchor = uint8_t(anchor < 0 ? 0xFF : anchor > 0 ? 1 : 0);
    return e;
}

void gpu_ws_tag_world_primitive(uint32_t header, int world) {
    WsRoleEntry *e = role_slot(header);
    if (!e) return;
    e->world = world != 0;
}

int psx_ws_prim_is_tagged(void) { return tagged_slot() ? 1 : 0; }

const WsScreenTag *ws_screen_tag(void) {
    // Content tags serve projection widescreen only, and only while the picture is really
    // squeezed.
    if (ws_mode_now() != 1 || ws_xnum == ws_xden || gpu_ws_present_native_43()) return nullptr;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(src - 4);
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    for (int i = 0; i < 8; ++i) {
        const WsScreenTag &e = ws_tags[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
        if (e.key == key && e.content_match == 1 && age_of(e.stamp) <= 2 &&
            ws_command_matches(e.word_count, e.fingerprint))
            return &e;
    }
    return nullptr;
}

int ws_tagged_anchor(int *anchor_x) {
    if (!ws_squeeze_active() || g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    int a = 0;
    // An explicit HUD anchor takes precedence, so the screen tag is not consulted when one exists.
    if (ws_explicit_hud_anchor_ex(&a, nullptr)) return 0;
    const WsScreenTag *e = tagged_slot();
    if (!e) return 0;
    if (anchor_x) *anchor_x = e->anchor_x;
    return 1;
}

int gpu_ws_background_requires_full_composite(void) {
    // The OpenGL render thread asks too: the options are read as whole words.
    const auto option = [](int32_t &v) { return std::atomic_ref<int32_t>(v).load(std::memory_order_relaxed); };
    return ws_mode_now() == 2 && aspect_wider_than_43() &&
           (ws_background_tags_used.load(std::memory_order_relaxed) || option(ws_nw_phase_backdrop) ||
            option(ws_nw_flat_backdrop));
}

static void sync_gte_note() {
    // Until the attach call the hook is left alone, but the tracking setting is remembered.
    // Attaching and switching tracking on therefore work in either order.
    if (s_gte_note_attached)
        Tessary::GTE::g_gte_hooks.note_sxy = ws_gte_sxy_tracking ? gpu_ws_note_gte_sxy : nullptr;
}

void gpu_ws_attach_gte_sxy_note(void) {
    s_gte_note_attached = true;
    sync_gte_note();
}

int gpu_ws_set_gte_sxy_tracking(int on) {
    ws_gte_sxy_tracking = on != 0;
    sync_gte_note();
    return ws_gte_sxy_tracking;
}

void gpu_ws_note_gte_sxy(int sx, int sy) {
    if (!ws_gte_sxy_tracking || ws_xnum == ws_xden) return;
    if (ws_mode_now() != 0 && gpu_ws_present_native_43()) return;
    // Setting bit 15 keeps a noted cell distinct from the 0 of an untouched one, even when the
    // frame's low 15 bits are 0.
    s_gte_sxy[sxy_cell(sx, sy)] = uint16_t(ws_frame_now() | 0x8000);
}

int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!ws_gte_sxy_tracking) return 0;
    const uint16_t cell = s_gte_sxy[sxy_cell(x, y)];
    // The mask removes the marker bit from the difference and leaves an age modulo 32768. Noted at
    // frame 0x12343, the cell holds 0xA343; at frame 0x12345 the difference 0x8002 masks to 2,
    // which is recent.
    return cell != 0 && ((ws_frame_now() - cell) & 0x7FFF) <= 8;
}

void gpu_ws_get_tag_stats(WsTagStats *hud, WsTagStats *background) {
    if (hud) *hud = ws_hud_tag_stats;
    if (background) *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats *hud_roles, WsTagStats *world_roles) {
    // Roles are not counted: both records are zeros.
    if (hud_roles) *hud_roles = WsTagStats{};
    if (world_roles) *world_roles = WsTagStats{};
}

// Moves the running counters into the latched pair and zeroes them, so gpu_ws_dbg_matches reports
// a finished frame. A second call in the same frame would replace that result with whatever was
// counted since the first.
uint32_t psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    return g_dbg_match_tagged;
}

void gpu_ws_dbg_matches(uint32_t *matched, uint32_t *tagged) {
    *matched = g_dbg_match_n;
    *tagged = g_dbg_match_tagged;
}

}  // extern "C"
