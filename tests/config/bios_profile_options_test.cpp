// BIOS profile reading (program block choice, image look-up by model token,
// defaults, lists) and the game options reader's accepted forms. Refusal
// messages live in the errors/ fixture set.
#include "config/bios_profile.h"
#include "config/game_options.h"
#include "config_test_util.h"
#include "disc/bios_rom_scan.h"

#include <gtest/gtest.h>

using config_test::kRecompiler;
using config_test::ScratchDir;
using config_test::write_file;
namespace fs = std::filesystem;

namespace {

// Builds the [program] table that the profile tests start from; rom_key chooses whether "rom" or
// "exe" names the image. The text ends with that table still open, so a caller can append more of
// its keys before starting another table. No entry_pc is written, which is what lets the first
// test see its fallback.
std::string program(const std::string& rom_key, const std::string& rom) {
    return "[program]\nname = \"B\"\n" + rom_key + " = \"" + rom +
           "\"\nload_address = \"0xBFC00000\"\ntext_size = \"0x80000\"\n";
}

}  // namespace

// One file holds both [program] and [game], and the profile takes its name from [program]. The
// game description reader prefers [game] when both are present, so the two readers must not be
// given a shared block choice.
TEST(BiosProfile, ProgramBlockAndDefaults) {
    ScratchDir dir;
    // An empty CMakeLists.txt marks the scratch folder as a project root; only its presence
    // counts. It keeps a search for the root from climbing into the system's temporary folder.
    write_file(dir / "CMakeLists.txt", "");
    write_file(dir / "SCPH1001.BIN", "x");
    // The exe line still falls inside [program], because program() leaves that table open.
    write_file(dir / "p.toml", program("rom", "SCPH1001.BIN") + "exe = \"other.exe\"\n" +
                                   "[game]\nname = \"ignored\"\n" + kRecompiler);
    const TessaryV4::BiosProfile p = TessaryV4::load_bios_config(dir / "p.toml");
    EXPECT_EQ(p.name, "B");
    // Both rom and exe are set here and rom wins, the opposite of the game description reader's
    // choice.
    EXPECT_EQ(p.rom_path, dir / "SCPH1001.BIN");
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);  // defaults to the load address
    EXPECT_EQ(p.out_stem, "SCPH1001");   // ".BIN" dropped in any case
    EXPECT_EQ(p.out_dir, dir / "generated");
    EXPECT_TRUE(p.strict);
    // Keys left out of the file read as an empty text here and as zero below, not as errors.
    EXPECT_EQ(p.image_sha256, "");
    EXPECT_EQ(p.shell_entry_phys, 0u);
}

// The profile text never changes; files are added between the loads, from the least preferred
// place to the most preferred. Writing 1001.ROM first would hide the sub-folder look-up. The file
// that the profile names is never created, so each load has to go past the exact name.
TEST(BiosProfile, ImageFoundByModelToken) {
    ScratchDir dir;
    write_file(dir / "CMakeLists.txt", "");
    const std::string head = program("rom", "SCPH-1001.bin");
    write_file(dir / "p.toml", head + kRecompiler);

    // Nothing anywhere: the resolved missing path, no error.
    EXPECT_EQ(TessaryV4::load_bios_config(dir / "p.toml").rom_path, dir / "SCPH-1001.bin");
    // Only in the bios sub-folder.
    write_file(dir / "bios" / "x-1001.rom", "x");
    // The profile's name gives the token "1001", which x-1001.rom contains although its own prefix
    // differs.
    EXPECT_EQ(TessaryV4::load_bios_config(dir / "p.toml").rom_path, dir / "bios" / "x-1001.rom");
    // Next to the profile, capital extension, wins over the sub-folder.
    write_file(dir / "1001.ROM", "x");
    // Both candidates exist by now, so this checks preference and not mere presence.
    EXPECT_EQ(TessaryV4::load_bios_config(dir / "p.toml").rom_path, dir / "1001.ROM");
    // With a hyphen the token is the part after it; without one it is the whole stem in capitals.
    // The extension is dropped either way.
    EXPECT_EQ(TessaryV4::bios_model_token("SCPH-1001.BIN"), "1001");
    EXPECT_EQ(TessaryV4::bios_model_token("scph1001.bin"), "SCPH1001");
}

TEST(BiosProfile, RecompilerLists) {
    ScratchDir dir;
    write_file(dir / "CMakeLists.txt", "");
    // The image is named by exe alone this time, and b.bin is never created: a missing image does
    // not stop the lists from being read.
    write_file(dir / "p.toml", program("exe", "b.bin") + kRecompiler + R"(
[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 4294967298
[[recompiler.bios_aliases]]
ram_addr = "0x80"
target_key = "0xBFC00080"
[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"
[[recompiler.address_model.copy]]
name = "k"
rom_lo = "0xBFC10000"
rom_hi = "0xBFC18000"
ram_lo = "0x500"
runtime_base = "0x500"
dispatch_key = "ram"
kernel_bless = true
[[recompiler.install_slots]]
ram_addr = "0xA00"
[[recompiler.install_slots]]
ram_addr = "0xB00"
len = "0x20"
resume = "none"
[recompiler.runtime_exports]
deliver_event_ret = "0x1234"
)");
    const TessaryV4::BiosProfile p = TessaryV4::load_bios_config(dir / "p.toml");
    // The size checks are fatal because the lines after them index the list, which would be
    // undefined on an empty vector.
    ASSERT_EQ(p.bios_vectors.size(), 1u);
    // 4294967298 is 2^32 + 2, which leaves 2.
    EXPECT_EQ(p.bios_vectors[0].table_count, 2u);  // low 32 bits
    EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0u);
    ASSERT_EQ(p.address_copies.size(), 1u);
    // The text "ram" in dispatch_key is kept as a flag.
    EXPECT_TRUE(p.address_copies[0].dispatch_ram && p.address_copies[0].kernel_bless);
    ASSERT_EQ(p.install_slots.size(), 2u);
    // The first slot gives only its address and so shows the defaults, 16 and 0; the second
    // overrides both, with "none" stored as 2.
    EXPECT_EQ(p.install_slots[0].len, 16u);
    EXPECT_EQ(p.install_slots[0].resume, 0u);
    EXPECT_EQ(p.install_slots[1].len, 0x20u);
    EXPECT_EQ(p.install_slots[1].resume, 2u);
    EXPECT_EQ(p.deliver_event_ret, 0x1234u);
}

TEST(BiosProfile, MissingFileNamesTheAbsolutePath) {
    ScratchDir dir;
    try {
        (void)TessaryV4::load_bios_config(dir / "none.toml");
        // FAIL records the failure and returns from the test, so the handler below sees only what
        // the reader throws.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "none.toml").string());
    }
}

// An empty path, a missing file and a file without options all give an empty list, so a game
// without options needs no special handling by the caller.
TEST(GameOptions, AcceptedForms) {
    ScratchDir dir;
    EXPECT_TRUE(TessaryV4::load_game_options("").empty());
    EXPECT_TRUE(TessaryV4::load_game_options(dir / "none.toml").empty());
    write_file(dir / "empty.toml", "[other]\nx = 1\n");
    EXPECT_TRUE(TessaryV4::load_game_options(dir / "empty.toml").empty());

    write_file(dir / "o.toml", R"([[option]]
name = "a"
addr = "0x800A0000"
size = 1
min = 5
[[option]]
name = "a"
addr = "800A0000"
size = 2
max = 10
init_store_pc = "0x80012340"
[[option]]
name = "eq"
addr = "0x800A0010"
size = 4294967298
min = -3
max = -3
)");
    const auto o = TessaryV4::load_game_options(dir / "o.toml");
    ASSERT_EQ(o.size(), 3u);  // repeated name and address both kept
    EXPECT_FALSE(o[0].has_range);
    EXPECT_EQ(o[0].min, 0);  // min without max is not read
    // A max alone is enough to make a range; the missing min then counts as 0, giving 0..10.
    EXPECT_TRUE(o[1].has_range);
    EXPECT_EQ(o[1].min, 0);
    EXPECT_EQ(o[1].max, 10);
    EXPECT_EQ(o[1].size, 2u);
    EXPECT_EQ(o[1].init_store_pc, 0x80012340u);
    EXPECT_EQ(o[2].size, 2u);  // the low 32 bits decide
    // Equal bounds are accepted and make a range of one value.
    EXPECT_EQ(o[2].min, -3);
}

// A value of the wrong type or a missing addr must surface as an exception outside
// std::runtime_error, the type that carries the reader's own messages.
TEST(GameOptions, WrongTypesAreTheTomlLibrarysErrors) {
    ScratchDir dir;
    const char* cases[] = {
        "[[option]]\nname = \"a\"\naddr = \"0x800A0000\"\nsize = \"2\"\n",  // size as a string
        "[[option]]\nname = \"a\"\naddr = 2148139008\nsize = 2\n",          // addr as an integer
        "option = 3\n",                                                     // not an array
        "[[option]]\nname = \"a\"\nsize = 2\n",                             // addr missing
    };
    for (const char* text : cases) {
        write_file(dir / "o.toml", text);
        // The library's own exception, not one of the reader's messages.
        try {
            (void)TessaryV4::load_game_options(dir / "o.toml");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            // This handler has to stand before the std::exception one: runtime_error derives from
            // it, and the first matching handler is taken.
            ADD_FAILURE() << "reader message " << e.what() << " for " << text;
        } catch (const std::exception&) {
        }
    }
}
