#version 330
// Rectangles in native VRAM pixels onto a target that starts at another
// column and has another width (u_xoff = minus its first column, u_xhalf =
// half its width in native pixels).
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
