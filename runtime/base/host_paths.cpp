// Host path rules (the absolute test, anchoring) and the atomic whole-file write: a synced
// temporary in the destination's folder, renamed over it.

#include "base/host_paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <system_error>
#include <vector>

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

void set_fault(AtomicWriteFault* fault, AtomicWriteFault::Step step, int err, size_t written = 0) {
    if (!fault) return;
    fault->step = step;
    fault->err = err;
    fault->written = written;
}

enum { kAnonymousLinked = 0, kAnonymousFailed = 1, kAnonymousUnsupported = 2 };

// Writes all bytes; false with errno set and *written the bytes that went.
bool write_all(int fd, std::string_view bytes, size_t* written) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    *written = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
        *written += size_t(n);
    }
    return true;
}

// Writes all bytes and syncs them; false with the failed step in *fault.
bool write_and_sync(int fd, std::string_view bytes, AtomicWriteFault* fault) {
    size_t written = 0;
    if (!write_all(fd, bytes, &written)) {
        set_fault(fault, AtomicWriteFault::kWrite, errno, written);
        return false;
    }
    if (::fsync(fd) != 0) {
        set_fault(fault, AtomicWriteFault::kFlush, errno, written);
        return false;
    }
    return true;
}

// The creating open leaves out the bits the umask clears; a file that must
// have exactly `mode` (one replacing a file whose permissions it keeps)
// gets them set here.
bool give_mode(int fd, unsigned mode, bool exact, AtomicWriteFault* fault) {
    if (!exact || ::fchmod(fd, mode_t(mode)) == 0) return true;
    set_fault(fault, AtomicWriteFault::kOpen, errno);
    return false;
}

// Writes all bytes to a fresh temporary file and forces them to the disk.
bool write_temporary(const fs::path& temp, std::string_view bytes, unsigned mode, bool exact,
                     AtomicWriteFault* fault) {
    // A stale temporary of the same name (left by a crashed writer with a
    // recycled pid) is replaced. Unlinking it first and creating exclusively
    // means the write never follows a symlink or a hard link planted there.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        set_fault(fault, AtomicWriteFault::kOpen, errno);
        return false;
    }
    bool ok = give_mode(fd, mode, exact, fault) && write_and_sync(fd, bytes, fault);
    if (::close(fd) != 0 && ok) {
        set_fault(fault, AtomicWriteFault::kFlush, errno, bytes.size());
        ok = false;
    }
    return ok;
}

// Writes the bytes into an unnamed file in the folder, syncs it and links
// it in under the temporary name. kAnonymousUnsupported when the folder's
// filesystem (or the kernel) has no unnamed files, so the caller writes the
// named temporary instead.
int write_anonymous(const fs::path& folder, const fs::path& temp, std::string_view bytes, unsigned mode,
                    bool exact, AtomicWriteFault* fault) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kAnonymousUnsupported;
        set_fault(fault, AtomicWriteFault::kOpen, errno);
        return kAnonymousFailed;
    }
    if (!give_mode(fd, mode, exact, fault) || !write_and_sync(fd, bytes, fault)) {
        ::close(fd);
        return kAnonymousFailed;
    }
    // A stale temporary of the same name (left by a crashed writer with a
    // recycled pid) gives way.
    ::unlink(temp.c_str());
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked) linked = ::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0;
    const bool closed = ::close(fd) == 0;
    if (!linked) return kAnonymousUnsupported;
    if (closed) return kAnonymousLinked;
    set_fault(fault, AtomicWriteFault::kFlush, errno, bytes.size());
    return kAnonymousFailed;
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

bool atomic_write_file(const fs::path& dest, std::string_view bytes, std::string* error,
                       AtomicWriteFault* fault) {
    return atomic_write_file_mode(dest, bytes, 0666, error, fault);
}

namespace {

bool write_through(const fs::path& dest, const fs::path& temp, std::string_view bytes, unsigned mode, bool exact,
                   std::string* error, AtomicWriteFault* fault);

bool write_beside(const fs::path& dest, std::string_view bytes, unsigned mode, bool exact, std::string* error,
                  AtomicWriteFault* fault) {
    if (dest.empty() || !dest.has_filename()) {
        set_error(error, "destination has no filename");
        set_fault(fault, AtomicWriteFault::kOpen, EINVAL);
        return false;
    }
    // The suffix goes onto the file name itself, so the temporary file lies
    // in the destination's folder and the rename stays on one filesystem.
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    return write_through(dest, temp, bytes, mode, exact, error, fault);
}

bool write_through(const fs::path& dest, const fs::path& temp, std::string_view bytes, unsigned mode, bool exact,
                   std::string* error, AtomicWriteFault* fault) {
    if (dest.empty() || !dest.has_filename() || temp.empty() || !temp.has_filename()) {
        set_error(error, "destination has no filename");
        set_fault(fault, AtomicWriteFault::kOpen, EINVAL);
        return false;
    }
    // Where the filesystem allows, the bytes go into a file without a name
    // that receives the temporary name only once it is complete: a writer
    // killed before that leaves nothing behind.
    int state = write_anonymous(dest.parent_path(), temp, bytes, mode, exact, fault);
    if (state == kAnonymousUnsupported)
        state = write_temporary(temp, bytes, mode, exact, fault) ? kAnonymousLinked : kAnonymousFailed;
    if (state != kAnonymousLinked) {
        ::unlink(temp.c_str());
        set_error(error, "temporary write failed");
        return false;
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        set_fault(fault, AtomicWriteFault::kReplace, errno, bytes.size());
        ::unlink(temp.c_str());
        set_error(error, "atomic replace failed");
        return false;
    }
    sync_folder(dest.parent_path());
    return true;
}

}  // namespace

bool atomic_write_file_mode(const fs::path& dest, std::string_view bytes, unsigned mode, std::string* error,
                            AtomicWriteFault* fault) {
    return write_beside(dest, bytes, mode, false, error, fault);
}

bool atomic_write_file_exact_mode(const fs::path& dest, std::string_view bytes, unsigned mode, std::string* error,
                                  AtomicWriteFault* fault) {
    return write_beside(dest, bytes, mode, true, error, fault);
}

bool atomic_write_file_through(const fs::path& dest, const fs::path& temp, std::string_view bytes,
                               unsigned mode, std::string* error, AtomicWriteFault* fault) {
    return write_through(dest, temp, bytes, mode, false, error, fault);
}

bool atomic_write_file_unsynced(const fs::path& dest, std::string_view bytes, std::string* error) {
    if (dest.empty() || !dest.has_filename()) {
        set_error(error, "destination has no filename");
        return false;
    }
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    // As in write_temporary: a planted link under the temporary name is
    // removed, never followed.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        set_error(error, "temporary write failed");
        return false;
    }
    size_t written = 0;
    const bool wrote = write_all(fd, bytes, &written);
    if (::close(fd) != 0 || !wrote) {
        ::unlink(temp.c_str());
        set_error(error, "temporary write failed");
        return false;
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        ::unlink(temp.c_str());
        set_error(error, "atomic replace failed");
        return false;
    }
    return true;
}

void sync_published_file(const fs::path& dest) {
    const int fd = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
    sync_folder(dest.parent_path());
}

bool follow_file_link(const fs::path& p, fs::path& out, std::string& why) {
    out = p;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return true;
    const fs::path target = fs::canonical(p, ec);
    if (!ec) {
        out = target;
        return true;
    }
    if (ec == std::errc::too_many_symbolic_link_levels) {
        why = "is a symbolic link that leads round in a loop";
    } else if (ec == std::errc::no_such_file_or_directory) {
        std::error_code read_ec;
        const fs::path to = fs::read_symlink(p, read_ec);
        why = "is a symbolic link to " + (read_ec ? std::string("a file") : to.string()) +
              ", which does not exist";
    } else {
        why = "is a symbolic link that cannot be followed (" + ec.message() + ")";
    }
    return false;
}

bool atomic_create_file(const fs::path& dest, std::string_view bytes, std::string* error) {
    if (dest.empty() || !dest.has_filename()) {
        set_error(error, "destination has no filename");
        return false;
    }
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    int state = write_anonymous(dest.parent_path(), temp, bytes, 0666, false, nullptr);
    if (state == kAnonymousUnsupported)
        state = write_temporary(temp, bytes, 0666, false, nullptr) ? kAnonymousLinked : kAnonymousFailed;
    if (state != kAnonymousLinked) {
        ::unlink(temp.c_str());
        set_error(error, "temporary write failed");
        return false;
    }
    // link() never replaces: an existing name (file, folder or link) fails it.
    const bool linked = ::link(temp.c_str(), dest.c_str()) == 0;
    ::unlink(temp.c_str());
    if (!linked) {
        set_error(error, "destination exists");
        return false;
    }
    sync_folder(dest.parent_path());
    return true;
}

namespace {

// True for "<name>.<pid>.tmp" whose <name> starts with name_prefix and whose
// process no longer runs: a pid now taken by another process, or by this
// one, keeps its temporary (it may be that writer's).
bool stale_temporary_name(std::string_view name, std::string_view name_prefix, long self) {
    // "<name>.<pid>.tmp": the pid is all digits, the name not empty.
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == stem.size() || stem.size() - dot > 11)
        return false;
    long pid = 0;
    bool digits = true;
    for (char c : stem.substr(dot + 1)) {
        if (c < '0' || c > '9') digits = false;
        pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid > INT_MAX || pid == self) return false;
    if (stem.substr(0, dot).substr(0, name_prefix.size()) != name_prefix) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries of `folder` that are regular files, or
// folders with everything in them (links inside removed, never followed).
int remove_stale_entries(const fs::path& folder, std::string_view name_prefix, bool folders) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    const long self = long(::getpid());
    int removed = 0;
    std::vector<std::string> stale_folders;
    while (const dirent* e = ::readdir(dir)) {
        if (!stale_temporary_name(e->d_name, name_prefix, self)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (folders && S_ISDIR(st.st_mode)) stale_folders.emplace_back(e->d_name);
        if (!folders && S_ISREG(st.st_mode) && ::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    for (const std::string& name : stale_folders) {
        std::error_code ec;
        fs::remove_all(folder / name, ec);
        if (!ec) ++removed;
    }
    return removed;
}

}  // namespace

int remove_stale_temporaries(const fs::path& folder, std::string_view name_prefix) {
    return remove_stale_entries(folder, name_prefix, false);
}

int remove_stale_temporary_folders(const fs::path& folder, std::string_view name_prefix) {
    return remove_stale_entries(folder, name_prefix, true);
}

}  // namespace psx
