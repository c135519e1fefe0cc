#version 330
// Passes only where the colour copy of the target has the mask bit, so the
// stencil operation marks exactly those pixels.
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
    vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0);
    if (c.a < 0.5) discard;
    frag = vec4(0.0);
}
