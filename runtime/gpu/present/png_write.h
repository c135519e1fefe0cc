// A small PNG writer for screenshots: 8-bit RGB through the tree's
// stored-deflate encoder (base/png_stored.h), which also gives png_crc32
// and png_adler32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/png_stored.h"

// Encodes w x h pixels of tightly packed R, G, B bytes (rows top first).
// Returns false for an empty image or when memory runs out.
bool png_encode_rgb(const std::uint8_t* rgb, int w, int h, std::string* out);
