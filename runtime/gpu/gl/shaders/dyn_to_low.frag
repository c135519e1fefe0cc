#version 330
// One texel of each S x S block of the high-resolution surface: VRAM at
// native resolution.
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0);
}
