// Every refusal message of the game description, runtime-block, BIOS
// profile and game options readers,
// one small fixture per message. Each fixture names its reader and the
// exact message in its first two comment lines; "{path}" stands for the
// fixture's absolute path.
#include "config/bios_profile.h"
#include "config/config_toml.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one fixture promises. With prefix set, message is only the start of the expected text, for
// errors that end in wording from the TOML parser.
struct Expectation {
    std::string reader;
    std::string message;
    bool prefix = false;
};

// Gives the rest of a line that starts with tag, or "" when it does not: "# reader: game" yields
// "game". A fixture with a malformed heading therefore ends up with an empty field, which the test
// refuses.
std::string after(const std::string& line, const std::string& tag) {
    return line.rfind(tag, 0) == 0 ? line.substr(tag.size()) : std::string();
}

Expectation read_expectation(const fs::path& file) {
    std::ifstream in(file);
    std::string reader_line;
    std::string message_line;
    std::getline(in, reader_line);
    std::getline(in, message_line);
    Expectation e;
    e.reader = after(reader_line, "# reader: ");
    // A line with neither tag falls to the else branch and leaves the message empty.
    if (message_line.rfind("# error-prefix: ", 0) == 0) {
        e.message = after(message_line, "# error-prefix: ");
        e.prefix = true;
    } else {
        e.message = after(message_line, "# error: ");
    }
    const std::string placeholder = "{path}";
    // Each round replaces the first placeholder still left, so a message may name the path more
    // than once.
    for (std::size_t at; (at = e.message.find(placeholder)) != std::string::npos;) {
        e.message.replace(at, placeholder.size(), file.string());
    }
    return e;
}

std::vector<fs::path> fixtures() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(config_test::fixture("errors"))) {
        if (entry.path().extension() == ".toml") files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes failures appear in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

// The message the named reader throws for the file, or "" when it accepts it.
std::string run_reader(const std::string& reader, const fs::path& file) {
    try {
        if (reader == "game") {
            (void)TessaryV4::load_game_config(file);
        } else if (reader == "bios") {
            (void)TessaryV4::load_bios_config(file);
        } else if (reader == "options") {
            (void)TessaryV4::load_game_options(file);
        } else {
            // The runtime reader takes a parsed value and not a path, so the file is parsed here
            // first.
            const toml::value root = toml::parse(file.string());
            (void)TessaryV4::parse_runtime_block(root, file.parent_path());
        }
    } catch (const std::runtime_error& e) {
        // Only std::runtime_error becomes text. Other exceptions leave this function and fail the
        // test, so a library type error cannot pass as a message.
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ConfigMessages, EachFixtureProducesItsExactMessage) {
    const std::vector<fs::path> files = fixtures();
    // Guards against a missing or half-filled folder, with which the loop would pass after
    // checking little or nothing.
    ASSERT_GT(files.size(), 80u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Expectation e = read_expectation(file);
        // run_reader sends an unknown name to the runtime reader, so a misspelt one has to be
        // stopped here.
        ASSERT_TRUE(e.reader == "game" || e.reader == "runtime" || e.reader == "bios" ||
                    e.reader == "options");
        // An accepted file gives "", which would equal an empty expectation and pass unnoticed.
        ASSERT_FALSE(e.message.empty());
        const std::string got = run_reader(e.reader, file);
        if (e.prefix) {
            // substr from 0 is valid for a shorter or empty text too, so an accepted file fails
            // the comparison without throwing.
            EXPECT_EQ(got.substr(0, e.message.size()), e.message);
            EXPECT_GT(got.size(), e.message.size());  // the parser's own text follows
        } else {
            EXPECT_EQ(got, e.message);
        }
    }
}

// This message cannot have a fixture of its own, since a fixture is a file that exists.
TEST(ConfigMessages, MissingGameDescriptionNamesTheAbsolutePath) {
    const fs::path missing = fs::path(TESSARY_FIXTURE_DIR) / "config" / "no-such-game.toml";
    try {
        (void)TessaryV4::load_game_config(missing);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + missing.string());
    }
}
