#version 330
// Untextured primitives: positions in native VRAM pixels (location 0) and a
// colour whose alpha packs the mask bit, the dither flag, perspective colour
// and PGXP depth (location 1). The target spans 2 u_xhalf native pixels
// across (u_xoff moves it, u_xscale/u_xcenter stretch backdrops) and 512
// down; u_shift lays the surface's pixel centres onto the console's grid.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec4 v_col;
smooth out vec3 v_col_p;
noperspective out vec2 v_npos;
flat out int v_cp;
flat out int v_dith;
flat out float v_b3d;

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
    float a = a_col.a;
    float m = 0.0;
    float sz = 0.0;
    int cp = 0;
    int d = 0;
    bool clear_vertex = false;
    bool far_form = false;
    if (a >= 0.0) {
        float code = floor(a * 0.5);
        m = a - 2.0 * code;
        if (code >= 131072.0) {
            d = 1;
            code -= 131072.0;
        }
        if (code >= 65536.0) {
            cp = 1;
            code -= 65536.0;
        }
        sz = code;
    } else if (a >= -1.5) {
        clear_vertex = true;
    } else {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        cp = int((bits >> 1u) & 1u);
        d = int((bits >> 2u) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
        far_form = true;
    }
    bool has_depth = sz > 0.5;
    float zn = clear_vertex ? 1.0 : (has_depth ? depth_of(sz) : 0.0);
    float w = (cp != 0 && has_depth) ? sz / 1024.0 : 1.0;

    float xb = stretch_x(a_pos.x);
    float x = (xb + u_shift + u_xoff) / u_xhalf - 1.0;
    float y = (a_pos.y + u_shift) / 256.0 - 1.0;
    gl_Position = vec4(x * w, y * w, zn * w, w);

    v_col = vec4(a_col.rgb, m);
    v_col_p = a_col.rgb;
    v_npos = vec2(xb, a_pos.y);
    v_cp = cp;
    v_dith = d;
    v_b3d = (has_depth && (a >= 0.0 || far_form)) ? 1.0 : 0.0;
}
