// Derived disc images built by Debian's xdelta3 from a patch made with
// `xdelta3 -e -s`, with wrapper scripts standing for decoders that count
// their starts, fail, write the wrong image or hang; and stock range
// digests compared with Python's over the documented byte layout.
#include "common/command_output.h"
#include "common/temp_dir.h"
#include "disc_writer.h"
#include "mods/mod_derived_disc_detail.h"
#include "mods/mod_disc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Hashes with the system's sha256sum, so expected digests don't come from the code under test. The
// pipeline keeps the 64 hex digits and drops the newline, which lets the result be compared with a
// digest string directly.
std::string sha256sum(const fs::path& file) {
    return test_common::command_output("sha256sum '" + file.string() + "' | cut -c1-64 | tr -d '\\n'");
}

// The stream is a temporary that closes at the end of its statement, before the chmod and before a
// script is run. A script still open for writing could not be started.
void write_text(const fs::path& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

// A file that does not exist gives 0, so a decoder that never started counts as no starts.
std::size_t count_lines(const fs::path& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A missing folder also gives true, because the iterator is then empty and the error code is
// ignored.
bool no_temporaries(const fs::path& cache) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) return false;
    return true;
}

// True once `pid` has ended (no process, or only its zombie), waiting up
// to two seconds for its parent to notice.
bool gone(int pid) {
    // 200 rounds of 10 ms make up the two seconds.
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The process name stands in parentheses and may itself hold blanks or parentheses, so the
        // last ')' is the one to trust. In "123 (sleep) Z 1" it is at index 10 and the state
        // letter two further on, at 12.
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        ::usleep(10000);
    }
    return false;
}

// Gives each test a stock disc, a target image, a patch between them and a decoder that logs its
// starts. The code under test finds the decoder through TESSARY_XDELTA3, so a test swaps decoders
// by setting that variable again.
struct DerivedDiscTest : ::testing::Test {
    void SetUp() override {
        mkdisc::DiscSpec spec;
        // The fixed seed gives the same file content on every run.
        std::mt19937 rng(5);
        Bytes file(5000);
        for (auto& b : file) b = static_cast<std::uint8_t>(rng());
        spec.files.push_back({"FILE.BIN", file});
        mkdisc::WrittenDisc disc;
        std::string error;
        ASSERT_TRUE(mkdisc::write_disc(spec, (tmp.path() / "game").string(), disc, error)) << error;
        cue = disc.cue_path;
        bin = disc.bin_path;
        // The target: the stock image with a changed stretch and a tail.
        target = tmp.path() / "target.bin";
        fs::copy_file(bin, target);
        {
            std::fstream f(target, std::ios::in | std::ios::out | std::ios::binary);
            // Bytes 30000 to 30699 span the end of raw sector 12 and the first 124 bytes of sector
            // 13, since sector 13 starts at 30576.
            f.seekp(30000);
            f << std::string(700, 'Z');
            f.seekp(0, std::ios::end);
            // The tail is one whole raw sector, so the target remains a whole number of sectors if
            // the stock image was one.
            f << std::string(2352, 'T');
        }
        patch = tmp.path() / "change.vcdiff";
        // The patch is encoded against the raw image, not the cue sheet, so decoding needs the
        // image that the cue names.
        ASSERT_EQ(std::system(("xdelta3 -q -e -s '" + bin.string() + "' '" + target.string() + "' '" +
                               patch.string() + "'")
                                  .c_str()),
                  0);
        mods_root = tmp.path() / "mods";
        fs::create_directories(mods_root);
        counter = tmp.path() / "starts";
        decoder = tmp.path() / "counting-xdelta3";
        // The line is logged before the real decoder runs, so a start counts even if decoding then
        // fails. With exec the shell becomes xdelta3, which keeps its exit code, and "$@" hands
        // over the arguments unchanged.
        write_text(decoder, "#!/bin/sh\necho started >> '" + counter.string() + "'\nexec xdelta3 \"$@\"\n",
                   true);
        ::setenv("TESSARY_XDELTA3", decoder.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TESSARY_XDELTA3");
        // The limit is shared by the whole process and one test shortens it, so it is put back for
        // the tests that follow.
        mod_derived_disc_detail::base_timeout_ms() = 120000;
    }
    // Builds a plan that should succeed: size and digests are measured from the real files. A
    // failure test then spoils one value in the result. The fingerprint names the cached image, as
    // cache/<fingerprint>.bin under the mods root.
    ModResolution plan(const std::string& fp) const {
        ModResolution p;
        p.ok = true;
        p.fingerprint = fp;
        ModResolution::DerivedDisc d;
        d.patch = patch;
        d.patch_sha256 = sha256sum(patch);
        d.output_size = static_cast<std::int64_t>(fs::file_size(target));
        d.output_sha256 = sha256sum(target);
        d.package_id = "pkg";
        p.derived_discs.push_back(d);
        return p;
    }
    test_common::TempDir tmp{"mod-derived"};
    fs::path cue, bin, target, patch, mods_root, counter, decoder;
};

TEST_F(DerivedDiscTest, BuildsOncePublishesAndReusesTheCachedImage) {
    const std::string fp(64, 'b');
    const fs::path cache = mods_root / "cache" / (fp + ".bin");
    fs::path out;
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize_derived_disc(mods_root, cue, plan(fp), out, &error)) << error;
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "tessary: building derived disc for pkg...\ntessary: cached derived disc " + cache.string() + "\n");
    EXPECT_EQ(out, cache);
    EXPECT_EQ(sha256sum(cache), sha256sum(target));
    EXPECT_EQ(count_lines(counter), 1u);
    EXPECT_TRUE(no_temporaries(cache.parent_path()));

    ::testing::internal::CaptureStdout();
    // The empty output checked below shows that a cache hit prints neither the building nor the
    // cached message.
    ASSERT_TRUE(materialize_derived_disc(mods_root, cue, plan(fp), out, &error)) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count_lines(counter), 1u) << "a second install starts no decoder";

    // A cached image changed in place (same size) no longer matches what
    // was verified, so it is hashed again and rebuilt.
    {
        std::fstream f(cache, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f << "corrupt";
    }
    ASSERT_TRUE(materialize_derived_disc(mods_root, cue, plan(fp), out, &error)) << error;
    // The log is never cleared, so 2 means exactly one further start, for the rebuild.
    EXPECT_EQ(count_lines(counter), 2u);
    EXPECT_EQ(sha256sum(cache), sha256sum(target));
}

TEST_F(DerivedDiscTest, RefusesFailedWrongOrMissingDecodes) {
    const fs::path exits = tmp.path() / "exit2";
    write_text(exits, "#!/bin/sh\nexit 2\n", true);
    // Each case departs from a working plan in one respect, so the expected error can come from
    // that one check.
    struct Case {
        const char* name;
        std::string decoder;
        std::int64_t size_delta;
        bool wrong_digest;
        bool wrong_patch;
        std::string error;
    } cases[] = {
        {"exit", exits.string(), 0, false, false, "trusted xdelta3 decoder failed with exit code 2"},
        {"size", decoder.string(), 1, false, false, "pkg: derived disc has the wrong output size"},
        {"digest", decoder.string(), 0, true, false, "pkg: derived disc checksum failed"},
        {"patch", decoder.string(), 0, false, true, "pkg: derived-disc patch checksum failed"},
        {"missing", (tmp.path() / "absent").string(), 0, false, false,
         "this mod needs the trusted xdelta3 decoder, but it is missing: " +
             (tmp.path() / "absent").string()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TESSARY_XDELTA3", c.decoder.c_str(), 1);
        // Every case gets its own fingerprint, 64 times '0', then '1' and so on, so no case can
        // find an image cached under another's name.
        const std::string fp(64, static_cast<char>('0' + n++));
        ModResolution p = plan(fp);
        p.derived_discs[0].output_size += c.size_delta;
        // 64 hex digits keep the digest well formed, so it fails by comparison and not by its
        // shape.
        if (c.wrong_digest) p.derived_discs[0].output_sha256 = std::string(64, 'e');
        if (c.wrong_patch) p.derived_discs[0].patch_sha256 = std::string(64, 'e');
        // The path starts out non-empty, so the later check proves that a failure clears it.
        fs::path out = "x";
        std::string error;
        EXPECT_FALSE(materialize_derived_disc(mods_root, cue, p, out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(fs::exists(mods_root / "cache" / (fp + ".bin")));
        // A case may fail before the cache folder is made, so the folder is searched only if it
        // exists.
        if (fs::exists(mods_root / "cache")) {
            EXPECT_TRUE(no_temporaries(mods_root / "cache"));
        }
    }
}

TEST_F(DerivedDiscTest, AHungDecoderIsKilledAtTheTimeLimit) {
    const fs::path sleeper = tmp.path() / "sleeper";
    const fs::path child_pid = tmp.path() / "child.pid";
    // The decoder starts a child of its own, which must go too.
    write_text(sleeper, "#!/bin/sh\nsleep 30 &\necho $! > '" + child_pid.string() + "'\nwait\n", true);
    ::setenv("TESSARY_XDELTA3", sleeper.c_str(), 1);
    // Half a second is far below the 30 seconds the child sleeps. Returning in under 10 seconds
    // therefore means the decoder was stopped, not waited for.
    mod_derived_disc_detail::base_timeout_ms() = 500;
    const std::string fp(64, 'd');
    fs::path out;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(materialize_derived_disc(mods_root, cue, plan(fp), out, &error));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free.
    EXPECT_EQ(error.rfind("trusted xdelta3 decoder timed out", 0), 0u) << error;
    EXPECT_NE(err.find("timed out"), std::string::npos);
    EXPECT_FALSE(fs::exists(mods_root / "cache" / (fp + ".bin")));
    EXPECT_TRUE(no_temporaries(mods_root / "cache"));
    std::ifstream pid_in(child_pid);
    // Stays 0 if the script never wrote its child's number, and the assertion below then stops the
    // test before gone() looks up a meaningless process.
    int pid = 0;
    pid_in >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(gone(pid)) << "the decoder's own child outlived it";
}

TEST_F(DerivedDiscTest, RangeDigestsFollowTheStreamLayout) {
    // User bytes 2040..2055 of a raw image: file bytes 2064..2071 of sector
    // 0 and 2376..2383 of sector 1.
    const std::string want = test_common::command_output(
        "python3 -c \"import hashlib,sys; d=open(sys.argv[1],'rb').read(); "
        "print(hashlib.sha256(d[2064:2072]+d[2376:2384]).hexdigest(), end='')\" '" +
        bin.string() + "'");
    // The same image behind a cue sheet whose FILE name is quoted and has
    // blanks.
    fs::copy_file(bin, tmp.path() / "my game.bin");
    const fs::path quoted = tmp.path() / "quoted.cue";
    // The leading blanks, the quotes and the blank in the name each have to be handled for the
    // image to be found.
    write_text(quoted, "  FILE \"my game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(raw_image_path(quoted, nullptr), tmp.path() / "my game.bin");
    // A path that is not a cue sheet comes back unchanged, even though no such file was made here.
    EXPECT_EQ(raw_image_path(tmp.path() / "disc.img", nullptr), tmp.path() / "disc.img");

    for (const fs::path& disc : {fs::path(cue), quoted}) {
        std::string hex, error;
        // User offsets count only the 2048 data bytes of each sector. Offset 2040 leaves 8 bytes
        // in sector 0, at 24 + 2040 = 2064, and the other 8 start sector 1's data, at 2352 + 24 =
        // 2376.
        ASSERT_TRUE(sha256_disc_range(disc, ModPatchTarget::disc_user, 2040, 16, hex, &error)) << error;
        EXPECT_EQ(hex, want);
    }
    std::string hex, error;
    // Raw offsets are plain file offsets, so these 8 bytes are the first half of the user range
    // above.
    ASSERT_TRUE(sha256_disc_range(cue, ModPatchTarget::disc_raw, 2064, 8, hex, &error));
    EXPECT_EQ(hex,
              test_common::command_output("python3 -c \"import hashlib,sys; "
                                          "print(hashlib.sha256(open(sys.argv[1],'rb').read()[2064:2072])"
                                          ".hexdigest(), end='')\" '" +
                                          bin.string() + "'"));
    // The range starts 4 bytes before the end and asks for 8. It is refused as a whole, not
    // shortened to the 4 that exist.
    EXPECT_FALSE(sha256_disc_range(cue, ModPatchTarget::disc_raw, fs::file_size(bin) - 4, 8, hex, &error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
}

}  // namespace
}  // namespace TessaryV4
