// The dub's ADPCM and ADX codecs and the clip edit. The encoders search
// every filter and shift of their format for each 28-sample unit, keeping
// the exact reconstruction the decoder will produce, and stop early at a
// lossless candidate.

#include "mods/lumicast_codecs.h"

#include <stdexcept>

#include "mods/lumicast_fail.h"

namespace ironveil::lumicast {
namespace {

// Decodes donor and original clips to 16-bit samples, fits an excerpt to a playback slot, and
// encodes it into bytes laid out like the original. Encoder and decoders share one predictor and
// one clamp, so the history the search carries forward matches what playback computes. That
// history is the only state between units: callers start a fresh one per sample or channel and
// pass it through in playback order. Input that breaks a format rule is rejected through fail
// before the bytes concerned are decoded or encoded.
constexpr std::int32_t kK0[5] = {0, 60, 115, 98, 122};
// Weights in 64ths for the two previous samples. Filter 4 is used for SPU blocks only; the XA
// paths stop at 3.
constexpr std::int32_t kK1[5] = {0, 0, -52, -55, -60};
constexpr std::size_t kUnit = 28;

using lumicast_fail::fail;

std::int32_t clamp16(std::int64_t v) { return std::int32_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// floor((K0 prev1 + K1 prev2 + 32) / 64): the shift rounds toward minus infinity.
std::int64_t predict(std::uint32_t f, std::int32_t prev1, std::int32_t prev2) {
    // With filter 1 and a previous sample of 100 this is (6000 + 32) >> 6 = 94.
    return (std::int64_t(kK0[f]) * prev1 + std::int64_t(kK1[f]) * prev2 + 32) >> 6;
}

// Looks at the low four bits only, so callers may pass a whole byte: 7 stays 7, 8 becomes -8 and
// 15 becomes -1.
std::int32_t nibble_value(std::uint32_t n) { return std::int32_t(n & 0xF) - ((n & 0x8) ? 16 : 0); }

// Needs f <= 4 and s <= 12, which the callers check first: a larger s would make the shift count
// negative. A nibble of 7 adds 28672 at shift 0 and 7 at shift 12. The clamped sample, not the raw
// sum, enters the history.
std::int32_t decode_one(std::int32_t n, std::uint32_t f, std::uint32_t s, History& h) {
    const std::int32_t sample =
        clamp16(std::int64_t(n) * (std::int64_t(1) << (12 - s)) + predict(f, h.prev1, h.prev2));
    h.prev2 = h.prev1;
    h.prev1 = sample;
    return sample;
}

struct Choice {
    std::uint32_t filter = 0, shift = 0;
    std::uint8_t nibbles[kUnit] = {};
    History end;
};

// Quantises 28 samples with one filter and shift; returns the squared error.
std::uint64_t quantise(const std::int16_t* x, std::uint32_t f, std::uint32_t s, History h, Choice& out) {
    const std::int64_t q = std::int64_t(1) << (12 - s);
    std::uint64_t error = 0;
    for (std::size_t i = 0; i < kUnit; ++i) {
        const std::int64_t p = predict(f, h.prev1, h.prev2);
        const std::int64_t d = std::int64_t(x[i]) - p;
        // Rounds to the nearest step, halves away from zero. At shift 0 the step is 4096: a
        // difference of 6000 gives 1, and -6144 gives -2.
        std::int64_t e = d >= 0 ? (d + q / 2) / q : -((q / 2 - d) / q);
        if (e < -8) e = -8;
        if (e > 7) e = 7;
        // The next prediction uses this reconstructed value rather than x[i], so quantisation
        // errors do not build up unseen between encoder and decoder.
        const std::int32_t r = clamp16(p + q * e);
        const std::int64_t diff = std::int64_t(x[i]) - r;
        error += std::uint64_t(diff * diff);
        out.nibbles[i] = std::uint8_t(e & 0xF);
        h.prev2 = h.prev1;
        h.prev1 = r;
    }
    out.filter = f;
    out.shift = s;
    out.end = h;
    return error;
}

// Tries filters x 13 settings, 65 for SPU and 52 for XA, from the same starting history. On equal
// error the earlier setting stays. The choice is best for this unit alone; its effect on later
// units is not weighed.
Choice choose(const std::int16_t* x, std::uint32_t filters, const History& start) {
    Choice best, trial;
    std::uint64_t best_error = UINT64_MAX;
    for (std::uint32_t f = 0; f < filters; ++f) {
        for (std::uint32_t s = 0; s <= 12; ++s) {
            const std::uint64_t error = quantise(x, f, s, start, trial);
            if (error == 0) return trial;
            if (error < best_error) {
                best_error = error;
                best = trial;
            }
        }
    }
    return best;
}

// Accepts Mode 2 Form 2 audio sectors whose coding byte means 4-bit mono at 37800 Hz (0) or 18900
// Hz (4). The subheader is stored twice, and both copies must agree.
bool accepted_xa_sector(const XaSector& s) {
    if (s[15] != 2) return false;
    if ((s[18] & 0x20) == 0 || (s[18] & 0x04) == 0) return false;
    if (s[19] != 0x00 && s[19] != 0x04) return false;
    for (int i = 0; i < 4; ++i)
        if (s[16 + i] != s[20 + i]) return false;
    return true;
}

// Does no range check of its own; decode_adx establishes the needed size before each call.
std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

// v * num / den rounded half away from zero (den / 2 added to the magnitude).
std::int64_t scale_round(std::int64_t v, std::int64_t num, std::int64_t den) {
    // Plain division would cut toward zero, so the negative side is mirrored: -3 x 1 / 2 gives -2,
    // just as 3 x 1 / 2 gives 2.
    const std::int64_t t = v * num;
    return t >= 0 ? (t + den / 2) / den : -((-t + den / 2) / den);
}

// 18 groups of 128 bytes from byte 24 end at 2328; 20 more bytes precede the checksum at 2348.
constexpr std::size_t kGroupBytes = 128;
constexpr std::size_t kGroups = 18;
constexpr std::size_t kFirstGroup = 24;

}  // namespace

Sound decode_adx(const std::vector<std::uint8_t>& file) {
    if (file.size() < 40 || file[0] != 0x80 || file[1] != 0x00) fail("Invalid ADX header");
    if (file[4] != 3 || file[5] != 18 || file[6] != 4 || file[7] != 1 || file[18] != 4 || file[19] != 0)
        fail("Unsupported ADX encoding");
    const std::size_t o = be(file, 2, 2);
    static constexpr std::uint8_t kMarker[6] = {0x28, 0x63, 0x29, 0x43, 0x52, 0x49};
    // Audio starts at o + 4. Requiring at least 40 there keeps the marker, the six bytes just
    // before it, clear of the header fields read here.
    if (o + 4 < 40 || file.size() < o + 4) fail("Invalid ADX copyright marker");
    for (std::size_t i = 0; i < 6; ++i)
        if (file[o - 2 + i] != kMarker[i]) fail("Invalid ADX copyright marker");
    if (be(file, 8, 4) != 24000 || be(file, 16, 2) != 500) fail("Unsupported ADX predictor profile");
    const std::uint64_t n = be(file, 12, 4);
    const std::size_t data = o + 4;
    // A block is 18 bytes for 32 samples, so 33 samples need two. Passing this test bounds n by
    // the file size, which makes the reserve and the block reads below valid.
    if (n == 0 || (file.size() - data) / 18 < (n + 31) / 32) fail("Truncated ADX samples");
    Sound out;
    out.rate = 24000;
    out.samples.reserve(n);
    std::int64_t prev1 = 0, prev2 = 0;
    for (std::size_t block = data; out.samples.size() < n; block += 18) {
        const std::uint32_t scale = be(file, block, 2);
        if (scale & 0x8000) fail("ADX ended before its declared sample count");
        for (std::size_t i = 0; i < 32 && out.samples.size() < n; ++i) {
            const std::uint8_t byte = file[block + 2 + i / 2];
            // ADX stores the high nibble first, the reverse of the SPU and XA order.
            const std::int32_t v = nibble_value(i & 1 ? byte : byte >> 4);
            // Fixed weights in 4096ths that belong to the 24000 Hz, 500 Hz cutoff profile demanded
            // above; another profile would need other weights.
            const std::int64_t p = (6688 * prev1 - 2730 * prev2) >> 12;
            const std::int32_t sample = clamp16(std::int64_t(v) * scale + p);
            out.samples.push_back(std::int16_t(sample));
            prev2 = prev1;
            prev1 = sample;
        }
    }
    return out;
}

Sound decode_spu(const std::vector<std::uint8_t>& blocks, std::uint32_t rate) {
    if (blocks.empty() || blocks.size() % 16 != 0 || rate < 1 || rate > 192000)
        fail("Invalid SPU sample extent/rate");
    Sound out;
    out.rate = rate;
    out.samples.reserve(blocks.size() / 16 * kUnit);
    History h;
    for (std::size_t b = 0; b < blocks.size(); b += 16) {
        const std::uint32_t f = blocks[b] >> 4, s = blocks[b] & 0xF;
        // Keeps the filter inside the tables and the shift within range for decode_one. The flags
        // are only range-checked: decoding runs through all blocks and does not follow loops or
        // stop at an end flag.
        if (f > 4 || s > 12 || blocks[b + 1] > 7) fail("Invalid SPU ADPCM frame");
        for (std::size_t i = 0; i < kUnit; ++i) {
            const std::uint8_t byte = blocks[b + 2 + i / 2];
            out.samples.push_back(std::int16_t(decode_one(nibble_value(i & 1 ? byte >> 4 : byte), f, s, h)));
        }
    }
    return out;
}

Sound decode_xa_mono(const XaSector& sector, History& history) {
    if (!accepted_xa_sector(sector)) fail("Unsupported original XA sector");
    // Headers of all groups are checked before any decoding, and history is written back only at
    // the end, so a rejected sector leaves the caller's history as it was.
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::uint8_t* head = &sector[kFirstGroup + g * kGroupBytes];
        for (int i = 0; i < 4; ++i)
            if (head[i] != head[4 + i] || head[8 + i] != head[12 + i])
                fail("Inconsistent XA sound group headers");
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::uint8_t* head = &sector[kFirstGroup + g * kGroupBytes];
        for (int i = 0; i < 16; ++i)
            if ((head[i] & 0xC0) != 0 || (head[i] & 0xF) > 12) fail("Unsupported XA predictor/shift");
    }
    Sound out;
    out.rate = sector[19] == 0x04 ? 18900 : 37800;
    out.samples.reserve(kXaSectorSamples);
    History h = history;
    for (std::size_t g = 0; g < kGroups; ++g) {
        const std::uint8_t* group = &sector[kFirstGroup + g * kGroupBytes];
        for (std::size_t u = 0; u < 8; ++u) {
            const std::uint32_t f = group[4 + u] >> 4, s = group[4 + u] & 0xF;
            for (std::size_t i = 0; i < kUnit; ++i) {
                // Eight units share each 4-byte row, two per byte with the even unit in the low
                // nibble: unit 5, sample 2 is the high nibble of byte 16 + 8 + 2 = 26.
                const std::uint8_t byte = group[16 + 4 * i + u / 2];
                out.samples.push_back(
                    std::int16_t(decode_one(nibble_value(u & 1 ? byte >> 4 : byte), f, s, h)));
            }
        }
    }
    history = h;
    return out;
}

Sound edit(const Sound& clip, std::uint64_t first, std::uint64_t end, std::uint32_t rate_num,
           std::uint64_t slot_samples, std::int32_t gain_q16, std::uint32_t fade_ms, std::uint32_t rate_den) {
    const std::uint64_t s_rate = clip.rate;
    // The cast makes a negative gain look huge, so one comparison rejects both ends.
    if (s_rate < 1 || s_rate > 192000 || rate_den < 1 || rate_den > 65536 || rate_num == 0 ||
        std::uint64_t(rate_den) * 192000 < rate_num || !(first < end) || end > clip.samples.size() ||
        std::uint32_t(gain_q16) > 262144u || fade_ms > 1000)
        fail("Invalid audio edit recipe");
    const std::uint64_t g = s_rate * rate_den;
    const unsigned __int128 span = (unsigned __int128)(end - first) * rate_num;
    // Rounded up to keep the excerpt's tail: 5 samples from 24000 to 18900 Hz give 3.94, so 4.
    // Rate arithmetic stays in whole numbers, with 128 bits for the products.
    const std::uint64_t length = std::uint64_t((span + g - 1) / g);
    if (slot_samples < length) fail("Donor excerpt exceeds the original playback slot");
    Sound out;
    out.rate = rate_num / rate_den;
    out.samples.assign(slot_samples, 0);
    std::uint64_t fade = std::uint64_t(rate_num) * fade_ms / (std::uint64_t(rate_den) * 1000);
    // Capped at half the clip so that fade-in and fade-out never overlap.
    if (fade > length / 2) fade = length / 2;
    const std::int64_t num = rate_num;
    for (std::uint64_t k = 0; k < length; ++k) {
        const unsigned __int128 pos = (unsigned __int128)k * g;
        // pos / rate_num is the source position. From 24000 to 18900 Hz, output 1 lies at 24000 /
        // 18900: source sample 1 with phase 5100, weighting the neighbours 13800 and 5100. As
        // length is rounded up from the span, i stays below end.
        const std::uint64_t i = first + std::uint64_t(pos / rate_num);
        const std::int64_t phase = std::int64_t(pos % rate_num);
        // Holds the last sample of the excerpt, so audio beyond end is never blended in.
        const std::uint64_t j = i + 1 < end - 1 ? i + 1 : end - 1;
        const std::int64_t t =
            std::int64_t(clip.samples[i]) * (num - phase) + std::int64_t(clip.samples[j]) * phase;
        std::int64_t v = scale_round(t, 1, num);
        v = scale_round(v, std::uint32_t(gain_q16), 65536);
        if (fade > 0) {
            if (k < fade) v = scale_round(v, std::int64_t(k), std::int64_t(fade));
            if (length - 1 - k < fade) v = scale_round(v, std::int64_t(length - 1 - k), std::int64_t(fade));
        }
        out.samples[k] = std::int16_t(clamp16(v));
    }
    return out;
}

// target supplies the size and the flag bytes; its audio is ignored. Keeping the flags preserves
// the original loop and end marks.
std::vector<std::uint8_t> encode_spu(const Sound& clip, const std::vector<std::uint8_t>& target) {
    if (target.empty() || target.size() % 16 != 0 || target.size() / 16 * kUnit != clip.samples.size())
        fail("Replacement does not match original SPU capacity");
    std::vector<std::uint8_t> out(target.size(), 0);
    History h;
    for (std::size_t b = 0; b < target.size() / 16; ++b) {
        const std::uint8_t flags = target[16 * b + 1];
        if (flags > 7) fail("Invalid original SPU flags");
        const Choice c = choose(&clip.samples[kUnit * b], 5, h);
        std::uint8_t* block = &out[16 * b];
        block[0] = std::uint8_t(c.filter * 16 + c.shift);
        block[1] = flags;
        for (std::size_t j = 0; j < 14; ++j)
            block[2 + j] = std::uint8_t(c.nibbles[2 * j] | (c.nibbles[2 * j + 1] << 4));
        h = c.end;
    }
    return out;
}

XaSector encode_xa_mono(const XaSector& target, const std::int16_t* samples, std::uint64_t count,
                        History& history) {
    if (!samples || count != kXaSectorSamples || !accepted_xa_sector(target))
        fail("Unsupported original XA sector");
    // Starting from a copy keeps the sync, header, subheader and spare bytes as they were.
    XaSector out = target;
    for (std::size_t g = 0; g < kGroups; ++g) {
        std::uint8_t* group = &out[kFirstGroup + g * kGroupBytes];
        for (std::size_t u = 0; u < 8; ++u) {
            const Choice c = choose(samples + 224 * g + kUnit * u, 4, history);
            const std::uint8_t param = std::uint8_t(c.filter << 4 | c.shift);
            group[4 + u] = param;
            // Parameters are stored twice: units 0-3 at bytes 4-7 and 0-3, units 4-7 at 8-11 and
            // 12-15. Unit 5 goes to 9 and 13. decode_xa_mono rejects a group whose copies differ.
            group[u < 4 ? u : 8 + u] = param;
            for (std::size_t i = 0; i < kUnit; ++i) {
                std::uint8_t& byte = group[16 + 4 * i + u / 2];
                byte = u & 1 ? std::uint8_t((byte & 0x0F) | (c.nibbles[i] << 4))
                             : std::uint8_t((byte & 0xF0) | c.nibbles[i]);
            }
            history = c.end;
        }
    }
    // A zero checksum field in a Form 2 sector means none was recorded, so it stays zero.
    // Otherwise it is computed anew, over bytes 16 to 2347, after the groups are final, and stored
    // low byte first.
    if (target[2348] | target[2349] | target[2350] | target[2351]) {
        const std::uint32_t edc = cd_edc(out.data() + 16, 2348 - 16);
        for (int i = 0; i < 4; ++i) out[2348 + std::size_t(i)] = std::uint8_t(edc >> (8 * i));
    }
    return out;
}

// Bitwise CRC, low bit first, starting from 0 with no final inversion.
std::uint32_t cd_edc(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0u);
    }
    return crc;
}

}  // namespace ironveil::lumicast
