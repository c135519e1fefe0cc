// The moderation list store and its "moderation.ini" reader and writer.

#include "dodero_moderation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"

namespace {

// Keeps the moderation list in one fixed array of file-static entries and mirrors it to an ini
// file. A load sets the path, empties the array and feeds the text line by line to the parser,
// which carries the current section from call to call. Lookups scan the array from the front; a
// change edits it in place and then rewrites the whole file. The load must come first: until then
// a save returns -1 and changes live in memory only. A failed save keeps the changed entries and
// leaves its reason in the shared status text.
struct ModerationEntry {
    char id[kModerationIdSize];
    char label[kModerationLabelSize];
    int level;
};

constexpr std::uint64_t kMaxModerationFileBytes = 4u << 20;
constexpr std::size_t kMaxLine = 511;

// Guards the save: before a load g_path is empty, so there is no file to write to.
bool g_loaded = false;
char g_path[1024] = {};
int g_count = 0;
ModerationEntry g_entries[kModerationMaxEntries];
char g_status[320] = {};

// Written at the top at each save. The reader skips comment lines and keeps none, so comments
// added by hand are lost at the next save.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// The set leaves out space, '=', '#', '[' and ';', so a valid id cannot be taken for a comment or
// heading, splits cleanly from its label, and can be joined with ';' in the blocked list.
bool id_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// Copies a label without control characters (CR and LF included), so a
// name from the network can never start a line of its own in the file.
void copy_label(char* out, const char* label) {
    std::size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(label); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) continue;
        if (n + 1 >= kModerationLabelSize) break;
        out[n++] = static_cast<char>(*p);
    }
    out[n] = '\0';
}

int find(const char* id) {
    if (id == nullptr || *id == '\0') return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return i;
    return -1;
}

void copy_out(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text);
}

// The caller carries section from line to line: 1 ignored, 2 blocked, 0 for no heading yet or an
// unknown one, whose entries are skipped.
void read_line(std::string line, int& section) {
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    std::size_t e = line.size();
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r' || line[e - 1] == '\n'))
        --e;
    line = line.substr(b, e - b);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
        section = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
        return;
    }
    if (section == 0 || g_count >= kModerationMaxEntries) return;
    // Only the first '=' splits, so "abc = A=B" gives id "abc" and label "A=B". A line without '='
    // is an id with an empty label.
    std::string key = line, label;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
        key = line.substr(0, eq);
        label = line.substr(eq + 1);
    }
    auto trim = [](std::string& s) {
        std::size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = s.size();
        while (j > i && (s[j - 1] == ' ' || s[j - 1] == '\t')) --j;
        s = s.substr(i, j - i);
    };
    trim(key);
    trim(label);
    // An overlong id is dropped whole; cut to 39 characters it would name a different account.
    if (key.empty() || key.size() >= kModerationIdSize) return;
    ModerationEntry& entry = g_entries[g_count++];
    std::snprintf(entry.id, sizeof entry.id, "%s", key.c_str());
    copy_label(entry.label, label.c_str());
    entry.level = section;
}

}  // namespace

bool dodero_moderation_id_valid(const char* account_id) {
    if (account_id == nullptr) return false;
    const std::size_t n = std::strlen(account_id);
    if (n == 0 || n >= kModerationIdSize) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!id_char(static_cast<unsigned char>(account_id[i]))) return false;
    return true;
}

void dodero_moderation_load(const char* directory) {
    const char* dir = directory != nullptr && *directory != '\0' ? directory : ".";
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", dir);
    g_count = 0;
    // Set before the read, so a missing file still counts as loaded and the first change can
    // create it.
    g_loaded = true;
    g_status[0] = '\0';
    std::string text;
    if (!psx::read_regular_file(g_path, kMaxModerationFileBytes, text)) return;
    int section = 0;
    std::size_t pos = 0;
    while (pos < text.size() && g_count < kModerationMaxEntries) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // A line longer than the reader's line buffer reads as several lines.
        for (std::size_t p = pos; p < end || p == pos; p += kMaxLine) {
            // A 1000-character line is read as pieces of 511 and 489. An empty line still enters
            // the loop once, through p == pos.
            read_line(text.substr(p, std::min(kMaxLine, end - p)), section);
            if (end == pos) break;
        }
        pos = end + 1;
    }
}

int dodero_moderation_save() {
    if (!g_loaded) return -1;
    std::string out = kHeader;
    out += '\n';
    // Two passes group the file by level, so after a reload the ignored entries come before the
    // blocked ones, whatever order they were added in.
    for (int level = 1; level <= 2; ++level) {
        bool any = false;
        for (int i = 0; i < g_count; ++i) {
            if (g_entries[i].level != level) continue;
            if (!any) out += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
            any = true;
            out += g_entries[i].id;
            out += " = ";
            out += g_entries[i].label;
            out += '\n';
        }
    }
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(g_path).parent_path(), ec);
    if (!psx::atomic_write_file(g_path, out, &error)) {
        std::snprintf(g_status, sizeof g_status, "tessary: could not save %s: %s", g_path, error.c_str());
        return -1;
    }
    g_status[0] = '\0';
    return 0;
}

int dodero_moderation_level(const char* account_id) {
    const int i = find(account_id);
    return i < 0 ? 0 : g_entries[i].level;
}

int dodero_moderation_is_ignored(const char* account_id) { return dodero_moderation_level(account_id) >= 1; }

int dodero_moderation_is_blocked(const char* account_id) { return dodero_moderation_level(account_id) == 2; }

void dodero_moderation_set(const char* account_id, const char* label, int level) {
    if (!dodero_moderation_id_valid(account_id)) return;
    const char* name = label != nullptr ? label : "";
    const int i = find(account_id);
    if (i >= 0) {
        if (level == 0) {
            // The last entry fills the gap, so a removal changes the store order and can shift
            // what an index from before refers to.
            g_entries[i] = g_entries[g_count - 1];
            --g_count;
        } else {
            // An empty name keeps the stored label, so the level can change without knowing the
            // name.
            if (*name != '\0') copy_label(g_entries[i].label, name);
            g_entries[i].level = level;
        }
        dodero_moderation_save();
        return;
    }
    if (level == 0 || g_count >= kModerationMaxEntries) return;
    ModerationEntry& entry = g_entries[g_count++];
    std::snprintf(entry.id, sizeof entry.id, "%s", account_id);
    copy_label(entry.label, name);
    entry.level = level;
    dodero_moderation_save();
}

int dodero_moderation_count() { return g_count; }

int dodero_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level) {
    if (index < 0 || index >= g_count) return 0;
    copy_out(id, id_size, g_entries[index].id);
    copy_out(label, label_size, g_entries[index].label);
    if (level != nullptr) *level = g_entries[index].level;
    return 1;
}

int dodero_moderation_blocked_list(char* buffer, int size) {
    std::size_t need = 0, used = 0;
    bool first = true, cut = false;
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2) continue;
        const std::size_t n = std::strlen(g_entries[i].id) + (first ? 0 : 1);
        need += n;
        if (buffer != nullptr && size > 0 && !cut) {
            // Room is needed for the separator, the id and the NUL. With ids "abc" and "de" and
            // size 6, "abc" fits (4 <= 6) but ";de" would need 7, so the buffer holds "abc" and
            // the result is 6.
            if (used + n + 1 <= static_cast<std::size_t>(size)) {
                std::snprintf(buffer + used, n + 1, "%s%s", first ? "" : ";", g_entries[i].id);
                used += n;
            } else {
                // Once cut, later shorter ids are not tried, so the buffer stays a prefix of the
                // full list; need keeps growing.
                cut = true;
            }
        }
        first = false;
    }
    return static_cast<int>(need);
}

std::string dodero_moderation_blocked_text() {
    const int need = dodero_moderation_blocked_list(nullptr, 0);
    // One byte more for the NUL, which the resize drops again.
    std::string out(static_cast<std::size_t>(need) + 1, '\0');
    dodero_moderation_blocked_list(out.data(), need + 1);
    out.resize(static_cast<std::size_t>(need));
    return out;
}

const char* dodero_moderation_status() { return g_status; }
