// Regular files opened for reading: a non-blocking open, the file-type and size test on the open
// descriptor, positioned reads, and the whole-file and stdio forms built on them.

#include "base/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace psx {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

}  // namespace

// Does nothing to a record that was moved from or released, as its descriptor is -1.
RegularFile::~RegularFile() { close(); }

// The source is left with -1, so exactly one record closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      refusal_(other.refusal_),
      reason_(std::move(other.reason_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test, assigning a record to itself would close its own file.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        refusal_ = other.refusal_;
        reason_ = std::move(other.reason_);
    }
    return *this;
}

// Can be called again without harm, since fd_ becomes -1. The refusal and reason stay, so they can
// still be read afterwards.
void RegularFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool RegularFile::open(const std::filesystem::path& path, std::uint64_t max_size) {
    // The old file is closed before the new one is tried, so a failed open leaves the record
    // closed.
    close();
    refusal_ = FileRefusal::kNone;
    reason_.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and some devices wait for their hardware.
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from programs started with exec, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. A signal that interrupts the open only
        // repeats it.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Kept now because the stat below can overwrite errno.
        const int e = errno;
        // ENOTDIR means that a part of the path used as a folder is not one. A symbolic link that
        // leads nowhere gives ENOENT and also counts as missing.
        if (e == ENOENT || e == ENOTDIR) {
            refusal_ = FileRefusal::kMissing;
            reason_ = "no such file";
        } else {
            // A socket cannot be opened at all; say what it is.
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                refusal_ = FileRefusal::kNotRegular;
                reason_ = std::string("not a regular file (") + kind_of(st.st_mode) + ")";
            } else {
                refusal_ = FileRefusal::kUnreadable;
                reason_ = std::strerror(e);
            }
        }
        return false;
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the type and size belong to the file actually opened
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        refusal_ = FileRefusal::kUnreadable;
        reason_ = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A folder gets this far, because opening one read-only succeeds.
    if (!S_ISREG(st.st_mode)) {
        refusal_ = FileRefusal::kNotRegular;
        reason_ = std::string("not a regular file (") + kind_of(st.st_mode) + ")";
        ::close(fd);
        return false;
    }
    const std::uint64_t size = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
    // A file of exactly max_size passes: with a limit of 131072, 131073 bytes is the first size
    // refused.
    if (size > max_size) {
        refusal_ = FileRefusal::kTooLarge;
        reason_ = std::to_string(size) + " bytes, over the " + std::to_string(max_size) + "-byte limit";
        ::close(fd);
        return false;
    }
    // Reads of a regular file never wait; the flag goes so that the
    // descriptor behaves as an ordinary one wherever it is handed.
    const int flags = ::fcntl(fd, F_GETFL);
    // A failure here is ignored and does not refuse the file.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Set only after every test has passed, so is_open() also means the file was accepted.
    fd_ = fd;
    size_ = size;
    return true;
}

// Repeats short reads until len bytes are in, so a smaller count means the end of the file was
// reached. An error returns -1 even when earlier bytes already went into out. pread leaves the
// descriptor's own position alone, which is why release_to_stdio() can promise offset 0.
long long RegularFile::read_some_at(std::uint64_t offset, void* out, std::size_t len) const {
    if (fd_ < 0) return -1;
    auto* p = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd_, p + done, len - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    return static_cast<long long>(done);
}

bool RegularFile::read_at(std::uint64_t offset, void* out, std::size_t len) const {
    // Asking for 16 bytes where 10 remain gives false, though those 10 are already in out.
    return read_some_at(offset, out, len) == static_cast<long long>(len);
}

int RegularFile::release() {
    size_ = 0;
    // Leaving -1 behind keeps the destructor from closing the caller's descriptor.
    return std::exchange(fd_, -1);
}

std::FILE* RegularFile::release_to_stdio() {
    if (fd_ < 0) return nullptr;
    const int fd = std::exchange(fd_, -1);
    size_ = 0;
    std::FILE* f = ::fdopen(fd, "rb");
    // fdopen does not close the descriptor when it fails, and the record has already let go of it,
    // so it would leak without this.
    if (!f) ::close(fd);
    return f;
}

bool read_regular_file(const std::filesystem::path& path, std::uint64_t max_size, std::string& out,
                       std::string* reason, FileRefusal* refusal) {
    out.clear();
    RegularFile file;
    // Every refusal goes through here, so out never keeps part of a file.
    auto refuse = [&](FileRefusal kind, const std::string& why) {
        if (reason) *reason = why;
        if (refusal) *refusal = kind;
        out.clear();
        return false;
    };
    if (!file.open(path, max_size)) return refuse(file.refusal(), file.reason());
    // The size seen at open is a hint; a file that changes while it is read
    // is read to its end, and refused once it passes the limit.
    std::uint64_t offset = 0;
    // The extra byte lets the end be found without growing: a 10-byte file gets 11, one read
    // returns 10 and the next 0. It also keeps the buffer of an empty file from having size 0,
    // which doubling could not enlarge.
    out.resize(std::size_t(file.size()) + 1);
    for (;;) {
        if (offset == out.size()) {
            // A full buffer longer than the limit already proves the file too long, so growing
            // stops and the test below refuses it.
            if (out.size() > max_size) break;
            out.resize(out.size() * 2);
        }
        const long long n = file.read_some_at(offset, out.data() + offset, out.size() - offset);
        if (n < 0) return refuse(FileRefusal::kUnreadable, std::strerror(errno));
        if (n == 0) break;
        offset += std::uint64_t(n);
    }
    // Also needed when the end was reached, as doubling can overshoot: with a limit of 20, a
    // buffer of 6 grows to 12, then 24, and could hold 22 bytes.
    if (offset > max_size) {
        return refuse(FileRefusal::kTooLarge, "over the " + std::to_string(max_size) + "-byte limit");
    }
    // Cuts off the spare bytes, and fits out to a file that shrank after it was opened.
    out.resize(std::size_t(offset));
    if (reason) reason->clear();
    if (refusal) *refusal = FileRefusal::kNone;
    return true;
}

// The caller owns the stream and closes it with fclose. The limit is tested only at the open;
// later growth is not checked, unlike in read_regular_file.
std::FILE* fopen_regular_file(const std::filesystem::path& path, std::uint64_t max_size, std::string* reason,
                              FileRefusal* refusal) {
    RegularFile file;
    if (!file.open(path, max_size)) {
        if (reason) *reason = file.reason();
        if (refusal) *refusal = file.refusal();
        return nullptr;
    }
    std::FILE* f = file.release_to_stdio();
    if (!f) {
        if (reason) *reason = std::strerror(errno);
        if (refusal) *refusal = FileRefusal::kUnreadable;
        return nullptr;
    }
    if (reason) reason->clear();
    if (refusal) *refusal = FileRefusal::kNone;
    return f;
}

}  // namespace psx
