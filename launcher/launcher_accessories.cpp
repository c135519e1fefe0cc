// Accessories of the other consoles the launcher library serves: transfer
// paks, battery saves with their backups, MSU-1 audio, the solar sensor,
// HD packs, the light gun flags and password records. Files that must
// survive a crash (saves, backups, password records) are published whole.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/player_files.h"
#include "launcher_binds.h"
#include "launcher_cards.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

// Battery saves and password files are small; anything larger is not one.
constexpr std::size_t kMaxSaveBytes = 64u << 20;

// Applies the launcher's accessory choices to the model and handles the save and password files
// behind them. Most setters check that the model exists and the accessory is offered, then store a
// normalised value in the settings. Transfer pak changes to a path also refresh the port's cached
// inspection. Battery save changes go through back_up_save first and report failures in
// sram_message. Passwords live either as a checked record inside a save or as a line of text; a
// commit that writes reloads the shown text from the file.
bool port_ok(const LauncherModel* m, int port) { return port >= 0 && port < launcher_model_pak_ports(m); }

using launcher_model_queries::flip;

// Copies text without the spaces and tabs around it, cut to the field.
void copy_trimmed(char* dst, std::size_t size, const char* text) {
    // Null text empties the field.
    if (text == nullptr) {
        dst[0] = '\0';
        return;
    }
    while (*text == ' ' || *text == '\t') ++text;
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    // The cut comes after the trimming, so outer blanks use up none of the room. One byte is kept
    // for the terminator, so size must be at least 1.
    n = std::min(n, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Keeps the current save under the next free backup name ("<save>.bak",
// then "<save>.bak.2", ".bak.3" and so on past earlier backups, by the rule
// of every copy kept for the player, so that none is ever replaced). True
// when there was no save or the backup holds all of it; false leaves the
// save untouched.
bool back_up_save(LauncherModel* m, bool* had_save) {
    std::error_code ec;
    *had_save = std::filesystem::exists(m->sram_path, ec);
    if (!*had_save) return true;
    std::filesystem::path backup;
    // With no free name the function gives up rather than overwrite an older backup.
    if (!psx::free_kept_name(m->sram_path, ".bak", backup)) {
        lm_copy(m->sram_message, "No free backup name for the battery save; the save was left as it was.");
        return false;
    }
    std::string bytes;
    // The whole save must be read and the backup written before this returns true, because callers
    // then replace or delete the original.
    if (!lm_read_whole_file(m->sram_path, &bytes, kMaxSaveBytes) || !psx::atomic_write_file(backup, bytes)) {
        lm_copy(m->sram_message, "Could not back up the battery save; the save was left as it was.");
        return false;
    }
    return true;
}

// The password record: magic, version, twelve digits and a check byte.
constexpr int kRecordSize = 22;
// The closing zero is part of the magic: all 8 bytes are written and compared. With the version at
// 8, the digits at 9 to 20 and the check byte at 21, the record is 22 bytes.
constexpr char kMagic[8] = {'Q', 'V', 'D', 'P', 'A', 'S', 'S', '\0'};

std::uint8_t check_byte(const std::uint8_t digits[12]) {
    // Each step multiplies by 31, so swapped digits usually change the result. Unsigned
    // wrap-around is harmless, as only the low byte is kept. Twelve digits of 1 start at 91 and
    // end with the byte 38. Changing this formula would make existing records unreadable.
    unsigned c = 0x5Au + digits[0];
    for (int i = 1; i < 12; ++i) c = c * 31u + digits[i];
    return static_cast<std::uint8_t>(c & 0xFFu);
}

}  // namespace

void lm_inspect_tpak(LauncherModel* m, int port) {
    LauncherPakCache& c = m->paks[port];
    // Clears the old answer first, so an empty ROM path or a failed inspection leaves the port
    // marked as not inspected. The port is not checked here; callers must do it.
    c = LauncherPakCache{};
    if (m->pak_inspect == nullptr || m->settings.pak_rom_path[port][0] == '\0') return;
    // An empty save path is passed to the callback as null.
    const char* save = m->settings.pak_save_path[port][0] != '\0' ? m->settings.pak_save_path[port] : nullptr;
    if (m->pak_inspect(m->settings.pak_rom_path[port], save, c.answer) != 0) c.inspected = true;
}

int launcher_model_pak_ports(const LauncherModel* model) {
    if (model == nullptr) return 0;
    const int shown = launcher_model_visible_player_count(model);
    // A profile with accessory_pak gives every visible player a port, up to 4. Otherwise
    // pak_port_count limits it too: 4 players and a count of 2 give 2 ports.
    if (model->profile != nullptr && model->profile->accessory_pak) return std::clamp(shown, 0, 4);
    return std::clamp(std::min(shown, model->pak_port_count), 0, 4);
}

void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path) {
    if (model == nullptr || !port_ok(model, port)) return;
    lm_copy(model->settings.pak_rom_path[port], path);
    // Choosing a ROM also switches the pak on, even if it was switched off before. An empty path
    // leaves the switch alone.
    if (model->settings.pak_rom_path[port][0] != '\0') model->settings.pak_enabled[port] = 1;
    lm_inspect_tpak(model, port);
}

void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path) {
    if (model == nullptr || !port_ok(model, port)) return;
    lm_copy(model->settings.pak_save_path[port], path);
    lm_inspect_tpak(model, port);
}

void launcher_model_clear_tpak(LauncherModel* model, int port) {
    if (model == nullptr || !port_ok(model, port)) return;
    model->settings.pak_rom_path[port][0] = '\0';
    model->settings.pak_save_path[port][0] = '\0';
    model->settings.pak_enabled[port] = 0;
    // With the ROM path now empty, this only clears the cached inspection.
    lm_inspect_tpak(model, port);
}

bool launcher_model_tpak_enabled(const LauncherModel* model, int port) {
    if (model == nullptr || !port_ok(model, port)) return false;
    const int e = model->settings.pak_enabled[port];
    // The setting has three states: 1 is on, -1 is off, and 0 leaves it to whether a ROM is
    // chosen.
    return e == 1 || (e == 0 && model->settings.pak_rom_path[port][0] != '\0');
}

void launcher_model_toggle_tpak(LauncherModel* model, int port) {
    if (model == nullptr || !port_ok(model, port)) return;
    // Flips what the player sees, not the raw value: 0 with a ROM counts as on and becomes -1, 0
    // without one becomes 1. A toggle never returns to 0.
    model->settings.pak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

void launcher_model_import_sram(LauncherModel* model, const char* path) {
    if (model == nullptr || lm_empty(model->sram_path) || lm_empty(path)) return;
    model->sram_message[0] = '\0';
    std::string bytes;
    // The chosen file is read completely before the current save is touched, so an unreadable
    // choice changes nothing.
    if (!lm_read_whole_file(path, &bytes, kMaxSaveBytes)) {
        lm_copy(model->sram_message, "Could not read the chosen battery save.");
        return;
    }
    bool had_save = false;
    // back_up_save has already set the message when it fails.
    if (!back_up_save(model, &had_save)) return;
    if (!psx::atomic_write_file(model->sram_path, bytes))
        lm_copy(model->sram_message, "Could not write the battery save.");
}

void launcher_model_clear_sram(LauncherModel* model) {
    if (model == nullptr || lm_empty(model->sram_path)) return;
    model->sram_message[0] = '\0';
    bool had_save = false;
    // Stops when the backup failed, and also when there was no save to delete.
    if (!back_up_save(model, &had_save) || !had_save) return;
    std::error_code ec;
    if (!std::filesystem::remove(model->sram_path, ec) || ec)
        lm_copy(model->sram_message, "Could not delete the battery save; its backup was kept.");
}

void launcher_model_toggle_msu1(LauncherModel* model) {
    // The switch needs the accessory to be offered, but the directory below is stored either way.
    if (model != nullptr && model->msu1_offered)
        model->settings.msu1_enabled = flip(model->settings.msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* model, const char* path) {
    if (model != nullptr) lm_copy(model->settings.msu1_dir, path);
}

void launcher_model_set_solar_zip(LauncherModel* model, const char* text) {
    if (model != nullptr && model->solar_sensor_offered)
        copy_trimmed(model->settings.solar_zip, sizeof model->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* model, const char* text) {
    if (model != nullptr && model->solar_sensor_offered)
        copy_trimmed(model->settings.solar_country, sizeof model->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* model, int flag) {
    // Any nonzero flag is stored as 1.
    if (model != nullptr && model->solar_sensor_offered) model->settings.solar_source = flag != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* model, int step) {
    // Values out of range are moved to the nearest limit: a step of 12 becomes 8, and -1 becomes
    // 0.
    if (model != nullptr && model->solar_sensor_offered)
        model->settings.solar_manual_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* model, int value) {
    // Held between 300 and 1200, so 100 is stored as 300.
    if (model != nullptr && model->solar_sensor_offered)
        model->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

void launcher_model_toggle_hdpack(LauncherModel* model) {
    if (model != nullptr && model->hd_pack_offered) model->settings.hd_pack = flip(model->settings.hd_pack);
}

void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path) {
    if (model != nullptr) lm_copy(model->settings.hd_pack_dir, path);
}

// With host shortcuts the flags travel in the settings record; without them
// the light-gun flags belong to the NES key store, which this program does
// not build, so only the row's own flags change.
void launcher_model_toggle_zapper_mouse(LauncherModel* model) {
    if (model == nullptr || !model->zapper_offered) return;
    model->zapper_mouse_on = !model->zapper_mouse_on;
    // The settings use 1 and -1 rather than 1 and 0, so an explicit off is not stored as 0.
    if (model->shortcuts_offered)
        model->settings.zapper_mouse = model->zapper_mouse_on ? 1 : -1;
    else
        launcher_binds_set_zapper(model->zapper_mouse_on, model->zapper_crosshair_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* model) {
    if (model == nullptr || !model->zapper_offered) return;
    model->zapper_crosshair_on = !model->zapper_crosshair_on;
    if (model->shortcuts_offered)
        model->settings.zapper_crosshair = model->zapper_crosshair_on ? 1 : -1;
    else
        launcher_binds_set_zapper(model->zapper_mouse_on, model->zapper_crosshair_on);
}

void launcher_model_password_reload(LauncherModel* model) {
    if (model == nullptr) return;
    // The text is emptied first, so each early return below shows no password instead of an old
    // one.
    model->password_text[0] = '\0';
    std::string bytes;
    if (!lm_empty(model->password_file_path)) {
        if (!lm_read_whole_file(model->password_file_path, &bytes, kMaxSaveBytes)) return;
        // A negative offset counts as 0. The size check that follows keeps the whole record inside
        // the file before any of it is read.
        const std::size_t offset = static_cast<std::size_t>(std::max(model->password_offset, 0));
        if (bytes.size() < offset + kRecordSize) return;
        const auto* rec = reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
        if (std::memcmp(rec, kMagic, 8) != 0 || rec[8] != 1) return;
        const std::uint8_t* d = rec + 9;
        // The digits must be 1 to 8, the same range the commit accepts, even if the check byte
        // would match.
        for (int i = 0; i < 12; ++i)
            if (d[i] < 1 || d[i] > 8) return;
        if (rec[21] != check_byte(d)) return;
        // Twelve digits are shown in groups of four, as in "1234-5678-1234". The commit skips the
        // dashes, so this text can be entered again unchanged.
        std::snprintf(model->password_text, sizeof model->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0],
                      d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (lm_empty(model->password_save_path) ||
        !lm_read_whole_file(model->password_save_path, &bytes, kMaxSaveBytes))
        return;
    // Takes the first line, at most 127 characters. Without a newline, find gives npos and the
    // limits apply instead. "AB12" followed by CR and LF gives 5 here, and dropping the CR leaves
    // 4.
    std::size_t n = std::min<std::size_t>(bytes.find('\n'), 127);
    n = std::min(n, bytes.size());
    while (n > 0 && bytes[n - 1] == '\r') --n;
    bytes.resize(n);
    lm_copy(model->password_text, bytes.c_str());
}

void launcher_model_password_commit(LauncherModel* model, const char* text) {
    if (model == nullptr) return;
    if (lm_empty(model->password_file_path)) {
        if (lm_empty(model->password_save_path)) return;
        // In text form a null or empty password is written as a bare newline, which clears it. In
        // record form below, empty text changes nothing.
        std::string line = text != nullptr ? text : "";
        line += '\n';
        psx::atomic_write_file(model->password_save_path, line);
        launcher_model_password_reload(model);
        return;
    }
    if (lm_empty(text)) return;
    std::uint8_t digits[12];
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= '1' && *c <= '8') {
            // A thirteenth digit rejects the entry instead of being dropped. Blanks, line ends and
            // dashes are skipped, and any other character, 0 and 9 included, rejects it too.
            if (count == 12) return;
            digits[count++] = static_cast<std::uint8_t>(*c - '0');
        } else if (std::strchr(" \t\r\n-", *c) == nullptr) {
            return;
        }
    }
    if (count != 12) return;

    const long offset = std::max(model->password_offset, 0);
    std::size_t required =
        model->password_area_size > 0 ? static_cast<std::size_t>(model->password_area_size) : 2048;
    // The file must reach at least the end of the record. With no area size, offset 100 needs 2048
    // bytes, while offset 2040 needs 2062.
    required = std::max<std::size_t>(required, static_cast<std::size_t>(offset) + kRecordSize);
    // The save is rewritten whole and published in one step, so a failed
    // write never leaves half a record in the player's save.
    std::string bytes;
    std::error_code ec;
    // A missing file is fine and starts out empty. One that exists but can't be read stops the
    // commit, since going on would replace the player's save with zeros.
    if (std::filesystem::exists(model->password_file_path, ec) &&
        !lm_read_whole_file(model->password_file_path, &bytes, kMaxSaveBytes))
        return;
    // Only grows the data, filling with zeros; a longer save keeps all its bytes, and only the 22
    // of the record change.
    if (bytes.size() < required) bytes.resize(required, '\0');
    std::uint8_t rec[kRecordSize];
    std::memcpy(rec, kMagic, 8);
    rec[8] = 1;
    std::memcpy(rec + 9, digits, 12);
    rec[21] = check_byte(digits);
    std::memcpy(bytes.data() + offset, rec, sizeof rec);
    if (!psx::atomic_write_file(model->password_file_path, bytes)) return;
    // Reads the record back through the same checks, so the shown text is what the file really
    // holds.
    launcher_model_password_reload(model);
}
