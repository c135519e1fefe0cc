#version 450
// Present pass: the source rectangle of the bound image, opaque.

layout(push_constant) uniform Push {
    vec4 src_uv;
} pc;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void main() {
    out_colour = vec4(texture(source, mix(pc.src_uv.xy, pc.src_uv.zw, v_uv)).rgb, 1.0);
}
