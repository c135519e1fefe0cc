#version 330
// Copies texels of u_src, keeping all of them (pass 0), only those without
// the mask bit (pass 1) or only those with it (pass 2); u_maskset sets the
// mask bit of every texel written.
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(u_src, p / u_src_div + u_src_off, 0);
    bool mask = c.a >= 0.5;
    if ((u_stp_pass == 1 && mask) || (u_stp_pass == 2 && !mask)) discard;
    frag = vec4(c.rgb, (mask || u_maskset != 0) ? 1.0 : 0.0);
}
