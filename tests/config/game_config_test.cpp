// The game description reader's accepted values and the shared helpers
// (hex words, project root, relative paths, image stem).
#include "config/game_config.h"
#include "config/config_paths.h"
#include "config/config_toml.h"
#include "config/parse_hex.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using config_test::kRecompiler;
using config_test::ScratchDir;
using config_test::write_file;
using TessaryV4::GameConfig;
using TessaryV4::load_game_config;

namespace {

// A [game] table with its image words written out, so tests can load it without creating the
// executable. It ends with the table still open: keys appended directly join [game], and
// kRecompiler or another header closes it.
const char* const kGame =
    "[game]\nname = \"Skyrend\"\nexe = \"SLUS_907.31\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010100\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n";

// A project folder (marked by .git) holding game.toml with the given text.
struct Project {
    // dir has to be declared before game_toml: members are initialised in declaration order, and
    // game_toml is built from dir.
    ScratchDir dir;
    fs::path game_toml;
    explicit Project(const std::string& text) : game_toml(dir / "game.toml") {
        write_file(dir / ".git", "");
        write_file(game_toml, text);
    }
    // Reads the file again at each call, so a test can change files in the folder between two
    // loads.
    GameConfig load() const { return load_game_config(game_toml); }
};

// A PS-X EXE with the given header words and `text_size` bytes of image.
void write_exe(const fs::path& p, std::uint32_t pc, std::uint32_t load, std::uint32_t text_size,
               std::uint32_t stack_base) {
    // The image follows a 2048-byte header. Everything starts as zero, so header words not set
    // below read as 0.
    std::string bytes(2048 + text_size, '\0');
    bytes.replace(0, 8, "PS-X EXE");
    // Stores a word with its low byte first, whatever the host's byte order: 0x80011000 becomes 00
    // 10 01 80.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0x10, pc);
    put(0x18, load);
    put(0x1C, text_size);
    put(0x30, stack_base);
    write_file(p, bytes);
}

}  // namespace

// A minus sign negates modulo 2^32: "-1" gives 0xFFFFFFFF and "-FFFFFFFF" gives 1. The value
// decides and not the number of digits, so the nine digits of "000000001" pass.
TEST(ParseHex, AcceptsWholeHexTextsWithOptionalPrefixSignAndLeadingSpace) {
    const struct {
        const char* text;
        std::uint32_t word;
    } cases[] = {
        {"80010000", 0x80010000u},
        {"0x80010000", 0x80010000u},
        {"  0X8001", 0x8001u},
        {"\t1f", 0x1Fu},
        {"+1F", 0x1Fu},
        {"-1", 0xFFFFFFFFu},
        {"-0x10", 0xFFFFFFF0u},
        {"000000001", 1u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"-FFFFFFFF", 1u},
        {"0", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TessaryV4::parse_hex(c.text, "f"), c.word);
    }
}

// A text beyond 32 bits is refused and not cut, unlike the TOML integers elsewhere in these tests
// that keep their low 32 bits. The sign must stand before the prefix, so "-0x10" passes and "0x-5"
// does not. Blanks are allowed in front but not behind.
TEST(ParseHex, RefusesPartialEmptyAndOversizedTexts) {
    for (const char* text : {"", "   ", "zz", "8001zz", "0x", "0xg", "80010000 ", "123456789", "0x100000000",
                             "-100000000", "0x-5", "--1", "1 2"}) {
        SCOPED_TRACE(text);
        try {
            (void)TessaryV4::parse_hex(text, "game.load_address");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // All kinds of refusal share one wording, with the caller's field name and the text
            // exactly as it was given.
            EXPECT_EQ(std::string(e.what()),
                      std::string("config field 'game.load_address': expected hex string, got '") + text +
                          "' (stoul)");
        }
    }
}

// Only .exe and .bin count as image suffixes among these names, so the ".31" of SLUS_907.31 stays
// in the stem. One suffix is removed and not a chain of them, and a name that is nothing but the
// suffix leaves an empty stem.
TEST(ConfigPaths, DeriveOutStemDropsOneImageSuffixInAnyCase) {
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {{"GAME.EXE", "GAME"},          {"a.BiN", "a"}, {".exe", ""},
                 {"x.exe.exe", "x.exe"},        {"exe", "exe"}, {"a.iso", "a.iso"},
                 {"SLUS_907.31", "SLUS_907.31"}};
    for (const auto& c : cases) EXPECT_EQ(TessaryV4::derive_out_stem(c.name), c.stem) << c.name;
}

TEST(ConfigPaths, RelativeToFolderOnlyShortensPathsInsideTheFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "bios");
    EXPECT_EQ(TessaryV4::relative_to_folder(dir / "bios" / "b.bin", dir.path()), fs::path("bios/b.bin"));
    // The folder "new" does not exist, so paths of files still to be written can be shortened too.
    EXPECT_EQ(TessaryV4::relative_to_folder(dir / "new" / "x.bin", dir.path()), fs::path("new/x.bin"));
    const fs::path outside = dir.path().parent_path() / "elsewhere.bin";
    // A path outside comes back whole; no ".." form is made.
    EXPECT_EQ(TessaryV4::relative_to_folder(outside, dir.path()), outside);
    EXPECT_EQ(TessaryV4::relative_to_folder("rel/x.bin", dir.path()), fs::path("rel/x.bin"));
    // An empty folder also leaves the path as it is.
    EXPECT_EQ(TessaryV4::relative_to_folder(dir / "x", fs::path()), dir / "x");
}

// The steps share one growing tree, so their order matters. The marker in a/b has to come last:
// written earlier, it would be nearer than the top folder and change the two depth checks.
TEST(ConfigPaths, ProjectRootPrefersLicenceFolderThenNearestMarkerWithinEightFolders) {
    ScratchDir dir;
    write_file(dir / ".git", "");
    // The licence marker in the file's own folder wins over a marked parent.
    write_file(dir / "pkg" / "licenses" / "tessary-LICENSE", "");
    EXPECT_EQ(TessaryV4::find_project_root(dir / "pkg" / "game.toml"), dir / "pkg");
    // A licence marker is not looked for while climbing.
    EXPECT_EQ(TessaryV4::find_project_root(dir / "pkg" / "sub" / "game.toml"), dir.path());
    // A marker in the eighth folder (counting the file's own) is found...
    const fs::path seven = dir / "a/b/c/d/e/f/g";
    // The folders looked at are g, f, e, d, c, b, a and the scratch folder, eight in all. None of
    // the seven below the scratch folder exists yet, so the climb works on the path alone.
    EXPECT_EQ(TessaryV4::find_project_root(seven / "game.toml"), dir.path());
    // ...one in the ninth is not, and the file's own folder is the root.
    const fs::path eight = dir / "a/b/c/d/e/f/g/h";
    // Folders h to a already use up the eight steps, so the .git above them is out of reach.
    EXPECT_EQ(TessaryV4::find_project_root(eight / "game.toml"), eight);
    // CMakeLists.txt marks a folder too, and the nearest marker wins.
    write_file(dir / "a" / "b" / "CMakeLists.txt", "");
    EXPECT_EQ(TessaryV4::find_project_root(seven / "game.toml"), dir / "a" / "b");
}

// The extra keys join the open [game] table. Both discs and disc are given, and the list wins over
// the single entry.
TEST(GameConfig, ReadsGameBlockWithPathsResolvedAgainstTheProjectRoot) {
    Project p(std::string(kGame) +
              "id = \"SLUS-90731\"\nregion = \"NTSC-U\"\nplayers = 4294967298\n"
              "discs = [\"disc1.cue\", \"/abs/disc2.cue\"]\ndisc = \"ignored.cue\"\n"
              "disc_serials = [\"SLUS-90731\", \"\"]\ndisc_crc = \"0\"\ndisc_sha1 = \"ABCdef\"\n"
              "required_disc_sha256 = [\"" +
              std::string(64, 'A') + "\"]\n" + kRecompiler);
    const GameConfig gc = p.load();
    EXPECT_EQ(gc.config_path, p.game_toml);
    EXPECT_EQ(gc.project_root, p.dir.path());
    EXPECT_EQ(gc.name, "Skyrend");
    EXPECT_EQ(gc.id, "SLUS-90731");
    EXPECT_EQ(gc.region, "NTSC-U");
    EXPECT_EQ(gc.players, 2);  // low 32 bits of 2^32 + 2
    EXPECT_EQ(gc.exe_path, p.dir / "SLUS_907.31");
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.entry_pc, 0x80010100u);
    EXPECT_EQ(gc.text_size, 0x1000u);
    EXPECT_EQ(gc.stack_base, 0x801FFF00u);
    // Relative entries are joined to the project root, while an absolute one is kept unchanged.
    EXPECT_EQ(gc.discs, (std::vector<fs::path>{p.dir / "disc1.cue", "/abs/disc2.cue"}));
    // An empty serial stays as an entry and is not dropped, so the positions in the list are
    // preserved.
    EXPECT_EQ(gc.disc_serials, (std::vector<std::string>{"SLUS-90731", ""}));
    // Zero is a possible checksum, so a separate flag tells "given as 0" from "not given".
    EXPECT_TRUE(gc.has_disc_crc);
    EXPECT_EQ(gc.disc_crc, 0u);
    // Hashes are stored in lower case however they were written, so later comparisons need not
    // care about case.
    EXPECT_EQ(gc.disc_sha1, "abcdef");
    EXPECT_EQ(gc.required_disc_sha256, (std::vector<std::string>{std::string(64, 'a')}));
    EXPECT_TRUE(gc.required_disc_fps.empty());
}

TEST(GameConfig, ProgramBlockStandsInForGameAndExeWinsOverRom) {
    Project p(
        "[program]\nname = \"P\"\nexe = \"a.exe\"\nrom = \"b.bin\"\nload_address = \"80010000\"\n"
        "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n"
        "disc = \"one.cue\"\n" +
        std::string(kRecompiler));
    const GameConfig gc = p.load();
    EXPECT_EQ(gc.name, "P");
    EXPECT_EQ(gc.exe_path, p.dir / "a.exe");
    EXPECT_EQ(gc.out_stem, "a");
    // A single disc key becomes a list of one, so code using the list has one form to handle.
    EXPECT_EQ(gc.discs, (std::vector<fs::path>{p.dir / "one.cue"}));

    // The second project has a scratch folder of its own, so the two files do not disturb each
    // other.
    Project both(std::string(kGame) + "\n[program]\nname = \"ignored\"\n" + kRecompiler);
    EXPECT_EQ(both.load().name, "Skyrend");
}

// absent.exe is never created, so there is no header to ask. The entry then falls back to the load
// address and the stack to a fixed default.
TEST(GameConfig, MissingEntryAndStackWordsFallBackWithoutAnExecutable) {
    Project p(
        "[game]\nname = \"T\"\nexe = \"absent.exe\"\nload_address = \"0x80020000\"\ntext_size = "
        "\"0x2000\"\n" +
        std::string(kRecompiler));
    const GameConfig gc = p.load();
    EXPECT_EQ(gc.entry_pc, 0x80020000u);
    EXPECT_EQ(gc.stack_base, 0x801FFFF0u);
}

// The description leaves out all four image words, so they can come only from the executable's
// header.
TEST(GameConfig, HeaderSuppliesMissingImageWordsWithTextSizeRoundedToPages) {
    Project p("[game]\nname = \"T\"\nexe = \"game.exe\"\n" + std::string(kRecompiler));
    // 0x1001 is one byte over a 0x1000 page, so it rounds up to 0x2000.
    write_exe(p.dir / "game.exe", 0x80011000u, 0x80010000u, 0x1001u, 0u);
    GameConfig gc = p.load();
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.entry_pc, 0x80011000u);
    EXPECT_EQ(gc.text_size, 0x2000u);
    EXPECT_EQ(gc.stack_base, 0x801FFFF0u);  // a zero header word gives the default

    // Replaces the executable under the same description. 0x2000 is already a whole number of
    // pages and must stay, and the non-zero stack word is now used in place of the default.
    write_exe(p.dir / "game.exe", 0x80010000u, 0x80010000u, 0x2000u, 0x801FFF00u);
    gc = p.load();
    EXPECT_EQ(gc.text_size, 0x2000u);
    EXPECT_EQ(gc.stack_base, 0x801FFF00u);
}

// The image words are written as zero, and bin/GAME.EXE is not created. Most recompiler keys are
// left out so that their defaults show.
TEST(GameConfig, RecompilerDefaultsAndDerivedStem) {
    Project p(
        "[game]\nname = \"T\"\nexe = \"bin/GAME.EXE\"\nload_address = \"0\"\nentry_pc = \"0\"\n"
        "text_size = \"0\"\nstack_base = \"0\"\n\n[recompiler]\nseeds = \"cfg/seeds.txt\"\n"
        "bios_thunks = \"/abs/thunks.txt\"\n\n[data_shards]\n");
    const GameConfig gc = p.load();
    EXPECT_EQ(gc.seeds_path, p.dir / "cfg/seeds.txt");
    EXPECT_EQ(gc.bios_thunks_path, fs::path("/abs/thunks.txt"));
    EXPECT_TRUE(gc.bios_config_path.empty());
    EXPECT_EQ(gc.out_dir, p.dir / "generated");
    EXPECT_TRUE(gc.strict);
    EXPECT_EQ(gc.discovery, "whole-image");
    // The stem comes from the file name alone, without the "bin" folder.
    EXPECT_EQ(gc.out_stem, "GAME");
    EXPECT_TRUE(gc.patches.empty());
    // An empty [data_shards] table is accepted and gives an empty list.
    EXPECT_TRUE(gc.data_shard_funcs.empty());
    EXPECT_FALSE(gc.load_charge_batch);
    EXPECT_TRUE(gc.load_charge_batch_funcs.empty());
}

// Covers forms that might look like mistakes but are accepted: a patch whose replacement equals
// the expected word, patch ids that differ only in case, and repeated addresses.
TEST(GameConfig, RecompilerPatchesAndFunctionLists) {
    Project p(std::string(kGame) +
              "\n[recompiler]\nseeds = \"s\"\nout_stem = \"\"\nstrict = false\ndiscovery = \"reachable\"\n"
              "mod_instruction_sites = [\"0xA0010000\", \"0xA0010000\", \"0x00010004\"]\n"
              "hot_funcs = [\"0x80030000\", \"0x80020000\"]\nload_charge_batch = true\n"
              "load_charge_batch_funcs = []\n"
              "[[recompiler.patch]]\nid = \"Skip\"\naddress = \"0x80010000\"\nexpected = \"0x1\"\n"
              "replacement = \"0x1\"\nnote = \"same word\"\n"
              "[[recompiler.patch]]\nid = \"skip\"\naddress = \"0x00010004\"\nexpected = \"0\"\nreplacement "
              "= \"0\"\n"
              "\n[data_shards]\nfuncs = [\"0x80040000\"]\n");
    const GameConfig gc = p.load();
    // An empty stem that was written out is kept; only a missing key makes the reader derive one
    // from the executable.
    EXPECT_EQ(gc.out_stem, "");
    EXPECT_FALSE(gc.strict);
    EXPECT_EQ(gc.discovery, "reachable");
    ASSERT_EQ(gc.patches.size(), 2u);
    EXPECT_EQ(gc.patches[0].id, "Skip");
    EXPECT_EQ(gc.patches[0].note, "same word");
    EXPECT_EQ(gc.patches[1].address, 0x00010004u);  // stored as written
    EXPECT_EQ(gc.patches[1].note, "");
    // Order and duplicates stay as written.
    EXPECT_EQ(gc.mod_instruction_sites, (std::vector<std::uint32_t>{0xA0010000u, 0xA0010000u, 0x00010004u}));
    // Batching is switched on with an empty list of its own, so the hot functions stand in for it,
    // in the order of the file and unsorted.
    EXPECT_EQ(gc.load_charge_batch_funcs, gc.hot_funcs);
    EXPECT_EQ(gc.data_shard_funcs, (std::vector<std::uint32_t>{0x80040000u}));
}

// The viewport names and disc fingerprints are written in mixed case to show that they are stored
// in lower case.
TEST(GameConfig, NetplayRulesAndViewport) {
    std::string sites;
    char buf[32];
    // Writes sixteen quoted addresses four bytes apart, from 0x80010000 to 0x8001003C. The longest
    // piece, with its comma and blank, has 14 characters and fits the buffer with its end mark.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", i ? ", " : "", 0x80010000u + 4u * i);
        sites += buf;
    }
    Project p(
        std::string(kGame) + kRecompiler +
        "\n[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\n"
        "required_leadout_lba = 4294967297\nrequired_disc_fp = \"ABC\"\nrequired_disc_fps = [\"X\", \"\"]\n"
        "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"\"\n"
        "local_viewport_renderer = \"Projection\"\nlocal_viewport_width_sites = [" +
        sites +
        "]\n"
        "local_viewport_state_addr = \"0x80050001\"\nlocal_viewport_state_values = [\"1\", \"2\"]\n");
    const GameConfig gc = p.load();
    EXPECT_TRUE(gc.netplay_content_negotiation);
    EXPECT_TRUE(gc.netplay_require_cue);
    EXPECT_EQ(gc.netplay_required_tracks, 3);
    EXPECT_TRUE(gc.netplay_has_required_leadout_lba);
    // 4294967297 is 2^32 + 1, which leaves 1. The flag beside it records that the key was present.
    EXPECT_EQ(gc.netplay_required_leadout_lba, 1);
    EXPECT_EQ(gc.netplay_required_disc_fp, "abc");
    EXPECT_EQ(gc.netplay_required_disc_fps, (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(gc.netplay_local_viewport, "vertical_split");
    // An empty aspect is accepted and kept.
    EXPECT_EQ(gc.netplay_local_viewport_aspect, "");
    EXPECT_EQ(gc.netplay_local_viewport_renderer, "projection");
    EXPECT_EQ(gc.netplay_local_viewport_width_sites.size(), 16u);
    // An odd address passes, so no word alignment is demanded of the state address.
    EXPECT_EQ(gc.netplay_local_viewport_state_addr, 0x80050001u);
    EXPECT_EQ(gc.netplay_local_viewport_state_values, (std::vector<std::uint32_t>{1u, 2u}));
}

// The event horizon keys take effect only together with the query's function and addresses. In the
// first project those are missing, so a site and a flag that were written out are both dropped
// without an error.
TEST(GameConfig, VsyncQueryIsAllOrNothingAndOffersHaveDefaults) {
    Project none(
        std::string(kGame) + kRecompiler +
        "\n[load_accel.vsync_query]\nevent_horizon_sites = [\"0x80010000\"]\nevent_horizon_any = true\n"
        "\n[video]\nrenderer = \"opengl\"\n");
    GameConfig gc = none.load();
    EXPECT_EQ(gc.vsync_query_func, 0u);
    EXPECT_TRUE(gc.event_horizon_sites.empty());
    EXPECT_FALSE(gc.event_horizon_any);
    // The widescreen offer is on by default even without a [widescreen] table, while the other
    // offers must be asked for.
    EXPECT_TRUE(gc.widescreen_offer);
    EXPECT_FALSE(gc.widescreen_offer_ultrawide);
    EXPECT_FALSE(gc.widescreen_adaptive_view);
    EXPECT_FALSE(gc.video_offer_vulkan);

    // The values run from 1 to 8 without repeats, so two keys read into each other's fields would
    // show up.
    Project all(std::string(kGame) + kRecompiler +
                "\n[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
                "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_sites = [\"6\"]\n"
                "event_horizon_extra_sites = [\"7\", \"8\"]\nevent_horizon_any = true\n"
                "\n[widescreen]\noffer = false\noffer_ultrawide = true\nadaptive_view = true\n"
                "\n[video]\noffer_vulkan = true\n");
    gc = all.load();
    EXPECT_EQ(gc.vsync_query_func, 1u);
    EXPECT_EQ(gc.vsync_query_counter_addr, 2u);
    EXPECT_EQ(gc.vsync_query_gpustat_ptr_addr, 3u);
    EXPECT_EQ(gc.vsync_query_timer1_ptr_addr, 4u);
    EXPECT_EQ(gc.vsync_query_timer1_cache_addr, 5u);
    EXPECT_EQ(gc.event_horizon_sites, (std::vector<std::uint32_t>{6u}));
    EXPECT_EQ(gc.event_horizon_extra_sites, (std::vector<std::uint32_t>{7u, 8u}));
    EXPECT_TRUE(gc.event_horizon_any);
    EXPECT_FALSE(gc.widescreen_offer);
    EXPECT_TRUE(gc.widescreen_offer_ultrawide);
    EXPECT_TRUE(gc.widescreen_adaptive_view);
    EXPECT_TRUE(gc.video_offer_vulkan);
    // The Vulkan offer is kept both in the game description and in its runtime block; the two must
    // agree.
    EXPECT_TRUE(gc.runtime.offer_vulkan);
}

// Neither exception derives from std::runtime_error, so a caller that catches only the reader's
// messages does not catch these.
TEST(GameConfig, WrongTomlTypesRaiseTheLibraryError) {
    // The address is a TOML integer where the reader wants hex text; it is refused and not
    // converted.
    Project p("[game]\nname = \"T\"\nexe = \"a\"\nload_address = 65536\n" + std::string(kRecompiler));
    EXPECT_THROW((void)p.load(), toml::type_error);
    // A missing required name is reported as std::out_of_range, not as a type error.
    Project nameless("[game]\nexe = \"a\"\n" + std::string(kRecompiler));
    EXPECT_THROW((void)nameless.load(), std::out_of_range);
}

namespace {

// Values the game description keeps in another form than written are
// reported in one line each, naming the file, the key, the value as written
// and what is used: a number beyond 64 bits, the low 32 bits of a larger
// number, a clamped strength and an unknown pad mode.
TEST(GameConfig, ValuesKeptInAnotherFormAreReported) {
    Project p(std::string(kGame) + "players = 4294967298\n" + kRecompiler +
              "[video]\nfmv_skip_total_table = 99999999999999999999\nfmv_skip_movie_id = 4294967301\n"
              "scanline_strength = 1.5\n[controller]\np1_mode = \"turbo\"\n");
    // Capture has to begin before the load and end before the checks, so that only the reader's
    // own lines are compared.
    testing::internal::CaptureStderr();
    const GameConfig gc = p.load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gc.players, 2);
    // The number is first held at the largest signed 64-bit value, 9223372036854775807, whose low
    // 32 bits are all ones. One key therefore causes two of the lines below.
    EXPECT_EQ(gc.runtime.fmv_skip_total_table, 0xFFFFFFFFu);
    // 4294967301 is 2^32 + 5, which leaves 5.
    EXPECT_EQ(gc.runtime.fmv_skip_movie_id, 5u);
    EXPECT_DOUBLE_EQ(gc.runtime.scanline_strength, 1.0);
    EXPECT_EQ(gc.runtime.p1_mode, 1u);
    const std::string file = "tessary: " + p.game_toml.string() + ": ";
    // The whole output is compared, so the order of the lines is fixed too: the 64-bit note comes
    // first, then [game], [video] and [controller]. A new or reordered report needs a change here.
    EXPECT_EQ(err,
              file +
                  "[video] fmv_skip_total_table = 99999999999999999999 does not fit in 64 bits; it reads as "
                  "9223372036854775807\n" +
                  file + "[game] players = 4294967298 does not fit in 32 bits; its low 32 bits give 2\n" +
                  file + "[video] scanline_strength = 1.5 is outside 0.0..1.0; 1 is used\n" + file +
                  "[video] fmv_skip_total_table = 99999999999999999999 does not fit in 32 bits; its low 32 "
                  "bits 4294967295 are used\n" +
                  file +
                  "[video] fmv_skip_movie_id = 4294967301 does not fit in 32 bits; its low 32 bits 5 are "
                  "used\n" +
                  file +
                  "[controller] p1_mode = \"turbo\" is not \"analog\" or \"digital\"; analog is used\n");
    // A clean description reports nothing.
    Project clean(std::string(kGame) + kRecompiler + "[video]\nscanline_strength = 0.5\n");
    // A second capture is needed because fetching the first one ended it. The strength 0.5 lies
    // within its range, so even a file that sets the key stays silent.
    testing::internal::CaptureStderr();
    clean.load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
