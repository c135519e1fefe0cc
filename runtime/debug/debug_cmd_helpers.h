#pragma once
// Small helpers the debug server's command files share: clamping a request
// number, the plain "ok" reply, and a reply block that answers "oom" (or
// the given text) when it cannot be had.

#include <stddef.h>

#include <memory>
#include <new>

#include "debug/debug_commands.h"
#include "debug/debug_server.h"

namespace debug_cmd_helpers {

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline void reply_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

inline std::unique_ptr<char[]> reply_buffer(int id, size_t bytes, const char *oom_text = "oom") {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bytes]);
    if (!buf) debug_reply_error(id, oom_text);
    return buf;
}

}  // namespace debug_cmd_helpers
