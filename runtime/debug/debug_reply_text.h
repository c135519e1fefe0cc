#pragma once
// A reply line built in one bounded block: text past the block's end is cut
// (snprintf rules), and a caller can ask how much room is left before a stop
// mark so that the closing text of a reply always fits. Used by the command
// families whose replies are sized up front.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

struct DebugReplyText {
    char *buf = nullptr;
    size_t cap = 0;  // bytes of buf, the terminating NUL included
    size_t len = 0;  // characters written (never above cap - 1)
    bool owned = false;

    DebugReplyText() = default;
    DebugReplyText(const DebugReplyText &) = delete;
    DebugReplyText &operator=(const DebugReplyText &) = delete;
    ~DebugReplyText();

    // Takes a heap block of cap bytes; false (and nothing held) when the
    // block cannot be had.
    bool alloc(size_t bytes);
    // Uses a caller's block (static reply buffers).
    void use(char *block, size_t bytes);

    void appendf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void append(const char *text);
    // Appends the bytes as hex pairs (lower or upper case).
    void append_hex_bytes(const uint8_t *bytes, size_t count, bool upper);
    // Hands the text to the server as one reply line.
    void send() const;
};
