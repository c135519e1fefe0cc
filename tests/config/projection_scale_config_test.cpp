// The [video] fov_scale reader: accepted values, refused values with their
// message, and files it cannot use.

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/projection_scale_config.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a small TOML file into a temporary folder, loads fov_scale from it and checks
// the value together with the exact stderr text. An absent setting gives 1.0 silently, while a
// refused value or an unusable file gives 1.0 with one message.
class ProjectionScaleFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tessary-fov-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every call overwrites the same game.toml, so a returned path is good only until the next
    // write. The temporary stream closes at the end of its statement, which flushes the text
    // before the path is used.
    fs::path write(const std::string &text) {
        const fs::path p = dir_ / "game.toml";
        std::ofstream(p) << text;
        return p;
    }

    // Loads and returns (value, stderr text).
    static std::pair<double, std::string> load(const fs::path &p) {
        testing::internal::CaptureStderr();
        const double v = psx_projection_scale_load_config(p);
        return {v, testing::internal::GetCapturedStderr()};
    }

    fs::path dir_;
};

const std::string kRange =
    "tessary: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n";
const std::string kType = "tessary: [video] fov_scale ignored (must be a number); using 1.0 (faithful)\n";

}  // namespace

TEST_F(ProjectionScaleFile, AcceptedValues) {
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"[video]\nfov_scale = 1.25\n", 1.25},     {"[video]\nfov_scale = 2\n", 2.0},
        {"[video]\nfov_scale = 8\n", 8.0},         {"[video]\nfov_scale = 0.5\n", 0.5},
        {"[game]\nname = \"x\"\n", 1.0},            // no [video]
        {"[video]\nrenderer = \"opengl\"\n", 1.0},  // no fov_scale
    };
    // The upper bound 8 is included, and an integer such as 2 is read as 2.0.
    for (const auto &c : cases) {
        const auto [v, err] = load(write(c.text));
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(ProjectionScaleFile, RefusedValuesGiveOneAndTheMessage) {
    const struct {
        const char *text;
        const std::string *message;
    } cases[] = {
        {"[video]\nfov_scale = 0\n", &kRange},   {"[video]\nfov_scale = -1\n", &kRange},
        {"[video]\nfov_scale = 8.5\n", &kRange}, {"[video]\nfov_scale = inf\n", &kRange},
        {"[video]\nfov_scale = nan\n", &kRange}, {"[video]\nfov_scale = \"wide\"\n", &kType},
        {"[video]\nfov_scale = true\n", &kType},
    };
    // TOML has inf and nan as floats, so they fail on range, not on type. nan compares false
    // against both bounds, so a test for values outside the range would let it through.
    for (const auto &c : cases) {
        const auto [v, err] = load(write(c.text));
        EXPECT_EQ(v, 1.0) << c.text;
        EXPECT_EQ(err, *c.message) << c.text;
    }
}

TEST_F(ProjectionScaleFile, UnusableFilesGiveOneWithTheParserText) {
    const fs::path missing = dir_ / "absent.toml";
    const fs::path not_table = write("video = 3\n");
    const std::string syntax_text = "[video\nfov_scale = 1.5\n";
    for (const auto &[path, what] :
         {std::pair{missing, "missing"}, std::pair{not_table, "video not a table"}}) {
        const auto [v, err] = load(path);
        EXPECT_EQ(v, 1.0) << what;
        EXPECT_EQ(err.rfind("tessary: [video] fov_scale ignored (", 0), 0u) << what << ": " << err;
        EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << what;
        // The reason inside kRange is 20 characters long, so 80 - 20 = 60 is the length of a
        // message with empty parentheses; anything longer carries a reason.
        EXPECT_GT(err.size(), kRange.size() - 20) << what;  // carries the parser's text
    }
    // Must come after the loop, because this write replaces the file that not_table points to.
    const auto [v, err] = load(write(syntax_text));
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(err.rfind("tessary: [video] fov_scale ignored (", 0), 0u);
}
