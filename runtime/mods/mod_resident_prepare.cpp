// Preparation of resident packs: the description's checks, the cache key,
// the cache folder, verification of a cached pack against the disc, the
// build from the disc's files and the outcome kept in the status registry.

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/psx_sha256.h"
#include "mods/mod_commands.h"
#include "mods/mod_disc.h"
#include "mods/mod_resident_detail.h"
#include "mods/mod_runtime.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace TessaryV4::mod_resident_detail {

namespace {

constexpr std::uint32_t kDefaultMaxFileBytes = 737280000;  // 360000 sectors of 2048 bytes
constexpr std::uint32_t kMinDescriptionBytes = 72;

bool valid_title(const char *t) {
    if (!t || !*t) return false;
    return std::strpbrk(t, "./:\\") == nullptr;
}

bool valid_format(const char *f) {
    if (!f || !*f) return false;
    for (const char *p = f; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

bool valid_spec(const PSXResidentSpec *spec) {
    if (!spec || spec->struct_size < kMinDescriptionBytes || !valid_title(spec->title) ||
        !valid_format(spec->format) || !spec->files || spec->file_count == 0 || spec->strict > 1)
        return false;
    for (std::uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentSpecFile &f = spec->files[i];
        if (!f.path || !*f.path) return false;
        if (f.expected_sha256 && std::strlen(f.expected_sha256) != 64) return false;
    }
    return true;
}

std::uint32_t read_limit(const PSXResidentSpec &spec) {
    return spec.max_file_bytes ? spec.max_file_bytes : kDefaultMaxFileBytes;
}

// The cache folder of a title: PSX_RESIDENT_CACHE/<title> when that is set,
// else the per-user cache folder's tessary/<title>/seamless.
fs::path cache_folder(const std::string &title) {
    if (const char *env = std::getenv("PSX_RESIDENT_CACHE"); env && *env) return fs::path(env) / title;
    const std::string base = plat_user_cache_dir();
    if (base.empty()) throw std::runtime_error("no cache directory");
    return fs::path(base) / "tessary" / title / "seamless";
}

// Every file of the pack still lies where the drive's disc has it.
bool extents_agree(const PSXResidentSpec &spec, const PSXResidentPack &pack) {
    for (std::uint32_t i = 0; i < spec.file_count; ++i) {
        std::uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &size)) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

Record &record_for(const std::string &title, const std::string &format) {
    for (Record &r : records())
        if (r.title == title && r.format == format) return r;
    records().push_back(Record{});
    Record &r = records().back();
    r.title = title;
    r.format = format;
    return r;
}

}  // namespace

Key cache_key(const PSXResidentSpec &spec, const std::string &plan_fingerprint) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    auto feed = [&](const std::string &text) { psx_sha256_update(&ctx, text.c_str(), text.size() + 1); };
    feed("PSXRES01");
    feed(plan_fingerprint);
    feed(spec.title);
    feed(spec.format);
    feed(std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    for (std::uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentSpecFile &f = spec.files[i];
        feed(f.path);
        feed(std::to_string(f.expected_size));
        feed(f.expected_sha256 ? f.expected_sha256 : "");
    }
    Key key;
    psx_sha256_final(&ctx, key.data());
    return key;
}

std::string cache_file_name(const std::string &format, const Key &key) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = format + "-";
    for (int i = 0; i < 16; ++i) {
        name.push_back(kHex[key[i] >> 4]);
        name.push_back(kHex[key[i] & 15]);
    }
    return name + ".pack";
}

std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string &error) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->blobs_separate = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.file_count;
    for (std::uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentSpecFile &f = spec.files[i];
        const std::string path = f.path;
        std::vector<std::uint8_t> bytes;
        std::uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(path, read_limit(spec), bytes, lba, size, &error))
            return nullptr;
        Key digest;
        sha(digest.data(), bytes.data(), bytes.size());
        std::uint32_t stock = 0;
        if (f.expected_sha256) {
            const bool same = (f.expected_size == 0 || f.expected_size == size) &&
                              psx_sha256_hex(digest.data()) == f.expected_sha256;
            if (!same && spec.strict) {
                error = path + ": differs from the original disc";
                return nullptr;
            }
            stock = same ? 1 : 0;
        }
        const auto padded = static_cast<std::uint32_t>(bytes.size());
        const std::uint32_t blob = add_blob(sink, bytes.data(), padded, &digest, &bytes);
        pack->files.push_back({lba, size, padded, stock, blob});
        if (spec.derive) {
            const std::size_t before = pack->derived.size();
            const std::uint8_t *data = pack->blob_bytes_of(blob);
            if (!spec.derive(&sink, i, data, padded, stock, spec.user)) {
                error = !sink.error.empty() ? sink.error : path + ": derive failed";
                return nullptr;
            }
            for (std::size_t d = before; d < pack->derived.size(); ++d) {
                if (pack->derived[d].file != i) {
                    error = path + ": derived blob names another file";
                    return nullptr;
                }
            }
        }
    }
    // The reader refuses files above 2 GiB: a pack that would not load back
    // is not prepared at all rather than rebuilt on every run.
    if (pack_file_bytes(*pack) > kMaxPackFile) {
        error = "pack size limit";
        return nullptr;
    }
    index_lba(*pack);
    return pack;
}

}  // namespace TessaryV4::mod_resident_detail

using namespace TessaryV4::mod_resident_detail;

extern "C" PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec) {
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    TessaryV4::ModDiscReadSession session;
    Record &rec = record_for(spec->title, spec->format);
    rec.pack.reset();
    rec.error.clear();
    rec.path.clear();
    const auto start = std::chrono::steady_clock::now();
    std::string build_error;
    auto fail = [&](const std::string &message) {
        rec.pack.reset();
        rec.state = "failed";
        rec.error = !build_error.empty() ? build_error : message;
        psx_mod_counter_add("resident.prepare_failed", 1);
    };
    try {
        const std::string &fingerprint = TessaryV4::mod_runtime_fingerprint();
        const Key key = cache_key(*spec, fingerprint);
        if (fingerprint.empty()) {
            if (auto pack = build(*spec, build_error)) {
                rec.pack = std::move(pack);
                rec.state = "prepared (uncached: no mod plan)";
                psx_mod_counter_add("resident.prepared", 1);
            } else {
                fail("");
            }
        } else {
            const std::uint32_t keep = spec->keep ? spec->keep : 3;
            bool cache_failed = false;
            std::string cache_problem;
            try {
                const fs::path path = cache_folder(spec->title) / cache_file_name(spec->format, key);
                rec.path = path.string();
                auto loaded = load(path, key, spec->file_count);
                if (loaded && extents_agree(*spec, *loaded)) {
                    rec.state = "verified";
                    std::error_code ec;
                    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
                    prune(path, spec->format, keep);
                    psx_mod_counter_add("resident.verified", 1);
                    rec.pack = std::move(loaded);
                } else {
                    loaded.reset();
                    std::error_code ec;
                    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
                        psx_mod_counter_add("resident.cache_rejected", 1);
                    if (auto pack = build(*spec, build_error)) {
                        publish(path, *pack, key);
                        prune(path, spec->format, keep);
                        rec.pack = std::move(pack);
                        rec.state = "prepared";
                        psx_mod_counter_add("resident.prepared", 1);
                    } else {
                        fail("");
                    }
                }
            } catch (const std::exception &e) {
                cache_failed = true;
                cache_problem = e.what();
            }
            if (cache_failed) {
                build_error.clear();
                if (auto pack = build(*spec, build_error)) {
                    rec.pack = std::move(pack);
                    rec.state = "prepared (memory only: " + cache_problem + ")";
                    psx_mod_counter_add("resident.cache_write_failed", 1);
                    psx_mod_counter_add("resident.prepared", 1);
                } else {
                    fail(cache_problem);
                }
            }
        }
    } catch (const std::exception &e) {
        fail(e.what());
    }
    rec.ms = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 1e6;
    return rec.pack.get();
}
