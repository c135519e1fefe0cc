// Host path rules (the absolute test, anchoring) and the atomic whole-file write: a synced
// temporary in the destination's folder, renamed over it.

#include "base/host_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

bool is_separator(fs::path::value_type c) { return c == '/' || c == '\\'; }

// Network path form, judged on the raw text so that either separator kind is
// accepted: two separators followed by something that is not one.
bool is_network_path(const fs::path::string_type& s) {
    return s.size() >= 3 && is_separator(s[0]) && is_separator(s[1]) && !is_separator(s[2]);
}

}  // namespace

bool host_path_is_absolute(const fs::path& p) {
    if (is_network_path(p.native())) return true;
    // Otherwise both a root name and a root directory are needed; the
    // library applies exactly that test for the platform's path grammar (on
    // Linux, with no root names, a leading '/').
    return p.is_absolute();
}

fs::path host_resolve(const fs::path& base, const fs::path& p) {
    fs::path candidate = host_path_is_absolute(p) ? p : base / p;
    if (host_path_is_absolute(candidate)) return candidate;
    return fs::absolute(candidate);
}

fs::path host_absolute(const fs::path& p, std::error_code& ec) {
    if (host_path_is_absolute(p)) {
        ec.clear();
        return p;
    }
    return fs::absolute(p, ec);
}

}  // namespace TessaryV4

namespace psx {

namespace {

void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}

// Writes all bytes to a fresh temporary file and forces them to the disk.
bool write_temporary(const fs::path& temp, std::string_view bytes) {
    // A stale temporary of the same name (left by a crashed writer with a
    // recycled pid) is replaced. Unlinking it first and creating exclusively
    // means the write never follows a symlink or a hard link planted there.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Makes the rename itself durable: the new directory entry reaches the disk
// only when the folder is synced.
void sync_folder(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool atomic_write_file(const fs::path& dest, std::string_view bytes, std::string* error) {
    if (dest.empty() || !dest.has_filename()) {
        set_error(error, "destination has no filename");
        return false;
    }
    // The suffix goes onto the file name itself, so the temporary file lies
    // in the destination's folder and the rename stays on one filesystem.
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + ".tmp";

    if (!write_temporary(temp, bytes)) {
        ::unlink(temp.c_str());
        set_error(error, "temporary write failed");
        return false;
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        ::unlink(temp.c_str());
        set_error(error, "atomic replace failed");
        return false;
    }
    sync_folder(dest.parent_path());
    return true;
}

}  // namespace psx
