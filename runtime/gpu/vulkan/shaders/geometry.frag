#version 450
// Untextured drawing: the interpolated colour rounded to 8 bits and cut to
// 5, as the console does before it blends (written as c * 8 / 255), its
// alpha carrying the mask bit.

layout(location = 0) noperspective in vec4 v_colour;
layout(location = 0) out vec4 out_colour;

void main() {
    out_colour = vec4(floor(floor(v_colour.rgb * 255.0 + 0.5) / 8.0) * (8.0 / 255.0), v_colour.a);
}
