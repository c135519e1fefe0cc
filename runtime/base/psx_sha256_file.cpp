// SHA-256 of a whole file. There is no system digest provider to prefer on
// this platform, so the file is hashed with our own context.
#include "base/psx_sha256.h"

#include "base/regular_file.h"

#include <memory>

namespace {

constexpr size_t kBlock = 1u << 20;  // read size

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]) {
    // Only a regular file is hashed: a FIFO or a device would never end. A
    // folder or any other such entry opens but cannot be read as a file.
    psx::RegularFile in;
    if (!in.open(file)) {
        return in.refusal() == psx::FileRefusal::kNotRegular ? PSX_FILE_HASH_READ_ERROR
                                                             : PSX_FILE_HASH_OPEN_FAILED;
    }

    std::unique_ptr<char[]> buffer(new char[kBlock]);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint64_t offset = 0;
    for (;;) {
        const long long got = in.read_some_at(offset, buffer.get(), kBlock);
        if (got < 0) return PSX_FILE_HASH_READ_ERROR;
        if (got == 0) break;
        psx_sha256_update(&ctx, buffer.get(), size_t(got));
        offset += uint64_t(got);
    }
    psx_sha256_final(&ctx, out);
    return PSX_FILE_HASH_OK;
}
