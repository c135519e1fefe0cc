// Session arming of precise geometry: the user's video settings, a mod's
// request and the environment overrides (PSX_GEOMETRY_CORRECTION,
// PSX_PERSPECTIVE_TEXTURING, PSX_PGXP_CPU_MODE, PSX_PGXP_CULLING) become the
// effective configuration, applied once at session start.

#include <cstdlib>

#include "base/messages.h"
#include "devices/pgxp_detail.h"

PgxpSessionHooks g_pgxp_session_hooks = {nullptr, nullptr};

namespace {

int s_mod_request = 0, s_mod_request_cpu = 0, s_mod_request_cull = 0;

// -1 when unset; otherwise 1 unless the value is empty or starts with '0'.
int env_switch(const char *name) {
    const char *v = std::getenv(name);
    if (!v) return -1;
    return (v[0] != '\0' && v[0] != '0') ? 1 : 0;
}

}  // namespace

int pgxp_mod_request(int request, int cpu_mode, int culling) {
    s_mod_request = request != 0;
    s_mod_request_cpu = request != 0 && cpu_mode != 0;
    s_mod_request_cull = request != 0 && culling != 0;
    return s_mod_request_cull;
}

int pgxp_mod_requested(int32_t *cpu_mode, int32_t *culling) {
    if (cpu_mode) *cpu_mode = s_mod_request_cpu;
    if (culling) *culling = s_mod_request_cull;
    return s_mod_request;
}

int pgxp_mod_request_take(int32_t *cpu_mode, int32_t *culling) {
    const int r = pgxp_mod_requested(cpu_mode, culling);
    pgxp_mod_request(0, 0, 0);
    return r;
}

void psx_pgxp_session_reset() { pgxp_mod_request(0, 0, 0); }

PgxpSessionResult *psx_pgxp_session_arm(PgxpSessionResult *result, const PgxpSessionConfig *config,
                                        PgxpSessionInputs *inputs) {
    const PgxpSessionConfig c = config ? *config : PgxpSessionConfig{};
    const int eg = env_switch("PSX_GEOMETRY_CORRECTION");
    const int et = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int ec = env_switch("PSX_PGXP_CPU_MODE");
    const int ek = env_switch("PSX_PGXP_CULLING");
    int32_t mc = 0, mk = 0;
    const int m = pgxp_mod_request_take(&mc, &mk);

    const int ug = c.geometry_correction != 0, ut = c.perspective_texturing != 0, uc = c.pgxp_cpu_mode != 0;
    const bool only = c.pgxp_mod_only != 0;
    int g = eg >= 0 ? eg : (only ? m : (ug || m));
    int t = et >= 0 ? et : (only ? m : (ut || m));
    int cm = ec >= 0 ? ec : (only ? (m && mc) : (uc || (m && mc)));
    int k = (c.netplay || !g) ? 0 : (ek >= 0 ? ek : (m && mk));

    pgxp_set_tolerance(c.pgxp_tolerance_set ? c.pgxp_tolerance : 0.5f);
    pgxp_set_position_fallback(c.pgxp_position_fallback_set ? c.pgxp_position_fallback : 1);
    pgxp_set_preserve_projection(c.pgxp_preserve_projection);
    pgxp_set_culling(k);
    // Both features draw from the shadows, so PGXP is switched on with
    // either; their own services are told when they exist.
    pgxp_set_enabled(g || t);
    if (g_pgxp_session_hooks.geometry_correction_set) {
        // A correction that could not be had is reported as off.
        g = g_pgxp_session_hooks.geometry_correction_set(g) ? g : 0;
        if (!g) k = 0;
        pgxp_set_culling(k);
    }
    if (g_pgxp_session_hooks.texture_correction_set) g_pgxp_session_hooks.texture_correction_set(t);
    pgxp_set_cpu_mode(cm);
    if ((g || t) && !pgxp_enabled()) {
        // The shadow tables could not be had (already reported): nothing
        // precise can happen, so say so rather than report it on.
        g = t = cm = k = 0;
        pgxp_set_culling(0);
        pgxp_set_cpu_mode(0);
        if (g_pgxp_session_hooks.geometry_correction_set) g_pgxp_session_hooks.geometry_correction_set(0);
        if (g_pgxp_session_hooks.texture_correction_set) g_pgxp_session_hooks.texture_correction_set(0);
    }

    PgxpSessionResult local{};
    PgxpSessionResult *r = result ? result : &local;
    r->geometry_correction = g;
    r->perspective_texturing = t;
    r->cpu_mode = cm;
    r->culling = k;
    if (inputs) {
        *inputs = PgxpSessionInputs{ug, ut, uc,          eg,          et,           ec,
                                    ek, m,  int32_t(mc), int32_t(mk), only ? 1 : 0, c.netplay ? 1 : 0};
    }
    return result;
}
