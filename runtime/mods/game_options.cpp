// Game options persistence: the fixed tables of declared options, the
// key=value file read at arming, the substitution query for the game's
// stores, the writer run at process exit and the debug report.

#include "mods/game_options.h"

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "base/json_text.h"
#include "psx_memory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The file is a few dozen short lines; anything larger is not ours.
constexpr std::uint64_t kFileLimit = 64 * 1024;
constexpr int kFormatVersion = 1;

// Entries 0 to g_count - 1 of the parallel tables below describe one option each. Zero means
// nothing is armed, so the store query and the save find nothing to do.
int g_count = 0;
char g_path[1024];
char g_name[GAME_OPTIONS_MAX][32];
int32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
int32_t g_loaded[GAME_OPTIONS_MAX];
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
// Set only when at least one line of the file was accepted. It gates substitution in
// psx_game_option_store, whatever the single g_loaded_valid flags say.
int g_have_file = 0;
int g_dbg_fopen = 0;
int g_dbg_matched = 0;
int g_dbg_rejected = 0;
int g_dbg_ver_bad = 0;

// Copies at most size - 1 characters and always terminates. size must be at least 1, or size - 1
// would wrap around.
void copy_cut(char* out, size_t size, const char* text) {
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Little-endian value of option i in guest RAM.
uint32_t current_value(int i) {
    const uint32_t a = static_cast<uint32_t>(g_addr[i]);
    uint32_t v = psx_read_byte(a) & 0xFFu;
    // The result is zero-extended: bytes 0x34, 0x12 give 0x1234, and a one-byte option stays
    // within 0 to 255.
    if (g_size[i] == 2) v |= (psx_read_byte(a + 1) & 0xFFu) << 8;
    return v;
}

void load_file() {
    std::FILE* f = psx::fopen_regular_file(g_path, kFileLimit);
    if (!f) return;
    g_dbg_fopen = 1;
    int accepted = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        // Base 0 takes decimal, 0x hex and leading-zero octal, so "010" reads as 8. Text without a
        // number reads as 0 and still has to pass the range check.
        const long value = std::strtol(eq + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            // Leaving here skips the g_have_file update at the end, so values read from earlier
            // lines are never substituted. A file with no version line is read as usual.
            if (value > kFormatVersion) {
                g_dbg_ver_bad = 1;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(line, g_name[i]) != 0) continue;
            // Both bounds are inclusive, and the test runs on the long before it is narrowed to 32
            // bits.
            if (value < g_vmin[i] || value > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                // When a key is repeated, the last accepted line wins, and each accepted line
                // counts towards the total.
                g_loaded[i] = static_cast<int32_t>(value);
                g_loaded_valid[i] = 1;
                ++accepted;
            }
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = accepted;
    g_have_file = accepted >= 1 ? 1 : 0;
}

}  // namespace

extern "C" {

void game_options_configure(const char* path, const int32_t* addrs, const uint8_t* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs, int count) {
    // Cleared first, so a call with rejected arguments leaves the options disarmed rather than
    // keeping the earlier set.
    g_count = 0;
    if (!path || count < 1 || !addrs) return;
    const int n = std::min(count, GAME_OPTIONS_MAX);
    copy_cut(g_path, sizeof g_path, path);
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        // Any size other than 2, or a missing size table, means one byte.
        g_size[i] = sizes && sizes[i] == 2 ? 2 : 1;
        copy_cut(g_name[i], sizeof g_name[i], names && names[i] ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
        g_loaded[i] = 0;
        g_loaded_valid[i] = 0;
    }
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    // Must precede load_file, which matches keys only against the first g_count names.
    g_count = n;
    load_file();
}

uint32_t psx_game_option_store(uint32_t address, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        // Dropping the top three address bits makes the KUSEG, KSEG0 and KSEG1 forms equal:
        // 0x80012340 and 0xA0012340 both match 0x00012340.
        if ((static_cast<uint32_t>(g_addr[i]) & 0x1FFFFFFFu) != (address & 0x1FFFFFFFu)) continue;
        // The first entry with this address decides, even when it has no loaded value.
        return g_loaded_valid[i] ? static_cast<uint32_t>(g_loaded[i]) : value;
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count == 0) return;
    uint32_t values[GAME_OPTIONS_MAX];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        // Values come from guest RAM as it stands now, not from g_loaded, so guest memory must
        // still be readable when this runs.
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    // With no accepted file and every option at zero, nothing is written; once a file was
    // accepted, all-zero values are saved too.
    if (!any && !g_have_file) return;
    // A file of a newer format is left for the program that wrote it.
    if (g_dbg_ver_bad) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(kFormatVersion) + "\n";
    // The whole file is rebuilt from the declared options, so comments and unknown keys in the old
    // one are not carried over.
    for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
    psx::atomic_write_file(g_path, text);
}

int game_options_debug_json(char* out, size_t n) {
    std::string path = g_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                  "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
                  kFormatVersion);
    std::string text = head;
    psx::json_append_escaped(text, path);
    text += "\",\"fields\":[";
    // Counts every field, including those left out, so the return value is the length of the
    // complete report; a buffer of that length plus one holds it all.
    size_t full = text.size() + 2;  // with "]}"
    bool cut = false;
    for (int i = 0; i < g_count; ++i) {
        std::string field = i ? ",{\"name\":\"" : "{\"name\":\"";
        psx::json_append_escaped(field, g_name[i]);
        char rest[192];
        std::snprintf(rest, sizeof rest,
                      "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,"
                      "\"cur\":%u}",
                      static_cast<uint32_t>(g_addr[i]), g_size[i], g_vmin[i], g_vmax[i],
                      static_cast<uint32_t>(g_loaded[i]), g_loaded_valid[i], current_value(i));
        field += rest;
        full += field.size();
        // Whole fields only, so the report stays valid JSON.
        if (!cut && text.size() + field.size() + 2 < n)
            text += field;
        else
            cut = true;
    }
    text += "]}";
    if (out && n) copy_cut(out, n, text.c_str());
    return static_cast<int>(full);
}

}  // extern "C"
