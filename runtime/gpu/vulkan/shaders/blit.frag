#version 450
// Uploads and copies: one unfiltered source texel per target pixel, with the
// mask-bit pass selection and the forced mask bit.

layout(push_constant) uniform Push {
    layout(offset = 0) float bias;
    layout(offset = 4) int pass;
    layout(offset = 8) int mask_set;
    layout(offset = 12) int src_divisor;
    layout(offset = 16) ivec2 src_offset;
    layout(offset = 32) ivec4 dst_rect;
} pc;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 out_colour;

void main() {
    ivec2 at = ivec2(gl_FragCoord.xy) / pc.src_divisor + pc.src_offset;
    vec4 texel = texelFetch(source, at, 0);
    bool mask = texel.a >= 0.5;
    if (pc.pass == 1 && mask) discard;
    if (pc.pass == 2 && !mask) discard;
    out_colour = vec4(texel.rgb, (mask || pc.mask_set != 0) ? 1.0 : 0.0);
}
