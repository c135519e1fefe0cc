// Memory cards, the multitap and the accessories of the consoles the
// launcher library serves: card files with their used-block summaries, the
// number of players shown, netplay room sizes, transfer paks, battery
// saves, MSU-1, the solar sensor, HD packs, the light gun and password
// records. With the PlayStation profile only the cards, the multitap and
// the player counts are live; the rest answers to host offers this program
// leaves at 0. The launcher's main thread only.
#pragma once

#include <cstdint>

#include "launcher_model.h"

// Memory cards, slot 0 or 1.
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
// Creates a blank card at `path` (never replacing a file) and selects it.
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
// Bit n set when block n + 1 is used.
std::uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);

bool launcher_model_multitap_available(const LauncherModel* model);
bool launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
bool launcher_model_multitap_analog_available(const LauncherModel* model);
bool launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int online);
bool launcher_model_virtual_stylus_available(const LauncherModel* model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// Transfer paks, ports 0..3 below launcher_model_pak_ports.
int launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
bool launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);

// Battery saves: the current save is first kept under the next free backup
// name ("<save>.bak", then "<save>.bak.2", ...; earlier backups are never
// replaced); when that backup cannot be written whole nothing else happens
// and sram_message says so. Clearing deletes the save only after its
// backup succeeded.
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);

void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int flag);
void launcher_model_set_solar_manual_step(LauncherModel* model, int step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int value);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// Password records: twelve digits 1..8 shown as "dddd-dddd-dddd".
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
