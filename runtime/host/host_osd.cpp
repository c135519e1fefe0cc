// The on-screen display's elements, their images and the SDL placement.
// Images are double-buffered: a rebuild writes the buffer no presenter was
// given last and then publishes its index, because presenters read the
// images from their own thread.

#include "host/host_osd.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "gpu/core/overlay_layout.h"
#include "host/host_osd_font.h"
#include "host/host_sdl_clock.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"

namespace {

// Holds the message, status, diagnostic and volume elements and turns them into ARGB images for
// the presenters. Setters store values and raise dirty flags; the pixels are rebuilt when an image
// is next fetched. No timer runs: expiry is checked when an image, the message or the need to
// present is asked for, and that is also when the next queued notice takes the message line. When
// an element disappears, s_needs_clear requests one more present to erase it, and a finished
// present with nothing showing drops the request.
constexpr int kText = 64;
// The height fits three lines, 16 * 3 + 8 = 56. The width has room for 64 cells, 16 * 64 + 8 =
// 1032, while the layout's 38 columns need 616.
constexpr int kImgMaxW = 1032, kImgMaxH = 56;
constexpr int kVolW = 32, kVolH = 240;
constexpr std::uint32_t kBack = 0xFF202020u, kInk = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;

using host_sdl_clock::sdl_now;
// Every expiry goes through this pointer, so a replaced clock governs both the message and the
// volume bar.
std::uint32_t (*s_now)() = sdl_now;

char s_msg[kText];
int s_active;
std::uint32_t s_expire_ms;
int s_img_dirty = 1;
char s_status_msg[kText];
int s_status_active;
int s_status_dirty = 1;
char s_diagnostic_msg[2][kText];
int s_diagnostic_active;
int s_diagnostic_dirty = 1;
// Set when something vanished and the picture still shows it; new content resets it because
// drawing that content forces a present anyway.
int s_needs_clear;
int s_volume = 100;
// The level the bar shows, kept apart from s_volume so that the bar can be displayed without
// changing the volume.
int s_vol_pct = 100;
int s_vol_active;
std::uint32_t s_vol_expire_ms;
int s_vol_dirty = 1;

std::uint32_t s_img[2][kImgMaxW * kImgMaxH];
std::atomic<int> s_img_front{0};
int s_img_w, s_img_h;
std::uint32_t s_vol_img[2][kVolW * kVolH];
std::atomic<int> s_vol_front{0};

// One cached texture with the size and renderer it was made for; a mismatch in either leads to a
// new texture.
struct SdlTex {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
    SDL_Renderer* owner = nullptr;
};
SdlTex s_text_tex, s_vol_tex;

// The signed difference keeps this right when the millisecond counter wraps: with now at
// 0xFFFFFFF0 and expire at 0x10 it is -32, still live. Durations must stay below 2^31 ms, about 24
// days.
bool live(std::uint32_t expire) { return std::int32_t(s_now() - expire) < 0; }

// Text is cut to 63 bytes plus the terminator, and null becomes an empty string.
void copy_text(char* dst, const char* src) { std::snprintf(dst, kText, "%s", src ? src : ""); }

// Notices waiting for the message line (oldest first). The presenting
// thread may end a message and take the next notice while the main thread
// queues one: the queue has a lock of its own.
constexpr int kNoticesMax = 8;
struct Notice {
    char text[kText];
    // A duration, not a deadline: it starts to run when the notice reaches the message line, so
    // waiting in the queue costs it no time.
    int ms;
};
std::mutex s_notice_mu;
Notice s_notices[kNoticesMax];
int s_notice_count;

// Replaces whatever message is showing at once. A duration of 0 or less becomes 2000 ms.
void show(const char* text, int ms) {
    copy_text(s_msg, text);
    s_active = 1;
    s_needs_clear = 0;
    s_expire_ms = s_now() + std::uint32_t(ms > 0 ? ms : 2000);
    s_img_dirty = 1;
}

// Puts a notice at the end of the queue; dropped when the queue is full.
void queue_notice(const char* text, int ms) {
    std::lock_guard<std::mutex> lock(s_notice_mu);
    if (s_notice_count == kNoticesMax) return;
    Notice& n = s_notices[s_notice_count++];
    copy_text(n.text, text);
    n.ms = ms;
}

// Ends a message whose time is up, then moves the oldest notice onto the free line. Callers run it
// before reading s_active, so that they do not act on a stale message.
void end_expired_message() {
    if (s_active && !live(s_expire_ms)) {
        s_active = 0;
        s_msg[0] = '\0';
        s_needs_clear = 1;
        s_img_dirty = 1;
    }
    if (s_active) return;
    Notice next;
    {
        std::lock_guard<std::mutex> lock(s_notice_mu);
        if (s_notice_count == 0) return;
        // Copied out because the move below overwrites this slot. The lock covers the queue alone
        // and is released before show runs.
        next = s_notices[0];
        --s_notice_count;
        // The count is already reduced, so with three notices queued the two remaining ones move
        // down.
        std::memmove(s_notices, s_notices + 1, sizeof(Notice) * std::size_t(s_notice_count));
    }
    // Showing the next notice also withdraws the clear request made above, since there is
    // something to draw again.
    show(next.text, next.ms);
}

void end_volume() {
    s_vol_active = 0;
    s_needs_clear = 1;
    s_vol_dirty = 1;
}

// A message laid out for the picture: up to three lines of at most
// kOsdCols characters (code points of the UTF-8 text). A line longer than
// that wraps at its last space, or is cut inside a word without one, so a
// 640-pixel window shows it whole.
constexpr int kOsdCols = 38;
struct OsdLayout {
    std::uint32_t cps[3][kOsdCols];
    int count[3];
    int lines;
};

void osd_layout(const char* text, OsdLayout* out) {
    out->lines = 0;
    const char* p = text;
    while (*p && out->lines < 3) {
        std::uint32_t* line = out->cps[out->lines];
        int n = 0, at_space = -1;
        const char* after_space = nullptr;
        while (*p && *p != '\n' && n < kOsdCols) {
            const std::uint32_t cp = host_osd_next_code_point(&p);
            // at_space is the column of the space and after_space the text behind it, so a wrap
            // there drops the space itself.
            if (cp == ' ') after_space = p, at_space = n;
            line[n++] = cp;
        }
        // A line of exactly 38 characters followed by a newline ends here and does not produce an
        // empty line after it.
        if (*p == '\n') {
            // Text left over means the 38 columns are full. With the last space at column 30 the
            // line keeps columns 0 to 29 and the next one starts with the word after the space. If
            // that space was the last character read, the line already ends between words and
            // stays whole.
            ++p;
        } else if (*p && after_space != nullptr && after_space != p) {
            n = at_space;
            p = after_space;
        }
        while (*p == ' ') ++p;
        out->count[out->lines++] = n;
    }
}

// Draws the laid-out lines in 16-pixel cells; a character without a glyph
// draws as '?'.
void draw_text(std::uint32_t* img, int w, int h, const OsdLayout& layout) {
    for (int i = 0; i < w * h; ++i) img[i] = kBack;
    for (int line = 0; line < layout.lines; ++line) {
        for (int col = 0; col < layout.count[line]; ++col) {
            const std::uint8_t* glyph = host_osd_glyph_of(layout.cps[line][col]);
            if (glyph == nullptr) glyph = host_osd_glyph('?');
            for (int r = 0; r < 8; ++r) {
                for (int b = 0; b < 8; ++b) {
                    // Bit 0 is the leftmost pixel of a glyph row.
                    if (!(glyph[r] & (1u << b))) continue;
                    // Each font pixel becomes a 2 by 2 block inside a 4-pixel margin: column 2,
                    // bit 3 starts at x = 32 + 4 + 6 = 42.
                    const int x0 = 16 * col + 4 + 2 * b, y0 = 16 * line + 4 + 2 * r;
                    for (int y = y0; y < y0 + 2 && y < h; ++y)
                        for (int x = x0; x < x0 + 2 && x < w; ++x) img[y * w + x] = kInk;
                }
            }
        }
    }
}

// Each call restarts the display time, so the bar stays up while the volume keeps changing.
void set_volume_bar(int pct, int ms) {
    s_vol_pct = pct < 0 ? 0 : pct > 100 ? 100 : pct;
    s_vol_active = 1;
    s_needs_clear = 0;
    s_vol_expire_ms = s_now() + std::uint32_t(ms > 0 ? ms : 2000);
    s_vol_dirty = 1;
}

// Uploads an ARGB image into the cached streaming texture (re-created when
// the size or the renderer changed) and draws it.
void sdl_blit_argb(SDL_Renderer* r, SdlTex& t, const std::uint32_t* px, int w, int h, int x, int y, int dw,
                   int dh) {
    // An SDL texture can be used only with the renderer that created it, hence the owner test
    // beside the size.
    if (!t.tex || t.w != w || t.h != h || t.owner != r) {
        if (t.tex) SDL_DestroyTexture(t.tex);
        t.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        t.w = w;
        t.h = h;
        t.owner = r;
        // The null texture makes the next call try the creation again.
        if (!t.tex) return;
        SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.tex, nullptr, &dst, &pitch) != 0) return;
    // Rows are copied one at a time because the texture's pitch may be larger than w * 4.
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<std::uint8_t*>(dst) + std::size_t(row) * std::size_t(pitch), px + row * w,
                    std::size_t(w) * 4);
    SDL_UnlockTexture(t.tex);
    // A target width or height of 0 or less falls back to the image's own size.
    const SDL_Rect rect{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    SDL_RenderCopy(r, t.tex, nullptr, &rect);
}

}  // namespace

// Unlike a notice, a pushed message does not wait: it overrides the current one, and queued
// notices follow after it.
void host_osd_push(const char* text, int ms) {
    if (!text || !*text) return;
    show(text, ms);
}

void host_osd_notice(const char* text, int ms) {
    if (!text || !*text) return;
    // Run first so that a finished message does not hold the new notice back, and so that a notice
    // already waiting gets the line before this one.
    end_expired_message();
    if (!s_active) {
        show(text, ms);
        return;
    }
    queue_notice(text, ms);
}

void host_osd_player_notice(const char* text) {
    // Queued even with nothing on screen: a save refused before the game's
    // window opens (the launcher saves the settings) is shown, for its full
    // time, once frames are presented.
    if (!text || !*text) return;
    queue_notice(text, 6000);
}

// Returns the stored length, at most 63, when setting a text; when clearing, 1 if a status was
// showing and otherwise 0.
int host_osd_set_status(const char* text) {
    if (text && *text) {
        copy_text(s_status_msg, text);
        s_status_active = 1;
        s_status_dirty = 1;
        s_needs_clear = 0;
        return int(std::strlen(s_status_msg));
    }
    const int was = s_status_active;
    if (was) s_needs_clear = 1;
    s_status_msg[0] = '\0';
    s_status_active = 0;
    s_status_dirty = 1;
    return was;
}

int host_osd_set_diagnostics(const char* line1, const char* line2) {
    // Zero-filled because the comparison below covers the whole arrays; leftover bytes after a
    // terminator would make equal texts differ.
    char next[2][kText] = {};
    copy_text(next[0], line1);
    copy_text(next[1], line2);
    // Unchanged lines stop here, so setting them again every frame costs no image rebuild.
    if (std::memcmp(next, s_diagnostic_msg, sizeof next) == 0) return 0;
    std::memcpy(s_diagnostic_msg, next, sizeof next);
    if (next[0][0] || next[1][0]) {
        s_diagnostic_active = 1;
    } else if (s_diagnostic_active) {
        s_needs_clear = 1;
        s_diagnostic_active = 0;
    }
    s_diagnostic_dirty = 1;
    return 1;
}

void host_osd_show_volume(int percent, int ms) { set_volume_bar(percent, ms); }

int host_volume_get() { return s_volume; }

void host_volume_set(int v) { s_volume = v < 0 ? 0 : v > 100 ? 100 : v; }

int host_volume_adjust(int delta) {
    host_volume_set(s_volume + delta);
    // The bar shows the clamped result: 95 plus 10 displays 100.
    set_volume_bar(s_volume, 2000);
    return s_volume;
}

int host_osd_needs_present() {
    // The rewind browser and the save-state menu are drawn with the overlays.
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
    end_expired_message();
    if (s_active || s_status_active || s_diagnostic_active) return 1;
    // With nothing left to show, a pending clear still asks for a present that erases the old
    // picture.
    if (!s_vol_active) return s_needs_clear;
    if (!live(s_vol_expire_ms)) end_volume();
    // Also right when the bar has just ended, because end_volume set the clear request.
    return 1;
}

int host_osd_image(std::uint32_t** pixels, int* width, int* height) {
    end_expired_message();
    // An active message hides the status text, which returns once the message has ended; the
    // diagnostic lines are shown below either one.
    const char* head = s_active ? s_msg : s_status_active ? s_status_msg : "";
    const char* d1 = s_diagnostic_msg[0];
    const char* d2 = s_diagnostic_msg[1];
    if (!*head && !*d1 && !*d2) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // All texts share one image, so a change in any of them rebuilds the whole.
    if (s_img_dirty || s_status_dirty || s_diagnostic_dirty) {
        // Three texts of 63 bytes and two newlines make 191, which stays under the limit of 194.
        char text[200];
        int n = 0;
        auto add = [&](const char* s) {
            while (*s && n < 194) text[n++] = *s++;
        };
        if (*head) {
            add(head);
            if (*d1) add("\n");
            add(d1);
            if (*d2) add("\n");
            add(d2);
        } else {
            add(d1);
            if (*d1 && *d2) add("\n");
            add(d2);
        }
        text[n] = '\0';
        OsdLayout layout;
        osd_layout(text, &layout);
        int longest = 0;
        for (int i = 0; i < layout.lines; ++i)
            longest = layout.count[i] > longest ? layout.count[i] : longest;
        const int lines = layout.lines > 0 ? layout.lines : 1;
        // A longest line of 10 characters over two lines gives an image of 168 by 40.
        int w = 16 * longest + 8;
        if (w > kImgMaxW) w = kImgMaxW;
        const int h = 16 * lines + 8;
        // The exclusive-or picks the buffer that is not published, so a presenter still reading
        // the front one sees no half-drawn text.
        const int back = s_img_front.load(std::memory_order_relaxed) ^ 1;
        draw_text(s_img[back], w, h, layout);
        s_img_w = w;
        s_img_h = h;
        // The release store pairs with the acquire load below: whoever reads the new index also
        // sees the finished pixels.
        s_img_front.store(back, std::memory_order_release);
        s_img_dirty = s_status_dirty = s_diagnostic_dirty = 0;
    }
    if (pixels) *pixels = s_img[s_img_front.load(std::memory_order_acquire)];
    if (width) *width = s_img_w;
    if (height) *height = s_img_h;
    return 1;
}

int host_osd_volume_image(std::uint32_t** pixels, int* width, int* height) {
    if (s_vol_active && !live(s_vol_expire_ms)) end_volume();
    if (!s_vol_active) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_vol_dirty) {
        const int back = s_vol_front.load(std::memory_order_relaxed) ^ 1;
        std::uint32_t* img = s_vol_img[back];
        // The inside of the frame is 232 rows high and the 50 rounds to the nearest row: 50
        // percent gives 116 rows, so the ink starts at row 120 and runs down to 235.
        const int fill = (s_vol_pct * 232 + 50) / 100;
        for (int y = 0; y < kVolH; ++y) {
            for (int x = 0; x < kVolW; ++x) {
                std::uint32_t c = kFrame;
                if (x >= 4 && x < 28 && y >= 4 && y < 236) c = y >= 236 - fill ? kInk : kBack;
                img[y * kVolW + x] = c;
            }
        }
        s_vol_front.store(back, std::memory_order_release);
        s_vol_dirty = 0;
    }
    if (pixels) *pixels = s_vol_img[s_vol_front.load(std::memory_order_acquire)];
    if (width) *width = kVolW;
    if (height) *height = kVolH;
    return 1;
}

int host_osd_present_done() {
    // Expiry is not checked here; an element whose time has run out counts as showing until one of
    // the queries ends it.
    const int any = s_active | s_status_active | s_diagnostic_active | s_vol_active;
    if (!any) s_needs_clear = 0;
    return any;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    int w = 0, h = 0;
    // SDL reports 0 by 0 when no logical size is set; the real output size is used then, and 640
    // by 480 if that fails too.
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
    if (w <= 0) w = 640;
    if (h <= 0) h = 480;
    std::uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    if (host_osd_image(&px, &iw, &ih)) {
        const OverlayRect r = overlay_message_rect(w, h, iw, ih);
        sdl_blit_argb(renderer, s_text_tex, px, iw, ih, r.x, r.y, r.w, r.h);
    }
    if (host_osd_volume_image(&px, &iw, &ih)) {
        const OverlayRect r = overlay_volume_rect(w, h, iw, ih);
        sdl_blit_argb(renderer, s_vol_tex, px, iw, ih, r.x, r.y, r.w, r.h);
    }
    // This path settles the clear request itself, by the same rule as host_osd_present_done.
    if (!(s_active | s_status_active | s_diagnostic_active | s_vol_active)) s_needs_clear = 0;
}

const char* host_osd_message() {
    end_expired_message();
    // The pointer refers to the shared buffer, so its text changes with the next message.
    return s_active ? s_msg : "";
}

// Null restores the SDL clock.
void host_osd_set_clock(std::uint32_t (*now_ms)()) { s_now = now_ms ? now_ms : sdl_now; }

// Drops the queued notices as well, or the next query would bring one up. The volume level and the
// clock stay as they are.
void host_osd_clear() {
    {
        std::lock_guard<std::mutex> lock(s_notice_mu);
        s_notice_count = 0;
    }
    s_msg[0] = s_status_msg[0] = '\0';
    std::memset(s_diagnostic_msg, 0, sizeof s_diagnostic_msg);
    s_active = s_status_active = s_diagnostic_active = s_vol_active = 0;
    s_needs_clear = 0;
    s_img_dirty = s_status_dirty = s_diagnostic_dirty = s_vol_dirty = 1;
}

void host_osd_reset() {
    host_osd_clear();
    s_volume = s_vol_pct = 100;
}
