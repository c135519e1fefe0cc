// The Windows command-line form of a hand-off's argument list: each
// argument in double quotes, with backslashes and embedded quotes escaped
// the way the Windows C runtime splits a command line back into arguments.

#include "host/host_regional.h"

namespace TessaryV4::regional {

std::string quote_argument(const std::string& arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a double quote follows them: then
        // each is doubled and one more escapes the quote itself.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote every trailing backslash is doubled, so the
    // quote still ends the argument.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string command_line(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty()) out += ' ';
        out += quote_argument(a);
    }
    return out;
}

}  // namespace TessaryV4::regional
