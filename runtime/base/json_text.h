// JSON string values for the program's reports, escaped one way.
#pragma once

#include <string>
#include <string_view>

namespace psx {

// Appends `text` as a JSON string value without the quotes: '"' and '\\'
// get a backslash, control characters become \n, \r, \t or \u00XX; other
// bytes (UTF-8 included) are copied.
void json_append_escaped(std::string& out, std::string_view text);

}  // namespace psx
