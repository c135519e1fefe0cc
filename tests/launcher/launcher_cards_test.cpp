// Memory-card slots, the multitap and the accessories on fixture models:
// card creation never replacing a file, used-block summaries with and
// without the host's inspector, players shown with the multitap, pak ports
// under a Nintendo 64-like fixture profile, battery-save backups and the
// password records.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_netplay_table.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output empties any earlier file, and the stream closes on return, so the model reads
// the complete bytes afterwards.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The tests vary only the player count; fields not set here keep whatever a new model starts with.
std::unique_ptr<LauncherModel> psx_model(int players) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfilePsx;
    std::strcpy(m->system.system_id, "psx");
    m->player_count = players;
    return m;
}

// The inspector is a plain function pointer with no user argument, so its calls are counted in a
// global that the test resets before use.
int g_inspected = 0;

// A host inspector that finds every card formatted and block 2 in use.
int fake_inspect(const char*, DoderoLauncherCMemcard* out) {
    ++g_inspected;
    out->valid = 1;
    out->block_used[1] = 1;
    return 1;
}

TEST(LauncherCards, NewCardNeverReplacesAFileAndBlocksShowWhatIsKnown) {
    test_common::TempDir dir("launcher-cards");
    const std::string existing = (dir.path() / "old.mcd").string();
    write_bytes(existing, "player data");
    auto m = psx_model(2);
    // The slot starts with a known path, so the refusal shows twice: the setting still names
    // keep.mcd and the existing file keeps its bytes.
    launcher_model_set_memcard_path(m.get(), 0, "keep.mcd");
    launcher_model_new_memcard(m.get(), 0, existing.c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], "keep.mcd");
    EXPECT_EQ(read_bytes(existing), "player data");

    // No inspector and no probe: the preview masks; a card just made shows none.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x0025);
    // Each bit stands for one block, lowest bit first: 0x0009 has bits 0 and 3 set, which are
    // blocks 1 and 4.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x0009);
    const std::string fresh = (dir.path() / "new.mcd").string();
    launcher_model_new_memcard(m.get(), 1, fresh.c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], fresh.c_str());
    EXPECT_TRUE(m->memcard_fresh[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    const std::string card = read_bytes(fresh);
    // 131072 bytes are 128 KiB, the 16 blocks of 8 KiB that a raw PlayStation card holds.
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.substr(0, 2), "MC");  // header frame of a formatted card
    // Slots 0 and 1 are the ones filled here; asking for index 2 gives an empty mask, not a
    // preview.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);

    g_inspected = 0;
    m->memcard_inspect = fake_inspect;
    // Setting a path runs the inspector at once and the result is kept. The count is still 1 after
    // the later query and the empty path, so neither of those inspects again.
    launcher_model_set_memcard_path(m.get(), 0, existing.c_str());
    EXPECT_EQ(g_inspected, 1);
    // block_used[1] becomes bit 1, and 1 << 1 is 0x0002. The real result replaces the preview mask
    // 0x0025 that this slot gave before.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x0002);
    EXPECT_TRUE(m->memcard_formatted[0]);
    launcher_model_set_memcard_path(m.get(), 0, "");
    EXPECT_EQ(g_inspected, 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);  // an unreadable card with an inspector
}

TEST(LauncherCards, MultitapDecidesThePlayersShown) {
    auto m = psx_model(8);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
    // Index 5 fits eight players but not the two left once the multitap is off, so the selection
    // drops to 1, the last zero-based index of two.
    m->config_player = 5;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->config_player, 1);

    auto two = psx_model(2);
    // With two players there is nothing for a multitap to add, so the toggle leaves the setting at
    // 0.
    launcher_model_toggle_multitap(two.get());
    EXPECT_EQ(two->settings.multitap, 0);
    EXPECT_EQ(launcher_model_visible_player_count(two.get()), 2);
    auto one = psx_model(1);
    EXPECT_EQ(launcher_model_visible_player_count(one.get()), 1);
    // A room has at least two places, even for a one-player game. For the eight-player model the
    // answer is 8 although its multitap is off by now, so room size follows player_count and not
    // the players shown.
    EXPECT_EQ(launcher_model_netplay_room_max_players(one.get(), 1), 2);
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 8);
}

TEST(LauncherCards, RoomSizeAsksTheNetplayHostFirst) {
    // The host answers 6 for an online room and 1 (no answer) for a LAN room.
    DoderoLauncherCNetplayCallbacks table{};
    table.room_max_players = [](void*, int online) { return online != 0 ? 6 : 1; };
    auto m = psx_model(4);
    m->netplay = &table;
    m->netplay_available = true;
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 1), 6);
    // An answer of 1 counts as no answer, and the size falls back to the model's four players.
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 0), 4);
    // The model holds a pointer to the table, so the new callback takes effect on the next call.
    // Its answer of 40 is cut to 8.
    table.room_max_players = [](void*, int) { return 40; };
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 1), 8);
    m->netplay_available = false;  // a table without netplay on offer is not asked
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), 1), 4);
}

TEST(LauncherCards, PakPortsFollowTheProfileAndTheHost) {
    // The profile is copied, so the changes don't reach the shared constant. The model only points
    // at this copy, which therefore has to outlive its use.
    SystemProfile n64 = kSystemProfilePsx;
    n64.id = "n64";
    n64.accessory_pak = true;
    auto m = std::make_unique<LauncherModel>();
    m->profile = &n64;
    std::strcpy(m->system.system_id, "n64");
    m->player_count = 4;
    // No host port count has been set, so the pak profile gives one port per player.
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);
    m->profile = &kSystemProfilePsx;
    // The PSX profile brings no pak ports of its own, yet a host count of 1 is enough to offer
    // one.
    m->pak_port_count = 1;
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 1);
    launcher_model_set_tpak_rom(m.get(), 1, "cart.gb");  // port beyond the count
    EXPECT_STREQ(m->settings.pak_rom_path[1], "");
    // Choosing a ROM also switches the pak on, which is why the single toggle that follows turns
    // it off.
    launcher_model_set_tpak_rom(m.get(), 0, "cart.gb");
    EXPECT_EQ(m->settings.pak_enabled[0], 1);
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 0));
    EXPECT_EQ(launcher_model_pak_ports(psx_model(2).get()), 0);
}

TEST(LauncherCards, BatterySaveIsRemovedOnlyAfterAWholeBackup) {
    test_common::TempDir dir("launcher-sram");
    const fs::path save = dir.path() / "game.srm";
    const std::string save_text = save.string();
    auto m = psx_model(2);
    m->sram_path = save_text.c_str();

    write_bytes(save, "progress");
    fs::create_directory(dir.path() / "game.srm.bak");  // the backup cannot be written
    // A directory under the backup's name makes the backup fail; it isn't skipped for a numbered
    // name as an earlier backup file is. The save must survive and the player gets a message.
    launcher_model_clear_sram(m.get());
    EXPECT_EQ(read_bytes(save), "progress");
    EXPECT_NE(m->sram_message[0], '\0');
    fs::remove(dir.path() / "game.srm.bak");

    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_bytes(dir.path() / "game.srm.bak"), "progress");

    write_bytes(save, "old");
    write_bytes(dir.path() / "other.srm", "new");
    // Importing overwrites the save, so the old contents are backed up first, just as clearing
    // does.
    launcher_model_import_sram(m.get(), (dir.path() / "other.srm").string().c_str());
    EXPECT_EQ(read_bytes(save), "new");
    // Earlier backups stay; each new one takes the next number.
    EXPECT_EQ(read_bytes(dir.path() / "game.srm.bak"), "progress");
    EXPECT_EQ(read_bytes(dir.path() / "game.srm.bak.2"), "old");
    launcher_model_clear_sram(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_bytes(dir.path() / "game.srm.bak.3"), "new");
    EXPECT_EQ(read_bytes(dir.path() / "game.srm.bak.2"), "old");
}

TEST(LauncherCards, PasswordRecordRoundTripsAndRefusesOtherDigits) {
    test_common::TempDir dir("launcher-password");
    const std::string file = (dir.path() / "game.srm").string();
    // The filler makes any write outside the record visible when the bytes before and after it are
    // compared.
    write_bytes(file, std::string(100, 'x'));
    auto m = psx_model(2);
    m->password_file_path = file.c_str();
    m->password_offset = 40;
    m->password_area_size = 64;
    launcher_model_password_commit(m.get(), "1234-5678-1234");
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
    const std::string bytes = read_bytes(file);
    ASSERT_EQ(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 40), std::string(40, 'x'));
    // The explicit length of 8 keeps the terminating zero in the expected tag; without it the
    // string would end after seven characters.
    EXPECT_EQ(bytes.compare(40, 8, std::string("QVDPASS\0", 8)), 0);
    // The record covers bytes 40 to 61, 22 in all, and the remaining 38 bytes of the 100 stay
    // untouched.
    EXPECT_EQ(bytes.substr(62), std::string(38, 'x'));

    // The refused inputs are a 9, a 0, a letter, eleven digits and thirteen digits. Each must
    // leave the whole file as it was, not just the record.
    for (const char* bad :
         {"1234-5678-1239", "1234-5678-1230", "1234-5678-12a4", "1234-5678-123", "1234 5678 1234 1"}) {
        launcher_model_password_commit(m.get(), bad);
        EXPECT_EQ(read_bytes(file), bytes) << bad;
    }
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "1234-5678-1234");

    std::string corrupt = bytes;
    // Flipping one bit in the record's last byte breaks the check, and reload then shows no
    // password instead of a doubtful one.
    corrupt[61] ^= 1;  // check byte
    write_bytes(file, corrupt);
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "");
}

TEST(LauncherCards, AccessoryValuesAreTrimmedAndClamped) {
    auto m = psx_model(2);
    m->solar_sensor_offered = true;
    // Values are held within 300 to 1200: 100 is raised to the lower end and 5000 is cut to the
    // upper.
    launcher_model_set_solar_full_sun(m.get(), 100);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->settings.solar_full_sun, 1200);
    // Trimming comes before the cut to 15 characters. Cutting first would spend two of the 15 on
    // the leading spaces and leave only 13 digits.
    launcher_model_set_solar_zip(m.get(), "  12345678901234567 \t");
    EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
    m->virtual_stylus_offered = true;
    // The setting moves between -1 and 1, so neither toggle stores 0.
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, -1);
    launcher_model_toggle_virtual_stylus(m.get());
    EXPECT_EQ(m->settings.virtual_stylus, 1);
}

}  // namespace
