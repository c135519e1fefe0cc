#version 330
// Textured primitives: the 16-bit VRAM texel at the texel coordinate,
// modulated by the vertex colour; the second output is the blend factor of
// dual-source blending.
uniform usampler2D u_vram;
in vec2 v_uv;
in vec4 v_col;
out vec4 frag;
out vec4 blend_factor;
void main() {
    uint t = texelFetch(u_vram, ivec2(v_uv) & ivec2(1023, 511), 0).r;
    vec3 c = vec3(float(t & 31u), float((t >> 5u) & 31u), float((t >> 10u) & 31u)) * (8.0 / 255.0);
    frag = vec4(clamp(c * v_col.rgb * 2.0, 0.0, 1.0), (t & 0x8000u) != 0u ? 1.0 : 0.0);
    blend_factor = vec4(1.0);
}
