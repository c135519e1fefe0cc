// The HD texture session's state and notes: the active session and the VRAM
// it reads, the VRAM change notes that keep both packs' tracking current,
// the uploads remembered for a restage, dumping, installation and shutdown,
// and the neutral renderer table used until the OpenGL renderer fills it.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "textures/hd_texture_session_internal.h"

namespace {

void no_clear(void) {}
// Returning 0 leaves the width and height unwritten, so a caller may read them only after a 1.
int nothing_cached(uint64_t, uint64_t, uint32_t*, uint32_t*) { return 0; }
void no_sync(const char*) {}
void no_mode(int) {}

}  // namespace

extern "C" {

const HdTextureRendererServices kHdTextureRendererServicesAbsent = {
    .gl_renderer_clear_hd_texture_cache = no_clear,
    .gl_renderer_hd_texture_cached = nothing_cached,
    .gl_renderer_render_thread_sync = no_sync,
    .gl_renderer_set_hd_texture_mode = no_mode,
};

// Whoever fills this table must set every slot, since the calls below go through it unchecked.
HdTextureRendererServices g_hd_texture_renderer_services = kHdTextureRendererServicesAbsent;

}  // extern "C"

namespace hd_session {

// The session owns both packs, so they die here with it. Compositions are shared pointers:
// clearing the list drops only the session's own references.
Session::~Session() {
    compositions.clear();
    hd_texture_pack_destroy(pack);
    duck_texture_pack_destroy(duck);
}

// constinit makes the build fail if this ever needs run-time initialisation, so the state is
// usable before any dynamic initialiser has run.
constinit ModuleState g_state;

// Rejects a missing VRAM, mode 3 and coordinate ranges that are reversed or leave 0..255; q is
// written only on success. A texpage of 0x0135 gives page_x 320, page_y 256 and mode 2.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int* uv, uint32_t window,
                 HdTextureDrawQuery& q) {
    ModuleState& m = state();
    if (!m.native_vram || !uv) return false;
    const int mode = (texpage >> 7) & 3;
    if (mode == 3) return false;
    const int u_lo = uv[0], v_lo = uv[1], u_hi = uv[2], v_hi = uv[3];
    if (u_lo < 0 || v_lo < 0 || u_hi > 255 || v_hi > 255 || u_lo > u_hi || v_lo > v_hi) return false;
    // The window holds four 5-bit fields in steps of 8 texels: mask x, mask y, offset x, offset y.
    // Offset bits outside the mask are dropped, so the OR below can only fill bits the mask has
    // cleared.
    const int mask_x = int(window & 31) * 8, mask_y = int((window >> 5) & 31) * 8;
    const int set_x = int((window >> 10) & 31) * 8 & mask_x, set_y = int((window >> 15) & 31) * 8 & mask_y;
    int u_min = 255, u_max = 0, v_min = 255, v_max = 0;
    // Every coordinate is walked because the window can fold the range, and then its ends no
    // longer give the extremes. With mask 8 and offset 0, u 4..12 maps both ends to 4, yet the
    // texels sampled span 0..7.
    for (int u = u_lo; u <= u_hi; ++u) {
        const int w = (u & ~mask_x) | set_x;
        u_min = std::min(u_min, w);
        u_max = std::max(u_max, w);
    }
    for (int v = v_lo; v <= v_hi; ++v) {
        const int w = (v & ~mask_y) | set_y;
        v_min = std::min(v_min, w);
        v_max = std::max(v_max, w);
    }
    q = HdTextureDrawQuery{};
    q.page_x = uint16_t((texpage & 15) * 64);
    q.page_y = (texpage & 16) ? 256 : 0;
    q.mode = uint8_t(mode);
    q.u_min = uint8_t(u_min);
    q.u_max = uint8_t(u_max);
    q.v_min = uint8_t(v_min);
    q.v_max = uint8_t(v_max);
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    // The query points at the bound buffer and holds no copy, so it must be used before VRAM is
    // rebound or changes.
    q.vram = m.native_vram;
    q.vram_words = kVramWords;
    return true;
}

void dump_query(Session& s, const HdTextureDrawQuery& q, int semi) {
    // Suppression skips the draw without latching anything, while a failure stops later dumps
    // until gpu_hd_textures_set_dump_enabled clears the flag.
    if (!s.dump || s.dump_failed || state().dumps_suppressed) return;
    char message[256] = "";
    if (duck_texture_pack_dump_draw(s.duck, &q, semi, message, sizeof message) < 0) {
        s.dump_failed = true;
        s.error = message;
    }
}

// Leaves resident_uploads alone: gpu_hd_textures_restage resets first and then rebuilds the
// tracking from that list.
void reset_tracking(Session& s) {
    g_hd_texture_renderer_services.gl_renderer_clear_hd_texture_cache();
    s.compositions.clear();
    s.composition_bytes = 0;
    // Without this, an end_copy arriving after the reset would still finish a copy whose tracking
    // is gone.
    s.copy_pending = false;
    hd_texture_pack_reset_tracking(s.pack);
    duck_texture_pack_reset_tracking(s.duck);
}

namespace {

Session* current() { return state().session.get(); }

// w x h words at (x, y) of the bound VRAM, wrapping at its edges; null when
// the buffer cannot be had.
std::unique_ptr<uint16_t[]> copy_rect(const uint16_t* vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[size_t(w) * h]);
    if (!words) return words;
    for (uint32_t i = 0; i < h; ++i) {
        const uint16_t* row = vram + size_t((y + i) & 511) * 1024;
        uint16_t* to = words.get() + size_t(i) * w;
        for (uint32_t j = 0; j < w; ++j) to[j] = row[(x + j) & 1023];
    }
    return words;
}

// A rectangle already listed keeps its old place. A new one goes to the back, and the oldest are
// dropped until both limits hold: with 256 small entries stored, the 257th pushes out the first.
void remember_upload(Session& s, uint64_t packed) {
    auto& list = s.resident_uploads;
    if (std::find(list.begin(), list.end(), packed) != list.end()) return;
    list.push_back(packed);
    auto words = [](uint64_t r) { return ((r >> 32) & 0xFFFF) * ((r >> 48) & 0xFFFF); };
    uint64_t total = 0;
    for (uint64_t r : list) total += words(r);
    size_t drop = 0;
    // Requiring two remaining entries means the upload just added is never dropped, whatever its
    // size.
    while (list.size() - drop >= 2 &&
           (list.size() - drop > kMaxResidentUploads || total > kMaxResidentWords)) {
        total -= words(list[drop]);
        ++drop;
    }
    list.erase(list.begin(), list.begin() + std::ptrdiff_t(drop));
}

// A VRAM rectangle about to change (or changed) by something other than a
// tracked upload.
void forget_rect(int x, int y, int w, int h) {
    Session* s = current();
    if (!s || w < 1 || h < 1) return;
    // A size beyond VRAM has no valid rectangle to cut out, so all tracking goes. Negative
    // positions are fine, as the masks below wrap them: x -1 becomes 1023.
    if (w > 1024 || h > 512) {
        reset_tracking(*s);
        return;
    }
    hd_texture_pack_invalidate(s->pack, uint32_t(x) & 1023, uint32_t(y) & 511, uint16_t(w), uint16_t(h));
    duck_texture_pack_invalidate(s->duck, uint16_t(x & 1023), uint16_t(y & 511), uint16_t(w), uint16_t(h));
}

}  // namespace
}  // namespace hd_session

namespace hd_session {

// Needs a non-null session. The new one is in place before the old one is destroyed, so the state
// never points at a dying session; the bound VRAM and dump suppression carry over.
void install_session(std::unique_ptr<Session> s) {
    g_hd_texture_renderer_services.gl_renderer_set_hd_texture_mode(s->replacements || s->dump ? 1 : 0);
    g_hd_texture_renderer_services.gl_renderer_clear_hd_texture_cache();
    std::unique_ptr<Session> old = std::move(state().session);
    state().session = std::move(s);
    old.reset();
    ++state().generation;
}

}  // namespace hd_session

using namespace hd_session;

extern "C" {

int gpu_hd_textures_active(void) {
    const Session* s = current();
    if (!s) return 0;
    return s->replacements ? 1 : (s->dump ? 1 : 0);
}

int gpu_hd_textures_replacements_enabled(void) {
    const Session* s = current();
    return s && s->replacements ? 1 : 0;
}

int gpu_hd_textures_dump_enabled(void) {
    const Session* s = current();
    return s && s->dump ? 1 : 0;
}

// Uploads tracked so far describe the previous buffer's contents, hence the reset;
// gpu_hd_textures_bind_vram skips it and keeps the tracking.
void gpu_hd_textures_set_vram(uint16_t* vram) {
    state().native_vram = vram;
    if (Session* s = current()) reset_tracking(*s);
}

void gpu_hd_textures_bind_vram(uint16_t* vram) { state().native_vram = vram; }

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { forget_rect(x, y, w, h); }

void gpu_hd_textures_invalidate(int x, int y, int w, int h) { forget_rect(x, y, w, h); }

// Call it after the pixels have landed in the bound VRAM, because the hash is taken from there.
// Both packs are told, but only uploads whose hash the first pack knows are remembered for a
// restage.
void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
    Session* s = current();
    const uint16_t* vram = state().native_vram;
    if (!s || !vram || w < 1 || w > 1024 || h < 1 || h > 512) return;
    // An upload of the whole VRAM replaces everything, so it is handled as a reset and not tracked
    // as a texture.
    if (w == 1024 && h == 512) {
        reset_tracking(*s);
        return;
    }
    const uint32_t ux = uint32_t(x) & 1023, uy = uint32_t(y) & 511;
    std::unique_ptr<uint16_t[]> words = copy_rect(vram, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
    // Without the words there is no hash, and older entries could still claim the overwritten
    // area, so everything is forgotten.
    if (!words) {
        reset_tracking(*s);
        return;
    }
    uint32_t hash = 0;
    hd_texture_pack_track_upload(s->pack, ux, uy, uint16_t(w), uint16_t(h), words.get(), size_t(w) * h,
                                 &hash);
    duck_texture_pack_track_upload(s->duck, uint16_t(ux), uint16_t(uy), uint16_t(w), uint16_t(h), vram,
                                   kVramWords);
    if (s->pack && hd_texture_pack_has_texture(s->pack, hash))
        remember_upload(*s, pack_resident(ux, uy, uint32_t(w), uint32_t(h)));
}

// Must run before the pixels move, with gpu_hd_textures_end_copy after. The first pack merely
// loses the destination; the second may carry its tracking across, and loses the destination too
// if it declines.
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    Session* s = current();
    const uint16_t* vram = state().native_vram;
    if (!s || !vram) return;
    // Cleared before the size check, so a copy left unfinished cannot be completed by the end note
    // of this one.
    s->copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        reset_tracking(*s);
        return;
    }
    const uint16_t dx = uint16_t(dst_x & 1023), dy = uint16_t(dst_y & 511);
    hd_texture_pack_invalidate(s->pack, dx, dy, uint16_t(w), uint16_t(h));
    if (duck_texture_pack_begin_copy(s->duck, uint16_t(src_x & 1023), uint16_t(src_y & 511), dx, dy,
                                     uint16_t(w), uint16_t(h), vram, kVramWords) > 0)
        s->copy_pending = true;
    else
        duck_texture_pack_invalidate(s->duck, dx, dy, uint16_t(w), uint16_t(h));
}

void gpu_hd_textures_end_copy(void) {
    Session* s = current();
    if (!s || !s->copy_pending) return;
    s->copy_pending = false;
    duck_texture_pack_end_copy(s->duck, state().native_vram, kVramWords);
}

// Rebuilds only the first pack's tracking; the second stays empty after the reset.
void gpu_hd_textures_restage(void) {
    Session* s = current();
    if (!s) return;
    reset_tracking(*s);
    const uint16_t* vram = state().native_vram;
    if (!s->pack || !vram) return;
    // Oldest first matters: tracking a later upload cuts the overlapping part out of earlier ones,
    // as it did when they first arrived.
    for (uint64_t r : s->resident_uploads) {
        const uint32_t x = uint32_t(r & 0xFFFF), y = uint32_t((r >> 16) & 0xFFFF);
        const uint32_t w = uint32_t((r >> 32) & 0xFFFF), h = uint32_t((r >> 48) & 0xFFFF);
        std::unique_ptr<uint16_t[]> words = copy_rect(vram, x, y, w, h);
        if (!words) continue;
        // The list stores positions, not hashes, so the pixels now in VRAM decide. An entry that
        // no longer matches is skipped but stays listed for a later restage.
        const uint32_t hash = hd_texture_crc32_words_le(words.get(), size_t(w) * h);
        if (!hd_texture_pack_has_texture(s->pack, hash)) continue;
        hd_texture_pack_track_upload(s->pack, x, y, uint16_t(w), uint16_t(h), words.get(), size_t(w) * h,
                                     nullptr);
    }
}

void gpu_hd_textures_reset_tracking(void) {
    if (Session* s = current()) reset_tracking(*s);
}

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                  uint32_t window, int semi) {
    Session* s = current();
    if (!s || !s->dump || s->dump_failed) return;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, uv, window, q)) return;
    // Counts draws with a valid query, including those that dump_query then skips because dumps
    // are suppressed.
    ++s->counters.draw_queries;
    dump_query(*s, q, semi);
}

void gpu_hd_textures_set_dump_enabled(int on) {
    Session* s = current();
    const bool want = on != 0;
    if (!s || s->dump == want) return;
    // The render thread is stopped before the dump state, tracking or mode changes under it.
    g_hd_texture_renderer_services.gl_renderer_render_thread_sync("hd_set_dump");
    int mode;
    if (want) {
        // With replacements on, the tracking is already in use, and a reset would also throw away
        // the renderer's textures and the compositions.
        if (!s->replacements) reset_tracking(*s);
        mode = 1;
    } else {
        char message[256] = "";
        // If the flush fails, dump stays set and the mode is unchanged, so another call with 0
        // tries the flush again.
        if (duck_texture_pack_flush_dumps(s->duck, message, sizeof message) < 0) {
            s->error = message;
            s->dump_failed = true;
            return;
        }
        mode = s->replacements ? 1 : 0;
    }
    g_hd_texture_renderer_services.gl_renderer_set_hd_texture_mode(mode);
    s->dump = want;
    s->dump_failed = false;
}

void gpu_hd_textures_suppress_dumps(int on) { state().dumps_suppressed = on != 0; }

int gpu_hd_textures_install(const char* root, HdTexturePack* pack, DuckTexturePack* duck, int replacements,
                            int dump) {
    std::unique_ptr<Session> s(new (std::nothrow) Session);
    if (s) {
        // The string copy can throw, and an exception must not leave a C entry point; it is turned
        // into the same failure as a failed allocation.
        try {
            s->root = root ? root : "";
        } catch (...) {
            s.reset();
        }
    }
    if (!s) {
        hd_texture_pack_destroy(pack);
        duck_texture_pack_destroy(duck);
        return 0;
    }
    // The packs are handed over only after the last step that can fail. Until then the session's
    // destructor does not hold them, so the failure path above destroys them exactly once.
    s->pack = pack;
    s->duck = duck;
    s->replacements = replacements != 0;
    s->dump = dump != 0;
    install_session(std::move(s));
    return 1;
}

void gpu_hd_textures_shutdown(void) {
    g_hd_texture_renderer_services.gl_renderer_set_hd_texture_mode(0);
    g_hd_texture_renderer_services.gl_renderer_clear_hd_texture_cache();
    std::unique_ptr<Session> old = std::move(state().session);
    old.reset();
    // Moves on even without a session, so a generation number noted earlier no longer matches.
    ++state().generation;
}

}  // extern "C"
