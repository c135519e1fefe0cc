#version 450
// Present pass: the source rectangle of the bound image, opaque, with the
// channels widened as the software scan-out widens them.

layout(push_constant) uniform Push {
    vec4 src_uv;
} pc;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    // The VRAM image holds each 5-bit channel c as c << 3; the picture
    // widens it as the software scan-out does, (c << 3) | (c >> 2), keeping
    // any finer value an enlarged surface holds between two steps.
    vec3 v8 = floor(texture(source, mix(pc.src_uv.xy, pc.src_uv.zw, v_uv)).rgb * 255.0 + 0.5);
    vec3 c5 = floor(v8 / 8.0);
    out_colour = vec4(min(v8 + floor(c5 / 4.0), 255.0) / 255.0, 1.0);
}
