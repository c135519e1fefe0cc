#version 330
// The rectangle u_rect (x0, y0, x1, y1 in native pixels of a surface
// u_size native pixels large) as a four-vertex strip; the corner comes
// from the vertex index bits.
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? u_rect.z : u_rect.x, (gl_VertexID & 2) != 0 ? u_rect.w : u_rect.y);
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
