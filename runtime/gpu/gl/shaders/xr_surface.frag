#version 330
// A mod surface's RGBA pixels, blended over the eye's view by alpha.
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
