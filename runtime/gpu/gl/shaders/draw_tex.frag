#version 330
// Textured primitives: texels read exactly from the 16-bit VRAM mirror
// (4- and 8-bit through the CLUT row), the texture window or the sampling
// limits, the transparent-black rule, optional filters and level-of-detail
// supersampling on decoded texels, HD replacement images, modulation,
// dithering, the two semi-transparency passes and the dual-source factor.
// Colours are worked in 5-bit units and written in the surface's basis
// (k x 8/255 accurate, k/31 plain); alpha is the mask bit.
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_dither;
uniform int u_accurate;
uniform int u_bcls;
uniform int u_aniso;
// What the batch's primitives use: bit 0 a filter or level-of-detail
// sampling, bit 1 a replacement image.
uniform int u_features;
uniform float u_shift;
noperspective in vec2 v_uv;
smooth in vec2 v_uv_p;
noperspective in vec3 v_col;
smooth in vec3 v_col_p;
noperspective in vec2 v_npos;
flat in int v_persp;
flat in int v_cp;
flat in ivec2 v_tpage;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in ivec4 v_limits;
flat in int v_semi;
flat in int v_dith;
flat in int v_twin;
flat in vec4 v_hd_src;
flat in int v_hd_mode;
flat in int v_filter;
flat in float v_b3d;
out vec4 frag;
out vec4 blend_factor;

const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0, -3.0, 1.0, -4.0, 0.0, 3.0, -1.0,
                                    2.0, -2.0);

// ---- VRAM and texel addressing -------------------------------------------

uint vram_at(ivec2 p) {
    p &= ivec2(1023, 511);
    ivec2 size = textureSize(u_vram, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_vram, p, 0).r;
}

uint palette_at(ivec2 p) {
    p &= ivec2(1023, 511);
    ivec2 size = textureSize(u_palette, 0);
    if (p.x >= size.x || p.y >= size.y) return 0u;
    return texelFetch(u_palette, p, 0).r;
}

bool window_on() { return (v_twin & 1023) != 0; }

// Texel coordinates 0..255 through the texture window.
ivec2 window_uv(ivec2 uv) {
    ivec2 m = ivec2(v_twin & 31, (v_twin >> 5) & 31);
    ivec2 o = ivec2((v_twin >> 10) & 31, (v_twin >> 15) & 31);
    return (uv & ~(m * 8)) | ((o & m) * 8);
}

// The raw 16-bit texel at page coordinates already wrapped and limited.
uint read_texel(ivec2 uv) {
    if (v_depth == 0) {
        uint p = vram_at(v_tpage + ivec2(uv.x >> 2, uv.y));
        uint index = (p >> uint((uv.x & 3) * 4)) & 15u;
        return palette_at(v_clut + ivec2(int(index), 0));
    }
    if (v_depth == 1) {
        uint p = vram_at(v_tpage + ivec2(uv.x >> 1, uv.y));
        uint index = (p >> uint((uv.x & 1) * 8)) & 255u;
        return palette_at(v_clut + ivec2(int(index), 0));
    }
    return vram_at(v_tpage + uv);
}

// The console's texel at integer coordinates: wrapped to 0..255, then the
// window, or the sampling limits when there is no window.
uint fetch_texel(ivec2 uv) {
    uv &= 255;
    uv = window_on() ? window_uv(uv) : clamp(uv, v_limits.xy, v_limits.zw);
    return read_texel(uv);
}

// The fetch of the smoothing filters: without a window the unwrapped
// position is clamped first, so a footprint left of 0 stays at u min.
uint stable_texel(ivec2 uv) {
    if (!window_on()) uv = clamp(uv, v_limits.xy, v_limits.zw);
    return fetch_texel(uv);
}

vec3 col5(uint t) { return vec3(float(t & 31u), float((t >> 5u) & 31u), float((t >> 10u) & 31u)); }

bool stp_of(uint t) { return (t & 0x8000u) != 0u; }

// ---- Filters on decoded texels -------------------------------------------

// Bilinear with opacity gating; the base texel decides cut-out.
vec3 filter_bilinear(vec2 uv, uint base, out bool stp) {
    uv += u_shift;
    ivec2 i = ivec2(floor(uv));
    vec2 f = uv - vec2(i) - 0.5;
    ivec2 s = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
    f = abs(f);
    uint t[4];
    t[0] = base;
    t[1] = fetch_texel(i + ivec2(s.x, 0));
    t[2] = fetch_texel(i + ivec2(0, s.y));
    t[3] = fetch_texel(i + s);
    float w[4];
    w[0] = (1.0 - f.x) * (1.0 - f.y);
    w[1] = f.x * (1.0 - f.y);
    w[2] = (1.0 - f.x) * f.y;
    w[3] = f.x * f.y;
    vec3 c = vec3(0.0);
    float sum = 0.0, m = 0.0;
    for (int k = 0; k < 4; ++k) {
        float wk = t[k] == 0u ? 0.0 : w[k];
        c += col5(t[k]) * wk;
        m += stp_of(t[k]) ? wk : 0.0;
        sum += wk;
    }
    stp = m / sum >= 0.5;
    return c / sum;
}

// Four taps around p (centre at p - 0.5), counting only opaque texels with
// the base texel's STP bit.
void stable_bilinear(vec2 p, bool stp, inout vec3 acc, inout float wsum) {
    vec2 c = p - 0.5;
    ivec2 i = ivec2(floor(c));
    vec2 f = c - vec2(i);
    for (int k = 0; k < 4; ++k) {
        ivec2 o = ivec2(k & 1, k >> 1);
        float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
        uint t = stable_texel(i + o);
        if (t == 0u || stp_of(t) != stp) continue;
        acc += col5(t) * w;
        wsum += w;
    }
}

vec3 filter_stable(vec2 uv, vec2 dx, vec2 dy, uint base, bool stp) {
    uv += u_shift;
    float lx = length(dx), ly = length(dy);
    vec2 sx = dx * min(1.0, 8.0 / max(lx, 0.001));
    vec2 sy = dy * min(1.0, 8.0 / max(ly, 0.001));
    int nx = clamp(int(ceil(lx)), 1, 4), ny = clamp(int(ceil(ly)), 1, 4);
    vec3 acc = vec3(0.0);
    float wsum = 0.0;
    for (int j = 0; j < 4; ++j) {
        if (j >= ny) break;
        for (int i = 0; i < 4; ++i) {
            if (i >= nx) break;
            vec2 p = uv + sx * ((float(i) + 0.5) / float(nx) - 0.5) + sy * ((float(j) + 0.5) / float(ny) - 0.5);
            stable_bilinear(p, stp, acc, wsum);
        }
    }
    return wsum > 0.00001 ? acc / wsum : col5(base);
}

float xbr_d(uint a, uint b) {
    vec3 d = col5(a) - col5(b);
    float y = 0.299 * d.r + 0.587 * d.g + 0.114 * d.b;
    float u = -0.169 * d.r - 0.331 * d.g + 0.5 * d.b;
    float v = 0.5 * d.r - 0.419 * d.g - 0.081 * d.b;
    float e = 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v);
    return ((a == 0u) != (b == 0u)) ? e + 64.0 : e;
}

vec3 filter_xbr(vec2 uv, vec2 dx, vec2 dy, uint e_t) {
    vec2 fw = abs(dx) + abs(dy);
    if (max(fw.x, fw.y) >= 0.5) return col5(e_t);
    vec2 f = fract(uv);
    ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
    vec2 l = vec2(s.x > 0 ? f.x : 1.0 - f.x, s.y > 0 ? f.y : 1.0 - f.y);
    ivec2 e = ivec2(floor(uv));
    uint F = stable_texel(e + ivec2(1, 0) * s);
    uint H = stable_texel(e + ivec2(0, 1) * s);
    if (e_t == F || e_t == H) return col5(e_t);
    uint I = stable_texel(e + ivec2(1, 1) * s);
    uint B = stable_texel(e + ivec2(0, -1) * s);
    uint C = stable_texel(e + ivec2(1, -1) * s);
    uint D = stable_texel(e + ivec2(-1, 0) * s);
    uint G = stable_texel(e + ivec2(-1, 1) * s);
    uint F4 = stable_texel(e + ivec2(2, 0) * s);
    uint I4 = stable_texel(e + ivec2(2, 1) * s);
    uint H5 = stable_texel(e + ivec2(0, 2) * s);
    uint I5 = stable_texel(e + ivec2(1, 2) * s);
    float we = xbr_d(e_t, C) + xbr_d(e_t, G) + xbr_d(I, H5) + xbr_d(I, F4) + 4.0 * xbr_d(H, F);
    float wi = xbr_d(H, D) + xbr_d(H, I5) + xbr_d(F, I4) + xbr_d(F, B) + 4.0 * xbr_d(e_t, I);
    if (!(we < wi)) return col5(e_t);
    uint px = xbr_d(e_t, F) <= xbr_d(e_t, H) ? F : H;
    if (px == 0u) return col5(e_t);
    float a = clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0);
    return mix(col5(e_t), col5(px), a);
}

// Box-filtered footprint average along the major axis.
vec3 lod_supersample(vec2 uv, vec2 dx, vec2 dy, vec3 c, bool stp) {
    float lx = length(dx), ly = length(dy);
    vec2 axis = lx >= ly ? dx : dy;
    float major = max(lx, ly);
    float minor = max(min(lx, ly), 1.0);
    if (major <= 1.0) return c;
    int n = clamp(int(ceil(major / minor)), 1, clamp(u_aniso, 1, 16));
    float box = max(minor, major / float(n));
    int k = clamp(int(ceil(box)), 1, 8);
    while (k > 1 && n * k * k > 64) --k;
    vec2 bx = lx < 0.000001 ? vec2(box, 0.0) : normalize(dx) * box;
    vec2 by = ly < 0.000001 ? vec2(0.0, box) : normalize(dy) * box;
    vec3 acc = vec3(0.0);
    float hits = 0.0;
    for (int t = 0; t < 16; ++t) {
        if (t >= n) break;
        vec2 centre = uv + axis * ((float(t) + 0.5) / float(n) - 0.5);
        for (int j = 0; j < 8; ++j) {
            if (j >= k) break;
            for (int i = 0; i < 8; ++i) {
                if (i >= k) break;
                vec2 p = centre + bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);
                uint tx = stable_texel(ivec2(floor(p)));
                if (tx == 0u || stp_of(tx) != stp) continue;
                acc += col5(tx);
                hits += 1.0;
            }
        }
    }
    return hits > 0.0 ? acc / hits : c;
}

// ---- HD replacement images ---------------------------------------------

vec4 hd_texel(vec2 uv) {
    ivec2 p = ivec2(floor(uv)) & 255;
    vec2 f = fract(uv);
    if (window_on()) {
        p = window_uv(p);
    } else {
        ivec2 q = clamp(p, v_limits.xy, v_limits.zw);
        if (q.x > p.x) f.x = 0.0;
        if (q.x < p.x) f.x = 0.999;
        if (q.y > p.y) f.y = 0.0;
        if (q.y < p.y) f.y = 0.999;
        p = q;
    }
    vec2 t = (vec2(p) + f - v_hd_src.xy) / v_hd_src.zw;
    ivec2 size = textureSize(u_hd_texture, 0);
    ivec2 at = clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - 1);
    return texelFetch(u_hd_texture, at, 0);
}

vec4 hd_texel_filtered(vec2 uv, vec2 dx, vec2 dy) {
    if ((v_twin & 1023) != 0 || uv.x < 0.0 || uv.y < 0.0 || uv.x >= 256.0 || uv.y >= 256.0) return hd_texel(uv);
    vec2 size = vec2(textureSize(u_hd_texture, 0));
    vec2 lo = (vec2(v_limits.xy) - v_hd_src.xy) / v_hd_src.zw + 0.5 / size;
    vec2 hi = (vec2(v_limits.zw) + 1.0 - v_hd_src.xy) / v_hd_src.zw - 0.5 / size;
    vec2 t = clamp((uv - v_hd_src.xy) / v_hd_src.zw, lo, max(lo, hi));
    return textureGrad(u_hd_texture, t, dx / v_hd_src.zw, dy / v_hd_src.zw);
}

// Indexed replacement: red holds a CLUT index resolved through the live
// palette, over up to 4 x 4 nearest taps of the footprint.
bool hd_indexed(vec2 uv, vec2 dx, vec2 dy, out vec3 c, out bool stp) {
    vec2 hs = vec2(textureSize(u_hd_texture, 0)) / v_hd_src.zw;
    vec2 adx = abs(dx), ady = abs(dy);
    float ext = max(max(adx.x * hs.x + ady.x * hs.x, adx.y * hs.y + ady.y * hs.y), 1.0);
    int n = clamp(int(ceil(ext)), 1, 4);
    c = vec3(0.0);
    stp = false;
    float hits = 0.0;
    for (int j = 0; j < 4; ++j) {
        if (j >= n) break;
        for (int i = 0; i < 4; ++i) {
            if (i >= n) break;
            vec2 p = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
            vec4 h = hd_texel(p);
            if (h.a < 0.5) continue;
            uint t = palette_at(v_clut + ivec2(int(h.r * 255.0 + 0.5), 0));
            if (t == 0u) continue;
            if (hits == 0.0) stp = stp_of(t);
            c += col5(t);
            hits += 1.0;
        }
    }
    if (hits * 2.0 < float(n * n)) return false;
    c /= hits;
    return true;
}

// ---- Output ------------------------------------------------------------

vec3 to_basis(vec3 k) { return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0; }

// An image colour (0..1) in 5-bit units, so that it is written as it is.
vec3 from_rgb(vec3 rgb) { return u_accurate != 0 ? rgb * (255.0 / 8.0) : rgb * 31.0; }

vec3 dither_k(vec3 v8) {
    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
    return clamp(floor((v8 + kDither[p.y * 4 + p.x] + 0.001) / 8.0), 0.0, 31.0);
}

void main() {
    vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    int fmode = v_filter & 15;
    if ((v_filter & 32) != 0) {
        // A polygon's rounded texel coordinate moves from GL's sample point
        // to the console's: at 1x the pixel's corner, above it the corner of
        // a native pixel centred on this one. u_shift + 1/64 is half a pixel
        // of this surface in native pixels.
        float half_px = u_shift + 0.015625;
        uv += (dx + dy) * ((half_px - 0.515625) / (2.0 * half_px));
    }

    // The texel colour in 5-bit units and its STP bit. The batch's
    // features (u_features) say which paths any of its primitives takes,
    // so that the others are not evaluated at all.
    vec3 c = vec3(0.0);
    bool stp = false;
    bool exact = false;
    bool replaced = false;
    if ((u_features & 2) != 0) {
        if (v_hd_mode == 5) {
            if (!hd_indexed(uv, dx, dy, c, stp)) discard;
            replaced = true;
        } else if (v_hd_mode != 0) {
            vec4 h = fmode != 0 ? hd_texel_filtered(uv, dx, dy) : hd_texel(uv);
            c = from_rgb(h.rgb);
            if (v_hd_mode == 1) {
                if (h.a == 0.0) discard;
                uint t = fetch_texel(ivec2(floor(uv)));
                if (t == 0u) discard;
                stp = stp_of(t);
            } else if (v_hd_mode == 2) {
                if (h.a < 128.0 / 255.0) discard;
                stp = false;
            } else if (v_hd_mode == 4) {
                if (h.a == 0.0) discard;
                stp = h.a < 1.0;
            } else {
                stp = h.a <= 242.0 / 255.0;
                if (h == vec4(0.0) || (!stp && h.rgb == vec3(0.0))) discard;
            }
            replaced = true;
        }
    }
    if (!replaced) {
        if ((u_features & 1) != 0) {
            // The texel that decides cut-out and STP: the nearest one,
            // shifted by u_shift for the bilinear and stable filters.
            uint base;
            if (fmode == 1)
                base = fetch_texel(ivec2(floor(uv + u_shift)));
            else if (fmode == 2)
                base = stable_texel(ivec2(floor(uv + u_shift)));
            else if (fmode == 3)
                base = stable_texel(ivec2(floor(uv)));
            else
                base = fetch_texel(ivec2(floor(uv)));
            if (base == 0u) discard;
            stp = stp_of(base);
            if (fmode == 1) {
                c = filter_bilinear(uv, base, stp);
            } else if (fmode == 2) {
                c = filter_stable(uv, dx, dy, base, stp);
            } else if (fmode == 3) {
                c = filter_xbr(uv, dx, dy, base);
            } else {
                c = col5(base);
                exact = true;
            }
            if ((v_filter & 16) != 0) {
                c = lod_supersample(uv, dx, dy, c, stp);
                exact = false;
            }
        } else {
            uint base = fetch_texel(ivec2(floor(uv)));
            if (base == 0u) discard;
            stp = stp_of(base);
            c = col5(base);
            exact = true;
        }
    }

    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || (stp && (v_semi == 2 || v_semi == 4)))) discard;
        if (u_bcls == 2 && v_semi != 0 && stp) discard;
        frag = vec4(0.0);
        blend_factor = vec4(0.0);
        return;
    }
    if (u_semipass == 1 && stp) discard;
    if (u_semipass == 2 && !stp) discard;

    bool dither = u_dither != 0 && v_dith != 0;
    vec3 rgb;
    if (v_raw != 0) {
        rgb = to_basis(c);
    } else {
        // Modulation by the colour in 8-bit units (128 leaves the texel
        // unchanged). Nearest texels follow the console's integer rule on
        // 5-bit factors, from the colour rounded to 8 bits; filtered colours
        // keep their fraction.
        vec3 m8 = (v_cp != 0 ? v_col_p : v_col) * 255.0;
        if (dither) {
            rgb = to_basis(dither_k(floor(c * m8 / 16.0 + 0.001)));
        } else if (exact) {
            vec3 m5 = floor(floor(m8 + 0.5) / 8.0);
            rgb = to_basis(min(floor(c * m5 / 16.0 + 0.001), 31.0));
        } else {
            rgb = clamp(to_basis(c) * (m8 / 255.0) * 2.0, 0.0, 1.0);
        }
    }

    float dst = 0.0;
    if (u_semimode == 4 && v_semi != 0 && stp) {
        if (v_semi == 1) {
            dst = 0.5;
            rgb *= 0.5;
        } else if (v_semi == 2) {
            dst = 1.0;
        } else if (v_semi == 4) {
            dst = 1.0;
            rgb *= 0.25;
        }
    }
    frag = vec4(rgb, (stp || u_maskset == 1) ? 1.0 : 0.0);
    blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
