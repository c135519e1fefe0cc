// Line-by-line edit of game.toml's [controller] table.
#include "config/game_toml_upsert.h"

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "config/config_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

// Works on the text as a list of lines instead of going through a TOML parser. The public function
// reads the file whole, splits it, finds the first [controller] header, then replaces one line,
// inserts one, or appends a new table, and hands the result to the atomic writer. The small
// helpers classify a line by its first character after spaces and tabs. A failed read stops
// everything before the write.
std::string_view trim_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

bool is_header(std::string_view line) {
    const std::string_view t = trim_left(line);
    // A [[name]] line counts as a header too, so it also ends the table before it.
    return !t.empty() && t[0] == '[';
}

bool is_controller_header(std::string_view line) {
    if (!is_header(line)) return false;
    const std::size_t open = line.find('['), close = line.find(']');
    if (close == std::string_view::npos || close < open) return false;
    // The text between the first '[' and the first ']' must match in full: [controller.sub] gives
    // "controller.sub" and [[controller]] gives "[controller", so neither is taken for the table.
    return line.substr(open + 1, close - open - 1) == "controller";
}

bool blank(std::string_view line) { return trim_left(line).empty(); }

// The whole file; false (with a message) when something is there that
// cannot be read as a regular file within the configuration size cap (a
// folder, a FIFO whose open would wait for a writer, a device).
bool read_existing(const fs::path& path, std::string& text) {
    std::string reason;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (psx::read_regular_file(path, kConfigMaxBytes, text, &reason, &refusal)) return true;
    // A missing file counts as an empty one, which lets the caller go on and create it.
    if (refusal == psx::FileRefusal::kMissing) {
        text.clear();
        return true;
    }
    psx_message("cannot read %s (%s); [controller] not updated", path.string().c_str(), reason.c_str());
    return false;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (key == nullptr || *key == '\0') return false;
    std::string text;
    if (!read_existing(path, text)) return false;
    const std::string key_text(key);
    const std::string new_line = key_text + " = " + (value ? "true" : "false");

    std::string out;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = last ? text.size() : end + 1;
    }
    // "a\nb\n" and "a\nb" both split into two lines, so the final newline has to be remembered
    // here for the join at the end.
    const bool final_newline = !text.empty() && text.back() == '\n';

    std::size_t header = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_controller_header(lines[i])) {
            header = i;
            break;
        }
    }
    if (header == lines.size()) {
        out = text;
        // Without this the newline that opens the appended text would only finish the last line,
        // leaving no blank line before the header.
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        // From here on, end is one past the table's last line; stopping at the next header keeps a
        // key of the same name in another table untouched.
        std::size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        bool replaced = false;
        for (std::size_t i = header + 1; i < end; ++i) {
            const std::string_view t = trim_left(lines[i]);
            if (t.empty() || t[0] == '#') continue;
            if (t.rfind(key_text, 0) != 0) continue;
            const std::string_view rest = t.substr(key_text.size());
            // The prefix test alone would let the key "rumble" match "rumble_level = 1"; the
            // equals sign right after the key rules that out.
            if (rest.rfind(" =", 0) == 0 || rest.rfind("=", 0) == 0) {
                lines[i] = new_line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // The new line goes after the last line that is not blank, so blank lines before the
            // next header stay there. With the header at 0, a key at 1, a blank at 2 and the next
            // header at 3, it is inserted at 2; an empty table takes it right below its header.
            std::size_t at = header + 1;
            for (std::size_t i = header + 1; i < end; ++i) {
                if (!blank(lines[i])) at = i + 1;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), new_line);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || final_newline) out += '\n';
        }
    }
    return psx::atomic_write_file(path, out);
}

}  // namespace TessaryV4
