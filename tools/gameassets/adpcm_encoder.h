// Encoders for the console's two 4-bit ADPCM forms: XA-ADPCM sound groups
// of CD-ROM XA audio sectors (37,800 or 18,900 Hz, mono or stereo) and the
// 16-byte blocks the sound processor plays from its own RAM. Each 28-sample
// unit takes the filter and range that decode closest to the input, with the
// decoder's own arithmetic and history.
#pragma once

#include <cstdint>
#include <vector>

namespace gameassets {

// Bytes of an XA audio sector's data area (Mode 2 Form 2 user data).
constexpr int kXaSectorData = 2324;
// Stereo frames of one stereo sector, samples of one mono sector.
constexpr int kXaStereoFrames = 2016;
constexpr int kXaMonoSamples = 4032;

struct AdpcmHistory {
    int32_t s1 = 0, s2 = 0;  // the last two decoded samples
};

// Encodes in[0], in[stride], ... (28 samples) with filters 0..filters-1;
// returns the header byte (range in bits 0-3, filter in bits 4-6) and the
// nibbles, and moves the history on as the decoder would.
uint8_t adpcm_encode_unit(const int16_t* in, int stride, int filters, AdpcmHistory& h, int8_t nib[28]);

// An XA audio stream: one call per sector, history carried from sector to
// sector (as the drive carries it while the file, channel and coding stay).
class XaEncoder {
public:
    explicit XaEncoder(bool stereo) : stereo_(stereo) {}
    // in: kXaStereoFrames interleaved frames, or kXaMonoSamples samples.
    void encode_sector(const int16_t* in, uint8_t out[kXaSectorData]);

private:
    bool stereo_;
    AdpcmHistory left_, right_;
};

// Sound-processor ADPCM blocks of pcm (padded with silence to whole blocks).
// A looping sample sets loop start on the first block and loop end with
// repeat on the last; a one-shot sample ends with loop end alone, where the
// voice is released and silenced.
std::vector<uint8_t> spu_adpcm_encode(const std::vector<int16_t>& pcm, bool loop);

}  // namespace gameassets
