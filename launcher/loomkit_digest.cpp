// Whole-buffer digests for the launcher over the runtime's CRC-32, SHA-1 and
// SHA-256, and the blank memory-card writer.

#include "loomkit_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "base/psx_sha256.h"
#include "base/sha1.h"

std::uint32_t loomkit_crc32_compute(const void* data, std::uint64_t size) {
    if (size == 0) return 0;
    return crc32_compute(data, static_cast<size_t>(size));
}

void loomkit_sha256_compute(const void* data, std::uint64_t size, std::uint8_t out[32]) {
    psx_sha256_compute(data, static_cast<size_t>(size), out);
}

void loomkit_sha1_compute(const void* data, std::uint64_t size, std::uint8_t out[20]) {
    psx_sha1_compute(data, static_cast<size_t>(size), out);
}

void loomkit_sha1_hex(const std::uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}

namespace {

constexpr int kFrame = 128;

void seal_frame(std::uint8_t* frame) {
    std::uint8_t x = 0;
    for (int i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

void loomkit_memcard_blank_image(std::uint8_t* out) {
    std::memset(out, 0, 0x2000);
    std::memset(out + 0x2000, 0xFF, kLoomkitMemcardSize - 0x2000);
    // Header frame.
    out[0] = 'M';
    out[1] = 'C';
    seal_frame(out);
    // Directory: fifteen free entries with no next block.
    for (int f = 1; f <= 15; ++f) {
        std::uint8_t* fr = out + f * kFrame;
        fr[0] = 0xA0;
        fr[8] = 0xFF;
        fr[9] = 0xFF;
        seal_frame(fr);
    }
    // Broken-sector list: twenty unused entries.
    for (int f = 16; f <= 35; ++f) {
        std::uint8_t* fr = out + f * kFrame;
        std::memset(fr, 0xFF, 4);
        fr[8] = 0xFF;
        fr[9] = 0xFF;
        seal_frame(fr);
    }
    // The last frame of block 0 repeats the header.
    std::memcpy(out + 63 * kFrame, out, kFrame);
}

int loomkit_memcard_format_file(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    std::vector<std::uint8_t> image(kLoomkitMemcardSize);
    loomkit_memcard_blank_image(image.data());
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    std::size_t done = 0;
    bool ok = true;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        // The file is ours (created exclusively above): a half card is worse
        // than none, so it goes.
        ::unlink(path);
        return -1;
    }
    return 0;
}
