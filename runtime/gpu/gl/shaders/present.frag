#version 330
// The displayed picture: the source texture with gamma applied.
uniform sampler2D u_tex;
uniform float u_gamma;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec3 c = texture(u_tex, v_uv).rgb;
    float g = u_gamma > 0.0 ? u_gamma : 1.0;
    frag = vec4(pow(c, vec3(1.0 / g)), 1.0);
}
