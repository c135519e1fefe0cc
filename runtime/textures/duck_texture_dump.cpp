// Writing one texture dump on the pack's worker: the image as a stored-
// deflate RGBA PNG into an exclusively created temporary file beside the
// target, then published under the target name without ever replacing an
// existing file. Failures land in the worker's error text.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base/png_stored.h"
#include "textures/duck_texture_internal.h"

namespace fs = std::filesystem;

namespace duck_texture {
namespace {

// Temporary names are unique among all packs of the process; starting at
// the clock keeps them apart from the leftovers of an earlier run.
std::atomic<uint64_t> s_dump_sequence{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
// PNG encoding and writing is serialised across all packs' workers.
std::mutex s_png_writer_mutex;

struct DumpFailure {
    std::string message;
};

// Moves temp to target unless target exists. True when temp was moved or
// target was already there; false for any other failure.
bool publish_no_replace(const fs::path& temp, const fs::path& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (link(temp.c_str(), target.c_str()) == 0) return true;
    return errno == EEXIST;
}

}  // namespace

int png_write_channels(std::FILE* file, const uint8_t* pixels, uint32_t width, uint32_t height,
                       int channels) {
    std::string png;
    if (!png_encode_stored(pixels, width, height, channels, &png)) return 0;
    if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) return 0;
    return std::ferror(file) ? 0 : 1;
}

void write_dump(Worker& w, const Dump& dump) {
    fs::path temp;
    bool temp_made = false;
    std::string failure;
    try {
        const uint64_t seq = ++s_dump_sequence;
        temp = dump.target;
        temp += ".partial-" + std::to_string(seq);
        std::error_code ec;
        fs::create_directories(dump.target.parent_path(), ec);
        if (ec) throw DumpFailure{"cannot create texture dump directory: " + ec.message()};
        if (!fs::exists(fs::symlink_status(dump.target, ec))) {
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) throw DumpFailure{"cannot create temporary texture dump PNG"};
            temp_made = true;
            std::FILE* file = fdopen(fd, "wb");
            if (!file) {
                close(fd);
                throw DumpFailure{"cannot create temporary texture dump PNG"};
            }
            int written = 0;
            {
                std::lock_guard<std::mutex> hold(s_png_writer_mutex);
                written = dump.image ? png_write_channels(file, dump.image->pixels.data(), dump.image->width,
                                                          dump.image->height, 4)
                                     : 0;
            }
            if (std::fclose(file) != 0 || !written) throw DumpFailure{"cannot write texture dump PNG"};
            if (!publish_no_replace(temp, dump.target)) throw DumpFailure{"cannot publish texture dump PNG"};
            fs::remove(temp, ec);
            temp_made = false;
        }
    } catch (const DumpFailure& f) {
        failure = f.message;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "texture dump allocation failed";
    }
    if (temp_made) {
        std::error_code ec;
        fs::remove(temp, ec);
    }
    {
        std::lock_guard<std::mutex> hold(w.lock);
        if (!failure.empty()) w.error = failure;
        w.busy = false;
        w.pending_dump_bytes -= dump.image ? dump.image->pixels.size() : 0;
    }
    w.wake.notify_all();
}

}  // namespace duck_texture
