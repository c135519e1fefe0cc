// Inside the HD texture session: the session record, its composed images
// and the module state the session's source files share.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "textures/hd_texture_session.h"

namespace hd_session {

// Composition cache limits: entries, bytes of pixels, pixels per side.
inline constexpr size_t kMaxCompositions = 256;
inline constexpr uint64_t kMaxCompositionBytes = 67108864;
inline constexpr uint32_t kMaxCompositionSide = 8192;
// Resident uploads kept: entries and total words.
inline constexpr size_t kMaxResidentUploads = 256;
inline constexpr uint64_t kMaxResidentWords = 524288;
inline constexpr uint64_t kVramWords = 524288;

// One image composed of the VRAM texels of a draw and the replacements that
// cover parts of it.
struct Composition {
    std::vector<uint64_t> key_words;
    std::vector<uint8_t> pixels;  // RGBA8, width * 4 bytes a row
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t image_key = 0;  // serial with bit 63 set
    uint64_t last_use = 0;
    uint64_t ready_mask = 0;  // bit i: match i contributed pixels
};

struct Counters {
    uint64_t draw_queries = 0;
    uint64_t matched_draws = 0;
    uint64_t ready_draws = 0;
    uint64_t applied_draws = 0;
    uint64_t composition_hits = 0;
    uint64_t composition_builds = 0;
    uint64_t composition_pixels = 0;
    uint64_t gl_uploads = 0;
    uint64_t gl_evictions = 0;
};

struct Session {
    std::string root;
    HdTexturePack* pack = nullptr;    // answers replacement queries when present
    DuckTexturePack* duck = nullptr;  // dumps; answers queries without a Hashes.ini pack
    bool replacements = false;
    bool dump = false;
    bool dump_failed = false;
    bool copy_pending = false;
    std::vector<std::shared_ptr<Composition>> compositions;
    uint64_t composition_bytes = 0;
    uint64_t use_clock = 0;
    std::string error;
    // x | y << 16 | w << 32 | h << 48 of uploads with a replacement, oldest first.
    std::vector<uint64_t> resident_uploads;
    Counters counters;
    // Combined diagnostic texts handed out by the diagnostics, kept for the
    // session's life so that earlier pointers stay valid.
    std::vector<std::unique_ptr<std::string>> diagnostics;

    ~Session();
};

struct ModuleState {
    std::unique_ptr<Session> session;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t generation = 1;
    uint64_t composition_serial = 0;
};

// The one module state; a plain global, so the notes' first test (is there
// a session?) is one load.
extern ModuleState g_state;
inline ModuleState& state() { return g_state; }

inline uint64_t pack_resident(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return uint64_t(x & 0xFFFF) | uint64_t(y & 0xFFFF) << 16 | uint64_t(w & 0xFFFF) << 32 |
           uint64_t(h & 0xFFFF) << 48;
}

// Builds the query of a textured draw under the texture window; false for a
// draw that samples nothing the packs can match.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* uv, uint32_t window,
                 HdTextureDrawQuery& q);
// Offers a draw to the dumper; a failure latches dump_failed.
void dump_query(Session& s, const HdTextureDrawQuery& q, int semi);
// Forgets all tracking of both packs and every composition.
void reset_tracking(Session& s);
// Makes s the active session: renderer mode and cache follow, the old
// session is destroyed and the generation moves on.
void install_session(std::unique_ptr<Session> s);

}  // namespace hd_session
