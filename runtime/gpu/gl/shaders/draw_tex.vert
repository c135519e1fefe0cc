#version 330
// Textured primitives: the 108-byte vertex (position, texel coordinates,
// modulation colour with a PGXP depth code in alpha, and per-primitive
// texture page, CLUT, texel depth, raw flag, sampling limits, semi code with
// the dither flag, perspective weight, texture window, replacement image
// rectangle and kind, filter word). Per-primitive values go to the fragment
// stage flat; positions map like the geometry program's.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_tpage;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
layout(location = 10) in float a_twin;
layout(location = 11) in vec4 a_hd_source;
layout(location = 12) in float a_hd_mode;
layout(location = 13) in float a_filter;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec2 v_uv;
smooth out vec2 v_uv_p;
noperspective out vec3 v_col;
smooth out vec3 v_col_p;
noperspective out vec2 v_npos;
flat out int v_persp;
flat out int v_cp;
flat out ivec2 v_tpage;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out ivec4 v_limits;
flat out int v_semi;
flat out int v_dith;
flat out int v_twin;
flat out vec4 v_hd_src;
flat out int v_hd_mode;
flat out int v_filter;
flat out float v_b3d;

int as_int(float f) { return int(f + 0.5); }

float stretch_x(float x) {
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float h = u_xhalf / s;
        float l = u_xcenter - h, r = u_xcenter + h;
        if (x < l) return l + (x - l) * s;
        if (x > r) return r + (x - r) * s;
        return x;
    }
    return (x - u_xcenter) * u_xscale + u_xcenter;
}

float depth_of(float sz) {
    float b = u_zbias > 0.0 ? 48.0 : 0.0;
    return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);
}

void main() {
    // Depth code: 1.0 none; -(sz + 65536 cp) a PGXP vertex; above 1.5 the
    // far form with cp in bit 1 of its pattern.
    float a = a_col.a;
    float sz = 0.0;
    int cp = 0;
    if (a < 0.0) {
        float code = -a;
        if (code >= 65536.0) {
            cp = 1;
            code -= 65536.0;
        }
        sz = code;
    } else if (a > 1.5) {
        uint bits = floatBitsToUint(a);
        cp = int((bits >> 1u) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    }
    bool has_depth = sz > 0.5;
    float zn = has_depth ? depth_of(sz) : 0.0;
    float w = a_q > 0.0 ? 1.0 / a_q : ((cp != 0 && has_depth) ? sz / 1024.0 : 1.0);

    float xb = stretch_x(a_pos.x);
    float x = (xb + u_shift + u_xoff) / u_xhalf - 1.0;
    float y = (a_pos.y + u_shift) / 256.0 - 1.0;
    gl_Position = vec4(x * w, y * w, zn * w, w);

    v_uv = a_uv;
    v_uv_p = a_uv;
    v_col = a_col.rgb;
    v_col_p = a_col.rgb;
    v_npos = vec2(xb, a_pos.y);
    v_persp = a_q > 0.0 ? 1 : 0;
    v_cp = cp;
    v_tpage = ivec2(as_int(a_tpage.x), as_int(a_tpage.y));
    v_clut = ivec2(as_int(a_clut.x), as_int(a_clut.y));
    v_depth = as_int(a_depth);
    v_raw = as_int(a_raw);
    v_limits = ivec4(floor(a_limits + 0.5));
    int semi = as_int(a_semi);
    v_semi = semi & 7;
    v_dith = semi >> 3;
    v_twin = as_int(a_twin);
    v_hd_src = a_hd_source;
    v_hd_mode = as_int(a_hd_mode);
    v_filter = as_int(a_filter);
    v_b3d = has_depth ? 1.0 : 0.0;
}
