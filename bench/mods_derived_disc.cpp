// Building a 100 MiB derived disc image: Debian's xdelta3 decodes a patch
// against the stock image, then the output is checked by size and SHA-256
// and published into the mods cache. One build per iteration, each under a
// fresh plan fingerprint so that nothing is reused.
#include <benchmark/benchmark.h>

#include "base/psx_sha256.h"
#include "mods/mod_disc.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets the size of both images, the output size in the plan and the byte rate. It must stay a
// multiple of 4, since the fill loop writes four bytes at a time.
constexpr std::size_t kImageBytes = 100u << 20;

struct DerivedDiscFixture {
    fs::path dir, stock, target, patch;
    std::string patch_sha256, output_sha256;
    // Stays false when the constructor returns early, which is how the benchmark learns that a
    // step failed.
    bool ok = false;
    DerivedDiscFixture() {
        char tmpl[] = "/tmp/tessary-derived-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array. On
        // failure `dir` stays empty and the destructor removes nothing.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        stock = dir / "stock.bin";
        target = dir / "target.bin";
        patch = dir / "change.vcdiff";
        std::vector<char> data(kImageBytes);
        std::mt19937 rng(1);
        for (std::size_t i = 0; i < data.size(); i += 4) {
            const std::uint32_t v = rng();
            for (int k = 0; k < 4; ++k) data[i + k] = static_cast<char>(v >> (8 * k));
        }
        std::ofstream(stock, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        // Runs after the stock image is written, so only the target gets the changes. The 100
        // flipped bytes sit at offsets 0, 1 MiB and so on up to 99 MiB, and the XOR with a nonzero
        // value changes each one.
        for (std::size_t i = 0; i < data.size(); i += 1 << 20) data[i] ^= 0x5A;  // one byte a MiB
        std::ofstream(target, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        // Encodes the target against the stock image as source, so decoding needs the very same
        // stock file.
        const std::string cmd =
            "xdelta3 -q -e -s '" + stock.string() + "' '" + target.string() + "' '" + patch.string() + "'";
        if (std::system(cmd.c_str()) != 0) return;
        std::uint8_t digest[32];
        if (psx_sha256_file(patch, digest) != PSX_FILE_HASH_OK) return;
        patch_sha256 = psx_sha256_hex(digest);
        // The digest of the target is what the rebuilt image has to match.
        if (psx_sha256_file(target, digest) != PSX_FILE_HASH_OK) return;
        output_sha256 = psx_sha256_hex(digest);
        ok = true;
    }
    ~DerivedDiscFixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

void BM_DerivedDisc100MiB(benchmark::State& state) {
    // Static, so the images and the patch are made once even if the library calls this function
    // again, and are removed at exit.
    static DerivedDiscFixture f;
    if (!f.ok) {
        state.SkipWithError("cannot make the fixture (is xdelta3 installed?)");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        TessaryV4::ModResolution plan;
        plan.ok = true;
        // Gives 64 characters: 63 times f and a digit, so the three iterations end in f0, f1 and
        // f2. The digit repeats after ten builds.
        plan.fingerprint = std::string(63, 'f') + static_cast<char>('0' + n++ % 10);
        TessaryV4::ModResolution::DerivedDisc d;
        d.patch = f.patch;
        d.patch_sha256 = f.patch_sha256;
        d.output_size = static_cast<std::int64_t>(kImageBytes);
        d.output_sha256 = f.output_sha256;
        d.package_id = "bench";
        plan.derived_discs.push_back(d);
        fs::path out;
        std::string error;
        if (!TessaryV4::materialize_derived_disc(f.dir / "mods", f.stock, plan, out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // Removes the image and its .verified file, untimed. This frees 100 MiB before the next
        // build and leaves no result behind for a fingerprint that comes round again.
        state.PauseTiming();
        std::error_code ec;
        fs::remove(out, ec);
        fs::remove(fs::path(out.string() + ".verified"), ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageBytes));
}

// Wall time is used because work in a child process and waits for the disk do not show in this
// thread's CPU time.
BENCHMARK(BM_DerivedDisc100MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
