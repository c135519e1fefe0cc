// Opening the player's own files for reading: a regular file or nothing. A
// FIFO, a device, a socket or a folder is refused at once (the open itself
// never waits), and a file above the caller's size limit is refused before a
// byte of it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace psx {

// Size limit for readers that bound their own reads.
inline constexpr std::uint64_t kAnySize = UINT64_MAX;

// Why a file was not opened.
enum class FileRefusal : int {
    kNone = 0,    // opened
    kMissing,     // nothing at the path
    kNotRegular,  // a FIFO, device, socket or folder
    kTooLarge,    // above the caller's size limit
    kUnreadable,  // any other failure of the open, the status query or a read
};

// One regular file open for reading, owned by this record.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens the file without waiting (a FIFO with no writer or a device
    // cannot stall the call), then keeps it only when its status says
    // regular file and its size is at most max_size. Symbolic links are
    // followed; the test applies to what they lead to. Closes what was
    // open before. False with refusal() and reason() set.
    bool open(const std::filesystem::path& path, std::uint64_t max_size = kAnySize);
    void close();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Size in bytes when the file was opened.
    std::uint64_t size() const { return size_; }
    FileRefusal refusal() const { return refusal_; }
    // Why the last open failed, as one clause for a message: "no such
    // file", "not a regular file (a FIFO)", "300000 bytes, over the
    // 131072-byte limit", or the system's error text. Empty after a
    // successful open.
    const std::string& reason() const { return reason_; }

    // Reads exactly len bytes at offset; false on an error or a short read.
    bool read_at(std::uint64_t offset, void* out, std::size_t len) const;
    // Reads up to len bytes at offset; the count, or -1 on an error.
    long long read_some_at(std::uint64_t offset, void* out, std::size_t len) const;

    // Hands the descriptor over to the caller, who closes it; the record is
    // closed afterwards. -1 when nothing is open.
    int release();

    // Hands the descriptor over as a stdio stream for binary reading, at
    // offset 0; the record is closed afterwards. Null when nothing is open
    // or the stream cannot be made (the descriptor is closed then).
    std::FILE* release_to_stdio();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    FileRefusal refusal_ = FileRefusal::kNone;
    std::string reason_;
};

// Reads a whole regular file of at most max_size bytes into out (a file
// that grows past the limit while it is read is refused as well). False
// with the reason (and the refusal kind) when it is not read.
bool read_regular_file(const std::filesystem::path& path, std::uint64_t max_size, std::string& out,
                       std::string* reason = nullptr, FileRefusal* refusal = nullptr);

// A stdio stream over a regular file opened as RegularFile::open does; null
// with the reason (and the refusal kind) otherwise.
std::FILE* fopen_regular_file(const std::filesystem::path& path, std::uint64_t max_size,
                              std::string* reason = nullptr, FileRefusal* refusal = nullptr);

}  // namespace psx
