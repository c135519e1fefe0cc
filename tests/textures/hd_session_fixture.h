// The HD texture session under test: a recording double of the OpenGL
// renderer's services, a VRAM of its own bound to the session, packs made
// from folders, and the session's state for inspection. Every test ends
// with the session shut down and the renderer table back at its defaults.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_session.h"
#include "textures/hd_texture_session_internal.h"

namespace hd_session_fixture {

// What the session asked of the renderer.
struct RendererLog {
    int clears = 0;
    std::vector<int> modes;
    std::vector<std::string> syncs;
    // The cache's answer to gl_renderer_hd_texture_cached, and the last question.
    bool cached = false;
    uint32_t cached_width = 0, cached_height = 0;
    uint64_t asked_key = 0, asked_revision = 0;
};

inline RendererLog& renderer_log() {
    static RendererLog log;
    return log;
}

inline void record_renderer() {
    renderer_log() = RendererLog{};
    g_hd_texture_renderer_services = HdTextureRendererServices{
        .gl_renderer_clear_hd_texture_cache = [] { ++renderer_log().clears; },
        .gl_renderer_hd_texture_cached =
            [](uint64_t key, uint64_t revision, uint32_t* w, uint32_t* h) {
                RendererLog& log = renderer_log();
                log.asked_key = key;
                log.asked_revision = revision;
                if (!log.cached) return 0;
                *w = log.cached_width;
                *h = log.cached_height;
                return 1;
            },
        .gl_renderer_render_thread_sync = [](const char* label) { renderer_log().syncs.push_back(label); },
        .gl_renderer_set_hd_texture_mode = [](int mode) { renderer_log().modes.push_back(mode); },
    };
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        record_renderer();
        vram.assign(1024 * 512, 0);
        gpu_hd_textures_bind_vram(vram.data());
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_bind_vram(nullptr);
        gpu_hd_textures_suppress_dumps(0);
        g_hd_texture_renderer_services = kHdTextureRendererServicesAbsent;
    }

    // A session of a Hashes.ini pack at dir (and a DuckStation-layout pack for
    // dumping when duck_dir is given).
    void install_hashes(const std::filesystem::path& dir, bool replacements, bool dump,
                        const std::filesystem::path& duck_dir = {}) {
        char err[256] = "";
        HdTexturePack* pack = nullptr;
        ASSERT_TRUE(hd_texture_pack_create(dir.c_str(), &pack, err, sizeof err)) << err;
        DuckTexturePack* duck = nullptr;
        if (!duck_dir.empty()) {
            ASSERT_EQ(duck_texture_pack_create(duck_dir.c_str(), &duck, err, sizeof err), 1) << err;
        }
        ASSERT_EQ(gpu_hd_textures_install(dir.c_str(), pack, duck, replacements, dump), 1);
    }
    void install_duck(const std::filesystem::path& dir, bool replacements, bool dump) {
        char err[256] = "";
        DuckTexturePack* duck = nullptr;
        ASSERT_EQ(duck_texture_pack_create(dir.c_str(), &duck, err, sizeof err), 1) << err;
        ASSERT_EQ(gpu_hd_textures_install(dir.c_str(), nullptr, duck, replacements, dump), 1);
    }
    hd_session::Session& session() { return *hd_session::state().session; }

    std::vector<uint16_t> vram;
};

}  // namespace hd_session_fixture
