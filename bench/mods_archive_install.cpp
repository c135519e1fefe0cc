// The mod archive installer: our raw DEFLATE decoder next to zlib's on the
// same 64 MiB level-6 stream (bytes per second of output), and the install
// of a 100 MiB archive into a fresh mods folder.
#include "mods/mod_archive_inflate.h"
#include "mods/mod_package_manager.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Text with repeats and a share of random bytes, like mod payloads.
const std::vector<std::uint8_t>& plain() {
    // Built on the first call and kept for the life of the process, so every benchmark here works
    // on the same bytes. The fixed seed gives the same data on each run, which keeps rates
    // comparable between runs.
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> out;
        out.reserve(64u << 20);
        std::mt19937 random(1);
        while (out.size() < (64u << 20)) {
            const std::string line = "sprite " + std::to_string(random() % 5000) + " frame " +
                                     std::to_string(random() % 64) + " palette " +
                                     std::to_string(random() % 16) + "\n";
            out.insert(out.end(), line.begin(), line.end());
            // Eight random bytes after each line do not compress, so the decoders meet literals as
            // well as matches.
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(random()));
        }
        // The last line and its random bytes can run past 64 MiB. Cutting back makes the size
        // exactly 67,108,864, which the decoders are given as their output size.
        out.resize(64u << 20);
        return out;
    }();
    return data;
}

const std::vector<std::uint8_t>& stream() {
    static const std::vector<std::uint8_t> out = [] {
        const std::vector<std::uint8_t>& in = plain();
        z_stream z{};
        // Negative window bits ask zlib for raw DEFLATE with no zlib header or trailer, the form a
        // ZIP entry of method 8 holds. BM_InflateZlib has to pass the same -15 to read it back.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size for these settings, so the single Z_FINISH call
        // below has room to end the stream without a loop. It must come after deflateInit2, whose
        // settings it reads.
        std::vector<std::uint8_t> s(deflateBound(&z, in.size()));
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = s.data();
        z.avail_out = static_cast<uInt>(s.size());
        deflate(&z, Z_FINISH);
        // Drops the unused tail of the worst-case buffer, so that size() is the true compressed
        // length that goes to the decoders and into the ZIP headers.
        s.resize(z.total_out);
        deflateEnd(&z);
        return s;
    }();
    return out;
}

void BM_InflateOurs(benchmark::State& state) {
    const auto& s = stream();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (!TessaryV4::inflate_deflate(s.data(), s.size(), plain().size(), out))
            state.SkipWithError("inflate");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain().size()));
}
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State& state) {
    const auto& s = stream();
    // Allocated once, outside the loop, so zlib's time does not include getting 64 MiB of memory.
    // Setting up and ending the z_stream does count, as both happen in each iteration.
    std::vector<std::uint8_t> out(plain().size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(s.data());
        z.avail_in = static_cast<uInt>(s.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // All input and the full output size are on hand, so one call must reach Z_STREAM_END. Any
        // other result means the stream was not decoded to its end.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain().size()));
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

// Appends the low `bytes` bytes of v, lowest first, as ZIP fields need: 0x04034b50 with 4 gives 50
// 4b 03 04. `bytes` may be at most 4, since a shift by 32 or more is undefined for a 32-bit value.
void put_le(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A ZIP of the manifest (stored), the 64 MiB text (deflated) and random
// bytes (stored) filling it up to 100 MiB.
std::vector<std::uint8_t> archive_100mib() {
    const std::string manifest =
        "format_version = 4\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\ndescription = \"d\"\n"
        "[[target]]\ngame_id = \"SKYR-00001\"\n";
    struct Item {
        std::string name;
        std::vector<std::uint8_t> plain;
        // Points at the compressed bytes of a deflated item, borrowed from stream() to avoid a
        // copy. It is null for stored items, whose bytes are in `plain`.
        const std::vector<std::uint8_t>* stored_payload;
        bool deflated;
    };
    std::vector<Item> items;
    items.push_back(
        {"manifest.toml", std::vector<std::uint8_t>(manifest.begin(), manifest.end()), nullptr, false});
    items.push_back({"text.bin", {}, &stream(), true});
    // The 4096 bytes held back cover the manifest, the headers and the directory, which need 427
    // bytes together, so the archive ends a few kilobytes under 100 MiB. The subtraction is
    // unsigned and relies on the compressed text being well below that size.
    const std::size_t fill = (100u << 20) - stream().size() - 4096;
    std::vector<std::uint8_t> noise(fill);
    std::mt19937 random(2);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    items.push_back({"noise.bin", std::move(noise), nullptr, false});

    std::vector<std::uint8_t> zip, central;
    for (Item& item : items) {
        const std::vector<std::uint8_t>& payload = item.deflated ? *item.stored_payload : item.plain;
        // `payload` is what goes into the file and `raw` is what it unpacks to. The CRC and the
        // uncompressed size come from `raw`, the compressed size from `payload`; for a stored item
        // they are the same vector.
        const std::vector<std::uint8_t>& raw = item.deflated ? plain() : item.plain;
        const std::uint32_t crc =
            static_cast<std::uint32_t>(::crc32(0, raw.data(), static_cast<uInt>(raw.size())));
        // Taken before the local header is appended, because the directory entry must point at
        // that header. The manifest takes 30 + 13 + 117 = 160 bytes with its header and name, so
        // text.bin gets offset 160.
        const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
        // The local header is 30 bytes in fixed order, then the name and the payload. Flags of 0
        // mean that the CRC and sizes stand here and not in a descriptor after the data; method 8
        // is DEFLATE and 0 is stored.
        put_le(zip, 0x04034b50, 4);
        put_le(zip, 20, 2);
        put_le(zip, 0, 2);
        put_le(zip, item.deflated ? 8 : 0, 2);
        put_le(zip, 0, 4);
        put_le(zip, crc, 4);
        put_le(zip, static_cast<std::uint32_t>(payload.size()), 4);
        put_le(zip, static_cast<std::uint32_t>(raw.size()), 4);
        put_le(zip, static_cast<std::uint32_t>(item.name.size()), 2);
        put_le(zip, 0, 2);
        zip.insert(zip.end(), item.name.begin(), item.name.end());
        zip.insert(zip.end(), payload.begin(), payload.end());
        // The directory entry repeats the method, CRC and sizes of the local header, and the two
        // must agree. It is collected in `central` because the directory has to follow the last
        // payload.
        put_le(central, 0x02014b50, 4);
        put_le(central, 20, 2);
        put_le(central, 20, 2);
        put_le(central, 0, 2);
        put_le(central, item.deflated ? 8 : 0, 2);
        put_le(central, 0, 4);
        put_le(central, crc, 4);
        put_le(central, static_cast<std::uint32_t>(payload.size()), 4);
        put_le(central, static_cast<std::uint32_t>(raw.size()), 4);
        put_le(central, static_cast<std::uint32_t>(item.name.size()), 2);
        // These zero fields cover the extra and comment lengths, the disk number and the
        // attributes. They must stay to bring the fixed part to 46 bytes, with the offset in its
        // last four.
        put_le(central, 0, 4);
        put_le(central, 0, 4);
        put_le(central, 0, 4);
        put_le(central, offset, 4);
        central.insert(central.end(), item.name.begin(), item.name.end());
    }
    // Read before the directory is appended, so it is the position where the directory starts, as
    // the end record needs.
    const std::uint32_t directory = static_cast<std::uint32_t>(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    put_le(zip, 0x06054b50, 4);
    put_le(zip, 0, 4);
    // The entry count appears twice, for this disk and for the whole archive. Both are 3, as the
    // archive is a single file.
    put_le(zip, static_cast<std::uint32_t>(items.size()), 2);
    put_le(zip, static_cast<std::uint32_t>(items.size()), 2);
    put_le(zip, static_cast<std::uint32_t>(central.size()), 4);
    put_le(zip, directory, 4);
    put_le(zip, 0, 2);
    return zip;
}

void BM_Install100MiBArchive(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("bench-mod-install-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::uint8_t> zip = archive_100mib();
    // The temporary stream closes at the end of this statement, so the whole archive is written
    // out before the first install opens it.
    std::ofstream(dir / "bench.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    for (auto _ : state) {
        // Each install starts without a mods folder, so no iteration finds the package already
        // there. Deleting the last result and constructing the manager stay out of the measured
        // time.
        state.PauseTiming();
        fs::remove_all(dir / "mods");
        TessaryV4::ModPackageManager manager(dir / "mods");
        state.ResumeTiming();
        std::string error;
        if (!manager.install_archive(dir / "bench.zip", nullptr, nullptr, &error))
            state.SkipWithError(error.c_str());
    }
    // The rate counts bytes of the archive file, not the larger unpacked size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * zip.size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_Install100MiBArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
