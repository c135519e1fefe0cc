#version 330
// Resamples a copied depth buffer into the post-effect depth input in the
// guest's depth units: 256 / (1 - d) - 256, and 0 where nothing 3D was
// drawn (the cleared far value, or the 0.5 that 2D draws write).
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform vec4 u_dst;
out vec4 o;
void main() {
    int sx = u_src.x + int(floor((gl_FragCoord.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));
    int sy = u_src.y + int(floor((u_dst.z - gl_FragCoord.y) * float(u_src.w - u_src.y) / u_dst.z));
    float d = texelFetch(u_s, ivec2(sx, sy), 0).r;
    float sz = (d >= 0.999999 || abs(d - 0.5) < 1e-6) ? 0.0 : 256.0 / max(1.0 - d, 1e-6) - 256.0;
    o = vec4(sz, 0.0, 0.0, 1.0);
}
