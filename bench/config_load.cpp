// Loading configuration files and cue sheets within their caps: the golden game description and
// settings files, the worst shapes a file at the size and line caps can take, and a cue sheet of
// 99 tracks in 99 files whose names are found by letter-case fallback in a crowded folder. Each
// reports its allocations per load beside the file's size, to show that nothing is allocated per
// line beyond what the file's own bytes need.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "config/config_file.h"
#include "config/game_config.h"
#include "config/user_settings.h"
#include "disc/cue_sheet.h"
#include "textures/hd_texture_install_check.h"

#include "alloc_count.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/tessary-config-bench-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        return fs::path(made);
    }();
    return dir;
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs load once per iteration and reports allocations per load and the
// file's size.
template <class F>
void measure(benchmark::State& state, const fs::path& file, F&& load) {
    long long allocs = 0, bytes = 0, loads = 0;
    for (auto _ : state) {
        const long long a0 = bench_alloc::calls.load(), b0 = bench_alloc::bytes.load();
        load();
        allocs += bench_alloc::calls.load() - a0;
        bytes += bench_alloc::bytes.load() - b0;
        ++loads;
    }
    state.counters["file_bytes"] = double(fs::file_size(file));
    state.counters["allocs_per_load"] = double(allocs) / double(loads);
    state.counters["alloc_bytes_per_load"] = double(bytes) / double(loads);
}

void BM_GoldenGameDescription(benchmark::State& state) {
    const fs::path file = fs::path(TESSARY_FIXTURE_DIR) / "config" / "sites" / "full.toml";
    measure(state, file, [&] { benchmark::DoNotOptimize(TessaryV4::load_game_config(file)); });
}
BENCHMARK(BM_GoldenGameDescription)->Unit(benchmark::kMicrosecond);

void BM_GoldenUserSettings(benchmark::State& state) {
    const fs::path file = fs::path(TESSARY_FIXTURE_DIR) / "config" / "settings" / "every_setting.toml";
    measure(state, file, [&] { benchmark::DoNotOptimize(TessaryV4::load_user_settings(file)); });
}
BENCHMARK(BM_GoldenUserSettings)->Unit(benchmark::kMicrosecond);

// A settings file filled to the size cap with lines at the line cap of
// one shape (unknown keys, so the reader parses all and takes nothing).
std::string at_caps(const std::string& unit) {
    std::string text;
    int key = 0;
    for (;;) {
        std::string line = "k" + std::to_string(key++) + " = [";
        while (line.size() + unit.size() + 2 <= TessaryV4::kConfigMaxLineBytes) line += unit;
        line += "1]\n";
        if (text.size() + line.size() > TessaryV4::kConfigMaxBytes) break;
        text += line;
    }
    return text;
}

void BM_SettingsAtTheCaps(benchmark::State& state) {
    static const char* const kUnits[] = {"{x=1,y=2},", "[1],", "1,", "\"0x80010000\","};
    const std::string unit = kUnits[state.range(0)];
    const fs::path file = scratch() / ("caps" + std::to_string(state.range(0)) + ".toml");
    write_file(file, at_caps(unit));
    state.SetLabel(unit);
    measure(state, file, [&] {
        const TessaryV4::UserSettings s = TessaryV4::load_user_settings(file);
        if (s.parse_failed || s.read_failed) state.SkipWithError("refused");
    });
}
BENCHMARK(BM_SettingsAtTheCaps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Lines of one long dotted key each (`a0.b.b.b = 1`), `parts` names per
// key, filling a file of `cap` bytes: each part costs the parser a table
// look-up of its own, so these files are refused before the parse when
// they would take it long, and read at once when they would not.
std::string dotted_keys(int parts, std::size_t cap) {
    std::string text;
    for (int key = 0;; ++key) {
        std::string line = "a" + std::to_string(key);
        for (int p = 1; p < parts; ++p) line += ".b";
        line += " = 1\n";
        if (text.size() + line.size() > cap) break;
        text += line;
    }
    return text;
}

// settings.toml at its 128 KiB cap, through the settings reader.
void BM_DottedKeySettings(benchmark::State& state) {
    const int parts = int(state.range(0));
    const fs::path file = scratch() / ("dotted" + std::to_string(parts) + ".toml");
    write_file(file, dotted_keys(parts, TessaryV4::kConfigMaxBytes));
    bool refused = false;
    measure(state, file, [&] { refused = TessaryV4::load_user_settings(file).parse_failed; });
    state.SetLabel(refused ? "refused" : "read");
}
BENCHMARK(BM_DottedKeySettings)->Arg(2)->Arg(4)->Arg(8)->Arg(31)->Unit(benchmark::kMillisecond);

// A texture pack's 1 MiB texture-pack.toml, through the pack's game-id
// reader (which refuses a file without `game_ids` once it is parsed).
void BM_DottedKeyTexturePack(benchmark::State& state) {
    const int parts = int(state.range(0));
    const std::string text = dotted_keys(parts, kTexturePackTomlMaxBytes);
    std::string why;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(hd_textures_pack_game_ids(text, "texture-pack.toml"));
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    state.counters["file_bytes"] = double(text.size());
    state.SetLabel(why.find("too many keys") != std::string::npos ? "refused before the parse"
                                                                  : "parsed, then refused");
}
BENCHMARK(BM_DottedKeyTexturePack)->Arg(2)->Arg(31)->Unit(benchmark::kMillisecond);

// 99 tracks, each in its own file named in the sheet in lower case while
// the folder holds them in upper case among 2,000 other files.
void BM_CueSheet99Tracks(benchmark::State& state) {
    const fs::path dir = scratch() / "cue";
    fs::create_directories(dir);
    for (int i = 0; i < 2000; ++i) write_file(dir / ("OTHER" + std::to_string(i) + ".DAT"), "");
    std::string sheet;
    for (int t = 1; t <= 99; ++t) {
        const std::string n = (t < 10 ? "0" : "") + std::to_string(t);
        write_file(dir / ("TRACK" + n + ".BIN"), std::string(2352, '\0'));
        sheet += "FILE \"track" + n + ".bin\" BINARY\n  TRACK " + n +
                 (t == 1 ? " MODE2/2352\n" : " AUDIO\n") + "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
    }
    const fs::path cue = dir / "game.cue";
    write_file(cue, sheet);
    measure(state, cue, [&] {
        const TessaryV4::CueSheet s = TessaryV4::parse_cue_sheet(cue);
        if (s.tracks.size() != 99 || !s.usable()) state.SkipWithError("sheet not read whole");
    });
}
BENCHMARK(BM_CueSheet99Tracks)->Unit(benchmark::kMicrosecond);

}  // namespace
