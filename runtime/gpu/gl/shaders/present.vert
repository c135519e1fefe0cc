#version 330
// The full-screen triangle of the present programs, from the vertex index
// alone. u_uv_rect is (u at the left edge, v at the top edge, u at the
// right edge, v at the bottom edge) of the viewport.
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
