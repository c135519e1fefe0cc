#version 330
// Native VRAM blown up to scale u_s by repeating each texel.
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);
}
