// Sequential sector reads from a .chd image against the same disc as a
// cue/bin set: a minute of Mode 2 data sectors (compressible contents with
// real sync and parity, so chdman leaves the parity out) and ten seconds
// of CD audio. Reports sectors per second and the multiple of what a 2x
// drive needs (150 sectors per second). The .chd images are made with
// chdman (package mame-tools) when the benchmark starts.
#include <benchmark/benchmark.h>

#include "disc/cd_ecc.h"
#include "disc/iso_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A disc second holds 75 sectors, so 60 * 75 = 4500 here and 10 * 75 = 750 for the audio.
constexpr uint32_t kDataSectors = 4500;
constexpr uint32_t kAudioSectors = 750;

// Packs two decimal digits into one byte, so 59 becomes 0x59; this holds for values up to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Set once the scratch folder exists; removed when the program ends.
fs::path* g_scratch = nullptr;

// `ok` turns true only once every .chd has been made; until then `error` says which step failed.
struct Images {
    fs::path dir;
    fs::path cue;
    bool ok = false;
    std::string error;
};

// The paths stand in single quotes in a shell command, so they must not contain one themselves.
// Only an exit status of zero counts as success, as chdman's output is thrown away.
bool chdman(const fs::path& cue, const fs::path& out, const std::string& codecs) {
    const std::string cmd = "chdman createcd -f -c " + codecs + " -i '" + cue.string() + "' -o '" +
                            out.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

const Images& images() {
    // The static initialiser runs once, so all benchmarks share one set of images. A failure is
    // kept as well: later callers get the same error and chdman is not tried again.
    static Images im = [] {
        Images m;
        char tmpl[] = "/tmp/tessary-chd-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            m.error = "no scratch folder";
            return m;
        }
        m.dir = tmpl;
        // Set before any file is written, so a failure further down still leaves the folder to be
        // removed at exit.
        g_scratch = new fs::path(m.dir);
        std::vector<uint8_t> data(std::size_t{kDataSectors} * 2352, 0);
        uint32_t seed = 7;
        for (uint32_t s = 0; s < kDataSectors; ++s) {
            uint8_t* p = &data[std::size_t{s} * 2352];
            // Bytes 0 and 11 stay zero from the vector's fill, which completes the 12-byte sync
            // pattern.
            std::memset(p + 1, 0xFF, 10);
            // Header addresses count from two seconds before the first sector: sector 0 is stamped
            // 00:02:00, and sector 4499 gives 4649, or 01:01:74.
            const uint32_t a = s + 150;
            p[12] = bcd(a / 4500);
            p[13] = bcd(a / 75 % 60);
            p[14] = bcd(a % 75);
            p[15] = 2;
            // Both copies of the subheader get the data bit with the Form 2 bit clear, so the 2048
            // bytes from offset 24 are user data.
            p[18] = p[22] = 0x08;
            // Text-like runs with some noise: compresses like game data.
            for (int i = 24; i < 2072; ++i) {
                // The fixed seed gives the same disc on every run. About one byte in 16 is noise;
                // the rest are letters A to W in runs of up to seven.
                seed = seed * 1103515245u + 12345u;
                p[i] = (seed >> 28) == 0 ? static_cast<uint8_t>(seed >> 16)
                                         : static_cast<uint8_t>('A' + (i / 7 + s) % 23);
            }
            // Must follow the header, subheader and contents, since the parity is computed from
            // them.
            PS1::cd_ecc_regenerate(p);
        }
        std::vector<uint8_t> audio(std::size_t{kAudioSectors} * 2352);
        for (std::size_t i = 0; i < audio.size() / 4; ++i) {
            const auto l = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.031));
            const auto r = static_cast<int16_t>(6000 * std::sin(static_cast<double>(i) * 0.017));
            std::memcpy(&audio[i * 4], &l, 2);
            std::memcpy(&audio[i * 4 + 2], &r, 2);
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // chdman reads it.
        std::ofstream(m.dir / "d.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::ofstream(m.dir / "a.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
        m.cue = m.dir / "d.cue";
        std::ofstream(m.cue) << "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
        for (const char* c : {"cdlz,cdzl,cdfl", "cdlz", "cdzl", "none"}) {
            std::string name = c;
            // Commas become underscores, giving names such as cdlz_cdzl_cdfl.chd that the
            // registrations at the end must match.
            for (char& ch : name) ch = ch == ',' ? '_' : ch;
            if (!chdman(m.cue, m.dir / (name + ".chd"), c)) {
                m.error = "chdman (package mame-tools) could not make the images";
                return m;
            }
        }
        m.ok = true;
        return m;
    }();
    return im;
}

void read_all(benchmark::State& state, const fs::path& image) {
    PS1::ISOReader r;
    if (!r.Open(image.string())) {
        state.SkipWithError("image did not open");
        return;
    }
    const uint32_t n = r.GetSectorCount();
    uint8_t sector[2352];
    uint64_t sectors = 0;
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < n; ++lba) {
            if (!r.ReadRawSector(lba, sector)) {
                state.SkipWithError("sector read failed");
                return;
            }
            benchmark::DoNotOptimize(sector);
        }
        // Counted per completed pass over the whole disc, data and audio tracks alike.
        sectors += n;
    }
    state.SetItemsProcessed(static_cast<int64_t>(sectors));
    state.counters["sectors_per_s"] =
        benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
    // kIsRate divides by the measured time, so 30,000 sectors in one second shows as 200.
    state.counters["x_2x_drive"] =
        benchmark::Counter(static_cast<double>(sectors) / 150.0, benchmark::Counter::kIsRate);
}

void BM_ReadCueBin(benchmark::State& state) {
    // Called ahead of the timed loop, so making the images is not measured.
    const Images& im = images();
    if (!im.ok) {
        state.SkipWithError(im.error.c_str());
        return;
    }
    read_all(state, im.cue);
}

void BM_ReadChd(benchmark::State& state, const char* file) {
    const Images& im = images();
    if (!im.ok) {
        state.SkipWithError(im.error.c_str());
        return;
    }
    read_all(state, im.dir / file);
}

BENCHMARK(BM_ReadCueBin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChd, default_cdlz_cdzl_cdfl, "cdlz_cdzl_cdfl.chd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChd, cdlz, "cdlz.chd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChd, cdzl, "cdzl.chd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChd, uncompressed, "none.chd")->Unit(benchmark::kMillisecond);

// The destructor runs at program exit; g_scratch stays null if no folder was made, and the error
// code keeps a failed removal from throwing.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        if (g_scratch) fs::remove_all(*g_scratch, ec);
    }
} g_cleanup;

}  // namespace
