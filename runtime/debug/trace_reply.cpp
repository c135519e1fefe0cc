// TraceReply: whole-piece appends into one reply buffer, sent as one line.

#include "debug/trace_reply.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "debug/debug_commands.h"
#include "debug/debug_server.h"

namespace {

// Room must exceed the reserve before the subtraction, so the unsigned arithmetic cannot wrap.
// With cap 100, len 40 and reserve 20 the room is 40, which takes at most 39 characters because
// vsnprintf also writes the terminator.
bool add_v(TraceReply &r, size_t reserve, const char *fmt, va_list ap) {
    if (!r.buf || r.len >= r.cap || r.cap - r.len <= reserve) return false;
    const size_t room = r.cap - r.len - reserve;
    const int n = std::vsnprintf(r.buf.get() + r.len, room, fmt, ap);
    if (n < 0 || size_t(n) >= room) {
        // The cut text already sits past len; putting the terminator back at len hides it, and the
        // reply stays as it was before the call.
        r.buf[r.len] = '\0';
        return false;
    }
    r.len += size_t(n);
    return true;
}

}  // namespace

bool TraceReply::open(int id, size_t bytes, const char *fail_text) {
    buf.reset(new (std::nothrow) char[bytes]);
    if (!buf) {
        if (fail_text) debug_reply_error(id, fail_text);
        return false;
    }
    cap = bytes;
    len = 0;
    buf[0] = '\0';
    return true;
}

bool TraceReply::add(size_t reserve, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool ok = add_v(*this, reserve, fmt, ap);
    va_end(ap);
    return ok;
}

bool TraceReply::close(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Reserve 0 opens up the bytes that earlier add calls held back.
    const bool ok = add_v(*this, 0, fmt, ap);
    va_end(ap);
    return ok;
}

void TraceReply::send() const {
    if (buf) debug_server_send_line(buf.get());
}

size_t trace_reply_limit(void) { return debug_server_reply_cap(); }
