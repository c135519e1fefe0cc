#version 330
// Fills the viewport with one value: clears and marks the post-effect
// mask work surfaces.
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
