// The textual check that an archive entry name or a package-relative path
// stays inside its root folder. Nothing on disk is consulted.
#include "mods/mod_archive.h"

namespace TessaryV4 {

bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    if (name.front() == '/' || name.front() == '\\') return false;
    const char first = name[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (name.size() >= 2 && letter && name[1] == ':') return false;

    // Lexical normalisation with both separators: "." elements go, an
    // element followed by ".." goes with it, runs of separators are one.
    // A name whose normal form climbs above the root, is empty (".") or
    // ends in a separator (also what a last "." or ".." leaves) is refused.
    std::size_t depth = 0;
    std::string_view last;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        std::size_t stop = name.find_first_of("/\\", pos);
        if (stop == std::string_view::npos) stop = name.size();
        const std::string_view element = name.substr(pos, stop - pos);
        const bool at_end = stop == name.size();
        if (element.empty()) {
            if (at_end) last = element;  // trailing separator
        } else {
            last = element;
            if (element == "..") {
                if (depth == 0) return false;
                --depth;
            } else if (element != ".") {
                ++depth;
            }
        }
        pos = stop + 1;
    }
    return depth > 0 && !last.empty() && last != "." && last != "..";
}

}  // namespace TessaryV4
