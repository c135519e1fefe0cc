// Disc content digests of empty and missing images, and the original-disc gate checking the
// track-table fingerprint before the content digest.

#include "disc/disc_content_digest.h"

#include "disc/disc_identity.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_test;
using TessaryV4::disc_content_sha256;
using TessaryV4::required_disc_content_matches;

TEST(DiscContentDigest, EmptyAndMissingImages) {
    // Starts non-empty so the next check shows that the call clears the old digest.
    std::string hex = "old";
    std::string error;
    // An empty path counts as success with an empty digest, so true alone does not mean that a
    // digest was produced.
    EXPECT_TRUE(disc_content_sha256("", hex, &error));
    EXPECT_EQ(hex, "");

    ScratchDir dir;
    EXPECT_FALSE(disc_content_sha256(dir / "gone.iso", hex, &error));
    EXPECT_EQ(hex, "");
    EXPECT_EQ(error, "cannot fingerprint image: " + (dir / "gone.iso").string());
    // Both files are absent; the extension decides the wording, "decode" for a .chd and
    // "fingerprint" for the .iso above.
    EXPECT_FALSE(disc_content_sha256(dir / "gone.chd", hex, &error));
    EXPECT_EQ(error, "cannot decode image fingerprint: " + (dir / "gone.chd").string());
    // The error pointer is optional, also on the failure path.
    EXPECT_FALSE(disc_content_sha256(dir / "gone.iso", hex, nullptr));
}

TEST(DiscContentDigest, GateChecksLayoutThenContent) {
    ScratchDir dir;
    Fixture f = build_fixture(dir.path(), true, false);
    // The digest comes from the Python checker, so the gate is not compared with its own code. If
    // the script prints no digest, operator[] yields an empty string and the length check below
    // stops the test.
    const std::string sha = checker("digest", f.disc.bin_path)["sha256"];
    ASSERT_EQ(sha.size(), 64u);
    const std::string fp =
        TessaryV4::identify_disc(f.disc.cue_path, "", 0, false, false, nullptr).toc_fingerprint;
    write_file(dir / "audio.bin", std::vector<uint8_t>(2352 * 40, 0));
    // As long as a real digest, so a mismatch comes from the value and not from the size. The
    // cases also use it as a wrong fingerprint.
    const std::string wrong(64, '0');

    // One matching entry in a list is enough, as {wrong, sha} shows. When both lists are filled,
    // both must match.
    struct Case {
        const char* label;
        fs::path disc;
        std::vector<std::string> digests;
        std::vector<std::string> fps;
        bool ok;
        std::string error;
    } cases[] = {
        {"no lists admit anything, even nothing", "", {}, {}, true, "untouched"},
        {"no lists admit a missing file", dir / "gone.bin", {}, {}, true, "untouched"},
        {"matching digest", f.disc.cue_path, {wrong, sha}, {}, true, "untouched"},
        {"digest mismatch names the disc's digest",
         f.disc.cue_path,
         {wrong},
         {},
         false,
         "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc "
         "SHA-256: " +
             sha},
        {"no disc with a digest list",
         "",
         {sha},
         {},
         false,
         "Cannot verify the required original disc. Select the original supported disc image."},
        {"missing disc with a digest list",
         dir / "gone.bin",
         {sha},
         {},
         false,
         "Cannot verify the required original disc. cannot fingerprint image: " +
             (dir / "gone.bin").string()},
        {"layout only, audio-only image",
         dir / "audio.bin",
         {},
         {fp},
         false,
         "Cannot verify the required original disc layout. Select the original supported disc image."},
        {"layout only, matching", f.disc.bin_path, {}, {fp}, true, "untouched"},
        {"layout mismatch is told before content",
         f.disc.cue_path,
         {wrong},
         {wrong},
         false,
         "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods."},
        {"layout matches, content does not",
         f.disc.cue_path,
         {wrong},
         {fp},
         false,
         "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc "
         "SHA-256: " +
             sha},
        {"both match", f.disc.cue_path, {sha}, {fp}, true, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set afresh for each case: an accepted disc must leave the caller's text as it was, and a
        // refused one must replace it.
        std::string error = "untouched";
        EXPECT_EQ(required_disc_content_matches(c.disc, c.digests, &error, c.fps), c.ok);
        EXPECT_EQ(error, c.error);
        // Asks again without an error string, since the verdict must not depend on whether the
        // caller wants the message.
        EXPECT_EQ(required_disc_content_matches(c.disc, c.digests, nullptr, c.fps), c.ok);
    }

    // The process-wide lists start empty, so the gate admits anything.
    std::string error = "untouched";
    EXPECT_TRUE(TessaryV4::required_original_disc_matches(dir / "gone.bin", &error));
    EXPECT_EQ(error, "untouched");
    // The call returns a reference to the process-wide list, so this assignment changes the gate
    // for later calls too. The clear() below undoes it; the check between them is an EXPECT
    // because a failing ASSERT would return first and leave the list filled for other tests.
    TessaryV4::required_disc_sha256() = {wrong};
    EXPECT_FALSE(TessaryV4::required_original_disc_matches(f.disc.cue_path, &error));
    TessaryV4::required_disc_sha256().clear();
}

}  // namespace
