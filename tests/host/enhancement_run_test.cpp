// The built-in enhancement packages as a player selects them in the mods
// store beside the program: each changes a real run of the demo game (its
// picture, its sound path, its rewind or its internal resolution) and is
// named in the "host enhancements" line; on the OpenGL renderer, changing
// an option while the game plays (through a menu of the player's own, the
// way an in-game menu does) changes the next frames without a restart.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/image_decode.h"
#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

struct Option {
    const char* id;
    std::vector<const char*> choices;  // the first is the default
    const char* chosen;                // nullptr: the default
};

struct Package {
    const char* id;       // psx.enhancement.<feature>, or psx.feature.rewind
    const char* feature;  // also the plugin's name after "psx."
    std::vector<Option> options;
};

// A package as the mods store holds it: its manifest under installed/ and
// its feature selected in state.toml with the chosen option values.
void install_packages(const fs::path& mods, const std::vector<Package>& packages) {
    std::string state = "format_version = 2\n";
    for (const Package& p : packages) {
        std::string m = std::string("format_version = 11\nid = \"") + p.id +
                        "\"\nversion = \"1.0.0\"\nname = \"" + p.feature +
                        "\"\n\n[[target]]\ngame_id = \"*\"\n\n" + "[[feature]]\nid = \"" + p.feature +
                        "\"\nname = \"" + p.feature + "\"\n\n[[plugin]]\nfeature = \"" + p.feature +
                        "\"\nid = \"psx." + p.feature + "\"\n";
        std::string values;
        for (const Option& o : p.options) {
            m += std::string("\n[[option]]\nfeature = \"") + p.feature + "\"\nid = \"" + o.id +
                 "\"\nlabel = \"" + o.id + "\"\ntype = \"choice\"\ndefault = \"" + o.choices.front() +
                 "\"\nchoice = [";
            for (std::size_t i = 0; i < o.choices.size(); ++i)
                m += std::string(i ? ", " : "") + "{ value = \"" + o.choices[i] + "\", label = \"" +
                     o.choices[i] + "\" }";
            m += "]\n";
            if (o.chosen) values += std::string(o.id) + " = \"" + o.chosen + "\"\n";
        }
        fs::create_directories(mods / "installed" / p.id / "1.0.0");
        write_file(mods / "installed" / p.id / "1.0.0" / "manifest.toml", m);
        state += std::string("\n[[package]]\nid = \"") + p.id +
                 "\"\nversion = \"1.0.0\"\n\n[[feature]]\npackage_id = \"" + p.id + "\"\nid = \"" +
                 p.feature + "\"\nenabled = true\n";
        if (!values.empty()) state += "\n[feature.values]\n" + values;
    }
    write_file(mods / "state.toml", state);
}

const Package kCrt = {"psx.enhancement.crt-filter",
                      "crt-filter",
                      {{"screen_model", {"crt", "composite", "trinitron"}, "trinitron"},
                       {"scanlines", {"off", "on"}, nullptr},
                       {"scanline_strength", {"50", "80"}, nullptr}}};
const Package kImage = {"psx.enhancement.image-filtering",
                        "image-filtering",
                        {{"smoothing", {"smooth", "sharp"}, "sharp"},
                         {"texture_filtering", {"nearest", "bilinear"}, "bilinear"},
                         {"fmv_filtering", {"nearest", "bilinear"}, nullptr}}};
const Package kAudio = {"psx.enhancement.enhanced-audio", "enhanced-audio", {}};
const Package kRewind = {
    "psx.feature.rewind", "rewind", {{"buffer", {"50", "100"}, "100"}, {"interval", {"15", "4"}, "4"}}};
const Package kResolution = {
    "psx.enhancement.internal-resolution", "internal-resolution", {{"resolution", {"1x", "2x", "3x"}, "2x"}}};

struct EnhRun {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> state;
    std::string picture;
};

bool have_enhancement_run_programs() {
    return fs::exists(e2e::kBinary / "demo" / "game.cue") && fs::exists(e2e::kBootRom) &&
           fs::exists(e2e::kBinary / "tests" / "bringup_child");
}

// The program (its entry with the bring-up report) in a folder of its own,
// where it finds its mods.
void install_child(const fs::path& dir) {
    std::error_code ec;
    fs::create_hard_link(e2e::kBinary / "tests" / "bringup_child", dir / "tessary", ec);
    if (ec) fs::copy_file(e2e::kBinary / "tests" / "bringup_child", dir / "tessary");
}

// The demo game headless to frame 300 (its title), with the picture on
// display and the report written when it ends.
EnhRun run_headless(const fs::path& dir) {
    PlatProcessOptions o;
    o.argv = {(dir / "tessary").string(), "--headless", "--bios",
              e2e::kBootRom.string(),     "--disc",     (e2e::kBinary / "demo" / "game.cue").string()};
    o.working_dir = dir.string();
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                   {"TESSARY_BRINGUP_STATE", (dir / "state.txt").string()},
                   {"TESSARY_BRINGUP_SHOT", (dir / "shot.png").string()},
                   {"PSX_RUNTIME_PERF_DIAG", "1"},
                   {"PSX_BENCH_WINDOW", "60:300"},
                   {"PSX_BENCH_EXIT", "1"}};
    o.timeout_ms = 120000;
    std::error_code ec;
    fs::remove(dir / "state.txt", ec);
    fs::remove(dir / "shot.png", ec);
    PlatProcessResult r;
    plat_process_run(o, &r);
    EnhRun out;
    out.status = r.started && !r.timed_out ? r.exit_code : -1;
    out.output = r.output;
    out.state = host_test::read_key_values(dir / "state.txt");
    out.picture = read_file(dir / "shot.png");
    return out;
}

TEST(EnhancementPackages, EachSelectedPackageChangesTheRun) {
    if (!have_enhancement_run_programs()) GTEST_SKIP() << "demo game not built";
    ScratchDir dir;
    install_child(dir.path());
    const EnhRun plain = run_headless(dir.path());
    ASSERT_EQ(plain.status, 0) << plain.output.substr(plain.output.size() > 3000 ? plain.output.size() - 3000
                                                                                 : 0);
    ASSERT_FALSE(plain.picture.empty());
    EXPECT_EQ(plain.output.find("tessary: host enhancements:"), std::string::npos) << plain.output;

    const struct {
        const Package* package;
        std::vector<std::string> lines;
        std::vector<std::string> state;
        bool picture_differs;
    } cases[] = {
        {&kCrt,
         {"tessary: host enhancements: CRT Filter\n", "tessary: screen-colour model trinitron\n"},
         {"video.screen=3", "video.scanlines=0"},
         true},
        {&kImage,
         {"tessary: host enhancements: Image Filtering\n"},
         {"video.texfilter=1", "gr.texture_filter=1", "video.aa=0"},
         true},
        {&kAudio,
         {"tessary: host enhancements: Enhanced Audio\n",
          "tessary: SPU float-shadow enabled (verified-enhancement)\n"},
         {"spu.shadow=1"},
         false},
        {&kRewind,
         {"tessary: host enhancements: Rewind\n"},
         {"rewind.enabled=1", "rewind.depth=100", "rewind.interval=4"},
         false},
        {&kResolution,
         {"tessary: host enhancements: Internal Resolution 2x\n"},
         {"video.applied_scale=2"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package->id);
        fs::remove_all(dir / "mods");
        install_packages(dir / "mods", {*c.package});
        const EnhRun r = run_headless(dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
        for (const std::string& kv : c.state) {
            const std::size_t eq = kv.find('=');
            ASSERT_TRUE(r.state.count(kv.substr(0, eq))) << kv;
            EXPECT_EQ(r.state.at(kv.substr(0, eq)), kv.substr(eq + 1)) << kv;
        }
        if (c.picture_differs)
            EXPECT_TRUE(r.picture != plain.picture) << "the frame is the one without the package";
    }
    // The same line names every package selected together, in its order.
    fs::remove_all(dir / "mods");
    install_packages(dir / "mods", {kRewind, kAudio, kImage, kCrt});
    const EnhRun all = run_headless(dir.path());
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_NE(
        all.output.find("tessary: host enhancements: CRT Filter Image Filtering Enhanced Audio Rewind\n"),
        std::string::npos)
        << all.output;
}

// How much the rows (or columns) of a presented picture differ within the
// pairs that a 2x upscale of the console's 240 lines makes: the least, over
// both pairings, of the mean brightness step inside a pair, against the
// mean brightness. Scanlines darken one row of each pair.
double pair_step(const std::string& png, bool columns) {
    std::uint32_t w = 0, h = 0;
    std::uint8_t* px = psx::image_load_rgba(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(),
                                            psx::kImagePng, &w, &h);
    if (!px || w < 4 || h < 4) return -1.0;
    std::vector<double> line(columns ? w : h, 0.0);
    double total = 0.0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = px + (std::size_t(y) * w + x) * 4;
            line[columns ? x : y] += p[0] + p[1] + p[2];
            total += p[0] + p[1] + p[2];
        }
    }
    psx::image_free(px);
    double step[2] = {0.0, 0.0};
    for (int phase = 0; phase < 2; ++phase) {
        int n = 0;
        for (std::size_t i = phase; i + 1 < line.size(); i += 2, ++n)
            step[phase] += std::fabs(line[i] - line[i + 1]);
        step[phase] /= n;
    }
    const double mean = total / double(line.size());
    return mean > 0.0 ? std::min(step[0], step[1]) / mean : -1.0;
}

std::string ask(int port, const std::string& line) { return e2e::request(port, line); }

// The value state.toml keeps for an option of a package's feature, or ""
// when its [[feature]] block does not name one.
std::string kept_option(const std::string& state, const std::string& package, const std::string& option) {
    const std::size_t block = state.find("[[feature]]\npackage_id = \"" + package + "\"");
    if (block == std::string::npos) return {};
    const std::size_t end = state.find("[[", block + 2);
    const std::string text = state.substr(block, end == std::string::npos ? std::string::npos : end - block);
    for (const std::string key : {"\"" + option + "\" = \"", option + " = \""}) {
        const std::size_t at = text.find("\n" + key);
        if (at == std::string::npos) continue;
        const std::size_t from = at + 1 + key.size();
        return text.substr(from, text.find('"', from) - from);
    }
    return {};
}

// A present shot of the next frames, as the debug server stages it.
std::string present_shot(int port, const fs::path& dir, const std::string& name) {
    const std::string r = ask(port, "{\"cmd\":\"present_shot\",\"id\":1,\"path\":\"" + name + "\"}");
    if (r.find("\"ok\":true") == std::string::npos) return {};
    for (int i = 0; i < 600; ++i) {
        const std::string seq = ask(port, "{\"cmd\":\"present_shot_seq\",\"id\":2}");
        if (seq.find("\"wrote\":1") != std::string::npos && fs::exists(dir / name))
            return read_file(dir / name);
        ::usleep(20000);
    }
    return {};
}

TEST(EnhancementPackages, OptionsChangedWhilePlayingChangeTheNextFramesOnOpenGl) {
    if (!have_enhancement_run_programs()) GTEST_SKIP() << "demo game not built";
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    ScratchDir dir;
    install_child(dir.path());
    // Native resolution, nearest texture sampling: the 240 lines doubled
    // into the 480 of the window.
    Package crt = kCrt, image = kImage, resolution = kResolution;
    crt.options[0].chosen = nullptr;
    image.options[1].chosen = nullptr;
    resolution.options[0].chosen = "1x";
    install_packages(dir / "mods", {crt, image, resolution});
    const int port = e2e::free_loopback_port();
    e2e::Child run;
    ASSERT_TRUE(run.start({(dir / "tessary").string(), "--hidden-window", "--renderer", "opengl", "--bios",
                           e2e::kBootRom.string(), "--disc", (e2e::kBinary / "demo" / "game.cue").string(),
                           "--debug-port", std::to_string(port)},
                          dir.path(),
                          {{"DISPLAY", x.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"TESSARY_BRINGUP_MOD_POSTS",
                            "psx.enhancement.crt-filter|crt-filter|scanlines|on;"
                            "psx.enhancement.image-filtering|image-filtering|texture_filtering|bilinear;"
                            "psx.enhancement.internal-resolution|internal-resolution|resolution|3x"}}));
    ASSERT_TRUE(run.wait_for("LISTENING on 127.0.0.1:" + std::to_string(port))) << run.output();
    EXPECT_NE(run.output().find("tessary: host enhancements: CRT Filter Image Filtering\n"),
              std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("tessary: host enhancements: Internal Resolution 1x (Native)\n"),
              std::string::npos)
        << run.output();
    ASSERT_TRUE(run.wait_for("tessary: in-game menu ready (bringup-mod-posts)\n")) << run.output();

    // A few seconds in, the title is on display, without scanlines.
    EXPECT_NE(ask(port, "{\"cmd\":\"scanline\",\"id\":3}").find("\"scanlines\":0"), std::string::npos);
    ::usleep(4000000);
    const std::string sharp = present_shot(port, dir.path(), "sharp.png");
    ASSERT_FALSE(sharp.empty()) << run.output();
    const double plain_rows = pair_step(sharp, false);
    EXPECT_LT(plain_rows, 0.05);

    // Each press of the menu's key changes one option while the game runs.
    auto press = [&](const std::string& posted) {
        ask(port, "{\"cmd\":\"host_key\",\"id\":4,\"name\":\"F12\"}");
        EXPECT_TRUE(run.wait_for("bringup menu: " + posted + " posted (live 1)\n")) << run.output();
    };
    press("psx.enhancement.crt-filter/crt-filter scanlines=on");
    std::string now;
    for (int i = 0; i < 300 && now.find("\"scanlines\":1") == std::string::npos; ++i) {
        now = ask(port, "{\"cmd\":\"scanline\",\"id\":5}");
        ::usleep(20000);
    }
    EXPECT_NE(now.find("\"scanlines\":1,\"strength_pct\":50"), std::string::npos) << now;
    const std::string lined = present_shot(port, dir.path(), "lined.png");
    ASSERT_FALSE(lined.empty()) << run.output();
    EXPECT_GT(pair_step(lined, false), 0.1) << "no scanlines in the rows (" << plain_rows << " without)";

    press("psx.enhancement.image-filtering/image-filtering texture_filtering=bilinear");
    for (int i = 0; i < 300 && now.find("\"mode\":1") == std::string::npos; ++i) {
        now = ask(port, "{\"cmd\":\"texture_filter\",\"id\":6}");
        ::usleep(20000);
    }
    EXPECT_NE(now.find("\"mode\":1"), std::string::npos)
        << "the renderer still samples textures nearest: " << now;

    // The internal resolution, applied to the running renderer.
    press("psx.enhancement.internal-resolution/internal-resolution resolution=3x");
    EXPECT_TRUE(run.wait_for("tessary: internal scale 3x (live)\n")) << run.output();
    EXPECT_EQ(run.output().find("needs a relaunch"), std::string::npos) << run.output();

    ask(port, "{\"cmd\":\"quit\",\"id\":7}");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0) << run.output();

    // The player's selection keeps the changes: the next start has them.
    const std::string state = read_file(dir / "mods" / "state.toml");
    EXPECT_EQ(kept_option(state, "psx.enhancement.crt-filter", "scanlines"), "on") << state;
    EXPECT_EQ(kept_option(state, "psx.enhancement.image-filtering", "texture_filtering"), "bilinear")
        << state;
    EXPECT_EQ(kept_option(state, "psx.enhancement.internal-resolution", "resolution"), "3x") << state;
}

}  // namespace
