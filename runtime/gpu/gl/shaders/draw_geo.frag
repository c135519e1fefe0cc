#version 330
// Untextured primitives: the screen-linear (or, per primitive, perspective)
// colour, dithered with the console's 4 x 4 matrix when the primitive is
// eligible, else rounded to 8 bits and cut to 5 as the console does before
// it blends; alpha carries the mask bit. The bloom-source passes (u_bcls)
// write nothing but decide which fragments survive for the stencil.
uniform int u_dither;
uniform int u_accurate;
uniform int u_bcls;
uniform int u_badd;
noperspective in vec4 v_col;
smooth in vec3 v_col_p;
noperspective in vec2 v_npos;
flat in int v_cp;
flat in int v_dith;
flat in float v_b3d;
out vec4 frag;

const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0, -3.0, 1.0, -4.0, 0.0, 3.0, -1.0,
                                    2.0, -2.0);

// A colour in 0..1 dithered to 5 bits per channel, in the surface's basis.
vec3 psx_dither(vec3 c) {
    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos))) & 3;
    float off = kDither[p.y * 4 + p.x];
    vec3 k = clamp(floor((c * 255.0 + off + 0.001) / 8.0), 0.0, 31.0);
    return u_accurate != 0 ? k * (8.0 / 255.0) : k / 31.0;
}

void main() {
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
    vec4 c = v_cp != 0 ? vec4(v_col_p, v_col.a) : v_col;
    if (u_dither != 0 && v_dith != 0)
        c.rgb = psx_dither(c.rgb);
    else if (u_accurate != 0)
        c.rgb = floor(floor(c.rgb * 255.0 + 0.5) / 8.0) * (8.0 / 255.0);  // the console's 5-bit colour
    frag = c;
}
