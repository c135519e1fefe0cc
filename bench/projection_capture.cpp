// The projection hook's cost per RTPT: the untimed GTE dispatch with no hook,
// with capture on (each command recorded into a history), and with replay
// inside a pass (each command looked up and given a blended matrix).

#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "gpu/present/projection_capture.h"
#include "psx_memory.h"

namespace {

// RTPT is GTE function 0x30, held in the low six bits; it transforms three vertices with one
// command.
constexpr uint32_t kRtpt = 0x00080030u;
// Also the size given to psx_projection_create, so both hooked loops go back to index 0 before a
// frame would exceed it.
constexpr uint32_t kCommandsPerFrame = 4096;  // commands per captured frame

// Builds registers that each benchmark copies, so all three time the same transform. Control 0 to
// 4 hold the rotation matrix with 4096 as 1.0, two signed halves per word: 0x0F8C is 3980, about
// 0.97, and 0xFC18 is -1000.
CPUState capture_scene() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_ctrl(&cpu, 0, 0x00000F8Cu);
    gte_write_ctrl(&cpu, 1, 0x0000FC18u);
    gte_write_ctrl(&cpu, 2, 0x03E80FA0u);
    gte_write_ctrl(&cpu, 3, 0xFC180000u);
    gte_write_ctrl(&cpu, 4, 0x00000F8Cu);
    gte_write_ctrl(&cpu, 5, 40);
    gte_write_ctrl(&cpu, 6, -30);
    gte_write_ctrl(&cpu, 7, 2000);
    // The screen offsets are 16.16 fixed point, so the shift by 16 makes them 160.0 and 120.0.
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 300);
    gte_write_data(&cpu, 0, 0x0040FFC0u);
    gte_write_data(&cpu, 1, 0x20);
    gte_write_data(&cpu, 2, 0xFFC00040u);
    gte_write_data(&cpu, 3, 0xFFE0);
    gte_write_data(&cpu, 4, 0x00400040u);
    gte_write_data(&cpu, 5, 0x10);
    return cpu;
}

// A frame's vertices differ: the command number goes into VXY0.
void set_vertex(CPUState &cpu, uint32_t i) { gte_write_data(&cpu, 0, 0x00400000u | (i & 0xFFFF)); }

// The baseline to subtract from the other two. It pays for set_vertex as they do, and the modulo
// keeps its vertices in their range.
void BM_RtptNoHook(benchmark::State &state) {
    CPUState cpu = capture_scene();
    uint32_t i = 0;
    for (auto _ : state) {
        set_vertex(cpu, i++ % kCommandsPerFrame);
        psx_hle_gte_execute(&cpu, kRtpt);
        // Data register 14 is the newest screen coordinate; reading it keeps the result observed.
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
}

void BM_RtptCapture(benchmark::State &state) {
    CPUState cpu = capture_scene();
    PsxProjectionHistory *h = psx_projection_create(kCommandsPerFrame);
    psx_projection_capture_begin(h);
    uint32_t i = 0;
    for (auto _ : state) {
        // Closing a full frame and opening the next happens with the timer stopped, so only the
        // recording of commands is measured.
        if (i == kCommandsPerFrame) {
            state.PauseTiming();
            psx_projection_capture_end(h, 1, 1000.0);
            psx_projection_capture_begin(h);
            i = 0;
            state.ResumeTiming();
        }
        set_vertex(cpu, i++);
        psx_hle_gte_execute(&cpu, kRtpt);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    // The loop can stop in the middle of a frame, so the open capture is ended before its history
    // is destroyed.
    psx_projection_capture_end(h, 1, 1000.0);
    psx_projection_destroy(h);
}

void BM_RtptReplay(benchmark::State &state) {
    CPUState cpu = capture_scene();
    PsxProjectionHistory *h = psx_projection_create(kCommandsPerFrame);
    // Records two frames with the same vertices in the same order but a different X translation,
    // 40 and then 48, so a blend has two distinct matrices to work from. The register stays at 48
    // for the timed loop.
    for (int frame = 0; frame < 2; ++frame) {
        gte_write_ctrl(&cpu, 5, 40 + 8 * frame);
        psx_projection_capture_begin(h);
        for (uint32_t i = 0; i < kCommandsPerFrame; ++i) {
            set_vertex(cpu, i);
            psx_hle_gte_execute(&cpu, kRtpt);
        }
        psx_projection_capture_end(h, 1, 1000.0);
    }
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(h, 32768);
    uint32_t i = 0;
    for (auto _ : state) {
        if (i == kCommandsPerFrame) {
            state.PauseTiming();
            // Restarts the replay together with the index, so command i again carries the vertex
            // it was captured with.
            psx_projection_replay_begin(h, 32768);
            i = 0;
            state.ResumeTiming();
        }
        set_vertex(cpu, i++);
        psx_hle_gte_execute(&cpu, kRtpt);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    psx_projection_replay_end(h);
    // The flag is global and would otherwise stay set for whatever runs next in this process.
    g_psx_render_pass_active = 0;
    psx_projection_destroy(h);
}

}  // namespace

BENCHMARK(BM_RtptNoHook);
BENCHMARK(BM_RtptCapture);
BENCHMARK(BM_RtptReplay);
