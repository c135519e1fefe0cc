// The [controller] upsert into game.toml: golden before/after texts, and
// the refusals that keep an existing file intact.
#include "config/game_toml_upsert.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;
using TessaryV4::upsert_game_toml_controller_bool;

// Each case writes a text, sets one key and compares the whole file, so an unintended change
// elsewhere also fails. The match is by exact spelling: a header with inner blanks or a key with
// two spaces before "=" is left alone and a new line is added. Inside the table a new key goes
// after the last line that is not blank, which keeps the gap before the next header.
TEST(ControllerUpsert, GoldenEdits) {
    struct Case {
        const char* what;
        const char* before;
        bool value;
        const char* after;
    };
    const Case cases[] = {
        {"no table, no final newline", "[game]\nname = \"T\"", true,
         "[game]\nname = \"T\"\n\n[controller]\nmultitap_analog = true\n"},
        {"replace indented key with comment", "[controller]\n\tmultitap_analog=false # old\n", true,
         "[controller]\nmultitap_analog = true\n"},
        {"key in another table untouched", "[video]\nmultitap_analog = true\n[controller]\npad = 1\n", false,
         "[video]\nmultitap_analog = true\n[controller]\npad = 1\nmultitap_analog = false\n"},
        {"trailing blanks stay before next table", "[controller]\npad = 1\n\n\n[audio]\nvolume = 3\n", true,
         "[controller]\npad = 1\nmultitap_analog = true\n\n\n[audio]\nvolume = 3\n"},
        {"commented key does not match", "[controller]\n# multitap_analog = true\n", false,
         "[controller]\n# multitap_analog = true\nmultitap_analog = false\n"},
        {"longer key and two spaces do not match",
         "[controller]\nmultitap_analog_x = 1\nmultitap_analog  = 2\n", true,
         "[controller]\nmultitap_analog_x = 1\nmultitap_analog  = 2\nmultitap_analog = true\n"},
        {"header with spaces is not the table", "[ controller ]\npad = 1\n", true,
         "[ controller ]\npad = 1\n\n[controller]\nmultitap_analog = true\n"},
        {"CRLF comes back as LF", "[controller]\r\nmultitap_analog = false\r\n[game]\r\n", true,
         "[controller]\nmultitap_analog = true\n[game]\n"},
        {"no final newline kept after replacement", "[controller]\nmultitap_analog = false", true,
         "[controller]\nmultitap_analog = true"},
        {"empty table gets key after header", "[controller]\n\n[game]\n", true,
         "[controller]\nmultitap_analog = true\n\n[game]\n"},
    };
    // All cases share one folder and file name; write_file truncates, so nothing from the previous
    // case remains.
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "game.toml";
        write_file(path, c.before);
        ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", c.value));
        EXPECT_EQ(read_file(path), c.after);
    }
}

// A missing file counts as an empty text. The leading newline is the same separating blank line
// that goes before a table appended to an existing file.
TEST(ControllerUpsert, MissingFileBecomesTheTable) {
    ScratchDir dir;
    ASSERT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_EQ(read_file(dir / "game.toml"), "\n[controller]\nmultitap_analog = true\n");
}

// Each refusal is checked twice: by the false result and by what is still on disk afterwards.
TEST(ControllerUpsert, RefusalsLeaveTheFileAlone) {
    ScratchDir dir;
    const auto path = dir / "game.toml";
    write_file(path, "[game]\nname = \"T\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    // One comparison covers both refused keys, the null one and the empty one.
    EXPECT_EQ(read_file(path), "[game]\nname = \"T\"\n");

    // Something that exists but cannot be read as a file is not treated as
    // empty: nothing is written in its place.
    const auto blocked = dir / "blocked.toml";
    // The inner folder makes the directory non-empty, so its survival shows that the content was
    // not cleared away.
    std::filesystem::create_directories(blocked / "inner");
    EXPECT_FALSE(upsert_game_toml_controller_bool(blocked, "multitap_analog", true));
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inner"));
    // A FIFO is refused at once: opening it to read would wait for a writer
    // that never comes, and the launcher's save would hang.
    const auto fifo = dir / "fifo.toml";
    // Mode 0600 lets the owner read and write, so a refusal comes from the file's type and not
    // from its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(upsert_game_toml_controller_bool(fifo, "multitap_analog", true));
    // status looks at the type without opening the FIFO, so the check itself cannot block.
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

    // A write that cannot be published keeps nothing half-written.
    const auto nested = dir / "no-folder" / "game.toml";
    // A plain file in the parent's place makes the path impossible for any user, whereas a
    // permission bit would not stop root.
    write_file(dir / "no-folder", "a file where the folder should be");
    EXPECT_FALSE(upsert_game_toml_controller_bool(nested, "multitap_analog", true));
}
