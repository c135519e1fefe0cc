// JSON text for the mod runtime's reports (game options, resident packs):
// string values escaped the one way every report uses.
#pragma once

#include <string>
#include <string_view>

namespace TessaryV4 {

// Appends `text` as a JSON string value without the quotes: '"' and '\\'
// get a backslash, control characters become \n, \r, \t or \u00XX; other
// bytes (UTF-8 included) are copied.
void mod_json_append_escaped(std::string& out, std::string_view text);

}  // namespace TessaryV4
