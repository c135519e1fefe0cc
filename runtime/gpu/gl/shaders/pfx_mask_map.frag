#version 330
// Resamples a mask work surface into the post-effect mask: each target
// pixel reads one surface texel of the rectangle u_src (x0, y0, x1, y1),
// rows taken top-down; u_dst is (first column, width, height, unused).
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform vec4 u_dst;
out vec4 o;
void main() {
    int sx = u_src.x + int(floor((gl_FragCoord.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));
    int sy = u_src.y + int(floor((u_dst.z - gl_FragCoord.y) * float(u_src.w - u_src.y) / u_dst.z));
    o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r, 0.0, 0.0, 1.0);
}
