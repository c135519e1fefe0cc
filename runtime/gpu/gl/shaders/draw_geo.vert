#version 330
// Untextured primitives: positions in native VRAM pixels (location 0) with
// an RGBA colour (location 1), mapped onto the full-VRAM surface or a wide
// target (u_xoff, u_xhalf, u_xscale, u_xcenter).
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_shift;
out vec4 v_col;
void main() {
    float x = (a_pos.x - u_xcenter) * u_xscale + u_xcenter;
    v_col = a_col;
    gl_Position = vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
