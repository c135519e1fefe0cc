#version 330
// The displayed picture: the source texture sampled plainly, sharp
// bilinear, bicubic or as an area resolve (u_sharp 0..3), then optional
// chroma smoothing of movie frames, scanlines and gamma. A program built
// with PRESENT_SHARP (0..3) and PRESENT_CHROMA (0 or 1) defined after the
// version line keeps only that sampling mode and chroma stage, and with
// PRESENT_EFFECTS 0 it leaves out scanlines and gamma (neither asked for):
// software rasterisers run every branch of a shader, so the general
// program costs all the taps of every mode on every pixel. For the same
// reason PRESENT_AREA_TAPS (1..8, at least the taps per axis the area
// resolve takes for its scale) bounds its loops: each pass a loop could
// make costs its taps even where the loop has already ended.
#ifndef PRESENT_SHARP
#define PRESENT_SHARP -1
#endif
#ifndef PRESENT_CHROMA
#define PRESENT_CHROMA -1
#endif
#ifndef PRESENT_EFFECTS
#define PRESENT_EFFECTS 1
#endif
#ifndef PRESENT_AREA_TAPS
#define PRESENT_AREA_TAPS 8
#endif
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
in vec2 v_uv;
out vec4 frag;

vec2 uv_lo() { return min(u_uv_rect.xy, u_uv_rect.zw); }
vec2 uv_hi() { return max(u_uv_rect.xy, u_uv_rect.zw); }

vec4 sharp_bilinear(vec2 uv) {
    vec2 scale = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 tf = floor(t);
    vec2 cd = (t - tf) - 0.5;
    vec2 band = 0.5 - 0.5 / scale;
    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
    return texture(u_tex, clamp((tf + f) / u_tex_size, uv_lo(), uv_hi()));
}

vec4 bicubic(vec2 uv) {
    vec2 size = u_tex_size;
    vec2 sp = uv * size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (t1 - 1.0) / size;
    vec2 t12 = (t1 + w2 / w12) / size;
    vec2 t3 = (t1 + 2.0) / size;
    vec2 tx = vec2(0.0), wx = vec2(0.0);
    vec4 c = vec4(0.0);
    for (int j = 0; j < 3; ++j) {
        float ty = j == 0 ? t0.y : (j == 1 ? t12.y : t3.y);
        float wy = j == 0 ? w0.y : (j == 1 ? w12.y : w3.y);
        for (int i = 0; i < 3; ++i) {
            float txi = i == 0 ? t0.x : (i == 1 ? t12.x : t3.x);
            float wxi = i == 0 ? w0.x : (i == 1 ? w12.x : w3.x);
            c += texture(u_tex, vec2(txi, ty)) * wxi * wy;
        }
    }
    return c;
}

vec4 area_resolve(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));
    vec2 st = fp / vec2(n);
    vec2 base = uv * u_tex_size - fp / 2.0 + st / 2.0;
    vec4 c = vec4(0.0);
    for (int j = 0; j < PRESENT_AREA_TAPS; ++j) {
        if (j >= n.y) break;
        for (int i = 0; i < PRESENT_AREA_TAPS; ++i) {
            if (i >= n.x) break;
            vec2 at = clamp((base + vec2(float(i), float(j)) * st) / u_tex_size, uv_lo(), uv_hi());
            c += texture(u_tex, at);
        }
    }
    return c / float(n.x * n.y);
}

vec3 chroma_smooth(vec3 centre) {
    vec2 texel = 1.0 / u_tex_size;
    vec2 c0 = (floor(v_uv * u_tex_size) + 0.5) * texel;
    float cb = 0.0, cr = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec3 s = texture(u_tex, clamp(c0 + vec2(float(i), float(j)) * texel, uv_lo(), uv_hi())).rgb;
            float w = float((2 - abs(i)) * (2 - abs(j)));
            cb += w * dot(s, vec3(-0.168736, -0.331264, 0.5));
            cr += w * dot(s, vec3(0.5, -0.418688, -0.081312));
        }
    }
    cb /= 16.0;
    cr /= 16.0;
    float y = dot(centre, vec3(0.299, 0.587, 0.114));
    return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}

void main() {
    vec4 c;
#if PRESENT_SHARP < 0
    if (u_sharp == 1) {
        c = sharp_bilinear(v_uv);
    } else if (u_sharp == 2) {
        c = bicubic(v_uv);
    } else if (u_sharp == 3) {
        c = area_resolve(v_uv);
    } else {
        c = texture(u_tex, v_uv);
    }
#elif PRESENT_SHARP == 1
    c = sharp_bilinear(v_uv);
#elif PRESENT_SHARP == 2
    c = bicubic(v_uv);
#elif PRESENT_SHARP == 3
    c = area_resolve(v_uv);
#else
    c = texture(u_tex, v_uv);
#endif
#if PRESENT_CHROMA != 0
    if (u_chroma != 0) c.rgb = chroma_smooth(c.rgb);
#endif
#if PRESENT_EFFECTS != 0
    if (u_scanline != 0) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float p = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * p);
            c.rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
        }
    }
    if (u_gamma > 0.0 && u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
    frag = c;
}
