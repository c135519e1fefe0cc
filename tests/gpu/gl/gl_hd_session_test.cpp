// The HD texture session on screen: the OpenGL renderer on Mesa's software
// driver asks the session for a replacement while it draws. A 64 x 64
// texture uploaded through the GP0 port and drawn as a sprite shows the
// pack's solid magenta PNG in place of its own colour, and its own colour
// again once replacements are off.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "gl_parity.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_session.h"
#include "textures/hd_texture_session_internal.h"

namespace {

using gl_parity::GlParity;

constexpr uint16_t kGreen = 0x03E0;
constexpr uint16_t kMagenta = 0x7C1F;

class GlHdSession : public GlParity {
protected:
    void SetUp() override {
        GlParity::SetUp();
        if (IsSkipped()) return;
        up(1);
        saved_ = g_gpu_hd_texture_hooks;
        hd_textures_attach_machine_hooks();
        gl_attach_hd_texture_services();
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memset(vram, 0, sizeof vram);
        gpu_reset_state(0);
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
        gpu_hd_textures_bind_vram(vram);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            gpu_hd_textures_shutdown();
            gpu_hd_textures_bind_vram(nullptr);
            g_gpu_hd_texture_hooks = saved_;
            g_hd_texture_renderer_services = kHdTextureRendererServicesAbsent;
        }
        GlParity::TearDown();
    }
    HdTexturePack* open_pack() {
        char err[256] = "";
        HdTexturePack* pack = nullptr;
        EXPECT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &pack, err, sizeof err)) << err;
        return pack;
    }
    // The sprite at (100, 300) sampling the 15-bit page at x 512, drawn raw.
    void draw_sprite() {
        gpu_write_gp0(0xE1000000u | 8u | 2u << 7);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 1023u | 511u << 10);
        gpu_write_gp0(0xE5000000u);
        gpu_write_gp0(0x65808080u);
        gpu_write_gp0(300u << 16 | 100u);
        gpu_write_gp0(0);
        gpu_write_gp0(64u << 16 | 64u);
    }
    uint16_t centre() {
        const gl_parity::Image v = gl_parity::read_gl_vram();
        return uint16_t(v[size_t(332) * 1024 + 132] & 0x7FFF);
    }
    // A 64 x 64 texture of one colour at (512, 0) through the port.
    static void upload(uint16_t colour) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0u << 16 | 512u);
        gpu_write_gp0(64u << 16 | 64u);
        for (int i = 0; i < 64 * 64 / 2; ++i) gpu_write_gp0(uint32_t(colour) << 16 | colour);
    }
    // A pack whose only replacement (solid magenta) belongs to the green
    // texture, installed and decoded; null when that fails.
    HdTexturePack* install_green_replacement() {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 64 * 64; ++i) {
            bytes.push_back(uint8_t(kGreen));
            bytes.push_back(uint8_t(kGreen >> 8));
        }
        key_ = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
        std::vector<uint8_t> magenta;
        for (int i = 0; i < 64 * 64; ++i) magenta.insert(magenta.end(), {255, 0, 255, 255});
        char name[32];
        std::snprintf(name, sizeof name, "%08x-00000000.png", key_);
        hd_png_fixture::write_file(tmp_.path() / name, hd_png_fixture::png_from_rgba(64, 64, magenta));
        HdTexturePack* pack = open_pack();
        if (!pack || gpu_hd_textures_install(tmp_.path().c_str(), pack, nullptr, 1, 0) != 1) return nullptr;
        int rc = 0;
        for (int i = 0; i < 400 && rc != 1; ++i) {
            rc = hd_texture_pack_request_decode(pack, key_, 0);
            if (rc != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return rc == 1 ? pack : nullptr;
    }
    uint32_t key_ = 0;

    GpuHdTextureHooks saved_{};
    test_common::TempDir tmp_{"glhd"};
};

TEST_F(GlHdSession, SpriteShowsTheReplacementOnlyWhileReplacementsAreOn) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 64 * 64; ++i) {
        bytes.push_back(uint8_t(kGreen));
        bytes.push_back(uint8_t(kGreen >> 8));
    }
    const uint32_t key = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
    std::vector<uint8_t> magenta;
    for (int i = 0; i < 64 * 64; ++i) magenta.insert(magenta.end(), {255, 0, 255, 255});
    char name[32];
    std::snprintf(name, sizeof name, "%08x-00000000.png", key);
    hd_png_fixture::write_file(tmp_.path() / name, hd_png_fixture::png_from_rgba(64, 64, magenta));

    HdTexturePack* pack = open_pack();
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(gpu_hd_textures_install(tmp_.path().c_str(), pack, nullptr, 1, 0), 1);
    EXPECT_EQ(gl_detail::s_hd_native_authority, 1);

    // The texture arrives through the port: the front door tells the session.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0u << 16 | 512u);
    gpu_write_gp0(64u << 16 | 64u);
    for (int i = 0; i < 64 * 64 / 2; ++i) gpu_write_gp0(uint32_t(kGreen) << 16 | kGreen);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
    // Decoded before the draw, which never waits for a decode.
    int rc = 0;
    for (int i = 0; i < 400 && rc != 1; ++i) {
        rc = hd_texture_pack_request_decode(pack, key, 0);
        if (rc != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(rc, 1);

    draw_sprite();
    EXPECT_EQ(centre(), kMagenta);
    EXPECT_GE(hd_session::state().session->counters.applied_draws, 1u);

    ASSERT_EQ(gpu_hd_textures_install(tmp_.path().c_str(), open_pack(), nullptr, 0, 0), 1);
    EXPECT_EQ(gl_detail::s_hd_native_authority, 0);
    draw_sprite();
    EXPECT_EQ(centre(), kGreen);
}

// A state load puts back VRAM whose texture has a replacement after other
// pixels were uploaded over it: the renderer's restage rebuilds the
// session's tracking from the uploads it remembers, so the replacement is
// drawn again. Switching the current CPU copy of VRAM (as the render thread's
// acquire does) keeps the tracking and points the session at the new copy.
TEST_F(GlHdSession, ReplacementSurvivesAStateLoadAndAVramCopySwitch) {
    HdTexturePack* pack = install_green_replacement();
    ASSERT_NE(pack, nullptr);
    upload(kGreen);
    draw_sprite();
    ASSERT_EQ(centre(), kMagenta);

    // Blue over it: its own colour, nothing tracked there any more.
    const std::vector<uint16_t> saved(vram, vram + 1024 * 512);
    upload(0x7C00);
    draw_sprite();
    EXPECT_EQ(centre(), 0x7C00);

    // The "load": VRAM as it was saved, written directly, then restaged.
    std::memcpy(vram, saved.data(), sizeof vram);
    gl_renderer_restage_vram_after_savestate();
    draw_sprite();
    EXPECT_EQ(centre(), kMagenta);

    // The other copy of VRAM becomes current and back again.
    std::vector<uint16_t> other(vram, vram + 1024 * 512);
    gl_detail::rth_bind_vram(other.data());
    EXPECT_EQ(hd_session::state().native_vram, other.data());
    draw_sprite();
    EXPECT_EQ(centre(), kMagenta);
    gl_detail::rth_bind_vram(vram);
    EXPECT_EQ(hd_session::state().native_vram, vram);
    draw_sprite();
    EXPECT_EQ(centre(), kMagenta);
}

}  // namespace
