// Scanning a mods root of 500 package versions (100 packages of 5 versions,
// each manifest with two features, options and a choice), as the launcher
// does every time it opens.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_package_manager.h"

namespace {

namespace fs = std::filesystem;

// Writes one manifest at tree/id/version under the root: package 8, version 3 becomes
// bundled/pack-8/1.3.0/manifest.toml. The folder names and the manifest fields come from the same
// two strings, so they agree.
void write_package(const fs::path& root, int package, int version) {
    const std::string id = "pack-" + std::to_string(package);
    const std::string v = "1." + std::to_string(version) + ".0";
    // Depends on the package number alone, so the five versions of an id share one tree. Of 100
    // packages, 25 go to bundled and 75 to installed.
    const fs::path dir = root / (package % 4 == 0 ? "bundled" : "installed") / id / v;
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.toml")
        << "format_version = 11\nid = \"" << id << "\"\nversion = \"" << v << "\"\nname = \"Package "
        << package
        << "\"\nauthor = \"Bench\"\ndescription = \"A generated package.\"\n\n"
           "[[target]]\ngame_id = \"SKYR-00001\"\n\n"
           "[[feature]]\nid = \"hud\"\nname = \"HUD\"\ndefault_enabled = true\n\n"
           "[[feature]]\nid = \"speed\"\nname = \"Speed\"\n\n"
           "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\n"
           "type = \"integer\"\nmin = 1\nmax = 8\ndefault = 2\n\n"
           "[[option]]\nfeature = \"speed\"\nid = \"mode\"\nlabel = \"Mode\"\n"
           "type = \"choice\"\ndefault = \"normal\"\nchoice = [{ value = \"normal\", "
           "label = \"Normal\" }, { value = \"fast\", label = \"Fast\" }]\n\n"
           "[[option]]\nfeature = \"speed\"\nid = \"turbo\"\nlabel = \"Turbo\"\n"
           "type = \"boolean\"\n";
}

void BM_ModsScan500Versions(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("tessary-bench-mods-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since stray packages
    // would add to the scan.
    fs::remove_all(root);
    for (int p = 0; p < 100; ++p) {
        for (int v = 0; v < 5; ++v) write_package(root, p, v);
    }
    TessaryV4::ModPackageManager store(root);
    std::size_t versions = 0;
    for (auto _ : state) {
        std::string error;
        if (!store.scan(&error)) state.SkipWithError(error.c_str());
        // Reset for each pass, so the counter reports the last scan and not a sum over iterations.
        versions = 0;
        for (const auto& [id, by_version] : store.packages) versions += by_version.size();
        benchmark::DoNotOptimize(versions);
    }
    // Should read 100 * 5 = 500. A lower number means that some generated manifests did not reach
    // store.packages and the time covers less work.
    state.counters["versions"] = static_cast<double>(versions);
    state.counters["notes"] = static_cast<double>(store.ignored_manifests.size());
    fs::remove_all(root);
}
BENCHMARK(BM_ModsScan500Versions)->Unit(benchmark::kMillisecond);

}  // namespace
