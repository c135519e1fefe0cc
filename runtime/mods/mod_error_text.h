// The mod store's failure return: the message goes to the caller's error
// text when it asked for one, and the call answers false.
#pragma once

#include <string>

namespace TessaryV4::mod_error_text {

inline bool fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

}  // namespace TessaryV4::mod_error_text
