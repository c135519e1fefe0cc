#version 450
// Textured drawing: positions as for untextured drawing, divided by the
// primitive's perspective weight when it has one; texture coordinates go on
// both plain and perspective-corrected, the texturing parameters as integers.

layout(push_constant) uniform Push {
    layout(offset = 0) float bias;
    layout(offset = 4) float shift_x;
    layout(offset = 8) float half_width;
    layout(offset = 12) int pass;
    layout(offset = 16) int mask_set;
    layout(offset = 20) int filter_on;
    layout(offset = 32) ivec4 tex_window;
} pc;

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_clamp;
layout(location = 8) in float in_w;

layout(location = 0) noperspective out vec2 v_uv_plain;
layout(location = 1) out vec2 v_uv_persp;
layout(location = 2) noperspective out vec4 v_colour;
layout(location = 3) flat out ivec2 v_page;
layout(location = 4) flat out ivec2 v_clut;
layout(location = 5) flat out int v_depth;
layout(location = 6) flat out int v_raw;
layout(location = 7) flat out ivec4 v_clamp;
layout(location = 8) flat out int v_persp;

void main() {
    v_uv_plain = in_uv;
    v_uv_persp = in_uv;
    v_colour = in_colour;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_clamp = ivec4(floor(in_clamp + 0.5));
    v_persp = in_w > 0.0 ? 1 : 0;
    vec2 p = vec2((in_pos.x + pc.bias + pc.shift_x) / pc.half_width - 1.0,
                  (in_pos.y + pc.bias) / 256.0 - 1.0);
    if (in_w > 0.0) {
        float inv = 1.0 / in_w;
        gl_Position = vec4(p * inv, 0.0, inv);
    } else {
        gl_Position = vec4(p, 0.0, 1.0);
    }
}
