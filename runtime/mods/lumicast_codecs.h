// The dub's sample toolbox: CRI ADX, SPU ADPCM and CD-XA ADPCM (mono)
// decoders, the excerpt/resample/gain/fade edit, and the SPU and XA
// encoders that re-encode a clip into the blocks or the raw sector of one
// of the game's own clips. Integer arithmetic only, so every machine gives
// the same bytes; bad input throws std::runtime_error with a fixed text.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ironveil::lumicast {

struct Sound {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
};

// The ADPCM predictor state carried from one XA sector to the next.
struct History {
    std::int32_t prev1 = 0;
    std::int32_t prev2 = 0;
};

constexpr std::size_t kXaSectorBytes = 2352;
constexpr std::size_t kXaSectorSamples = 4032;
using XaSector = std::array<std::uint8_t, kXaSectorBytes>;

Sound decode_adx(const std::vector<std::uint8_t>& file);
Sound decode_spu(const std::vector<std::uint8_t>& blocks, std::uint32_t rate);
Sound decode_xa_mono(const XaSector& sector, History& history);

// Samples [first, end) of the clip resampled to rate_num / rate_den Hz,
// scaled by gain_q16 / 65536, faded in and out over fade_ms, and padded
// with silence to slot_samples.
Sound edit(const Sound& clip, std::uint64_t first, std::uint64_t end, std::uint32_t rate_num,
           std::uint64_t slot_samples, std::int32_t gain_q16, std::uint32_t fade_ms, std::uint32_t rate_den);

// The clip in the blocks of `target` (same size, loop flags kept).
std::vector<std::uint8_t> encode_spu(const Sound& clip, const std::vector<std::uint8_t>& target);
// 4032 samples into a copy of the XA audio sector `target`.
XaSector encode_xa_mono(const XaSector& target, const std::int16_t* samples, std::uint64_t count,
                        History& history);

// The ECMA-130 error detection code over bytes 16..2347 of a Mode 2 sector.
std::uint32_t cd_edc(const std::uint8_t* bytes, std::size_t size);

}  // namespace ironveil::lumicast
