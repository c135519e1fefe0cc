#pragma once
// The debug server's own PNG writer: 8-bit RGB, one IDAT chunk holding a
// zlib stream of stored (uncompressed) deflate blocks, so no compression
// library is involved.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Writes a whole PNG of width x height pixels from rows of width x 3 bytes
// (R, G, B), top row first. Returns 1 when the stream shows no error
// afterwards, 0 for an empty image (PNG has none), when a buffer cannot be
// had or when the stream has an error.
int png_write_channels(FILE *file, const uint8_t *rgb, uint32_t width, uint32_t height);

// Writes one chunk: length, type, data and the CRC-32 of type and data.
void png_chunk(FILE *file, const char type[4], const void *data, size_t length);
