// The dub's media preparer. A preparation directory is named after the
// recipe and the declared pack digest, so a changed recipe or pack never
// reuses an older result; the receipt is written only after the pack it
// names has been checked and published.

#include "mods/lumicast_prepare.h"

#include "base/host_paths.h"
#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "config/toml_reader.h"
#include "disc/disc_path_resolution.h"
#include "mods/lumicast_builder.h"
#include "mods/lumicast_fail.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace ironveil::lumicast {
namespace {

// Both entry points derive the same Inputs from the context, and cache_matches decides whether the
// directory they name already holds a valid pack. probe stops there, while prepare goes on to
// build the pack in memory, check it against the declared size and digest, and publish it. Helpers
// signal failure by throwing, and the two public functions turn a std::exception into false plus
// its message. Cancellation takes the same route, because report throws when the progress callback
// returns false.
constexpr const char* kBuilderId = "kz-overlay-builder-3";
constexpr std::uint64_t kReceiptLimit = 32768;

// inputs() fills the recipe, pack and receipt fields. The two image paths stay empty until
// prepare_impl has missed the cache, so a probe needs no disc.
struct Inputs {
    fs::path game_image, donor_image;
    fs::path recipe, pack, receipt;
    std::string recipe_sha256, pack_sha256;
    std::uint64_t pack_size = 0;
};

// A temporary file removed, errors ignored, when the record goes.
struct Staging {
    fs::path path;
    // The error_code overload of remove matters here: this also runs while an exception from
    // fail() unwinds, when a second throw would end the process.
    ~Staging() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove(path, ec);
    }
};

using lumicast_fail::fail;

// Without a progress callback the work simply continues; nothing can cancel it.
void report(const TessaryV4::ModPrepareContext& ctx, float fraction, const std::string& text) {
    if (ctx.progress && !ctx.progress(fraction, text)) fail("Preparation canceled.");
}

std::string hash_file(const fs::path& path) {
    std::uint8_t digest[32];
    switch (psx_sha256_file(path, digest)) {
        case PSX_FILE_HASH_OK:
            return psx_sha256_hex(digest);
        case PSX_FILE_HASH_OPEN_FAILED:
            fail("Cannot read Lumicast content");
        default:
            fail("Cannot finish reading Lumicast content");
    }
}

std::string sha256_text(const std::string& text) {
    std::uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return psx_sha256_hex(digest);
}

// Beside the target, named after it, never the same twice in any process.
fs::path temporary_path(const fs::path& target) {
    // The pid separates processes, the ticks separate runs that reuse a pid, and the counter
    // separates calls that read the same tick. With pid 41, ticks 900 and counter 0, voices.pack
    // becomes voices.pack.41.900.0.tmp.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const long long ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    fs::path out = target;
    out += "." + std::to_string(::getpid()) + "." + std::to_string(ticks) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
    return out;
}

Inputs inputs(const TessaryV4::ModPrepareContext& ctx) {
    if (ctx.feature_id != "lumicast" || !ctx.package) fail("Unsupported Lumicast selection");
    Inputs in;
    in.recipe = ctx.package->directory / "recipe.toml";
    // Hashed from the file on every call, so an edited recipe leads to a different directory at
    // once.
    in.recipe_sha256 = hash_file(in.recipe);
    const TessaryV4::ModResource* pack = nullptr;
    for (const TessaryV4::ModResource& r : ctx.package->resource)
        if (r.feature == ctx.feature_id && r.id == "pack" && !r.input_only) {
            pack = &r;
            break;
        }
    // Only the digest's length is checked. It is later compared as text with psx_sha256_hex
    // output, so spelling and letter case must agree. The size must be positive before the cast
    // below, which would turn a negative one into a huge unsigned value.
    if (!pack || pack->sha256.size() != 64 || pack->size <= 0)
        fail("Lumicast package is missing its verified output identity");
    in.pack_sha256 = pack->sha256;
    in.pack_size = std::uint64_t(pack->size);
    // The builder id is part of the hashed key, so changing kBuilderId moves every result to a new
    // directory. The newlines keep the three parts apart.
    const fs::path dir =
        ctx.cache_root / "ironveil-lumicast" /
        sha256_text(std::string(kBuilderId) + "\n" + in.recipe_sha256 + "\n" + in.pack_sha256);
    in.pack = dir / "voices.pack";
    in.receipt = dir / "receipt.toml";
    return in;
}

// Runs the cheap tests first: receipt, then file size, then a hash of the whole pack. Any
// exception, such as a missing receipt key or malformed TOML, counts as a miss, so a damaged cache
// leads to a rebuild instead of an error.
bool cache_matches(const Inputs& in) {
    try {
        std::string text;
        if (!psx::read_regular_file(in.receipt, kReceiptLimit, text)) return false;
        const toml::value receipt =
            TessaryV4::toml_parse_text(text, "Lumicast receipt", TessaryV4::TomlLimits{kReceiptLimit});
        if (toml::find<std::string>(receipt, "builder") != kBuilderId ||
            toml::find<std::string>(receipt, "recipe") != in.recipe_sha256 ||
            toml::find<std::string>(receipt, "pack_sha256") != in.pack_sha256)
            return false;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(in.pack, ec);
        if (ec || size != in.pack_size) return false;
        return hash_file(in.pack) == in.pack_sha256;
    } catch (...) {
        return false;
    }
}

// Publishes bytes at `target` through a staged temporary of its own name.
void publish(const fs::path& target, std::string_view bytes, const char* write_failure) {
    Staging staging{temporary_path(target)};
    std::string error;
    if (psx::atomic_write_file_through(target, staging.path, bytes, 0644, &error)) return;
    // The error text is matched exactly to choose the caller's message; any other failure gets the
    // general one. The staging record still removes its file as the throw unwinds.
    fail(error == "temporary write failed" ? write_failure : "Cannot publish prepared Lumicast content");
}

bool prepare_impl(const TessaryV4::ModPrepareContext& ctx, Outputs& outputs) {
    report(ctx, 0.0f, "Checking prepared Lumicast");
    Inputs in = inputs(ctx);
    if (cache_matches(in)) {
        report(ctx, 1.0f, "Using cached Lumicast");
        outputs["pack"] = in.pack;
        return true;
    }
    // Looked up only after a cache miss, so a pack prepared earlier is usable without the donor
    // image.
    const auto donor = ctx.inputs.find("quorvex");
    if (donor == ctx.inputs.end() || donor->second.empty())
        fail("Select your Quorvex USA ISO to prepare Lumicast");
    in.donor_image = donor->second;
    in.game_image = TessaryV4::resolve_disc_path(ctx.source_path).data_file;

    BuildResult built =
        build(in.game_image, in.donor_image, in.recipe, [&ctx](float fraction, const std::string& text) {
            // Maps the build's progress onto 0 to 0.94, so a half-finished build shows 0.47 and
            // the later steps at 0.96 and 0.98 still move forward.
            return !ctx.progress || ctx.progress(fraction * 0.94f, text);
        });
    // The build's recipe digest must equal the one that named the directory, or the result would
    // be stored under another recipe's key.
    if (built.recipe_sha256 != in.recipe_sha256 || built.pack.size() != in.pack_size)
        fail("Lumicast recipe changed; reopen the launcher");

    report(ctx, 0.96f, "Verifying voice pack");
    std::uint8_t digest[32];
    psx_sha256_compute(built.pack.data(), built.pack.size(), digest);
    if (psx_sha256_hex(digest) != in.pack_sha256)
        fail("Prepared Lumicast checksum failed; original audio is available with Lumicast disabled");
    if (hash_file(in.recipe) != in.recipe_sha256)
        fail("Lumicast recipe changed during preparation; try again");

    report(ctx, 0.98f, "Installing local voice pack");
    // Created only after every check has passed, so a failed build leaves no directory from this
    // step.
    fs::create_directories(in.pack.parent_path());
    publish(in.pack, std::string_view(reinterpret_cast<const char*>(built.pack.data()), built.pack.size()),
            "Cannot write prepared Lumicast content");
    // Swapping with an empty vector releases the pack's memory, which clear() need not do.
    std::vector<std::uint8_t>().swap(built.pack);
    // The receipt comes last because cache_matches reads it first: if work stops between the two
    // writes, the pack counts as absent and is built again.
    publish(in.receipt, receipt_text(in.recipe_sha256, in.pack_sha256), "Cannot record Lumicast preparation");

    report(ctx, 1.0f, "Lumicast ready");
    outputs["pack"] = in.pack;
    return true;
}

}  // namespace

// Values are inserted without escaping, so they must hold no quote or backslash, as hex digests
// do. cache_matches compares only the first three keys.
std::string receipt_text(const std::string& recipe_sha256, const std::string& pack_sha256) {
    return std::string("builder = \"") + kBuilderId + "\"\n" + "recipe = \"" + recipe_sha256 + "\"\n" +
           "pack_sha256 = \"" + pack_sha256 + "\"\n" + "target = \"\"\n" + "donor = \"\"\n" + "pack = \"\"\n";
}

bool probe(const TessaryV4::ModPrepareContext& ctx, Outputs& outputs, std::string& error) {
    try {
        const Inputs in = inputs(ctx);
        if (!cache_matches(in)) return false;
        outputs["pack"] = in.pack;
        return true;
    } catch (const std::exception& e) {
        // Reached for an unsupported selection or an unreadable recipe, for example; a plain cache
        // miss returns above without setting a message.
        error = e.what();
        return false;
    }
}

bool prepare(const TessaryV4::ModPrepareContext& ctx, Outputs& outputs, std::string& error) {
    try {
        return prepare_impl(ctx, outputs);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace ironveil::lumicast

extern "C" int iron_veil_register_lumicast(void) {
    return TessaryV4::mod_register_media_preparer("ironveil.lumicast.prepare", ironveil::lumicast::prepare,
                                                  ironveil::lumicast::probe)
               ? 1
               : 0;
}
