// The HD texture session for the outside: its diagnostic record (debug
// server, mod runtime), the tracked uploads under a VRAM word, and the
// residency blob "PHDR" that carries the Hashes.ini pack's upload tracking
// through a save state.

#include <cstdlib>
#include <cstring>
#include <string>

#include "textures/hd_texture_config.h"
#include "textures/hd_texture_residency.h"
#include "textures/hd_texture_session_internal.h"

namespace hd_session {
namespace {

// Bytes before the tracking data: the mark at 0, the version at 4, the VRAM checksum at 8 and the
// pack identity at 12, each 4 bytes long. Save and load must agree on these offsets.
constexpr size_t kResidencyHeader = 16;
constexpr uint32_t kResidencyVersion = 2;

// Lowest byte first, whatever the host's order: 2 is stored as 02 00 00 00. get32 reads it back
// byte by byte, so the data needs no alignment.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The stored text equal to `text`: the last one when it matches, else a new one.
const char* keep_text(Session& s, const std::string& text) {
    try {
        // Each text has its own heap string, so pointers handed out earlier stay valid when the
        // vector grows. Comparing with the last one keeps repeated queries with an unchanged text
        // from adding a copy each time.
        if (s.diagnostics.empty() || *s.diagnostics.back() != text)
            s.diagnostics.push_back(std::make_unique<std::string>(text));
        return s.diagnostics.back()->c_str();
    } catch (...) {
        return s.diagnostics.empty() ? "" : s.diagnostics.back()->c_str();
    }
}

}  // namespace
}  // namespace hd_session

extern "C" {

void gpu_hd_textures_get_diag(GpuHdTextureDiag* diag) {
    using namespace hd_session;
    if (!diag) return;
    // The record is complete even without a session: zeros, with empty strings instead of null for
    // the two texts.
    std::memset(diag, 0, sizeof *diag);
    diag->root = "";
    diag->diagnostic = "";
    Session* s = state().session.get();
    if (!s) return;
    g_hd_texture_renderer_services.gl_renderer_render_thread_sync("hd_diag");
    // Read again after the sync instead of trusting the earlier pointer, so a session that ended
    // in the meantime is not touched.
    s = state().session.get();
    if (!s) return;
    const Counters& c = s->counters;
    diag->root = s->root.c_str();
    // Follows the requested flags, so a session with only dumping on stays active after a dump
    // failure, while the dump field drops to 0.
    diag->active = s->replacements || s->dump ? 1 : 0;
    diag->replacements = s->replacements ? 1 : 0;
    diag->dump = s->dump && !s->dump_failed ? 1 : 0;
    diag->format = s->pack ? 1 : 2;
    diag->draw_queries = c.draw_queries;
    diag->matched_draws = c.matched_draws;
    diag->ready_draws = c.ready_draws;
    diag->applied_draws = c.applied_draws;
    diag->composition_hits = c.composition_hits;
    diag->composition_builds = c.composition_builds;
    diag->composition_pixels = c.composition_pixels;
    diag->gl_uploads = c.gl_uploads;
    diag->gl_evictions = c.gl_evictions;
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(s->duck, &info);
    diag->dumped_textures = info.dumped_textures;
    diag->pending_dump_sources = info.pending_dump_sources;
    diag->decoded_images = info.decoded_images;
    diag->decode_evictions = info.decode_evictions;
    diag->decoded_bytes = info.decoded_bytes;
    // The Hashes.ini pack's usable keys take precedence; the DuckStation count is used only
    // without such a pack.
    if (s->pack) {
        HdTexturePackInfo pi{};
        hd_texture_pack_get_info(s->pack, &pi);
        diag->replacement_count = pi.usable_keys;
    } else {
        diag->replacement_count = info.replacement_count;
    }
    std::string text;
    try {
        // Pack diagnostic and session error are joined with "; " when both are set. If memory runs
        // out, whatever text was built so far is used.
        text = info.diagnostic ? info.diagnostic : "";
        if (!s->error.empty()) {
            if (!text.empty()) text += "; ";
            text += s->error;
        }
    } catch (...) {
    }
    diag->diagnostic = keep_text(*s, text);
}

int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* out, size_t out_size) {
    using namespace hd_session;
    if (out && out_size) out[0] = '\0';
    const Session* s = state().session.get();
    if (!s) return 0;
    return hd_texture_pack_debug_uploads_at(s->pack, x, y, out, out_size);
}

// Returns 1 with a malloc'ed blob that the caller then owns. Otherwise returns 0 with the outputs
// that were given cleared, for instance when the session has no Hashes.ini pack.
int gpu_hd_textures_residency_save(uint8_t** blob, size_t* length) {
    using namespace hd_session;
    if (blob) *blob = nullptr;
    if (length) *length = 0;
    const Session* s = state().session.get();
    const uint16_t* vram = state().native_vram;
    if (!s || !s->pack || !vram || !blob || !length) return 0;
    uint8_t* tracking = nullptr;
    size_t tracking_length = 0;
    if (!hd_texture_pack_tracking_state_save(s->pack, &tracking, &tracking_length)) return 0;
    auto* out = static_cast<uint8_t*>(std::malloc(tracking_length + kResidencyHeader));
    if (!out) {
        std::free(tracking);
        return 0;
    }
    std::memcpy(out, "PHDR", 4);
    put32(out + 4, kResidencyVersion);
    // Ties the tracking to the exact VRAM contents, since it describes uploads that are only
    // meaningful for them.
    put32(out + 8, hd_texture_crc32_words_le(vram, kVramWords));
    put32(out + 12, hd_texture_pack_identity(s->pack));
    std::memcpy(out + kResidencyHeader, tracking, tracking_length);
    std::free(tracking);
    *blob = out;
    *length = tracking_length + kResidencyHeader;
    return 1;
}

// Accepts a blob only for the same pack and the same VRAM contents, so the save state's VRAM has
// to be restored before this call. Each test runs before the pack is changed, so a blob refused by
// one of them leaves the current tracking as it was.
int gpu_hd_textures_residency_load(const uint8_t* data, size_t length) {
    using namespace hd_session;
    Session* s = state().session.get();
    const uint16_t* vram = state().native_vram;
    if (!data || length < kResidencyHeader || !s || !s->pack || !vram) return 0;
    // Only version 2 is read. The length was checked first, so the header fields can be read
    // without running past the data.
    if (std::memcmp(data, "PHDR", 4) != 0 || get32(data + 4) != kResidencyVersion) return 0;
    if (get32(data + 12) != hd_texture_pack_identity(s->pack)) return 0;
    // Left until after the cheap header tests because it runs over the whole VRAM.
    if (get32(data + 8) != hd_texture_crc32_words_le(vram, kVramWords)) return 0;
    const uint8_t* tracking = data + kResidencyHeader;
    const size_t tracking_length = length - kResidencyHeader;
    if (!hd_texture_pack_tracking_state_check(tracking, tracking_length)) return 0;
    return hd_texture_pack_tracking_state_load(s->pack, tracking, tracking_length) ? 1 : 0;
}

}  // extern "C"
