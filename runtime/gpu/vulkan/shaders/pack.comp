#version 450
// Packs the scaled VRAM image into the native 16-bit mirror: the top-left
// sample of each pixel's block, five bits per channel, the mask bit on top.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform Push {
    int scale;
    int x0;
    int y0;
} pc;

layout(set = 0, binding = 0) uniform sampler2D scaled_vram;
layout(set = 0, binding = 1, r16ui) writeonly uniform uimage2D raw_vram;

void main() {
    int x = int(gl_GlobalInvocationID.x) + pc.x0;
    int y = int(gl_GlobalInvocationID.y) + pc.y0;
    if (x >= 1024 || y >= 512) return;
    vec4 c = texelFetch(scaled_vram, ivec2(x * pc.scale, y * pc.scale), 0);
    uvec4 q = uvec4(c * 255.0 + 0.5) >> 3;
    uint value = q.r | (q.g << 5) | (q.b << 10);
    if (c.a >= 0.5) value |= 0x8000u;
    imageStore(raw_vram, ivec2(x, y), uvec4(value, 0u, 0u, 0u));
}
