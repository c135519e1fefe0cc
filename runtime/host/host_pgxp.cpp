// Session arming of precise geometry: hands the [video] settings to PGXP's
// arming and keeps the environment's overrides in the video settings.

#include "host/host_pgxp.h"

#include "base/messages.h"
#include "devices/pgxp.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"

void host_arm_pgxp(HostConfig& cfg, bool netplay) {
    TessaryV4::RuntimeConfig& v = cfg.game.runtime;
    PgxpSessionConfig c{};
    c.geometry_correction = v.geometry_correction ? 1 : 0;
    c.perspective_texturing = v.perspective_texturing ? 1 : 0;
    c.pgxp_cpu_mode = v.pgxp_cpu_mode ? 1 : 0;
    c.pgxp_tolerance = static_cast<float>(v.pgxp_tolerance);
    c.pgxp_tolerance_set = v.has_pgxp_tolerance ? 1 : 0;
    c.pgxp_position_fallback = v.pgxp_position_fallback ? 1 : 0;
    c.pgxp_position_fallback_set = v.has_pgxp_position_fallback ? 1 : 0;
    c.pgxp_preserve_projection = v.pgxp_preserve_projection ? 1 : 0;
    c.pgxp_mod_only = v.pgxp_mod_only ? 1 : 0;
    c.netplay = netplay ? 1 : 0;
    // PGXP depth and perspective colour on OpenGL.
    gl_renderer_set_pgxp_depth(v.pgxp_depth_buffer ? 1 : 0);
    gl_renderer_set_pgxp_color_perspective(v.pgxp_color_correction ? 1 : 0);
    gl_renderer_set_pgxp_depth_threshold(static_cast<float>(v.pgxp_depth_threshold));
    PgxpSessionResult r{};
    PgxpSessionInputs in{};
    psx_pgxp_session_arm(&r, &c, &in);
    if (in.env_geometry_correction >= 0) v.geometry_correction = in.env_geometry_correction != 0;
    if (in.env_perspective_texturing >= 0) v.perspective_texturing = in.env_perspective_texturing != 0;
    if (in.env_cpu_mode >= 0) v.pgxp_cpu_mode = in.env_cpu_mode != 0;
    gl_renderer_set_pgxp_seam(v.pgxp_seam);
    if (r.geometry_correction || r.perspective_texturing)
        psx_message_out(
            "precise geometry on (geometry correction %d, perspective texturing %d, cpu mode %d, "
            "culling %d)",
            r.geometry_correction, r.perspective_texturing, r.cpu_mode, r.culling);
}
