// Dynamic resolution set-up against the OpenGL renderer's ceiling: the
// floor from the minimum resolution, the on and inert lines, the CSV trace
// header, a forced level from the environment, and a status JSON that
// parses; the holds a vblank's conditions put on the controller; plus the
// floor rule on its own.

#include "gpu/present/dynres.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "core/fntrace.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "native/overlay_backend.h"

namespace {

TEST(DynresFloor, FromTheMinimumResolution) {
    struct Case {
        const char *name;
        int code, display, ref, ceiling, floor;
    };
    const Case cases[] = {
        {"720 lines over 240", 720, 0, 240, 4, 3},
        {"720 lines, 2x ceiling", 720, 0, 240, 2, 2},
        {"just above the reference", 241, 0, 240, 8, 2},
        {"the reference itself", 240, 0, 240, 8, 1},
        {"a scale code", -103, 0, 240, 8, 3},
        {"the display's lines", -1, 1080, 240, 8, 5},
        {"no minimum", 0, 1080, 240, 8, 1},
        {"no reference counts 240", 480, 0, 0, 8, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dynres_floor_for(c.code, c.display, c.ref, c.ceiling), c.floor);
    }
}

// The renderer's ceiling as its control surface reports it, without a
// context (steps are then refused, so the renderer's level stays).
class DynresSetup : public testing::Test {
protected:
    void SetUp() override {
        keep = {gl_detail::s_dyn_on, gl_detail::s_raster_ok, gl_detail::s_alloc_scale,
                g_gl_active,         g_video_ref_lines,      g_video_dynres_min};
        g_gl_active = 1;
        g_video_ref_lines = 240;
        g_video_dynres_min = 720;
    }
    void TearDown() override {
        unsetenv("PSX_DYNRES_TRACE");
        unsetenv("PSX_DYNRES_FORCE");
        gl_detail::s_dyn_on = keep[0];
        gl_detail::s_raster_ok = keep[1];
        gl_detail::s_alloc_scale = keep[2];
        g_gl_active = keep[3];
        g_video_ref_lines = keep[4];
        g_video_dynres_min = keep[5];
        dynres_setup();
    }
    std::string setup_with_ceiling(int ceiling) {
        gl_detail::s_dyn_on = 1;
        gl_detail::s_raster_ok = 1;
        gl_detail::s_alloc_scale = ceiling;
        testing::internal::CaptureStdout();
        dynres_setup();
        return testing::internal::GetCapturedStdout();
    }
    std::string status() {
        char buf[4096];
        const int n = psx_dynres_status_json(buf, sizeof buf);
        return "{" + std::string(buf, size_t(n)) + "}";
    }
    std::array<int, 6> keep{};
};

TEST_F(DynresSetup, OnAndInertLines) {
    EXPECT_EQ(setup_with_ceiling(4), "tessary: dynamic resolution on: 3x..4x (720..960 lines)\n");
    int enabled = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&enabled, nullptr, &floor, &ceiling);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(floor, 3);
    EXPECT_EQ(ceiling, 4);
    EXPECT_EQ(setup_with_ceiling(2),
              "tessary: dynamic resolution inert (floor = ceiling): 2x..2x (480..480 lines)\n");
    EXPECT_EQ(psx_dynres_force(2), -1) << "an inert controller takes no force";
}

TEST_F(DynresSetup, TraceForceAndStatus) {
    test_common::TempDir dir("tessary_dynres");
    const std::string trace = (dir.path() / "dynres.csv").string();
    setenv("PSX_DYNRES_TRACE", trace.c_str(), 1);
    setenv("PSX_DYNRES_FORCE", "2", 1);
    setup_with_ceiling(2);
    std::ifstream in(trace);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "t_s,level,load,late,vblank_hz,decision");
    const std::string json = status();
    EXPECT_NE(json.find("\"enabled\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"forced\":2,"), std::string::npos) << json;
    EXPECT_EQ(psx_dynres_force(0), 2);
    const std::filesystem::path file = dir.path() / "status.json";
    std::ofstream(file) << json;
    const std::string cmd =
        "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + file.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << json;
}


int s_compiling = 0;
int compiling() { return s_compiling; }
const CodeProviderOps kCompiler = {"test", nullptr, nullptr, compiling, nullptr};

std::string member(const std::string &json, const std::string &key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) return "";
    const size_t from = at + k.size();
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// Each vblank's conditions, the later rule naming the hold: the reason the
// debug server's status shows.
TEST_F(DynresSetup, TickHoldsForTheVblanksConditions) {
    struct Case {
        const char *name;
        bool started, entered, fast_forward, compiling;
        double state_load_s;
        const char *reason;
    };
    const Case cases[] = {
        {"before the game starts", false, false, false, false, 0.0, "\"boot\""},
        {"the game's first vblank", true, false, false, false, 0.0, "\"game entry\""},
        {"fast-forward", true, true, true, false, 0.0, "\"fast-forward\""},
        {"a background compile", true, true, false, true, 0.0, "\"overlay compile\""},
        {"a compile at the game's first vblank", true, false, false, true, 0.0, "\"overlay compile\""},
        {"a compile during fast-forward", true, true, true, true, 0.0, "\"overlay compile\""},
        {"a state load during a compile", true, true, false, true, 2.0, "\"savestate load\""},
    };
    const int keep_started = fntrace_is_game_started();
    const int keep_ff = s_presentation_fast_forward;
    gpu_reset_state(0);
    gpu_write_gp1(0x03000000u);  // display on
    code_provider_set_for_tests(&kCompiler);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fntrace_restore_game_started(0);
        s_presentation_fast_forward = 0;
        s_compiling = 0;
        setup_with_ceiling(4);
        dynres_tick();  // the first tick only takes its baseline
        if (c.entered) {
            fntrace_restore_game_started(1);
            dynres_tick();  // the game entry's own vblank
        }
        fntrace_restore_game_started(c.started ? 1 : 0);
        s_presentation_fast_forward = c.fast_forward ? 1 : 0;
        s_compiling = c.compiling ? 1 : 0;
        if (c.state_load_s > 0) dynres_note_hold(c.state_load_s);
        dynres_tick();
        const std::string json = status();
        EXPECT_EQ(member(json, "hold"), c.reason) << json;
    }
    code_provider_set_for_tests(nullptr);
    fntrace_restore_game_started(keep_started);
    s_presentation_fast_forward = keep_ff;
}
}  // namespace
