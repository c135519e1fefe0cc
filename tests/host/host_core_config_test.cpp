// Idle skipping, precise slicing and the guest cycle scale reach the
// execution core from the game description, with the environment
// overriding it as the host documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cycle_scale.h"
#include "core/dirty_ram.h"
#include "core/idle_skip.h"
#include "core/precise_slices.h"
#include "cpu_state.h"
#include "host/host_config_load.h"
#include "host/host_core_config.h"
#include "host_test_util.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

using host_test::ScratchDir;
using host_test::write_file;

const char kGame[] =
    "[game]\nname = \"Core\"\nexe = \"game.exe\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n"
    "[recompiler]\nseeds = \"seeds.txt\"\n";

const char* const kVars[] = {"PSX_IDLE_SKIP", "PSX_IDLE_SKIP_EXT",     "PSX_PRECISE_SLICE",
                             "PSX_GCS_BATCH", "PSX_GUEST_CYCLE_SCALE", "PSX_OVERLAY_REGION_FLOOR"};

struct Loaded {
    std::string out, err;
};

// Applies a description with `extra` appended under the given environment
// (null values unset).
Loaded load(const std::string& extra, std::initializer_list<std::pair<const char*, const char*>> env,
            const std::string& game = kGame) {
    for (const char* v : kVars) unsetenv(v);
    for (const auto& [k, v] : env) {
        if (v) setenv(k, v, 1);
    }
    ScratchDir dir;
    write_file(dir / "game.toml", game + extra);
    HostConfig cfg;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(host_load_game_description((dir / "game.toml").string(), cfg));
    Loaded r{testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    for (const char* v : kVars) unsetenv(v);
    return r;
}

TEST(HostCoreConfig, IdleSkipFromDescriptionAndEnvironment) {
    struct Case {
        const char* table;
        const char* env;
        const char* env_ext;
        int on, ext;
        const char* line;
    };
    const Case cases[] = {
        {"", nullptr, nullptr, 0, 0, "tessary: idle_skip disabled\n"},
        {"[runtime]\nidle_skip = true\n", nullptr, nullptr, 1, 0, "tessary: idle_skip enabled\n"},
        // Only a leading '1' enables.
        {"[runtime]\nidle_skip = true\n", "2", nullptr, 0, 0,
         "tessary: idle_skip disabled (environment override)\n"},
        {"", "1", "1", 1, 1,
         "tessary: idle_skip enabled (environment override)\n"
         "tessary: idle_skip store-counter loops on (environment override), 0 audited site(s) -- "
         "none listed, so nothing is skipped\n"},
        {"[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n"
         "idle_skip_store_counter_sites = [\"0x80012000\", \"0x80012040\"]\n",
         nullptr, nullptr, 1, 1,
         "tessary: idle_skip enabled\n"
         "tessary: idle_skip store-counter loops on, 2 audited site(s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const Loaded r = load(c.table, {{"PSX_IDLE_SKIP", c.env}, {"PSX_IDLE_SKIP_EXT", c.env_ext}});
        EXPECT_EQ(g_idle_skip_enabled, c.on);
        EXPECT_EQ(g_idle_skip_ext, c.ext);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// With store-counter loops on, the skip learns a loop's store from the
// memory map's last-store tracker: at an audited site the tracker runs (and
// the store gate sends translated stores through the tracking path), away
// from the sites it is off again.
TEST(HostCoreConfig, StoreCounterLoopsTrackTheGuestStoresAtTheAuditedSites) {
    load(
        "[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n"
        "idle_skip_store_counter_sites = [\"0x80012000\"]\n",
        {});
    const std::uint32_t tracker_gate = 1u << 4;
    CPUState cpu{};
    psx_idle_note_check(&cpu, 0x80012000u);
    EXPECT_EQ(g_psx_track_last_store, 1);
    EXPECT_NE(g_psx_store_gate & tracker_gate, 0u);
    psx_idle_note_check(&cpu, 0x80013000u);
    EXPECT_EQ(g_psx_track_last_store, 0);
    EXPECT_EQ(g_psx_store_gate & tracker_gate, 0u);
    load("", {});
}

TEST(HostCoreConfig, PreciseSlicingFollowsTheEnvironment) {
    load("", {{"PSX_PRECISE_SLICE", "1"}});
    EXPECT_EQ(g_psx_precise_slice, 1);
    load("", {{"PSX_PRECISE_SLICE", "0"}});
    EXPECT_EQ(g_psx_precise_slice, 0);
}

TEST(HostCoreConfig, GuestCycleScaleFromDescriptionAndEnvironment) {
    const char* timing =
        "[timing]\nguest_cycle_scale = 4\nguest_cycle_scale_batch = true\n"
        "guest_cycle_scale_gate = { addr = 0x1000, size = 2, mask = 0xFF, value = 7 }\n";
    Loaded r = load(timing, {});
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);
    EXPECT_EQ(g_psx_gcs_batch, 1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_count(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(0)->address, 0x1000u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(0)->value, 7u);
    // The closed RAM gate holds the live scale at 1.
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(r.err,
              "[timing] guest_cycle_scale 4, RAM gate (instructions charge 1/4 of their guest "
              "cycles; VBlank/timers/CD/SPU/DMA unchanged)\n");

    // The environment replaces the scale when it is 1 or more, and the batch
    // profile when set; the gates of the earlier description are gone.
    r = load("[timing]\nguest_cycle_scale = 4\nguest_cycle_scale_gated = true\n",
             {{"PSX_GUEST_CYCLE_SCALE", "8"}, {"PSX_GCS_BATCH", "0"}});
    EXPECT_EQ(psx_guest_cycle_scale_config(), 8u);
    EXPECT_EQ(g_psx_gcs_batch, 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_count(), 0u);
    EXPECT_NE(r.err.find("guest_cycle_scale 8, mod gate (instructions charge 1/8"), std::string::npos)
        << r.err;

    r = load("[timing]\nguest_cycle_scale = 3\n", {{"PSX_GUEST_CYCLE_SCALE", "0"}});
    EXPECT_EQ(psx_guest_cycle_scale_config(), 3u);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);

    // A scale of 1 prints nothing.
    r = load("", {});
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(r.err, "");
}

// The game's text image decides where the run-time overlay region starts
// (its end) and where the text begins (its start, when above the kernel
// area); a floor the description gives, then PSX_OVERLAY_REGION_FLOOR,
// replaces the end when it names an address at or above 64 KiB.
TEST(HostCoreConfig, OverlayRegionFloorFollowsTheTextImage) {
    struct Case {
        const char* load;
        const char* size;
        const char* runtime;
        const char* env;
        std::uint32_t lo, floor;
    };
    const Case cases[] = {
        // The demo game's shape: 0x7000 bytes of text from 0x80010000.
        {"0x80010000", "0x7000", "", nullptr, 0x10000, 0x17000},
        {"0x80020000", "0x10000", "", nullptr, 0x20000, 0x30000},
        // Text that ends in the kernel area leaves the core's layout.
        {"0x80008000", "0x4000", "", nullptr, 0x10000, 0x98000},
        {"0x80010000", "0x7000", "[runtime]\noverlay_region_floor = \"80050000\"\n", nullptr, 0x10000,
         0x50000},
        // No bit from 16 to 28: the variable changes nothing.
        {"0x80010000", "0x7000", "[runtime]\noverlay_region_floor = 0x60000\n", "0x1234", 0x10000, 0x60000},
        // The bits above 28 are dropped.
        {"0x80010000", "0x7000", "[runtime]\noverlay_region_floor = 0x60000\n", "0xA0070000", 0x10000,
         0x70000},
        {"0x80010000", "0x7000", "", "0x90000", 0x10000, 0x90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.load) + " " + c.size + " " + c.runtime + (c.env ? c.env : ""));
        const std::string game =
            std::string("[game]\nname = \"Core\"\nexe = \"game.exe\"\nload_address = \"") + c.load +
            "\"\nentry_pc = \"" + c.load + "\"\ntext_size = \"" + c.size +
            "\"\n[recompiler]\nseeds = \"seeds.txt\"\n";
        const Loaded r = load(c.runtime, {{"PSX_OVERLAY_REGION_FLOOR", c.env}}, game);
        EXPECT_EQ(g_text_image_lo, c.lo);
        EXPECT_EQ(g_overlay_region_floor, c.floor);
        char line[96];
        std::snprintf(line, sizeof line,
                      "tessary: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                      c.floor, c.lo);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    host_reset_text_layout();
    EXPECT_EQ(g_overlay_region_floor, 0x98000u);
    EXPECT_EQ(g_text_image_lo, 0x10000u);
}

}  // namespace
