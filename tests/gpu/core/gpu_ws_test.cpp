// The widescreen engine's state and per-frame decision: the squeeze and
// margins for each aspect and display width, the native-wide offsets with
// the local split view, the GTE projection stamps, the activation rules
// (predicates, game mode, world evidence, video, retained-scene hold), the
// draw census with its CSV, and the scene-state reset on load and in the
// render-pass checkpoint.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu_words.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

constexpr uint32_t kGameplayGate = 0x800F0000u;

using gpu_words::v;

// Display width by GP1(08h): hres1 in bits 0-1, hres2 in bit 6.
void display_mode(uint32_t bits) { gpu_write_gp1(0x08000000u | bits); }

void next_frame() { s_frame_count += 1; }

// Every widescreen setting back at its default, on a freshly reset GPU at
// frame 5000.
class Widescreen : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }

    static void restore() {
        s_frame_count = 5000;
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_native_scene_predicate(nullptr);
        psx_mod_set_world_scene_predicate(nullptr);
        psx_mod_set_retained_scene_predicate(nullptr);
        ws_local_viewport_cfg = ws_local_viewport_native = 0;
        ws_local_viewport_state_addr = 0;
        ws_local_viewport_state_value_count = 0;
        ws_local_viewport_slot = 0;
        ws_local_view_only = ws_local_view_scope = 0;
        ws_view_camera_addr = ws_view_min_addr = ws_view_max_addr = ws_view_active_addr = 0;
        ws_view_manual = 0;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        gpu_ws_census_set(0);
        reset_with_recorder();
        psx_write_word(kGameplayGate, 0);
    }

    static GpuWsDebugInfo debug() {
        GpuWsDebugInfo d{};
        gpu_ws_get_debug(&d);
        return d;
    }
};

TEST_F(Widescreen, SqueezeForEachAspect) {
    struct Case {
        int num, den, mode, xnum, xden;
    } cases[] = {{4, 3, 1, 1, 1},  {16, 10, 1, 5, 6}, {16, 9, 1, 3, 4}, {21, 9, 1, 4, 7},
                 {32, 9, 1, 3, 8}, {16, 9, 2, 1, 1},  {16, 9, 0, 1, 1}, {0, -5, 1, 1, 1}};
    for (const Case &c : cases) {
        gpu_ws_configure(c.num, c.den, 0x80012340u, 1, c.mode);
        const GpuWsDebugInfo d = debug();
        EXPECT_EQ(d.squash_num, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(d.squash_den, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(d.configured, c.xnum != c.xden);
        EXPECT_EQ(d.mode, c.mode);
    }
    // Non-positive parts fall back to 4:3: nothing to widen.
    EXPECT_EQ(ws_cfg_num.load(), 4);
    EXPECT_EQ(ws_cfg_den.load(), 3);
    EXPECT_EQ(ws_x_margin(), 0);
    EXPECT_EQ(ws_anchor_addr, 0x80012340u);
}

TEST_F(Widescreen, MarginsByAspectWidthGuardAndOverride) {
    gpu_ws_set_full_2d(1);  // every frame a widened game frame
    struct Case {
        int num, den, mode;
        uint32_t display;  // GP1(08h) bits
        int guard, override_;
        int margin;
    } cases[] = {
        {16, 9, 1, 1, 0, -1, 53},     // 320
        {16, 9, 1, 0, 0, -1, 43},     // 256
        {16, 9, 1, 3, 0, -1, 107},    // 640
        {16, 9, 1, 0x40, 0, -1, 61},  // 368
        {21, 9, 1, 1, 0, -1, 120},   {16, 9, 1, 1, 8, -1, 61}, {16, 9, 1, 1, 0, 0, 0},
        {4, 3, 0, 1, 0, 25, 25},  // the override applies in mode 0 too
        {16, 9, 2, 1, 0, -1, 53},    {16, 9, 2, 1, 4, -1, 57}, {4, 3, 2, 1, 4, -1, 0},
    };
    for (const Case &c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        display_mode(c.display);
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_set_margin_override(c.override_);
        EXPECT_EQ(ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode << " display "
                                           << c.display << " guard " << c.guard;
    }
    // Margins in the units of a 320-pixel screen.
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    display_mode(1);
    EXPECT_EQ(ws_x_margin_320(), 53);
    display_mode(0);
    EXPECT_EQ(ws_x_margin_320(), (43 * 160 + 64) / 128);
    // A manual view doubles the native-wide margin before the guard.
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    display_mode(1);
    gpu_ws_set_cull_guard_pixels(5);
    ws_view_manual = 1;
    EXPECT_EQ(ws_x_margin(), 106 + 5);
    // The activation margin adds its guard only to a positive margin.
    gpu_ws_set_activation_guard_pixels(7);
    EXPECT_EQ(ws_activation_margin(), 118);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(ws_activation_margin(), 0);
    // An override does not open a local-view-only configuration outside its
    // scope.
    gpu_ws_set_margin_override(30);
    ws_local_view_only = 1;
    EXPECT_EQ(ws_x_margin(), 0);
}

TEST_F(Widescreen, MarginIsZeroOnANative43FrameInProjectionMode) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    display_mode(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // no evidence of a game frame
    EXPECT_EQ(ws_x_margin(), 0);
    EXPECT_EQ(debug().active, 0);
}

TEST_F(Widescreen, WidthsAndHalfWidthsOfOddRanges) {
    display_mode(0x40);
    gpu_write_gp1(0x06000000u | 0x300 | (0x300u << 12));  // empty range
    EXPECT_EQ(ws_disp_w(), 368);
    EXPECT_EQ(ws_cull_half_width(), 184);
    display_mode(1);
    gpu_write_gp1(0x06000000u | 100 | (101u << 12));  // a range too short for one pixel
    EXPECT_EQ(ws_disp_w(), 4);
    EXPECT_EQ(ws_cull_half_width(), 160);
    // Guards and gate counts are clamped.
    gpu_ws_set_cull_guard_pixels(300);
    EXPECT_EQ(ws_cull_guard_pixels, 256);
    gpu_ws_set_activation_guard_pixels(-1);
    EXPECT_EQ(ws_activation_guard_pixels, 0);
    uint32_t values[20];
    for (uint32_t i = 0; i < 20; ++i) values[i] = i;
    gpu_ws_set_gameplay_state_gate(kGameplayGate, values, 20);
    EXPECT_EQ(ws_gameplay_state_value_count, 16);
    EXPECT_EQ(ws_gameplay_state_values[15], 15u);
}

TEST_F(Widescreen, NativeWideOffsets) {
    gpu_ws_set_full_2d(1);
    struct Case {
        int num, den;
        uint32_t display;
        int offset;
    } cases[] = {{16, 9, 1, 53},  {16, 9, 0, 43}, {16, 9, 3, 107},
                 {21, 9, 1, 120}, {4, 3, 1, 0},   {5, 4, 1, 0}};
    for (const Case &c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, 2);
        display_mode(c.display);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.num << ":" << c.den << " display " << c.display;
        EXPECT_EQ(ws_nw_offset(), c.offset);
    }
    // The debug record: the extra columns and the view anchor.
    gpu_ws_configure(16, 9, 0, 0, 2);
    display_mode(1);
    EXPECT_EQ(debug().nw_extra, 106);
    EXPECT_EQ(debug().view_anchor, 0);
    ws_view_manual = 1;
    EXPECT_EQ(debug().view_anchor, 1);
    display_mode(3);  // 640 wide: no anchor
    EXPECT_EQ(debug().view_anchor, 0);
    // In projection mode there is no native-wide offset.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
}

TEST_F(Widescreen, LocalSplitViewHalvesTheDisplay) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    display_mode(1);
    gpu_write_gp1(0x03000000u);  // display on
    gpu_write_gp1(0x05000000u | 64);
    ws_local_viewport_cfg = 1;
    split_recent_left_age = 0;
    split_recent_right_age = 0;
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_cull_half_width(), 80);
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    EXPECT_EQ(ws_disp_x(), 64);
    ws_local_viewport_slot = 1;
    EXPECT_EQ(ws_disp_x(), 64 + 160);
    // A half not drawn lately ends the split view.
    split_recent_right_age = 9;
    EXPECT_EQ(ws_disp_w(), 320);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_disp_x(), 0);
}

TEST_F(Widescreen, ProjectionCountsStampWorldFrames) {
    const uint32_t f = uint32_t(s_frame_count);
    for (int i = 0; i < 2; ++i) psx_ws_note_gte_project(3);
    EXPECT_NE(ws_last_world3d_stamp, f);
    for (int i = 0; i < 14; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, f);
    EXPECT_NE(ws_sust_world3d_stamp, f);
    next_frame();
    for (int i = 0; i < 16; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_sust_world3d_stamp, f + 1);
    EXPECT_EQ(ws_gte_prev_verts, 48u);
    // A frame without projections between two busy ones.
    s_frame_count += 2;
    for (int i = 0; i < 16; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, f + 3);
    EXPECT_EQ(ws_sust_world3d_stamp, f + 1);
    EXPECT_EQ(ws_gte_prev_verts, 0u);
    // 512 vertices in two frames in a row: the retained-scene size.
    for (int i = 0; i < 160; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_world_scale[0], f + 3);
    next_frame();
    for (int i = 0; i < 171; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_world_scale[1], f + 4);
}

TEST_F(Widescreen, GteGameModeStampsFromThreeVertices) {
    gpu_ws_set_gte_game_mode(1);
    const uint32_t f = uint32_t(s_frame_count);
    psx_ws_note_gte_project(1);
    EXPECT_NE(ws_last_gte_stamp, f);
    next_frame();
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_gte_stamp, f + 1);
    EXPECT_EQ(ws_game_mode(), 1);
    s_frame_count += 46;
    EXPECT_EQ(ws_game_mode(), 0);
}

int s_predicate_calls = 0;
int native_yes() {
    s_predicate_calls += 1;
    return 1;
}

TEST_F(Widescreen, ModeZeroAndMissingEvidence) {
    s_predicate_calls = 0;  // other cases call the predicate too
    gpu_ws_set_native_scene_predicate(native_yes);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(s_predicate_calls, 0);
    gpu_ws_set_native_scene_predicate(nullptr);
    for (int mode : {1, 2}) {
        gpu_ws_configure(16, 9, 0, 0, mode);
        for (int i = 0; i < 4; ++i, next_frame()) {
            EXPECT_EQ(ws_game_mode(), 0);
            EXPECT_EQ(gpu_ws_present_native_43(), 1) << "mode " << mode;
        }
    }
}

TEST_F(Widescreen, VideoAndDeepColourAreNative) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_set_native_scene_predicate(native_yes);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_ws_set_native_scene_predicate(nullptr);
    next_frame();
    display_mode(1 | 0x10);  // 24-bit
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    next_frame();
    display_mode(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame();
    mdec_last_color_decode_cycle = psx_get_cycle_count();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_x_margin(), 0);
}

TEST_F(Widescreen, GameplayGateDecidesTheGameMode) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    const uint32_t values[] = {3, 5};
    gpu_ws_set_gameplay_state_gate(kGameplayGate, values, 2);
    psx_write_word(kGameplayGate, 4);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    psx_write_word(kGameplayGate, 5);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// Four polygons reaching past the left edge by more than 24 pixels.
void overhang_frame() {
    for (int i = 0; i < 4; ++i) gp0({0x20000000u, v(-40, 10), v(20, 10), v(0, 30)});
}

TEST_F(Widescreen, OverhangingFramesLatchAWorldScene) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    display_mode(1);
    const uint32_t values[] = {1};
    gpu_ws_set_gameplay_state_gate(kGameplayGate, values, 1);
    psx_write_word(kGameplayGate, 1);
    overhang_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // one frame is not enough
    next_frame();
    overhang_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // Confirmed for 6 more frames, then a grace of 6 after the last
    // confirmation.
    for (int i = 1; i <= 12; ++i) {
        next_frame();
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << i;
    }
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

int s_verdict = 0;
int retained_verdict() { return s_verdict; }

TEST_F(Widescreen, RetainedSceneHoldsItsDecision) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    display_mode(1);
    psx_mod_set_retained_scene_predicate(retained_verdict);
    // Not a game frame: native, and held.
    s_verdict = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Verdict 1 keeps the first frame's decision though this one is a world
    // frame.
    next_frame();
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    // Verdict 2 keeps it while the display stays put.
    next_frame();
    s_verdict = 2;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // The display moves: the held native decision and the scene evidence go.
    next_frame();
    ws_sust_ovh_stamp = uint32_t(s_frame_count);
    gpu_write_gp1(0x05000000u | 320);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_sust_ovh_stamp, uint32_t(s_frame_count) - 1000);
    EXPECT_EQ(ws_native_wide_active(), 1);
    // Without a verdict the candidate is taken each time.
    next_frame();
    s_verdict = 0;
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

void expect_scene_at_start(uint32_t frame) {
    const uint32_t old = frame - 1000;
    for (uint32_t stamp :
         {ws_last_ovh_stamp, ws_sust_ovh_stamp, ws_last_gte_stamp, ws_last_world3d_stamp,
          ws_sust_world3d_stamp, ws_world_scale[0], ws_world_scale[1], ws_last_tag_stamp, ws_last_3d_stamp})
        EXPECT_EQ(stamp, old);
    EXPECT_EQ(ws_ovh_frame, 0xFFFFFFFFu);
    EXPECT_EQ(ws_gte_frame, 0xFFFFFFFFu);
    EXPECT_EQ(ws_ovh_count + ws_ovh_prev + ws_gte_count + ws_gte_prev_verts, 0u);
    EXPECT_EQ(ws_scene_latch.latched + ws_scene_latch.world_active + ws_scene_latch.latch_frame, 0u);
    EXPECT_EQ(s_ws_scene_hold.held, 0);
    EXPECT_EQ(s_ws_scene_hold.held_value, 1);
    EXPECT_EQ(s_ws_scene_hold.key_valid, 0);
    EXPECT_EQ(s_ws_fmv_frame_cache, 0xFFFFFFFFu);
}

// Evidence of a busy world frame: overhangs, projections, a latched scene.
void gather_evidence() {
    const uint32_t values[] = {1};
    gpu_ws_set_gameplay_state_gate(kGameplayGate, values, 1);
    psx_write_word(kGameplayGate, 1);
    overhang_frame();
    next_frame();
    overhang_frame();
    for (int i = 0; i < 200; ++i) psx_ws_note_gte_project(3);
    gp0({0x30000000u, v(0, 0), 0, v(10, 0), 0, v(0, 10)});
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    ASSERT_EQ(ws_scene_latch.world_active, 1u);
}

TEST_F(Widescreen, LoadAndResetReturnTheSceneToItsStart) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    display_mode(1);
    gather_evidence();
    std::vector<uint8_t> state(gpu_snapshot_bytes());
    ASSERT_EQ(gpu_snapshot_write(state.data()), 1);
    s_frame_count += 3;
    ASSERT_EQ(gpu_snapshot_read(state.data(), uint32_t(state.size())), 1);
    expect_scene_at_start(uint32_t(s_frame_count));
    EXPECT_EQ(gpu_ws_present_native_43(), 1);  // the first frames after a load are not world frames

    gather_evidence();
    gpu_write_gp1(0x00000000u);
    expect_scene_at_start(uint32_t(s_frame_count));
}

TEST_F(Widescreen, CheckpointKeepsTheSceneScalars) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    display_mode(1);
    gather_evidence();
    const uint32_t world = ws_last_world3d_stamp, ovh = ws_sust_ovh_stamp, count = ws_gte_count;
    const WsSceneLatch latch = ws_scene_latch;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_ws_reset_scene_state();
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(ws_last_world3d_stamp, world);
    EXPECT_EQ(ws_sust_ovh_stamp, ovh);
    EXPECT_EQ(ws_gte_count, count);
    EXPECT_EQ(ws_scene_latch.world_stamp, latch.world_stamp);
    EXPECT_EQ(ws_scene_latch.world_active, 1u);
}

// Files of the census go to a scratch folder; names are taken inside it.
std::filesystem::path s_census_dir;
FILE *scratch_open(const char *path) { return std::fopen((s_census_dir / path).c_str(), "w"); }
int scratch_close(FILE *f, int keep) { return std::fclose(f) == 0 && keep; }

std::vector<std::string> lines_of(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class Census : public Widescreen {
protected:
    void SetUp() override {
        Widescreen::SetUp();
        s_census_dir =
            std::filesystem::temp_directory_path() / ("tessary_census_" + std::to_string(getpid()));
        std::filesystem::create_directories(s_census_dir);
        saved = g_gpu_diagnostics_hooks;
        g_gpu_diagnostics_hooks = {scratch_open, scratch_close};
    }
    void TearDown() override {
        g_gpu_diagnostics_hooks = saved;
        std::filesystem::remove_all(s_census_dir);
        Widescreen::TearDown();
    }
    GpuDiagnosticsHooks saved{};
};

// In one test, in order: nothing is recorded (or allocated) until the
// census is switched on.
TEST_F(Census, RecordsDumpsAndKeepsTheLatestRing) {
    gp0({0x20000000u, v(1, 2), v(3, 4), v(5, 6)});
    EXPECT_EQ(gpu_ws_census_seq(), 0u);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "none.csv"), 0u);
    EXPECT_FALSE(std::filesystem::exists(s_census_dir / "none.csv"));

    EXPECT_EQ(gpu_ws_census_set(5), 1);
    psx_write_half(0x1F800176u, 0xFFF6);  // camera x -10
    psx_write_half(0x1F800186u, 77);
    gp0({0xE3000000u | 64});                                     // draw area left 64
    gp0({0x28000000u, v(30, 2), v(-12, 4), v(45, 6), v(7, 8)});  // quad
    gp0({0x64808080u, v(-5, 9), 0x00000000u, 0x00100010u});      // sprite
    gp0({0x02000000u, 0, 0x00100010u});                          // fill: not a draw
    EXPECT_EQ(gpu_ws_census_seq(), 2u);
    const uint32_t f = uint32_t(s_frame_count);
    EXPECT_EQ(gpu_ws_census_dump(f, f, "census.csv"), 2u);
    const std::vector<std::string> l = lines_of(s_census_dir / "census.csv");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    EXPECT_EQ(l[1], std::to_string(f) + ",0xFFFFFFFF,-10,77,30,2,-12,45,64,0x28,0");
    EXPECT_EQ(l[2], std::to_string(f) + ",0xFFFFFFFF,-10,77,-5,9,-5,-5,64,0x64,0");

    // A range that is empty, and a name that cannot be created.
    EXPECT_EQ(gpu_ws_census_dump(f + 1, f, "empty.csv"), 0u);
    EXPECT_EQ(lines_of(s_census_dir / "empty.csv").size(), 1u);
    EXPECT_EQ(gpu_ws_census_dump(f, f, "missing/census.csv"), 0xFFFFFFFFu);
    g_gpu_diagnostics_hooks = saved;  // no diagnostics folder: refused
    EXPECT_EQ(gpu_ws_census_dump(f, f, "census.csv"), 0xFFFFFFFFu);
    g_gpu_diagnostics_hooks = {scratch_open, scratch_close};

    // 3,000,000 records over frames 0..2999 (1000 a frame, the two above
    // first): only the last 2,097,152 are kept, so frame 902 keeps 152 of
    // its records (and 901 none).
    const uint64_t before = gpu_ws_census_seq();
    for (uint64_t i = before; i < 3000000; ++i) {
        s_frame_count = i / 1000;
        gpu_ws_census_record(0x20);
    }
    EXPECT_EQ(gpu_ws_census_seq(), 3000000u);
    EXPECT_EQ(gpu_ws_census_dump(0, 903, "ring.csv"), 152u + 1000u);
    const std::vector<std::string> r = lines_of(s_census_dir / "ring.csv");
    ASSERT_EQ(r.size(), 1153u);
    EXPECT_EQ(r[1].rfind("902,", 0), 0u) << r[1];
    EXPECT_EQ(r.back().rfind("903,", 0), 0u) << r.back();

    // Switched off, the ring stops growing but stays.
    gpu_ws_census_set(0);
    gp0({0x20000000u, v(1, 2), v(3, 4), v(5, 6)});
    EXPECT_EQ(gpu_ws_census_seq(), 3000000u);
    EXPECT_EQ(gpu_ws_census_dump(2999, 2999, "last.csv"), 1000u);
}

}  // namespace
