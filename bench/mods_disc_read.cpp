// User-sector reads through the drive's reader with the mod runtime
// attached: no plan, a plan of 1,000 guarded sector writes (one in each of
// the sectors read), and reads served from 10 appended extents. Reports
// sectors per second.
#include <benchmark/benchmark.h>

#include "disc/iso_reader_c.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime_detail.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace detail = TessaryV4::mod_runtime_detail;
using TessaryV4::ModPatchTarget;
using TessaryV4::ModResolution;

// Reads of the image itself use sectors 0 to 999. The appended extents start at this number, just
// past the last sector of the image.
constexpr std::uint32_t kSectors = 2000;

// A raw Mode 2 Form 1 image of kSectors sectors (sync, header, data
// subheader, patterned user bytes; EDC and ECC left zero) and its cue.
struct Image {
    fs::path dir, cue, bin;
    Image() {
        char tmpl[] = "/tmp/tessary-mods-disc-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        bin = dir / "disc.bin";
        cue = dir / "disc.cue";
        std::ofstream out(bin, std::ios::binary);
        std::vector<std::uint8_t> s(2352);
        for (std::uint32_t lba = 0; lba < kSectors; ++lba) {
            std::fill(s.begin(), s.end(), 0);
            // With the zeros left at bytes 0 and 11 this forms the 12-byte sync pattern of a CD
            // sector.
            std::memset(s.data() + 1, 0xFF, 10);
            // Sector headers hold absolute time, which runs 150 frames (two seconds at 75 a
            // second) ahead of the LBA. LBA 1999 becomes frame 2149, so 00:28:49, stored in BCD as
            // 00 28 49.
            const std::uint32_t a = lba + 150;
            auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); };
            s[12] = bcd(a / 4500);
            s[13] = bcd((a / 75) % 60);
            s[14] = bcd(a % 75);
            s[15] = 2;
            // The submode byte and its copy in the repeated subheader: the data bit is set and the
            // Form 2 bit is clear, so the sector carries 2048 user bytes.
            s[18] = s[22] = 0x08;
            // BM_ReadThousandPatches computes its expected bytes with this same formula, so change
            // both together. Byte 100 of LBA 40 is 380 modulo 256, which is 124.
            for (int i = 0; i < 2048; ++i) s[24 + i] = static_cast<std::uint8_t>(lba * 7 + i);
            out.write(reinterpret_cast<const char*>(s.data()), 2352);
        }
        std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    }
    ~Image() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Image& disc_image() {
    static Image im;
    return im;
}

// The runtime state is shared by the whole process, so each benchmark calls this first to drop the
// writes, extents and rejected flag of the one before. It must run before a plan is filled in or
// indexed.
void reset_plan() {
    detail::RuntimeMods& mods = detail::state();
    mods.plan = ModResolution{};
    mods.plan.ok = true;
    mods.plan.fingerprint = std::string(64, 'a');
    detail::clear_disc_additions(mods);
    mods.initialized = true;
    mods.disc_plan_rejected = false;
    mods.disc_patches_enabled = true;
}

// Reads `count` sectors from `first` in order and starts over at the end. Callers set up the plan
// and extents beforehand; opening and closing the image is not timed.
void read_loop(benchmark::State& state, std::uint32_t first, std::uint32_t count) {
    IsoHandle h = iso_open(disc_image().cue.string().c_str());
    if (!h) {
        state.SkipWithError("cannot open the image");
        return;
    }
    std::uint8_t out[2048];
    std::uint32_t i = 0;
    for (auto _ : state) {
        if (!iso_read_sector(h, first + i, out, sizeof out)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
        if (++i == count) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    iso_close(h);
}

void BM_ReadNoPlan(benchmark::State& state) {
    mod_attach_machine_hooks();
    reset_plan();
    detail::build_disc_index(detail::state());
    read_loop(state, 0, 1000);
}

void BM_ReadThousandPatches(benchmark::State& state) {
    mod_attach_machine_hooks();
    reset_plan();
    detail::RuntimeMods& mods = detail::state();
    for (std::uint32_t lba = 0; lba < 1000; ++lba) {
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        // The address counts user bytes only, 2048 to a sector, not the 2352 of the raw image. LBA
        // 3 gives 3 * 2048 + 100 = 6244.
        w.address = lba * 2048ull + 100;
        w.expected = {static_cast<std::uint8_t>(lba * 7 + 100), static_cast<std::uint8_t>(lba * 7 + 101)};
        w.replace = w.expected;  // same bytes, so every read passes its guard
        mods.plan.writes.push_back(w);
    }
    // Has to follow the loop, so that the index is built from all 1,000 writes.
    detail::build_disc_index(mods);
    read_loop(state, 0, 1000);
    // Looks at the flag after the reads, so that a run whose plan was rejected is not reported as
    // a time for patched reads.
    if (mods.disc_plan_rejected) state.SkipWithError("a guard failed");
}

void BM_ReadTenExtents(benchmark::State& state) {
    mod_attach_machine_hooks();
    reset_plan();
    detail::RuntimeMods& mods = detail::state();
    detail::build_disc_index(mods);
    // Static because the extents keep a raw pointer to it in the shared state after this function
    // returns. A record is 2336 bytes, a raw sector without its 16 bytes of sync and header, and
    // all ten extents share the same 100 records.
    static std::vector<std::uint8_t> records(100 * 2336, 0);
    for (int e = 0; e < 10; ++e)
        mods.extents.push_back(detail::DiscExtent{kSectors + e * 100u, 100u, records.data()});
    // The extents cover LBA 2000 to 2999 without gaps, 100 sectors each, so the 1,000 reads that
    // start here all fall inside them.
    mods.extent_start = kSectors;
    read_loop(state, kSectors, 1000);
}

BENCHMARK(BM_ReadNoPlan);
BENCHMARK(BM_ReadThousandPatches);
BENCHMARK(BM_ReadTenExtents);

}  // namespace
