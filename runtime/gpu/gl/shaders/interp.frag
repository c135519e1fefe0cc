#version 330
// A blend of the previous and the current frame by u_alpha, with gamma.
uniform sampler2D u_prev;
uniform sampler2D u_curr;
uniform float u_alpha;
uniform float u_gamma;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec3 c = mix(texture(u_prev, v_uv).rgb, texture(u_curr, v_uv).rgb, clamp(u_alpha, 0.0, 1.0));
    float g = u_gamma > 0.0 ? u_gamma : 1.0;
    frag = vec4(pow(c, vec3(1.0 / g)), 1.0);
}
