// OpenGL renderer on Mesa's software driver (llvmpipe, on a private virtual
// X server): context bring-up until the pipeline is ready, and a pack of the
// whole full-VRAM surface into 16-bit pixels with its read-back, and the
// restage after a state load with an HD texture pack, at internal scales
// 1x and 4x.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/crc32.h"
#include "bench_window.h"
#include "gp0_stream.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/present/screenshot.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_session.h"

namespace {

void BM_BringUpToPipelineReady(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    glb_init(bench_window::pattern_vram().data());
    glb_set_scale(int(state.range(0)));
    bench_window::QuietStdout quiet;
    for (auto _ : state) {
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            break;
        }
        state.PauseTiming();
        gl_renderer_shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BringUpToPipelineReady)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PackAndReadBackFullVram(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    glb_init(bench_window::pattern_vram().data());
    glb_set_scale(int(state.range(0)));
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return;
        }
    }
    gl_detail::flush_cpu_upload();
    std::vector<uint16_t> out(1024 * 512);
    for (auto _ : state) {
        gl_vram_pack_rect(0, 0, 1024, 512);
        gl_vram_read_raw(0, 0, 1024, 512, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != bench_window::pattern_vram()) state.SkipWithError("read-back differs from VRAM");
    gl_renderer_shutdown();
}
BENCHMARK(BM_PackAndReadBackFullVram)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Restaging after a state load with an HD texture pack whose replacements
// belong to 32 uploaded 64 x 64 textures: the whole VRAM goes back onto the
// surface and the session rebuilds its tracking from the 32 resident
// uploads (their pixels hashed again).
void BM_RestageAfterStateLoadWithHdTextures(benchmark::State &state) {
    SDL_Window *win = bench_gp0::software_gl_window("gl bench");
    if (!win) {
        state.SkipWithError("no virtual X server or window");
        return;
    }
    static std::vector<uint16_t> vram_copy;
    vram_copy = bench_window::pattern_vram();
    glb_init(vram_copy.data());
    glb_set_scale(int(state.range(0)));
    {
        bench_window::QuietStdout quiet;
        if (!gl_renderer_init_context(win)) {
            state.SkipWithError("bring-up failed");
            return;
        }
    }
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    hd_textures_attach_machine_hooks();
    gl_attach_hd_texture_services();
    gpu_hd_textures_bind_vram(vram_copy.data());
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "tessary-bench-restage";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::vector<uint16_t> words(64 * 64);
    std::vector<uint8_t> rgb(64 * 64 * 3, 200);
    for (int i = 0; i < 32; ++i) {
        for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(i * 977 + k * 31);
        char name[40];
        std::snprintf(name, sizeof name, "%08x-00000000.png", crc32_compute(words.data(), words.size() * 2));
        screenshot_write_rgb((root / name).c_str(), rgb.data(), 64, 64);
    }
    char err[256] = "";
    HdTexturePack *pack = nullptr;
    if (!hd_texture_pack_create(root.c_str(), &pack, err, sizeof err) ||
        gpu_hd_textures_install(root.c_str(), pack, nullptr, 1, 0) != 1) {
        state.SkipWithError("the HD texture pack did not install");
        gl_renderer_shutdown();
        return;
    }
    for (int i = 0; i < 32; ++i) {
        for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(i * 977 + k * 31);
        gr_vram_transfer_in(64 * (i % 16), 256 + 64 * (i / 16), 64, 64, words.data());
    }
    gl_detail::flush_cpu_upload();
    for (auto _ : state) {
        gl_renderer_restage_vram_after_savestate();
        glFinish();
    }
    gpu_hd_textures_shutdown();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gl_renderer_shutdown();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_RestageAfterStateLoadWithHdTextures)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
