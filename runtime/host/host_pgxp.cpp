// Session arming of precise geometry: hands the [video] settings to PGXP's
// arming and keeps the environment's overrides in the video settings.

#include "host/host_pgxp.h"

#include <cstdlib>

#include "base/messages.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"

// Copies the session's video settings into PGXP's own config, arms it, and passes the depth,
// colour and seam settings to the OpenGL renderer. Environment values reported by the arming are
// written back into cfg, so later readers of the settings see what is in force. The renderer's own
// variables are read last and so win over the settings, but they reach only the renderer and leave
// cfg as it was. The closing message reports the arming's result, not what was asked for.
void host_arm_pgxp(HostConfig& cfg, bool netplay) {
    TessaryV4::RuntimeConfig& v = cfg.game.runtime;
    PgxpSessionConfig c{};
    c.geometry_correction = v.geometry_correction ? 1 : 0;
    c.perspective_texturing = v.perspective_texturing ? 1 : 0;
    c.pgxp_cpu_mode = v.pgxp_cpu_mode ? 1 : 0;
    c.pgxp_tolerance = static_cast<float>(v.pgxp_tolerance);
    // Travels beside the value so that the arming can tell a configured tolerance from a default
    // one.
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
    // A negative value means the environment has no say and the setting stays; 0 turns it off,
    // anything above turns it on.
    if (in.env_geometry_correction >= 0) v.geometry_correction = in.env_geometry_correction != 0;
    if (in.env_perspective_texturing >= 0) v.perspective_texturing = in.env_perspective_texturing != 0;
    if (in.env_cpu_mode >= 0) v.pgxp_cpu_mode = in.env_cpu_mode != 0;
    gl_renderer_set_pgxp_seam(v.pgxp_seam);
    // The environment's say over the renderer's side of precise geometry.
    if (const char* e = std::getenv("PSX_PGXP_DEPTH"))
        gl_renderer_set_pgxp_depth(e[0] != '\0' && e[0] != '0');
    // Set but empty, or starting with 0, means off; unset keeps the configured value.
    if (const char* e = std::getenv("PSX_PGXP_COLOR"))
        gl_renderer_set_pgxp_color_perspective(e[0] != '\0' && e[0] != '0');
    if (const char* e = std::getenv("PSX_PGXP_SEAM"); e && *e)
        gl_renderer_set_pgxp_seam(int(std::strtol(e, nullptr, 10)));
    if (const char* e = std::getenv("PSX_PGXP_DEPTH_THRESHOLD"); e && *e) {
        char* end = nullptr;
        const double t = std::strtod(e, &end);
        // Text without a leading number leaves end at e and the configured threshold in place;
        // "0.5x" still gives 0.5.
        if (end != e) gl_renderer_set_pgxp_depth_threshold(static_cast<float>(t));
    }
    const bool any = r.geometry_correction || r.perspective_texturing;
    psx_message_out(
        "geometry correction %s, perspective texturing %s%s%s%s", r.geometry_correction ? "on" : "off",
        r.perspective_texturing ? "on" : "off", any && in.mod_request ? " (PGXP mod)" : "",
        r.culling ? ", precise culling" : "",
        any && gr_scale() < 2 ? " (needs an internal resolution of 2x or more to be visible)" : "");
}
