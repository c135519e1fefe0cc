#version 450
// Untextured drawing: VRAM pixel positions to clip space, colour passed on
// without perspective correction.

layout(push_constant) uniform Push {
    float bias;
    float shift_x;
    float half_width;
} pc;

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_colour;

layout(location = 0) noperspective out vec4 v_colour;

void main() {
    v_colour = in_colour;
    gl_Position = vec4((in_pos.x + pc.bias + pc.shift_x) / pc.half_width - 1.0,
                       (in_pos.y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
