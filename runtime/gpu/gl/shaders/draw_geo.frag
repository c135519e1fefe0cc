#version 330
// Untextured primitives: the interpolated colour; alpha carries the mask bit.
in vec4 v_col;
out vec4 frag;
void main() {
    frag = v_col;
}
