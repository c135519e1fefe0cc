// The post-effect settings: the user preset (PSX_POST_SHADER, the user's
// presets folder), the bloom strength (PSX_BLOOM) and threshold, and their
// diagnostics. Each entry point takes GL access first, so a stage is never
// reset while it runs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_post_internal.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "platform/paths.h"

using namespace gl_detail;

namespace gl_post_detail {

// Holds the user preset's path and status, and applies changes to the post-effect settings.
// Choosing a preset tears down the user stage, stores the path and loads the stage again, while
// the bloom calls only change the strength and threshold. Changes to the preset or the strength
// end in pfx_mask_wanted_update, which has to run after the new state is in place. A non-empty
// environment variable wins over the value the host passes.
char s_pfx_user_path[1024] = "";
// Becomes 1 once PSX_POST_SHADER has supplied the path. From then on gl_renderer_set_post_shader
// ignores its argument, and nothing in these functions sets it back.
int s_pfx_user_env = 0;
char s_pfx_user_status[192] = "";

}  // namespace gl_post_detail

using namespace gl_post_detail;

namespace {

void access(const char *label) { rth_enter_exclusive(label, 0); }

// Appends `text` as a JSON string; false when it does not fit.
bool json_string(std::string &out, const char *text) {
    out += '"';
    for (const char *c = text; *c; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test,
        // so UTF-8 text would be escaped byte by byte.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += char(ch);
        }
    }
    out += '"';
    return true;
}

}  // namespace

extern "C" {

// Returns the length without the terminator, or 0 with an empty string. A path that does not fit
// is dropped whole, so the caller never sees a cut one. The folder is not created here.
size_t pfx_user_presets_dir(char *buffer, size_t size) {
    if (!buffer || !size) return 0;
    buffer[0] = 0;
    const std::string base = plat_local_appdata_dir();
    if (base.empty()) return 0;
    const int n = std::snprintf(buffer, size, "%s/tessary/presets", base.c_str());
    if (n < 0 || size_t(n) >= size) {
        buffer[0] = 0;
        return 0;
    }
    return size_t(n);
}

void gl_renderer_set_post_shader(const char *path) {
    access("post_shader");
    if (!s_pfx_user_env) {
        const char *env = std::getenv("PSX_POST_SHADER");
        if (env && env[0]) {
            std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", env);
            s_pfx_user_env = 1;
        }
    }
    if (!s_pfx_user_env) {
        PfxStage &st = s_pfx[kStageUser];
        // Must precede the release: names from a context that is gone are forgotten first, so they
        // are not deleted in a newer context where they may belong to other objects.
        pfx_check_context();
        pfx_stage_release(st);
        pfx_chain_free(&st.chain);
        // pfx_stage_load works once per stage, so both flags must be cleared for the new path to
        // be parsed.
        st.loaded = st.failed = 0;
        st.start = 0;
        s_pfx_user_status[0] = 0;
        // A null or empty path turns the user stage off: it stays released and the load below is
        // skipped.
        std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", path ? path : "");
    }
    if (s_pfx_user_path[0]) pfx_stage_load(kStageUser);
    pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) {
    access("post_shader");
    const PfxStage &st = s_pfx[kStageUser];
    return st.loaded && !st.failed ? 1 : 0;
}

int gl_renderer_post_shader_debug(char *buffer, int size) {
    access("post_shader_debug");
    if (!buffer || size <= 0) return 0;
    PfxLiveUniform live[16];
    const int n = pfx_live_copy(live, 16);
    // The result is a list of members without outer braces, such as
    // `"path":"","status":"","uniforms":{}`, for the caller to place inside an object.
    std::string out = "\"path\":";
    json_string(out, s_pfx_user_path);
    out += ",\"status\":";
    json_string(out, s_pfx_user_status);
    out += ",\"uniforms\":{";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        json_string(out, live[i].name);
        char values[128];
        // Nine significant digits are enough to get the same float back when the text is read.
        std::snprintf(values, sizeof values, ":[%.9g,%.9g,%.9g,%.9g]", live[i].v[0], live[i].v[1],
                      live[i].v[2], live[i].v[3]);
        out += values;
    }
    out += '}';
    // Output that does not fit is dropped whole, since cut JSON could not be parsed.
    if (out.size() + 1 > size_t(size)) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return int(out.size());
}

void gl_renderer_set_bloom(float strength) {
    access("set_bloom");
    const char *env = std::getenv("PSX_BLOOM");
    // Read on every call. Text that is not a number converts to 0 and so turns bloom off.
    if (env && env[0]) strength = std::strtof(env, nullptr);
    s_bloom = (strength > 0.0f) ? std::min(strength, 2.0f) : 0.0f;  // NaN fails the test too
    pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomDebug *record) {
    access("bloom_debug");
    // Out-of-range strengths are ignored here, not clamped: 2.5 changes nothing, whereas
    // gl_renderer_set_bloom would store 2. Passing -1 for both strength and threshold just reads
    // the current state.
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (!record) return;
    record->strength = s_bloom;
    record->threshold = s_bloom_thr;
    record->passes = s_bloom_passes;
    record->real_samples = 0;
    record->real_us = -1.0;
    record->generated_us = -1.0;
    record->generated_samples = 0;
    record->reused = s_pfx_reused;
}

}  // extern "C"
