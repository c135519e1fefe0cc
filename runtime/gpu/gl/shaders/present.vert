#version 330
// The full-screen triangle of the present programs, with texture
// coordinates spanning u_uv_rect (x0, y0, x1, y1) over the viewport.
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = mix(u_uv_rect.xy, u_uv_rect.zw, p);
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
