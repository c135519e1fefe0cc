// The bounded reply block of the sized debug replies.

#include "debug/debug_reply_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"

DebugReplyText::~DebugReplyText() {
    if (owned) std::free(buf);
}

bool DebugReplyText::alloc(size_t bytes) {
    if (owned) std::free(buf);
    buf = static_cast<char *>(std::malloc(bytes ? bytes : 1));
    owned = buf != nullptr;
    cap = buf ? (bytes ? bytes : 1) : 0;
    len = 0;
    if (buf) buf[0] = '\0';
    return buf != nullptr;
}

void DebugReplyText::use(char *block, size_t bytes) {
    if (owned) std::free(buf);
    owned = false;
    buf = block;
    cap = bytes;
    len = 0;
    if (buf && cap) buf[0] = '\0';
}

void DebugReplyText::appendf(const char *format, ...) {
    if (!buf || len + 1 >= cap) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf + len, cap - len, format, ap);
    va_end(ap);
    if (n < 0) return;
    len = (len + size_t(n) < cap) ? len + size_t(n) : cap - 1;
}

void DebugReplyText::append(const char *text) { appendf("%s", text ? text : ""); }

void DebugReplyText::append_hex_bytes(const uint8_t *bytes, size_t count, bool upper) {
    static const char lower_digits[] = "0123456789abcdef";
    static const char upper_digits[] = "0123456789ABCDEF";
    const char *digits = upper ? upper_digits : lower_digits;
    for (size_t i = 0; i < count && buf && len + 3 <= cap; ++i) {
        buf[len++] = digits[bytes[i] >> 4];
        buf[len++] = digits[bytes[i] & 15];
        buf[len] = '\0';
    }
}

void DebugReplyText::send() const {
    if (buf) debug_server_send_line(buf);
}
