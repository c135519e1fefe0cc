// launcher_warning and launcher_notice: the text on standard error, and in a message box when one
// may be shown.

#include "host/host_warning.h"

#include <algorithm>
#include <cstdio>

#include "base/messages.h"
#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_sdl.h"

namespace {

// Printed always; a box only when a window may be shown.
bool print_and_may_show(const char* title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    std::fflush(stderr);
    return !g_headless && !g_hidden_window && g_host_message_boxes_allowed;
}

}  // namespace

void launcher_warning(const char* title, const std::string& text) {
    if (print_and_may_show(title, text)) host_sdl_show_warning_box(title, host_box_text(text).c_str());
}

void launcher_notice(const char* title, const std::string& text) {
    if (print_and_may_show(title, text)) host_sdl_show_info_box(title, host_box_text(text).c_str());
}

void host_startup_failure(const std::string& text) {
    psx_message("%s", text.c_str());
    if (!g_headless && !g_hidden_window && g_host_message_boxes_allowed)
        host_sdl_show_error_box("Tessary", host_box_text(text).c_str());
}

std::string host_box_text(const std::string& text) {
    // Columns are counted in characters, not bytes (UTF-8 continuation
    // bytes do not count).
    auto columns = [](const std::string& s) {
        std::size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    std::string out, line, word;
    auto end_line = [&] {
        out += line;
        out += '\n';
        line.clear();
    };
    auto put_word = [&] {
        while (!word.empty()) {
            const std::size_t room = line.empty() ? kHostBoxColumns : kHostBoxColumns - std::min(kHostBoxColumns, columns(line) + 1);
            if (columns(word) <= room) {
                if (!line.empty()) line += ' ';
                line += word;
                word.clear();
            } else if (!line.empty()) {
                end_line();
            } else {
                // A word longer than a line: broken after its last slash
                // that fits, else where the line ends.
                std::size_t cut = 0, cols = 0;
                for (std::size_t i = 0; i < word.size() && cols < kHostBoxColumns; ++i) {
                    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) ++cols;
                    if (word[i] == '/' && i > 0) cut = i + 1;
                    if (cols == kHostBoxColumns && cut == 0) cut = i + 1;
                }
                while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
                line = word.substr(0, cut);
                word.erase(0, cut);
                end_line();
            }
        }
    };
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == ' ' || c == '\n') {
            put_word();
            if (c == '\n') end_line();
        } else {
            word += c;
        }
    }
    out.pop_back();
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}
