#version 330
// A mod surface quad in an eye's clip space; the eye images are stored
// with their first row at the bottom, so y is negated.
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
}
