// Replacement image probing and decoding: the format, size and budget
// checks with their messages in both calls, and decoded pixels against the
// independent encoders' input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"

namespace {

namespace fs = std::filesystem;
using duck_texture::DecodedTextureImage;
using duck_texture::TextureImageProbe;

// Views a string as raw bytes for the image calls. The pointer is valid only while the string
// lives, and the length is passed separately because the data may contain zero bytes.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs both calls; they must agree on the outcome and the message.
std::string check(const std::string& data, uint64_t budget) {
    // Returns the probe's message, or an empty string when the probe accepts the header. The
    // decode's message is compared only when the probe refuses.
    TextureImageProbe probe;
    std::string probe_error, decode_error;
    const bool probed =
        duck_texture::texture_image_probe(bytes(data), data.size(), budget, probe, probe_error);
    DecodedTextureImage image;
    // The image starts with made-up contents, so a failing decode has to clear them for the checks
    // below to pass.
    image.width = 9;
    image.pixels.assign(16, 1);
    const bool decoded =
        duck_texture::texture_image_decode(bytes(data), data.size(), budget, image, decode_error);
    if (!decoded) {
        EXPECT_EQ(image.width, 0u);
        EXPECT_TRUE(image.pixels.empty());
    }
    if (!probed) {
        EXPECT_EQ(probe.width, 0);
        EXPECT_EQ(probe_error, decode_error);
        return probe_error;
    }
    // Reached even when the decode failed: a bare PNG header passes the probe but has no pixels to
    // decode.
    return "";
}

// A baseline JPEG from cjpeg whose frame header is edited to declare
// width x height.
std::string jpeg_declaring(const fs::path& dir, uint16_t width, uint16_t height) {
    // A real 16 x 16 file, of which only the declared size is altered below, so a huge size can be
    // tested without a huge image.
    std::string jpeg = duck_fixture::jpeg_bytes(dir, 16, 16, 128);
    // FF C0 starts the baseline frame header. If it is missing, for example because the tool
    // failed, the empty result makes the caller's check fail.
    const std::size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) return {};
    // After the two marker bytes come two of length and one of precision, so the height is at +5
    // and the width at +7, high byte first: 9000 is stored as 0x23 0x28.
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

TEST(DuckTextureImage, HeaderChecks) {
    test_common::TempDir tmp("duck-image");
    // 64 MiB is exactly 8192 x 2048 x 4 bytes, so the first case below just fits and one more row
    // does not.
    const uint64_t k64 = 64ull << 20;
    // The explicit length is needed because the text contains zero bytes, at which a plain literal
    // would end.
    const std::string riff_other = std::string("RIFF\x04\0\0\0WAVEfmt ", 16);
    const struct {
        std::string data;
        // The caller's limit on decoded bytes. A larger value does not lift the fixed 64 MiB
        // maximum, and a smaller one does count: 16 x 16 needs 1024 bytes and fails at 1023.
        uint64_t budget;
        // The expected message; an empty one means that the probe accepts the data.
        const char* error;
    } cases[] = {
        {duck_fixture::png_header(8192, 2048), k64, ""},
        {duck_fixture::png_header(8192, 2048), ~0ull, ""},
        {duck_fixture::png_header(8192, 2049), ~0ull,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {duck_fixture::png_header(16, 16), 1023,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {duck_fixture::png_header(1, 1), 0, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {duck_fixture::png_header(8193, 1), k64, "texture image dimensions exceed 8192 pixels per side"},
        {duck_fixture::png_header(1, 8193), k64, "texture image dimensions exceed 8192 pixels per side"},
        // Sizes the header reader refuses as too large for itself are still
        // too large, not malformed.
        {duck_fixture::png_header(20000, 20000), k64, "texture image dimensions exceed 8192 pixels per side"},
        {duck_fixture::png_header(0x7FFFFFFF, 1), k64,
         "texture image dimensions exceed 8192 pixels per side"},
        {jpeg_declaring(tmp.path(), 9000, 16), k64, "texture image dimensions exceed 8192 pixels per side"},
        {jpeg_declaring(tmp.path(), 60000, 60000), k64,
         "texture image dimensions exceed 8192 pixels per side"},
        {duck_fixture::png_header(1, 1).substr(0, 20), k64, "malformed PNG texture image header"},
        {std::string("\xFF\xD8\xFF\xE0\0\x10J", 7), k64, "malformed JPEG texture image header"},
        {std::string("\xFF", 1), k64, "texture image must be PNG, JPEG, or WebP"},
        {riff_other, k64, "texture image must be PNG, JPEG, or WebP"},
        {std::string("RIFF\x04\0\0\0WEBPVP8X", 16), k64, "malformed WebP texture image header"},
        {duck_fixture::animated_webp_bytes(tmp.path()), k64, "animated WebP texture images are unsupported"},
        {"", k64, "texture image is empty"},
    };
    for (const auto& c : cases) {
        // Empty data is let through only where the message starts with 't', as in "texture image
        // is empty". An empty result from a JPEG tool also gets past this, but then fails the
        // message comparison below.
        ASSERT_FALSE(c.data.empty() && *c.error != 't') << "fixture tool failed";
        EXPECT_EQ(check(c.data, c.budget), c.error) << c.error;
    }
    // 64 MiB of input passes the size check (and fails later as no image);
    // one byte more fails it.
    std::string big(64u << 20, '\0');
    EXPECT_EQ(check(big, k64), "texture image must be PNG, JPEG, or WebP");
    big.push_back('\0');
    EXPECT_EQ(check(big, k64), "texture image exceeds 64 MiB encoded limit");

    TextureImageProbe probe;
    std::string error;
    // 33 bytes in total, signature and IHDR chunk, are enough for the probe to report size and
    // kind.
    const std::string header = duck_fixture::png_header(8192, 2048);
    ASSERT_TRUE(duck_texture::texture_image_probe(bytes(header), header.size(), k64, probe, error));
    EXPECT_EQ(probe.width, 8192);
    EXPECT_EQ(probe.height, 2048);
    EXPECT_EQ(probe.kind, 0u);
}

TEST(DuckTextureImage, DecodesEachFormat) {
    test_common::TempDir tmp("duck-decode");
    // The pattern all encoders start from. Both formats in the list are lossless, so the decoded
    // pixels must equal it exactly.
    const std::vector<uint8_t> expected = hd_png_fixture::pattern(13, 7, 42);
    const struct {
        const char* what;
        std::string data;
        // The number the probe reports for the format: 0 for PNG and 2 for WebP.
        uint32_t kind;
    } lossless[] = {
        {"png", hd_png_fixture::png_bytes(13, 7, 42), 0},
        {"webp", duck_fixture::webp_bytes(tmp.path(), 13, 7, 42), 2},
    };
    for (const auto& c : lossless) {
        ASSERT_FALSE(c.data.empty()) << c.what;
        TextureImageProbe probe;
        std::string error;
        ASSERT_TRUE(duck_texture::texture_image_probe(bytes(c.data), c.data.size(), 1 << 20, probe, error))
            << error;
        EXPECT_EQ(probe.kind, c.kind);
        DecodedTextureImage image;
        ASSERT_TRUE(duck_texture::texture_image_decode(bytes(c.data), c.data.size(), 1 << 20, image, error))
            << c.what << ": " << error;
        EXPECT_EQ(image.width, 13u);
        EXPECT_EQ(image.height, 7u);
        EXPECT_EQ(image.pixels, expected) << c.what;
    }

    // JPEG is lossy, so a single grey level is used and each value may be off by 2. The format
    // stores no alpha, which must come out as 255.
    const std::string jpeg = duck_fixture::jpeg_bytes(tmp.path(), 9, 5, 200);
    ASSERT_FALSE(jpeg.empty());
    DecodedTextureImage image;
    std::string error;
    ASSERT_TRUE(duck_texture::texture_image_decode(bytes(jpeg), jpeg.size(), 1 << 20, image, error)) << error;
    ASSERT_EQ(image.pixels.size(), 9u * 5 * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        EXPECT_NEAR(image.pixels[i], 200, 2);
        EXPECT_EQ(image.pixels[i + 3], 255);
    }

    // A sound header over a broken zlib stream (a reserved deflate block
    // type): the payload fails, and the image that held pixels is emptied.
    std::string cut = hd_png_fixture::png_bytes(13, 7, 42);
    // Skips the four letters of the chunk type and the two-byte zlib header to reach the first
    // deflate byte. 0xFF sets the block type bits to 3, the reserved value.
    cut[cut.find("IDAT") + 6] = char(0xFF);
    // The image still holds the 9 x 5 JPEG from above, so the emptiness checked below is the work
    // of this failed call.
    EXPECT_FALSE(duck_texture::texture_image_decode(bytes(cut), cut.size(), 1 << 20, image, error));
    EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0u);
    std::string webp = duck_fixture::webp_bytes(tmp.path(), 13, 7, 42);
    // Cuts the end of the data and leaves the header in place, so the error names the payload, not
    // the header.
    webp.resize(webp.size() - 8);
    EXPECT_FALSE(duck_texture::texture_image_decode(bytes(webp), webp.size(), 1 << 20, image, error));
    EXPECT_EQ(error, "malformed WebP texture image payload");
}

}  // namespace
