// The Genesis settings.ini store.

#include "launcher/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_ini.h"

namespace {

// Keeps a keyboard key and a gamepad source for each player and control in two tables, loaded once
// from the settings file over built-in defaults. Public calls other than init load the tables on
// first use. A setter changes one entry and a reset one player's entries; both then pass through
// write_player, which reads the file again and merges that player's section into it. Pad sources
// go through parse_pad and pad_text, which must stay each other's inverse for the files to survive
// a round trip.
struct GenPadBind {
    int kind;  // 0 unbound, 1 button, 2 axis
    int code;
    int sign;
};

// These names form the "key." and "pad." names in the file and are matched with case. Their order
// is the control index shared with the default tables below, so all of them must change together.
const char* const kGenKeyName[kGenesisControls] = {"Up", "Down", "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",   "Y",     "Z", "Mode"};
constexpr int kGenDefaultKeyP1[kGenesisControls] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[kGenesisControls] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int kGenDefaultPadButton[kGenesisControls] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int s_key[kGenesisPlayers][kGenesisControls];
GenPadBind s_pad[kGenesisPlayers][kGenesisControls];
bool s_init = false;

bool in_range(int player, int control) {
    return player >= 0 && player < kGenesisPlayers && control >= 0 && control < kGenesisControls;
}

void defaults_for(int p) {
    for (int c = 0; c < kGenesisControls; ++c) {
        // Only the first two players get default keys; the others start at 0. The pad buttons are
        // the same for all players.
        s_key[p][c] = p == 0 ? kGenDefaultKeyP1[c] : p == 1 ? kGenDefaultKeyP2[c] : 0;
        s_pad[p][c] = GenPadBind{1, kGenDefaultPadButton[c], 0};
    }
}

GenPadBind parse_pad(std::string_view v) {
    const std::string text(v);
    if (text.compare(0, 7, "button:") == 0) return GenPadBind{1, std::atoi(text.c_str() + 7), 0};
    if (text.compare(0, 5, "axis:") == 0) {
        // The sign is the character after the last colon, and atoi stops at that colon. "axis:3:-"
        // gives kind 2, code 3, sign -1; without a '-' there the sign is +1.
        const std::size_t colon = text.rfind(':');
        const int sign = colon + 1 < text.size() && text[colon + 1] == '-' ? -1 : 1;
        return GenPadBind{2, std::atoi(text.c_str() + 5), sign};
    }
    // "none" ends here, and so does any text with another prefix: both mean unbound.
    return GenPadBind{0, 0, 0};
}


void load(const char* path) {
    int player = -1;
    std::vector<std::string> lines;
    launcher_ini_read_lines(path, &lines);
    for (const std::string& raw : lines) {
        std::string_view line = launcher_ini_trim(raw);
        if (line.size() > 511) line = line.substr(0, 511);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // Every section header first leaves the current player, so lines under unrelated
            // sections are ignored. "[input.p2]" then selects player 1, as the file counts from 1
            // and the tables from 0.
            player = -1;
            for (int p = 0; p < kGenesisPlayers; ++p) {
                char header[24];
                std::snprintf(header, sizeof header, "[input.p%d]", p + 1);
                if (line == header) player = p;
            }
            continue;
        }
        if (player < 0) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = launcher_ini_trim(line.substr(0, eq)), value = launcher_ini_trim(line.substr(eq + 1));
        const bool is_key = key.substr(0, 4) == "key.", is_pad = key.substr(0, 4) == "pad.";
        if (!is_key && !is_pad) continue;
        for (int c = 0; c < kGenesisControls; ++c) {
            // Both prefixes are four characters long, so one substr(4) serves keys and pads. It
            // cannot run past the end, because the prefix has already matched.
            if (key.substr(4) != kGenKeyName[c]) continue;
            if (is_key)
                s_key[player][c] = std::atoi(std::string(value).c_str());
            else
                s_pad[player][c] = parse_pad(value);
        }
    }
}

void ensure_genesis_binds(const char* path) {
    if (!s_init) lmk_genesis_binds_init(path);
}

std::string pad_text(const GenPadBind& b) {
    char buf[32];
    // Writes the forms parse_pad reads, such as "button:11" or "axis:3:-". Any kind other than 1
    // or 2 is written as "none".
    if (b.kind == 1)
        std::snprintf(buf, sizeof buf, "button:%d", b.code);
    else if (b.kind == 2)
        std::snprintf(buf, sizeof buf, "axis:%d:%c", b.code, b.sign < 0 ? '-' : '+');
    else
        std::snprintf(buf, sizeof buf, "none");
    return buf;
}

// Lets an indented header or section start still match, without copying the line.
bool starts_blank_skipped(const std::string& line, const std::string& prefix) {
    std::string_view v(line);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v.substr(0, prefix.size()) == prefix;
}

void write_player(const char* path, int p) {
    // Without a path the change stays in memory only.
    if (!path || !*path) return;
    std::vector<std::string> lines;
    if (!launcher_ini_read_lines(path, &lines)) return;  // there but unreadable: never replace it
    // Lists all of the player's lines, keys before pads, so a new section is written in this
    // order. The bare name beside each line is what finds the old line to replace.
    std::vector<std::pair<std::string, std::string>> own;  // key, whole line
    for (int c = 0; c < kGenesisControls; ++c) {
        char line[64];
        std::snprintf(line, sizeof line, "key.%s = %d", kGenKeyName[c], s_key[p][c]);
        own.emplace_back(std::string("key.") + kGenKeyName[c], line);
    }
    for (int c = 0; c < kGenesisControls; ++c)
        own.emplace_back(std::string("pad.") + kGenKeyName[c], std::string("pad.") + kGenKeyName[c] + " = " + pad_text(s_pad[p][c]));
    char header[24];
    std::snprintf(header, sizeof header, "[input.p%d]", p + 1);
    // lines.size() stands for "no such section yet".
    std::size_t head = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (starts_blank_skipped(lines[i], header)) {
            head = i;
            break;
        }
    if (head == lines.size()) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.emplace_back(header);
        for (auto& o : own) lines.push_back(o.second);
    } else {
        // The section runs up to the next line starting with '[' or the end of the file.
        // Replacements stay inside it, so the same names under other players are not touched.
        std::size_t end = head + 1;
        while (end < lines.size() && !starts_blank_skipped(lines[end], "[")) ++end;
        for (auto& o : own) {
            bool replaced = false;
            for (std::size_t i = head + 1; i < end; ++i) {
                if (launcher_ini_line_sets(lines[i], o.first)) {
                    lines[i] = o.second;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
            // A missing line goes after the section's last non-blank line, which keeps the blank
            // lines before the next header in place. With the header at 0, a key at 1 and a blank
            // at 2, the new line goes in at 2.
            std::size_t last = head;
            for (std::size_t i = head + 1; i < end; ++i)
                if (!launcher_ini_trim(lines[i]).empty()) last = i;
            lines.insert(lines.begin() + long(last + 1), o.second);
            // The insert moved the section's end down by one; without this the next search would
            // miss its last line.
            ++end;
        }
    }
    launcher_ini_write_lines(path, lines);
}

}  // namespace

void lmk_genesis_binds_init(const char* path) {
    // Defaults come before the load, so controls the file leaves out keep them.
    for (int p = 0; p < kGenesisPlayers; ++p) defaults_for(p);
    load(path);
    s_init = true;
}

int lmk_genesis_binds_get_key(const char* path, int player, int control) {
    ensure_genesis_binds(path);
    return in_range(player, control) ? s_key[player][control] : 0;
}

int lmk_genesis_binds_get_pad(const char* path, int player, int control, int* kind, int* code, int* sign) {
    ensure_genesis_binds(path);
    // Out of range answers as unbound, with all three values 0. Each output pointer may be null.
    GenPadBind b{0, 0, 0};
    if (in_range(player, control)) b = s_pad[player][control];
    if (kind) *kind = b.kind;
    if (code) *code = b.code;
    if (sign) *sign = b.sign;
    return b.sign;
}

void lmk_genesis_binds_set_key(const char* path, int player, int control, int scancode) {
    ensure_genesis_binds(path);
    if (!in_range(player, control)) return;
    // The key is stored as given and other controls are not searched, so unlike the Game Boy store
    // one key may serve several controls.
    s_key[player][control] = scancode;
    write_player(path, player);
}

void lmk_genesis_binds_set_pad(const char* path, int player, int control, int kind, int code, int sign) {
    ensure_genesis_binds(path);
    if (!in_range(player, control)) return;
    // The sign is brought to -1 or +1 for an axis and 0 for anything else, as parse_pad would
    // return it. Memory and a reloaded file then agree.
    s_pad[player][control] = GenPadBind{kind, code, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    write_player(path, player);
}

void lmk_genesis_binds_reset(const char* path, int player) {
    ensure_genesis_binds(path);
    if (player < 0 || player >= kGenesisPlayers) return;
    // Restores both the keys and the pad sources of this player; the other players keep theirs.
    defaults_for(player);
    write_player(path, player);
}
