#version 330
// The top-left texel of each native pixel's block of the scaled surface as
// a 16-bit VRAM pixel: 5 bits per channel, bit 15 the mask bit.
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(u_hr, p * u_scale, 0);
    uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    uint v = k.r | (k.g << 5u) | (k.b << 10u);
    if (c.a >= 0.5) v |= 0x8000u;
    o_pix = v;
}
