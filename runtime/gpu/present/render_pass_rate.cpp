// Frame generation by render passes for mods: activation with the rate from
// a mod option, and one guest frame's passes with the blend switched to a
// crossfade while passes cannot run.

#include "gpu/present/render_pass_rate.h"

#include <cstring>

#include "gpu/present/display_controls.h"
#include "mods/mod_interface.h"

namespace {

int s_crossfade = 0;

}  // namespace

extern "C" {

unsigned render_pass_rate_parse(const char *text) {
    if (!text || !text[0] || std::strcmp(text, "display") == 0) return 0;
    // A number too large for any rate saturates, so the rate setter refuses
    // it instead of taking it for the display rate.
    unsigned long long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        if (v <= 0xFFFFFFFFull) v = v * 10 + unsigned(*p - '0');
    }
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(v);
}

int psx_mod_activate_render_pass_rate(const char *mod, const char *feature, const char *option, int flip) {
    char text[16] = {};
    unsigned rate = 0;
    if (mod && feature && option && psx_mod_option_value(mod, feature, option, text, sizeof text))
        rate = render_pass_rate_parse(text);
    s_crossfade = 0;
    if (!psx_mod_set_frame_interpolation_source(1)) return 0;
    if (!psx_mod_set_render_pass_flip(flip)) return 0;
    if (!psx_mod_set_frame_interpolation_blend(2)) return 0;
    return psx_mod_set_frame_interpolation(rate);
}

int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *req, RenderPassDrawFn draw,
                              void *user) {
    const int s = psx_mod_render_pass_status();
    const int crossfade = s == 2 || s == 3;
    if (crossfade != s_crossfade) {
        s_crossfade = crossfade;
        psx_mod_set_frame_interpolation_blend(crossfade ? 1 : 2);
    }
    if (!cpu || !req || !draw || req->size < 20 || req->pass_count == 0 || req->w == 0 || req->h == 0)
        return 0;
    uint32_t phases[16];
    const uint32_t n = psx_mod_render_pass_plan(req->pass_count, req->plan_param, phases, 16);
    int ran = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const RenderPassRequest pass = {16, phases[i], req->x, req->y, req->w, req->h};
        if (psx_mod_render_pass(cpu, &pass, draw, user)) ++ran;
    }
    return ran;
}

}  // extern "C"
