// The built-in post-effect presets ("bloom", "fxaa", "fxaa_hq") as preset
// text, and the four built-in fragment bodies they use. The bodies rely on
// the declarations the chain generates (v_uv, o, u_rcp, u_size, u_org and
// the samplers) and declare their own preset uniforms.

#include <cstring>

#include "gpu/gl/gl_post_preset.h"

namespace {

// Each pass reads the one before it through "previous", so their order is part of the effect. The
// blurs run at tap spacings 1, 2 and 3, so the outermost tap lands 3.23 * 3 = 9.7 quarter-size
// texels out, about 39 window pixels. The composite has no scale line because run_stage draws the
// last pass at the full picture size. The u_thr and u_strength values here are only defaults:
// postfx_present overwrites both before each bloom run. With u_thr 0.55 and the body's knee of
// 0.15, a masked brightness under 0.40 adds no glow, and from 0.70 up it adds l - 0.55.
const char kBloomPreset[] =
    "pfx 1\n"
    "# [video] bloom: glow from 3D and additive primitives only (the mask).\n"
    "# Smooth motion's generated frames reuse the real frame's glow (bright and\n"
    "# blur) and run only the masked composite over their own picture. Nothing\n"
    "# copies the full-size image: the bright pass reads it already scaled\n"
    "# down and the composite blends onto the window.\n"
    "pass bright\n"
    "  shader builtin:bloom_bright\n"
    "  input u_tex source_down\n"
    "  input u_mask mask\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  uniform u_thr 0.55\n"
    "  generated reuse\n"
    "pass h1\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 1 0\n"
    "pass v1\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 0 1\n"
    "pass h2\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 2 0\n"
    "pass v2\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 0 2\n"
    "pass h3\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 3 0\n"
    "pass v3\n"
    "  shader builtin:blur\n"
    "  input u_tex previous\n"
    "  scale 0.25\n"
    "  format rgba16f\n"
    "  generated reuse\n"
    "  uniform u_dir 0 3\n"
    "pass composite\n"
    "  shader builtin:bloom_composite\n"
    "  input u_bloom previous\n"
    "  input u_mask mask\n"
    "  blend screen\n"
    "  uniform u_strength 1.0\n";

// A single pass is also the last pass, so it draws straight onto the window. Its "source" input
// makes run_stage copy the window first, because the shader reads neighbouring pixels that the
// same draw is replacing. With u_quality 0 the walk along an edge makes at most 7 extra steps: 1 +
// 1 + 3 * 1.5 + 3 * 2 = 12.5 texels each way.
const char kFxaaPreset[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 0\n";

const char kFxaaHqPreset[] =
    "pfx 1\n"
    "pass fxaa\n"
    "  shader builtin:fxaa\n"
    "  input u_tex source\n"
    "  uniform u_quality 1\n";

// Edge-aware anti-aliasing on luma: find the local edge, walk along it to
// both ends, and move the sample across it by the larger of the end-based
// and the sub-pixel offset.
const char kFxaaBody[] = R"glsl(
uniform float u_quality;
float fx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float fx_at(vec2 uv) { return fx_luma(texture(u_tex, uv).rgb); }
float fx_step(int i) { return i == 1 ? 1.0 : (i <= 4 ? 1.5 : (i <= 7 ? 2.0 : 4.0)); }
void main() {
    vec2 uv = v_uv;
    vec3 cc = texture(u_tex, uv).rgb;
    float lc = fx_luma(cc);
    float ln = fx_at(uv + vec2(0.0, u_rcp.y));
    float ls = fx_at(uv - vec2(0.0, u_rcp.y));
    float le = fx_at(uv + vec2(u_rcp.x, 0.0));
    float lw = fx_at(uv - vec2(u_rcp.x, 0.0));
    float lmax = max(lc, max(max(ln, ls), max(le, lw)));
    float lmin = min(lc, min(min(ln, ls), min(le, lw)));
    float range = lmax - lmin;
    bool hq = u_quality > 0.5;
    float threshold = hq ? 0.0417 : 0.0625;
    if (range < max(threshold, 0.125 * lmax)) {
        o = vec4(cc, 1.0);
        return;
    }
    float lne = fx_at(uv + u_rcp);
    float lsw = fx_at(uv - u_rcp);
    float lnw = fx_at(uv + vec2(-u_rcp.x, u_rcp.y));
    float lse = fx_at(uv + vec2(u_rcp.x, -u_rcp.y));
    float sum_h = abs(lnw + lsw - 2.0 * lw) + 2.0 * abs(ln + ls - 2.0 * lc) + abs(lne + lse - 2.0 * le);
    float sum_v = abs(lnw + lne - 2.0 * ln) + 2.0 * abs(lw + le - 2.0 * lc) + abs(lsw + lse - 2.0 * ls);
    bool horizontal = sum_h >= sum_v;
    float l_neg = horizontal ? ls : lw;
    float l_pos = horizontal ? ln : le;
    float g_neg = abs(l_neg - lc);
    float g_pos = abs(l_pos - lc);
    bool neg_steeper = g_neg >= g_pos;
    float limit = 0.25 * max(g_neg, g_pos);
    float across = horizontal ? u_rcp.y : u_rcp.x;
    float local_avg;
    if (neg_steeper) {
        across = -across;
        local_avg = 0.5 * (l_neg + lc);
    } else {
        local_avg = 0.5 * (l_pos + lc);
    }
    vec2 across_dir = horizontal ? vec2(0.0, across) : vec2(across, 0.0);
    vec2 along = horizontal ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);
    vec2 line = uv + 0.5 * across_dir;
    vec2 p1 = line - along;
    vec2 p2 = line + along;
    float e1 = fx_at(p1) - local_avg;
    float e2 = fx_at(p2) - local_avg;
    bool r1 = abs(e1) >= limit;
    bool r2 = abs(e2) >= limit;
    int extra = hq ? 11 : 7;
    for (int i = 1; i <= extra; ++i) {
        if (r1 && r2) break;
        float q = fx_step(i);
        if (!r1) {
            p1 -= along * q;
            e1 = fx_at(p1) - local_avg;
            r1 = abs(e1) >= limit;
        }
        if (!r2) {
            p2 += along * q;
            e2 = fx_at(p2) - local_avg;
            r2 = abs(e2) >= limit;
        }
    }
    float d1 = horizontal ? (uv.x - p1.x) : (uv.y - p1.y);
    float d2 = horizontal ? (p2.x - uv.x) : (p2.y - uv.y);
    bool neg_nearer = d1 < d2;
    float dist = min(d1, d2);
    float len = d1 + d2;
    float end_delta = neg_nearer ? e1 : e2;
    bool centre_smaller = lc - local_avg < 0.0;
    float edge_off = ((end_delta < 0.0) != centre_smaller) ? (0.5 - dist / len) : 0.0;
    float avg = (2.0 * (ln + ls + le + lw) + lne + lnw + lse + lsw) / 12.0;
    float s = clamp(abs(avg - lc) / range, 0.0, 1.0);
    s = (3.0 - 2.0 * s) * s * s;
    s = 0.75 * s * s;
    float off = max(edge_off, s);
    o = vec4(texture(u_tex, uv + across_dir * off).rgb, 1.0);
}
)glsl";

// The bright part of the masked picture with a soft knee at u_thr.
const char kBloomBrightBody[] = R"glsl(
uniform float u_thr;
void main() {
    vec2 d = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(-d.x, -d.y)).r + texture(u_mask, v_uv + vec2(d.x, -d.y)).r +
                      texture(u_mask, v_uv + vec2(-d.x, d.y)).r + texture(u_mask, v_uv + vec2(d.x, d.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 1e-5);
    float w = max(s, l - u_thr) / max(l, 1e-4);
    o = vec4(c * w, 1.0);
}
)glsl";

// A 9-tap Gaussian folded into 5 linear taps along u_dir texels.
const char kBlurBody[] = R"glsl(
uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + d * 1.3846154).rgb + texture(u_tex, v_uv - d * 1.3846154).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + d * 3.2307692).rgb + texture(u_tex, v_uv - d * 3.2307692).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)glsl";

// The glow over masked window pixels only; the pass blends it by "screen".
const char kBloomCompositeBody[] = R"glsl(
uniform float u_strength;
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)glsl";

// Both pointers refer to constants with static lifetime, so a lookup can hand out text without
// copying it and the caller has nothing to free.
struct Named {
    const char *name;
    const char *text;
};

// The names are what follows "builtin:" in the preset texts above, so renaming an entry means
// changing each preset that uses it. A body must spell its uniforms as "float u_thr;", with one
// space, because pass_source looks for that exact text to avoid declaring the uniform a second
// time.
const Named kShaders[] = {
    {"fxaa", kFxaaBody},
    {"bloom_bright", kBloomBrightBody},
    {"blur", kBlurBody},
    {"bloom_composite", kBloomCompositeBody},
};

// pfx_stage_load looks these up by the strings in kStageNames, so the two lists have to agree. The
// user stage's empty name has no entry here, as its preset comes from a file.
const Named kPresets[] = {
    {"bloom", kBloomPreset},
    {"fxaa", kFxaaPreset},
    {"fxaa_hq", kFxaaHqPreset},
};

// N is deduced from the array, so the loop follows the table's length when entries are added. The
// match is exact and case-sensitive, and the first hit wins.
template <size_t N>
const char *find(const Named (&table)[N], const char *name) {
    // strcmp needs a real string, so a null name is answered as not found.
    if (!name) return nullptr;
    for (const Named &n : table)
        if (std::strcmp(n.name, name) == 0) return n.text;
    return nullptr;
}

}  // namespace

extern "C" const char *pfx_builtin_shader(const char *name) { return find(kShaders, name); }

// pfx_stage_load passes this result straight on to the preset parser without a null test, so every
// built-in stage name needs a row in kPresets.
extern "C" const char *pfx_builtin_preset(const char *name) { return find(kPresets, name); }
