// Derived disc images and stock range digests: a plan's VCDIFF patch turned
// into a whole disc image once, by the external xdelta3 decoder, verified by
// size and SHA-256 and kept in the mods cache under the plan fingerprint;
// the data file behind a cue sheet; and SHA-256 digests of byte ranges of
// the player's disc.

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/psx_sha256.h"
#include "disc/disc_content_digest.h"
#include "disc/iso_reader.h"
#include "mods/mod_derived_disc_detail.h"
#include "mods/mod_disc.h"
#include "mods/mod_runtime_detail.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace TessaryV4 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDecoderName = "xdelta3";

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, pass
// through as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A path that is missing or cannot be examined counts as no file, without an exception.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Flushes a file (or a folder's entries) to the disk.
bool sync_path(const fs::path& p, bool folder) {
    // Close-on-exec keeps this descriptor out of any child process started while it is open.
    const int fd = ::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The sidecar that records a verified cache file: its size, modification
// time and digest, so a later reuse need not hash it again.
fs::path sidecar_of(const fs::path& cache) { return fs::path(cache.string() + ".verified"); }

// A 4096-byte file modified at 100 s and 5 ns gives "4096 100.5" and then the digest. The
// nanoseconds are not padded, which does no harm as the stamp is compared as text and not parsed.
// A failed stat gives empty text, which both callers check for.
std::string stamp_of(const fs::path& file, const std::string& digest) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    std::ostringstream s;
    s << static_cast<unsigned long long>(st.st_size) << ' ' << static_cast<long long>(st.st_mtim.tv_sec)
      << '.' << static_cast<long long>(st.st_mtim.tv_nsec) << ' ' << digest << '\n';
    return s.str();
}

// Rebuilds the stamp from the file as it is now and compares the whole text. A change in size,
// modification time or wanted digest, or a missing sidecar, gives false and sends the caller back
// to hashing.
bool sidecar_matches(const fs::path& cache, const std::string& digest) {
    std::ifstream in(sidecar_of(cache), std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string now = stamp_of(cache, digest);
    return !now.empty() && text == now;
}

// The result of the write is not reported: without a sidecar the next reuse hashes the image
// again, which costs time but not correctness.
void write_sidecar(const fs::path& cache, const std::string& digest) {
    const std::string stamp = stamp_of(cache, digest);
    if (!stamp.empty()) psx::atomic_write_file(sidecar_of(cache), stamp);
}

// The decoder: TESSARY_XDELTA3, else beside the mods folder, else on PATH.
// `expected` names the place beside the mods folder for the message.
fs::path locate_decoder(const fs::path& mods_root, fs::path& expected) {
    expected = mods_root.parent_path() / kDecoderName;
    if (const char* v = std::getenv("TESSARY_XDELTA3"); v && *v) {
        // A set variable is final: if it names no regular file, the other two places are not
        // tried, and the caller's message shows the path from the variable.
        expected = v;
        return regular_file(expected) ? expected : fs::path{};
    }
    if (regular_file(expected)) return expected;
    const std::string found = plat_find_executable(kDecoderName, std::getenv("PATH"));
    return found.empty() ? fs::path{} : fs::path(found);
}

// Runs the decoder until it exits, the time limit passes or the launcher
// cancels; the whole process group goes on a time-out or cancel.
bool run_decoder(const std::vector<std::string>& argv, int timeout_ms, std::string* error) {
    PlatChildOptions options;
    options.argv = argv;
    options.env = plat_environment_with({});
    PlatChild child;
    std::string why;
    if (!plat_child_start(options, &child, &why)) {
        if (error) *error = "cannot start trusted xdelta3 decoder (" + why + ")";
        return false;
    }
    // Measured on the steady clock, so a change of the system time neither shortens nor stretches
    // the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string stop;
    char sink[4096];
    for (;;) {
        pollfd p{child.output_fd, POLLIN, 0};
        // Waits at most 100 ms, so the time limit and a cancel are still noticed while the decoder
        // prints nothing.
        const int r = ::poll(&p, 1, 100);
        if (r > 0) {
            // The decoder's own output is read and dropped; the end of it
            // means the decoder is done.
            if (plat_child_read(&child, sink, sizeof sink) <= 0) break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop = "trusted xdelta3 decoder timed out after " + std::to_string(timeout_ms / 1000) + " s";
            break;
        }
        std::string canceled;
        if (!mod_runtime_detail::preparation_continues(-1.0f, "Building derived disc", &canceled)) {
            stop = canceled;
            break;
        }
    }
    // A non-empty stop text marks a run cut short; a decoder that ended by itself is left alone
    // here.
    if (!stop.empty()) plat_child_kill_group(&child);
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    if (!stop.empty()) plat_child_kill_group(&child);
    const int code = plat_child_collect(&child);
    // Tested before the exit code, since a killed decoder does not exit normally and its code
    // would hide the real reason.
    if (!stop.empty()) {
        if (error) *error = stop;
        return false;
    }
    if (code != 0) {
        // A negative code is reported as exit code 1.
        if (error)
            *error = "trusted xdelta3 decoder failed with exit code " + std::to_string(code < 0 ? 1 : code);
        return false;
    }
    return true;
}

}  // namespace

// Returns a reference, so a caller can change the base limit for later runs; it starts at 120000
// ms.
int& mod_derived_disc_detail::base_timeout_ms() {
    static int ms = 120000;
    return ms;
}

int mod_derived_disc_detail::decoder_timeout_ms(std::int64_t output_size) {
    // Two minutes plus one second per 4 MiB of output: far above what the
    // decoder needs on any disk, so only a hung decoder meets it.
    const std::int64_t extra = output_size > 0 ? output_size / (4 << 20) * 1000 : 0;
    const std::int64_t total = base_timeout_ms() + extra;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

// Any path without the .cue extension, in upper or lower case, is returned as it is without being
// opened. For a cue sheet the first FILE line with a usable name decides, and later ones are not
// read. An empty result means failure, with the reason in error.
fs::path raw_image_path(const fs::path& disc, std::string* error) {
    if (lower(disc.extension().string()) != ".cue") return disc;
    std::ifstream in(disc);
    if (!in) {
        if (error) *error = "cannot open disc CUE: " + disc.string();
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file at the end of the line, where it would
        // become part of an unquoted name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4) continue;
        if (lower(line.substr(i, 4)) != "file") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            // A quoted name may contain spaces and runs to the next quote; without a closing quote
            // the line is skipped and the search goes on.
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const std::size_t end = line.find_first_of(" \t", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        // The name is relative to the sheet's folder and not to the working directory: "a.bin" in
        // "discs/game.cue" gives "discs/a.bin".
        return (disc.parent_path() / name).lexically_normal();
    }
    if (error) *error = "disc CUE has no source file: " + disc.string();
    return {};
}

bool sha256_disc_range(const fs::path& disc, ModPatchTarget target, std::uint64_t offset,
                       std::uint64_t length, std::string& hex, std::string* error) {
    // Cleared first and set only after the last byte is hashed, so a range that fails halfway
    // leaves no partial digest behind.
    hex.clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // Room for one whole raw sector; the plain file branch reads at most 2048 bytes at a time.
    std::uint8_t buf[2352];
    const bool raw_target = target == ModPatchTarget::disc_raw;

    if (lower(disc.extension().string()) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(disc.string())) return fail("cannot open stock CHD range: " + disc.string());
        // Offsets count in whole raw sectors or in user data alone, depending on the target. For
        // user data, offset 5000 falls in sector 2 at byte 904, so the first step hashes at most
        // 1144 bytes.
        const std::uint64_t unit = raw_target ? 2352 : 2048;
        while (length > 0) {
            const std::uint64_t lba = offset / unit;
            if (lba >= reader.GetSectorCount()) return fail("overlay expected range exceeds stock CHD");
            const auto l = static_cast<std::uint32_t>(lba);
            if (!(raw_target ? reader.ReadRawSector(l, buf) : reader.ReadSector(l, buf)))
                return fail("cannot decode stock CHD overlay range");
            const std::uint64_t in = offset % unit;
            const std::uint64_t n = std::min(unit - in, length);
            psx_sha256_update(&ctx, buf + in, n);
            offset += n;
            length -= n;
        }
    } else {
        // raw_image_path has already filled error when it returns an empty path, so the failure
        // below passes on without replacing the text.
        const fs::path file = raw_image_path(disc, error);
        if (file.empty()) return false;
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail("cannot open stock image range: " + file.string());
        std::error_code ec;
        const std::uint64_t file_size = fs::file_size(file, ec);
        if (ec) return fail("cannot size stock image: " + file.string());
        bool raw_file = false;
        // Only user-data offsets need the sector layout; for the raw target an offset is taken
        // directly as a position in the file.
        if (target == ModPatchTarget::disc_user && !PS1::ISOReader::FirstFileIsRaw(disc.string(), &raw_file))
            return fail("cannot determine stock image sector geometry: " + disc.string());
        while (length > 0) {
            std::uint64_t at = offset;
            std::uint64_t n = std::min<std::uint64_t>(length, 2048);
            if (target == ModPatchTarget::disc_user) {
                // Stops at the end of the sector's user data, because in a raw file the next user
                // byte does not follow directly.
                n = std::min<std::uint64_t>(length, 2048 - offset % 2048);
                // Maps a user-data offset to its place in a 2352-byte sector, 24 bytes in: offset
                // 3000 is sector 1, byte 952, and so file position 2352 + 24 + 952 = 3328.
                if (raw_file) at = offset / 2048 * 2352 + 24 + offset % 2048;
            }
            // The first test ensures that the subtraction in the second cannot wrap below zero.
            if (at > file_size || file_size - at < n)
                return fail("overlay expected range exceeds stock image");
            in.seekg(static_cast<std::streamoff>(at));
            if (!in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n)))
                return fail("cannot read stock image overlay range");
            psx_sha256_update(&ctx, buf, n);
            offset += n;
            length -= n;
        }
    }
    std::uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    hex = psx_sha256_hex(digest);
    return true;
}

// Success with an empty out means the plan needs no derived disc, so callers must look at both.
// Otherwise out is set only once the image in the cache matches the wanted size and digest, or its
// sidecar vouches for it.
bool materialize_derived_disc(const fs::path& mods_root, const fs::path& stock_disc,
                              const ModResolution& plan, fs::path& out, std::string* error) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };

    std::string digest;
    // The patch is checked before the cache is looked at, so a changed or missing patch fails even
    // when a finished image is there.
    if (d.patch.empty() || !disc_content_sha256(d.patch, digest, nullptr) || digest.empty() ||
        digest != d.patch_sha256)
        return fail(d.package_id + ": derived-disc patch checksum failed");

    const fs::path folder = mods_root / "cache";
    // Named after the plan's fingerprint, so a plan with another fingerprint gets its own file
    // instead of overwriting this one.
    const fs::path cache = folder / (plan.fingerprint + ".bin");
    std::error_code ec;
    // The error code is tested after the size, because file_size sets it during the comparison; a
    // failed query counts as no usable cache.
    if (regular_file(cache) && static_cast<std::int64_t>(fs::file_size(cache, ec)) == d.output_size && !ec) {
        // Reused as it is only while the sidecar written at verification
        // still describes it; otherwise it is hashed again.
        if (sidecar_matches(cache, d.output_sha256)) {
            out = cache;
            return true;
        }
        std::string again;
        // The content is still right although the sidecar is stale or missing, so a fresh sidecar
        // is written and the build is skipped.
        if (disc_content_sha256(cache, again, nullptr) && again == d.output_sha256) {
            write_sidecar(cache, d.output_sha256);
            out = cache;
            return true;
        }
    }

    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create derived-disc cache: " + ec.message());
    fs::path expected;
    const fs::path decoder = locate_decoder(mods_root, expected);
    if (decoder.empty())
        return fail("this mod needs the trusted xdelta3 decoder, but it is missing: " + expected.string());
    if (stock_disc.empty()) return fail(d.package_id + ": derived disc needs the player's disc image");
    const fs::path source = raw_image_path(stock_disc, error);
    if (source.empty()) return false;

    // The process id keeps two processes building the same plan from writing to one file. Being in
    // the cache folder, the temporary file can be renamed into place without a copy across file
    // systems.
    const fs::path temp = folder / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
    remove_quietly(temp);
    psx_message_out("building derived disc for %s...", d.package_id.c_str());
    // Pushes out the message above before the decoder starts, since the build may take long.
    std::fflush(stdout);

    // The flags make xdelta3 overwrite its output, skip its own checksums, and decode against the
    // given source. With -n in place, the size and SHA-256 checks below are what catch a wrong
    // source image or a bad result.
    const std::vector<std::string> argv{decoder.string(), "-f",         "-n", "-d", "-s", source.string(),
                                        d.patch.string(), temp.string()};
    if (!run_decoder(argv, mod_derived_disc_detail::decoder_timeout_ms(d.output_size), error)) {
        remove_quietly(temp);
        if (error) psx_message("%s", error->c_str());
        return false;
    }
    // The size is compared first because it is cheap and spares hashing a whole image that is cut
    // short.
    if (!regular_file(temp) || static_cast<std::int64_t>(fs::file_size(temp, ec)) != d.output_size || ec) {
        remove_quietly(temp);
        return fail(d.package_id + ": derived disc has the wrong output size");
    }
    std::string out_digest;
    if (!disc_content_sha256(temp, out_digest, nullptr) || out_digest != d.output_sha256) {
        remove_quietly(temp);
        return fail(d.package_id + ": derived disc checksum failed");
    }
    // Published whole or not at all: the data reaches the disk before the
    // rename, and the rename before the sidecar.
    if (!sync_path(temp, false)) {
        remove_quietly(temp);
        return fail("cannot publish derived-disc cache: cannot flush " + temp.string());
    }
    // The rename replaces an older cache file of the same name in one step, so a reader finds
    // either the old image or the complete new one.
    fs::rename(temp, cache, ec);
    if (ec) {
        remove_quietly(temp);
        return fail("cannot publish derived-disc cache: " + ec.message());
    }
    sync_path(folder, true);
    // The stamp is taken from the file under its final name and records the digest just checked,
    // which lets the next call return without hashing.
    write_sidecar(cache, d.output_sha256);
    psx_message_out("cached derived disc %s", cache.string().c_str());
    out = cache;
    return true;
}

}  // namespace TessaryV4
