#version 450
// Uploads and copies: six vertices spanning the destination rectangle.

layout(push_constant) uniform Push {
    layout(offset = 0) float bias;
    layout(offset = 4) int pass;
    layout(offset = 8) int mask_set;
    layout(offset = 12) int src_divisor;
    layout(offset = 16) ivec2 src_offset;
    layout(offset = 32) ivec4 dst_rect;
} pc;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                 vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));

void main() {
    vec2 c = kCorners[gl_VertexIndex];
    float x = mix(float(pc.dst_rect.x), float(pc.dst_rect.z), c.x);
    float y = mix(float(pc.dst_rect.y), float(pc.dst_rect.w), c.y);
    gl_Position = vec4((x + pc.bias) / 512.0 - 1.0, (y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
