#version 330
// A sprite that samples another framebuffer, read from that framebuffer's
// wide surface: transparent black texels are skipped, each channel is cut
// to the console's 5 bits (so repeated feedback does not drift brighter)
// and modulated like a textured sprite unless u_raw is set.
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 frag;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float k = float(textureSize(u_src, 0).y) / 512.0;
    vec4 c = texelFetch(u_src, ivec2(floor(n * k)), 0);
    if (c.a < 0.5 && c.r == 0.0 && c.g == 0.0 && c.b == 0.0) discard;
    vec3 q = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);
    vec3 col = u_accurate != 0 ? q * 8.0 / 255.0 : q / 31.0;
    if (u_raw == 0) col = clamp(col * u_mod / 255.0 * 2.0, 0.0, 1.0);
    frag = vec4(col, 1.0);
}
