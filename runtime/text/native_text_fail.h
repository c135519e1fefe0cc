#pragma once
// How the native text builders report a failed step: the message goes to
// `error` and the step answers false.

#include <string>

namespace TessaryV4::native_text_detail {

inline bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

}  // namespace TessaryV4::native_text_detail
