// What the files of text translation share: the tables and their records,
// the capture inventory, the one mutex over both, the guest RAM window and
// the inner functions the tests drive directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace text_xlate_detail {

// The Shift-JIS full-width space, the filler of padded and blanked text.
inline constexpr uint16_t kFullWidthSpace = 0x8140;

// Terminator that follows a string in guest RAM.
enum Term : int32_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

struct XlateEntry {
    std::string text;  // UTF-8
    Term term = kTermNul;
};

struct MsgInplace {
    uint32_t ram_addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    Term term = kTermNul;
    bool patched = false;
};

struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};

struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src;
    std::vector<uint16_t> repl;
    uint64_t applied = 0;
};

struct MsgSep {
    uint32_t addr = 0;
    bool done = false;
};

constexpr size_t kCapturedBytes = 96;
constexpr size_t kInventoryMax = 60000;

struct CapturedString {
    uint8_t bytes[kCapturedBytes] = {};
    uint8_t copied = 0;
    uint16_t len = 0;
    uint32_t addr = 0;
    uint32_t pc = 0;
    uint32_t ra = 0;
    uint32_t frame = 0;
    uint64_t count = 0;
    uint32_t term = kTermNul;
    bool xl = false;
};

// The replacement copies: 32 slots in the mod RAM arena, each room for 512
// bytes of text and a two-byte terminator.
constexpr uint32_t kRingSlots = 32;
constexpr uint32_t kSlotBytes = 520;
constexpr uint32_t kMaxCopyBytes = 512;

// Guarded by g_mtx unless said otherwise.
extern std::mutex g_mtx;
extern std::string g_dir;
extern std::string g_lang;
extern std::atomic<bool> g_capture_on;   // read by the hooks without the lock
extern std::atomic<bool> g_apply_armed;  // read by the hooks without the lock
extern std::unordered_map<uint64_t, XlateEntry> g_table;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgSep> g_msg_seps;
// Pending counts and the patch count are also read without the lock to
// skip work that has nothing left to do.
extern std::atomic<int32_t> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
extern std::atomic<uint64_t> g_content_digest;

extern std::unordered_map<uint64_t, CapturedString> g_inv;
extern std::vector<uint64_t> g_inv_order;  // keys in order of first sighting
extern std::atomic<uint64_t> g_calls, g_hits;
extern uint32_t g_scratch_ring[kRingSlots];  // emulation thread only
extern std::atomic<uint32_t> g_scratch_pos;
extern uint32_t g_ring_base;        // guest address of slot 0; 0 = no ring (under g_mtx)
extern uint32_t g_ring_generation;  // the arena generation it was taken in
extern bool g_ring_tried;

// Guest RAM: an address is in the window when bits 23..28 are clear; its
// byte lives at (address & RAM mirror mask & 0x1FFFFFFF).
inline bool in_window(uint32_t addr) { return (addr & 0x1F800000u) == 0; }
uint32_t ram_index(uint32_t addr);

inline bool sj_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sj_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Table loading and encoding.
std::vector<uint8_t> hex_to_bytes(const std::string &s);
std::vector<uint16_t> hex_to_halfwords(const std::string &s);
// Appends the Shift-JIS encoding of a UTF-8 text, lead byte first unless
// PSX_XLATE_LE begins with '1' (read once).
void sj_transcode(const std::string &utf8, std::vector<uint8_t> &out);
// The same codes for a fixed place: trail byte first always; with
// `controls` the line feed, form feed and carriage return become the
// game's words 0xFFFE, 0xFC30 and 0xFC10, else a full-width space.
void sj_encode_fixed(const std::string &utf8, bool controls, std::vector<uint16_t> &codes);
// Forgets the PSX_XLATE_LE and PSX_XLATE_ALLOW_NUL choices so that the next
// use reads them again (tests only; the program reads them once).
void reset_env_choices_for_test();
// Back to the state at program start, with the inventory and counters
// emptied (tests only).
void reset_for_test();
void load_tables_locked();
// Takes room for the copy ring when replacement is armed and it has none
// in the arena's current generation.
void ensure_copy_ring_locked();

// Run-time strings.
bool sj_first_byte_textish(uint8_t b);
bool sj_read_record(const uint8_t *ram, uint32_t addr, uint8_t out[512], uint32_t *out_len, Term *term);
bool sj_capture_worthy(const uint8_t *bytes, uint32_t len);
bool allow_nul();

// Fixed places.
void run_fixed_passes(uint8_t *ram);
int32_t vram_patches_apply_locked(int32_t ux, int32_t uy, int32_t uw, int32_t uh, bool all);
// Every patch pending again, as right after a load.
void rearm_fixed_locked();

}  // namespace text_xlate_detail
