// PNG dumps of published stereo pairs: each eye and the side-by-side image,
// named by pair id, with a capture record per dumped pair. The folder must
// lie inside the diagnostics output folder; every file is new (an existing
// name is never replaced) and appears only once it is complete.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/png_stored.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_stereo.h"

namespace gl_detail {

namespace {

// The eye texture's rows, top (VRAM row order) first, as RGBA bytes.
bool read_eye(const StereoSlot &s, int eye, std::vector<uint8_t> &out) {
    if (!s.eye_tex[eye] || s.eye_w[eye] < 1 || s.eye_h[eye] < 1) return false;
    out.assign(size_t(s.eye_w[eye]) * size_t(s.eye_h[eye]) * 4, 0);
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, s.eye_tex[eye]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    return glGetError() == GL_NO_ERROR;
}

bool write_png(const char *name, const uint8_t *rgba, int w, int h) {
    std::string png;
    if (!png_encode_stored(rgba, uint32_t(w), uint32_t(h), 4, &png)) return false;
    return psx::atomic_create_file(name, png);
}

}  // namespace

void stereo_dump(int slot) {
    if (slot < 0 || slot > 1 || s_stereo_dump_left <= 0 || !s_stereo_dump_dir[0]) return;
    const StereoSlot &s = s_stereo_pair[slot];
    const unsigned long long id = static_cast<unsigned long long>(s.pair_id);
    std::vector<uint8_t> eyes[2];
    const bool have[2] = {read_eye(s, 0, eyes[0]), read_eye(s, 1, eyes[1])};
    char name[480];
    static const char *const kEyeNames[2] = {"left", "right"};
    for (int e = 0; e < 2; ++e) {
        if (!have[e]) continue;
        std::snprintf(name, sizeof name, "%s/p%06llu_%s.png", s_stereo_dump_dir, id, kEyeNames[e]);
        // A right-eye file that cannot be made ends the per-eye images.
        if (!write_png(name, eyes[e].data(), s.eye_w[e], s.eye_h[e]) && e == 1) break;
    }
    if (have[0] && have[1] && s.eye_w[0] == s.eye_w[1] && s.eye_h[0] == s.eye_h[1]) {
        const int w = s.eye_w[0], h = s.eye_h[0];
        std::vector<uint8_t> sbs(size_t(w) * 2 * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int e = 0; e < 2; ++e)
                std::memcpy(&sbs[(size_t(y) * 2 * w + size_t(e) * w) * 4], &eyes[e][size_t(y) * w * 4],
                            size_t(w) * 4);
        std::snprintf(name, sizeof name, "%s/p%06llu_sbs.png", s_stereo_dump_dir, id);
        write_png(name, sbs.data(), 2 * w, h);
    }
    if (s_stereo_capture_count < kStereoDumpMax) {
        StereoCaptureRecord &r = s_stereo_captures[s_stereo_capture_count++];
        r.pair_id = s.pair_id;
        r.guest_cycle = s.guest_cycle;
        r.width = uint32_t(s.eye_w[0]);
        r.height = uint32_t(s.eye_h[0]);
        std::memcpy(r.view_offsets, s.view_offsets, sizeof r.view_offsets);
    }
    --s_stereo_dump_left;
}

}  // namespace gl_detail

using namespace gl_detail;

extern "C" int gl_renderer_stereo_dump_arm(const char *dir, int count) {
    rth_enter_exclusive("stereo_dump_arm", 0);
    s_stereo_dump_left = 0;
    if (!dir || !dir[0] || count <= 0) return 0;
    if (std::strlen(dir) >= sizeof s_stereo_dump_dir || !dump_folder_is_plain_relative(dir)) {
        psx_message(
            "stereo dumps refused: give a relative folder inside the output folder (no '..', no absolute "
            "path, shorter than %zu characters)",
            sizeof s_stereo_dump_dir);
        return 0;
    }
    std::strcpy(s_stereo_dump_dir, dir);
    s_stereo_capture_count = 0;
    s_stereo_dump_left = count < kStereoDumpMax ? count : kStereoDumpMax;
    return 1;
}
