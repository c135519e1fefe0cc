#version 450
// Textured drawing: PlayStation texel fetch from the native 16-bit mirror
// (4-bit and 8-bit palettes, 15-bit direct), texture window or clamp window,
// nearest or bilinear filtering, modulation, and the semi-transparency bit,
// with the pass selection of two-pass semi-transparent drawing.

layout(push_constant) uniform Push {
    layout(offset = 0) float bias;
    layout(offset = 4) float shift_x;
    layout(offset = 8) float half_width;
    layout(offset = 12) int pass;
    layout(offset = 16) int mask_set;
    layout(offset = 20) int filter_on;
    layout(offset = 32) ivec4 tex_window;
} pc;

layout(set = 0, binding = 0) uniform usampler2D raw_vram;

layout(location = 0) noperspective in vec2 v_uv_plain;
layout(location = 1) in vec2 v_uv_persp;
layout(location = 2) noperspective in vec4 v_colour;
layout(location = 3) flat in ivec2 v_page;
layout(location = 4) flat in ivec2 v_clut;
layout(location = 5) flat in int v_depth;
layout(location = 6) flat in int v_raw;
layout(location = 7) flat in ivec4 v_clamp;
layout(location = 8) flat in int v_persp;

layout(location = 0) out vec4 out_colour;

uint vram_at(int x, int y) {
    return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r;
}

ivec2 texel_address(ivec2 t) {
    int tu = t.x & 255;
    int tv = t.y & 255;
    int mx = pc.tex_window.x, my = pc.tex_window.y;
    if (mx != 0 || my != 0) {
        tu = (tu & ~(mx * 8)) | ((pc.tex_window.z & mx) * 8);
        tv = (tv & ~(my * 8)) | ((pc.tex_window.w & my) * 8);
    } else {
        tu = clamp(tu, v_clamp.x, v_clamp.z);
        tv = clamp(tv, v_clamp.y, v_clamp.w);
    }
    return ivec2(tu, tv);
}

uint fetch_texel(ivec2 t) {
    ivec2 a = texel_address(t);
    if (v_depth == 0) {
        uint word = vram_at(v_page.x + a.x / 4, v_page.y + a.y);
        int index = int((word >> uint((a.x & 3) * 4)) & 15u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    if (v_depth == 1) {
        uint word = vram_at(v_page.x + a.x / 2, v_page.y + a.y);
        int index = int((word >> uint((a.x & 1) * 8)) & 255u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    return vram_at(v_page.x + a.x, v_page.y + a.y);
}

// A texel's 5-bit channels.
vec3 texel5(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)); }

void main() {
    vec2 coord = v_persp != 0 ? v_uv_persp : v_uv_plain;
    if ((v_raw & 2) != 0) {
        // A polygon's rounded texel coordinate moves from the sample point
        // to the console's: at 1x the pixel's corner, above it the corner of
        // a native pixel centred on this one. bias + 1/64 is half a pixel of
        // this surface in native pixels.
        float half_px = pc.bias + 0.015625;
        coord += (dFdx(coord) + dFdy(coord)) * ((half_px - 0.515625) / (2.0 * half_px));
    }
    // Colours are worked in 5-bit units and written as c * 8 / 255, the
    // basis uploads write.
    vec3 c5;
    bool semi;
    bool exact = pc.filter_on == 0;
    if (exact) {
        uint t = fetch_texel(ivec2(floor(coord)));
        if (t == 0u) discard;
        c5 = texel5(t);
        semi = (t & 0x8000u) != 0u;
    } else {
        vec2 p = coord + pc.bias;
        vec2 base = floor(p);
        vec2 f = p - base - 0.5;
        ivec2 step_dir = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 w = abs(f);
        ivec2 b = ivec2(base);
        uint t0 = fetch_texel(b);
        if (t0 == 0u) discard;
        uint t1 = fetch_texel(b + ivec2(step_dir.x, 0));
        uint t2 = fetch_texel(b + ivec2(0, step_dir.y));
        uint t3 = fetch_texel(b + step_dir);
        float w0 = (1.0 - w.x) * (1.0 - w.y);
        float w1 = t1 == 0u ? 0.0 : w.x * (1.0 - w.y);
        float w2 = t2 == 0u ? 0.0 : (1.0 - w.x) * w.y;
        float w3 = t3 == 0u ? 0.0 : w.x * w.y;
        float sum = w0 + w1 + w2 + w3;
        c5 = (texel5(t0) * w0 + texel5(t1) * w1 + texel5(t2) * w2 + texel5(t3) * w3) / sum;
        float bits = (float(t0 >> 15) * w0 + float(t1 >> 15) * w1 + float(t2 >> 15) * w2 +
                      float(t3 >> 15) * w3) / sum;
        semi = bits >= 0.5;
    }
    if (pc.pass == 1 && semi) discard;
    if (pc.pass == 2 && !semi) discard;
    if ((v_raw & 1) == 0) {
        // Modulation by the colour in 8-bit units (128 leaves the texel
        // unchanged): nearest texels by the console's integer rule on the
        // colour rounded to 8 bits and cut to 5; filtered ones keep their
        // fraction.
        vec3 m8 = v_colour.rgb * 255.0;
        if (exact)
            c5 = min(floor(c5 * floor(floor(m8 + 0.5) / 8.0) / 16.0), 31.0);
        else
            c5 = clamp(c5 * m8 / 128.0, 0.0, 31.0);
    }
    out_colour = vec4(c5 * (8.0 / 255.0), (semi || pc.mask_set == 1) ? 1.0 : 0.0);
}
