#pragma once
// A long debug reply composed in one heap buffer: each piece goes in whole
// or not at all, so a dump cut short by its size limit still closes as
// valid JSON. Not for use outside runtime/debug.

#include <stddef.h>

#include <memory>

struct TraceReply {
    std::unique_ptr<char[]> buf;
    size_t cap = 0;
    size_t len = 0;

    // Takes a buffer of bytes; on failure answers {"ok":false} with
    // fail_text (null: no reply) and returns false.
    bool open(int id, size_t bytes, const char *fail_text = "oom");
    // Appends a piece when it fits with reserve bytes still free after it;
    // returns false (nothing added) otherwise.
    bool add(size_t reserve, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // Appends a closing piece into the room kept by the reserve.
    bool close(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Sends the text as one reply line.
    void send() const;
};

// Reserve kept for closing pieces by the dumps.
constexpr size_t kTraceReplyTail = 96;

// The reply size limit of the server (what one reply line may hold).
size_t trace_reply_limit(void);
