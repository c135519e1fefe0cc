// Draws the menu images with an SDL renderer: each image is uploaded into a
// streaming texture kept per image and stretched over its place.

#include "host/host_menu_present.h"

#include <SDL.h>

#include <cstdint>

#include "gpu/core/overlay_layout.h"
#include "host/host_osd.h"
#include "host/rewind.h"
#include "host/psx_host_menu.h"

namespace {

struct MenuTexture {
    SDL_Texture* tex = nullptr;
    SDL_Renderer* owner = nullptr;
    int w = 0, h = 0;
};
MenuTexture s_menu_tex, s_strip_tex;

void draw_image(SDL_Renderer* r, MenuTexture& t, const std::uint32_t* px, int w, int h, const SDL_Rect& dst) {
    if (!t.tex || t.owner != r || t.w != w || t.h != h) {
        if (t.tex && t.owner == r) SDL_DestroyTexture(t.tex);
        t.tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        t.owner = r, t.w = w, t.h = h;
        if (!t.tex) return;
        SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
    }
    SDL_UpdateTexture(t.tex, nullptr, px, w * 4);
    SDL_RenderCopy(r, t.tex, nullptr, &dst);
}

}  // namespace

void host_overlays_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    host_osd_draw_sdl(renderer);
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) return;
    std::uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    if (psx_host_menu_overlay_image(&px, &iw, &ih)) {
        const OverlayRect r = overlay_menu_rect(w, h);
        draw_image(renderer, s_menu_tex, px, iw, ih, {r.x, r.y, r.w, r.h});
    }
    if (psx_rewind_overlay_image(&px, &iw, &ih)) {
        const OverlayRect r = overlay_rewind_rect(w, h, iw, ih, psx_rewind_slide());
        draw_image(renderer, s_strip_tex, px, iw, ih, {r.x, r.y, r.w, r.h});
    }
}
