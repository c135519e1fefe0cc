// The client side of WebSocket text frames (RFC 6455) over a connected
// stream socket, and the handshake's accept value. Only complete text frames
// are written and read; fragmentation, binary frames and extensions are not
// supported. Sockets are descriptors held in 64-bit integers, as elsewhere
// in the networking library.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Sends text as one final text frame; mask non-zero masks the payload with
// a fresh random key (a client must). 0, or -1 for a null text, a text over
// 65535 bytes (nothing is sent) or a failed send.
int znet_ws_write_text(int64_t sock, const char* text, int mask);

// Reads one text frame into buf (cap bytes, zero-terminated). The payload
// length, 0 when no frame has arrived yet or a ping was consumed, -1 on an
// error, a close frame, a closed connection, a frame that does not fit or
// another opcode. *closed (when given) says whether the peer closed.
int znet_ws_read_text(int64_t sock, char* buf, size_t cap, int* closed);

// The accept value a server returns for the client key: 28 characters and a
// terminator into out (29 bytes). 0, or -1 for an empty or over-long key.
int znet_ws_accept_key(const char* key, char* out);

// SHA-1 of length bytes into a 20-byte digest.
void znet_sha1(const void* data, size_t length, uint8_t digest[20]);
