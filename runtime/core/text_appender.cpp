// TextAppender::add: one formatted piece, cut short at the end of the buffer.

#include "core/text_appender.h"

#include <cstdarg>
#include <cstdio>

void TextAppender::add(const char *fmt, ...) {
    if (len >= size - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
    va_end(ap);
    if (n < 0) return;
    len = n < size - len ? len + n : size - 1;
}
