// SHA-256 of a whole file. There is no system digest provider to prefer on
// this platform, so the file is hashed with our own context.
#include "base/psx_sha256.h"

#include <fstream>
#include <memory>

namespace {

constexpr size_t kBlock = 1u << 20;  // read size and stream buffer size

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]) {
    std::unique_ptr<char[]> stream_buffer(new char[kBlock]);
    std::ifstream in;
    // The stream buffer must be installed before the file is opened.
    in.rdbuf()->pubsetbuf(stream_buffer.get(), kBlock);
    in.open(file, std::ios::in | std::ios::binary);
    if (!in) return PSX_FILE_HASH_OPEN_FAILED;

    std::unique_ptr<char[]> buffer(new char[kBlock]);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    while (in) {
        in.read(buffer.get(), kBlock);
        const std::streamsize got = in.gcount();
        if (got > 0) psx_sha256_update(&ctx, buffer.get(), size_t(got));
    }
    // A clean finish stops at end of file; a hard error sets badbit.
    if (!in.eof() || in.bad()) return PSX_FILE_HASH_READ_ERROR;
    psx_sha256_final(&ctx, out);
    return PSX_FILE_HASH_OK;
}
