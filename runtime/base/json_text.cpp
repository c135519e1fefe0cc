// JSON string escaping for the program's reports.

#include "base/json_text.h"

#include <cstdio>

namespace psx {

// Handles one byte at a time, choosing a short escape, a numeric escape or a plain copy, and adds
// to whatever out already holds.
void json_append_escaped(std::string& out, std::string_view text) {
    for (const char ch : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up cannot turn negative and pass the
        // control-character test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char unit[8];
                    std::snprintf(unit, sizeof unit, "\\u%04X", c);
                    out += unit;
                } else {
                    out += ch;
                }
        }
    }
}

}  // namespace psx
