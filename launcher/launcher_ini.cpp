// launcher_ini_kv_write: finding a section and a key's line (live, then commented out) and
// rewriting the file with every other line kept.

#include "launcher_ini.h"
#include "base/ascii_text.h"
#include "launcher_file_limits.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_paths.h"
#include "base/player_files.h"
#include "base/regular_file.h"

namespace {

// A configuration file is a few kilobytes; anything far larger is not one.
using launcher_file_limits::kMaxFileBytes;

// Sets one key in an INI file by loading the whole file as lines, changing or inserting a single
// line and writing everything back. The small predicates classify a line through string views, so
// the stored lines stay untouched until launcher_ini_kv_write has chosen its target. That choice
// and the section lookup ignore letter case, whereas launcher_ini_line_sets compares the key
// exactly. A failed read ends the edit before anything is written.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

bool is_header(std::string_view line) {
    line = skip_blanks(line);
    return !line.empty() && line.front() == '[';
}

// The name runs to the first ']', or to the line's end without one. "[Video] x" matches "video",
// but "[ Video ]" does not, because blanks inside the brackets count.
bool header_is(std::string_view line, std::string_view section) {
    line = skip_blanks(line);
    if (line.empty() || line.front() != '[') return false;
    std::string_view name = line.substr(1);
    if (const std::size_t close = name.find(']'); close != std::string_view::npos)
        name = name.substr(0, close);
    return psx::ascii_iequal(name, section);
}

// The key (any case) as a whole word, then blanks or tabs, then '='.
bool starts_with_key(std::string_view s, std::string_view key) {
    if (s.size() < key.size() || !psx::ascii_iequal(s.substr(0, key.size()), key)) return false;
    // Requiring '=' right after the blanks makes this a whole-word test: for key "Scale", the line
    // "ScaleMode = 1" leaves "Mode = 1" and fails.
    s = skip_blanks(s.substr(key.size()));
    return !s.empty() && s.front() == '=';
}

bool live_line_of(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    return (line.empty() || line.front() != '#') && starts_with_key(line, key);
}

// Strips a single '#', so "# key = 1" matches and "## key = 1" does not.
bool commented_line_of(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    if (line.empty() || line.front() != '#') return false;
    return starts_with_key(skip_blanks(line.substr(1)), key);
}

bool empty_line(std::string_view line) { return skip_blanks(line).empty(); }

}  // namespace

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (path == nullptr || *path == '\0' || section == nullptr || key == nullptr || *key == '\0') return;
    std::vector<std::string> lines;
    if (!launcher_ini_read_lines(path, &lines)) return;  // there but unreadable: never replace it

    // snprintf bounds the new line to 767 characters plus the terminator; anything longer is cut.
    char buf[768];
    std::snprintf(buf, sizeof buf, "%s = %s", key, value ? value : "");
    const std::string new_line = buf;
    const std::string header = std::string("[") + section + "]";

    if (lines.empty()) {
        lines = {header, new_line};
    } else {
        // start == lines.size() stands for "section not found".
        std::size_t start = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (header_is(lines[i], section)) {
                start = i;
                break;
            }
        }
        if (start == lines.size()) {
            if (!lines.back().empty()) lines.emplace_back();
            lines.push_back(header);
            lines.push_back(new_line);
        } else {
            // The section ends at the next header of whatever name, or at the end of the file.
            std::size_t end = start + 1;
            while (end < lines.size() && !is_header(lines[end])) ++end;
            // at == end means "no line yet" and keeps the second loop from running after a hit in
            // the first. With "# k = 1" above "k = 2", the live line is therefore the one
            // replaced.
            std::size_t at = end;
            for (std::size_t i = start + 1; i < end && at == end; ++i) {
                if (live_line_of(lines[i], key)) at = i;
            }
            for (std::size_t i = start + 1; i < end && at == end; ++i) {
                if (commented_line_of(lines[i], key)) at = i;
            }
            if (at != end) {
                lines[at] = new_line;
            } else {
                // With the header at 0, "x = 1" at 1 and an empty line at 2, after becomes 2, so
                // the key lands above the separator. An empty section gets it directly below the
                // header.
                std::size_t after = start + 1;
                for (std::size_t i = start + 1; i < end; ++i) {
                    if (!empty_line(lines[i])) after = i + 1;
                }
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), new_line);
            }
        }
    }
    launcher_ini_write_lines(path, lines);
}

bool launcher_ini_read_lines(const char* path, std::vector<std::string>* lines) {
    lines->clear();
    if (path == nullptr || *path == '\0') return false;
    std::string text;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(path, kMaxFileBytes, text, nullptr, &refusal))
        return refusal == psx::FileRefusal::kMissing;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        // Steps over the '\n'. "a\n" gives one line, and an unterminated last line is still kept.
        pos = end + 1;
    }
    return true;
}

bool launcher_ini_write_lines(const char* path, const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return psx::save_player_file(path, out, psx::kLauncherIniFile) == psx::PlayerFileWrite::kWritten;
}

bool launcher_ini_line_sets(const std::string& line, const std::string& key) {
    std::string_view v = skip_blanks(line);
    if (v.substr(0, key.size()) != key) return false;
    // The match above proves that v holds at least key.size() characters, so this substr cannot
    // throw.
    v = skip_blanks(v.substr(key.size()));
    return !v.empty() && v.front() == '=';
}

// The result points into the caller's text and must not outlive it.
std::string_view launcher_ini_trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}
