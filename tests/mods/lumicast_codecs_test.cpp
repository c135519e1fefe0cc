// The dub's codecs: ADX, SPU and XA decoding against hand-worked values, an
// independent Python decoder and the SPU voice's own block decoder; the edit
// step's length, rounding and bounds; the encoders' losslessness on data
// they can represent exactly, their kept flags and the sector EDC.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "devices/spu_state.h"
#include "mods/lumicast_codecs.h"

namespace {

namespace lc = ironveil::lumicast;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Catches std::runtime_error only, so a codec that throws another kind of exception fails the test
// instead of matching a message. An empty string means nothing was thrown.
std::string runtime_failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The period is counted in samples, not in seconds. Values are rounded to nearest and then
// narrowed, so the amplitude has to stay within 32767.
std::vector<std::int16_t> sine(std::size_t n, double amplitude, double period) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::int16_t(std::lround(amplitude * std::sin(6.283185307179586 * double(i) / period)));
    return out;
}

// An ADX stream: marker offset 36 (data at 40) and the given blocks.
Bytes adx_file(std::uint32_t total, const std::vector<Bytes>& blocks, std::uint32_t rate = 24000) {
    // The header takes 40 bytes; the bytes not set below stay zero.
    Bytes f(40, 0);
    f[0] = 0x80;
    // Low byte of the big-endian marker offset. Data starts 4 bytes after it: 36 + 4 = 40.
    f[3] = 36;
    // Encoding 3, blocks of 18 bytes, 4 bits per sample and one channel. A block is a 2-byte scale
    // and 16 data bytes, which gives 32 samples.
    f[4] = 3, f[5] = 18, f[6] = 4, f[7] = 1;
    // Numbers are stored high byte first: a rate of 24000 is 0x5DC0 and becomes 00 00 5D C0.
    for (int i = 0; i < 4; ++i) f[8 + i] = std::uint8_t(rate >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) f[12 + i] = std::uint8_t(total >> (24 - 8 * i));
    f[16] = 500 >> 8, f[17] = 500 & 0xFF;
    f[18] = 4;
    // The six characters fill bytes 34 to 39 and so end right where the data begins.
    const char* marker = "(c)CRI";
    for (int i = 0; i < 6; ++i) f[34 + i] = std::uint8_t(marker[i]);
    for (const Bytes& b : blocks) f.insert(f.end(), b.begin(), b.end());
    return f;
}

// The scale is big-endian and samples are read from the high nibble first, so a first byte of 0xF0
// means -1 and then 0.
Bytes adx_block(std::uint16_t scale, std::uint8_t first_byte, std::uint8_t fill = 0) {
    Bytes b(18, fill);
    b[0] = std::uint8_t(scale >> 8);
    b[1] = std::uint8_t(scale);
    b[2] = first_byte;
    return b;
}

// An accepted mono XA audio sector at 37800 Hz (coding 0) or 18900 Hz (4).
lc::XaSector xa_sector(std::uint8_t coding = 0) {
    // Starting from zeros also leaves the EDC field at the end of the sector zero, which the
    // encoder takes as "no EDC" and keeps.
    lc::XaSector s{};
    s[15] = 2;
    // The four subheader bytes are stored twice, at 16 to 19 and 20 to 23. Both copies are set
    // alike because the decoder refuses a sector where they differ.
    s[16] = s[20] = 1;
    s[17] = s[21] = 3;
    // Submode: 0x20 marks Form 2, 0x04 audio and 0x40 real time.
    s[18] = s[22] = 0x24 | 0x40;
    s[19] = s[23] = coding;
    return s;
}

// The stream is a temporary that closes at the end of the statement, so the data is on disk before
// the decoder script opens it.
void write_file(const fs::path& p, const std::uint8_t* data, std::size_t size) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Runs the independent decoder; the samples it wrote.
std::vector<std::int16_t> reference(const char* kind, const fs::path& dir, const std::uint8_t* data,
                                    std::size_t size) {
    const fs::path in = dir / "in.bin", out = dir / "out.bin";
    write_file(in, data, size);
    const fs::path script = fs::path(TESSARY_SOURCE_DIR) / "tests" / "mods" / "lumicast_reference.py";
    const std::string cmd =
        "python3 " + script.string() + " " + kind + " " + in.string() + " " + out.string();
    // A non-zero exit status of the script is recorded as a failure, but the function goes on and
    // the caller still compares whatever was read.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(raw.size() / 2);
    // Joins two bytes, low byte first, whatever the byte order of the host.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
    return samples;
}

// 33 declared samples need one full block of 32 and a single sample of the next, so the count must
// cut the output in the middle of a block.
TEST(LumicastCodecs, AdxDecodesWithFlooredPredictionAndStopsAtTheDeclaredCount) {
    // Block one starts -1 at scale 100; block two is silent apart from its scale.
    const Bytes file = adx_file(33, {adx_block(100, 0xF0), adx_block(7, 0x00)});
    const lc::Sound s = lc::decode_adx(file);
    EXPECT_EQ(s.rate, 24000u);
    ASSERT_EQ(s.samples.size(), 33u);
    // -100, floor(-668800 / 4096) = -164, floor((6688 * -164 + 2730 * 100) / 4096) = -202.
    EXPECT_EQ(s.samples[0], -100);
    // The exact value is about -163.3. Truncating division would give -163, so this sample shows
    // that negative predictions are floored.
    EXPECT_EQ(s.samples[1], -164);
    EXPECT_EQ(s.samples[2], -202);

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // Each copy changes one thing in a stream that decodes. The short header stops at 39 bytes,
    // one before the data would begin.
    Bytes two_channels = file, bad_marker = file, bad_version = file,
          short_header(file.begin(), file.begin() + 39);
    two_channels[7] = 2;
    bad_marker[36] = 'x';
    bad_version[18] = 3;
    // "One block short" offers 32 of the 33 declared samples. In the "end marker" case the second
    // block's scale has its top bit set, which ends the stream one sample too early.
    const Case cases[] = {
        {"short", short_header, "Invalid ADX header"},
        {"two channels", two_channels, "Unsupported ADX encoding"},
        {"version", bad_version, "Unsupported ADX encoding"},
        {"marker", bad_marker, "Invalid ADX copyright marker"},
        {"22050 Hz", adx_file(33, {adx_block(100, 0), adx_block(1, 0)}, 22050),
         "Unsupported ADX predictor profile"},
        {"one block short", adx_file(33, {adx_block(100, 0)}), "Truncated ADX samples"},
        {"no samples", adx_file(0, {adx_block(100, 0)}), "Truncated ADX samples"},
        {"end marker", adx_file(33, {adx_block(100, 0), adx_block(0x8001, 0)}),
         "ADX ended before its declared sample count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime_failure([&] { lc::decode_adx(c.file); }), c.message) << c.name;
}

// A block is 16 bytes: filter and shift, flags, then 14 data bytes of two samples each. Two blocks
// therefore give 56 samples.
TEST(LumicastCodecs, SpuDecodesTwentyEightSamplesPerBlockAndRefusesBadFrames) {
    Bytes blocks(32, 0);
    blocks[0] = 0x0C;   // filter 0, shift 12: the nibble itself
    // The low nibble comes first: 0x97 is 7, then 9, which is -7 as a signed 4-bit value.
    blocks[2] = 0x97;   // 7, then -7
    blocks[16] = 0x2C;  // filter 2 carries the history on
    const lc::Sound s = lc::decode_spu(blocks, 44100);
    EXPECT_EQ(s.rate, 44100u);
    ASSERT_EQ(s.samples.size(), 56u);
    EXPECT_EQ(s.samples[0], 7);
    EXPECT_EQ(s.samples[1], -7);
    // Filter 2 from prev1 = 0, prev2 = 0 after 26 zeros: floor(32 / 64) = 0.
    EXPECT_EQ(s.samples[28], 0);

    Bytes bad_filter = blocks, bad_flags = blocks;
    // High nibble 5 names a filter past the last one, 4.
    bad_filter[16] = 0x5C;
    // The SPU defines flag bits 0 to 2; 8 sets the bit above them.
    bad_flags[17] = 8;
    // 24 bytes is one and a half blocks. The next calls cover no data at all, a rate of zero and a
    // rate just above 192000.
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(Bytes(24, 0), 44100); }),
              "Invalid SPU sample extent/rate");
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(Bytes{}, 44100); }), "Invalid SPU sample extent/rate");
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(blocks, 0); }), "Invalid SPU sample extent/rate");
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(blocks, 192001); }), "Invalid SPU sample extent/rate");
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(bad_filter, 44100); }), "Invalid SPU ADPCM frame");
    EXPECT_EQ(runtime_failure([&] { lc::decode_spu(bad_flags, 44100); }), "Invalid SPU ADPCM frame");
}

// A sector holds 18 groups of 8 units with 28 samples each: 18 * 8 * 28 = 4032.
TEST(LumicastCodecs, XaRefusesOtherSectorsAndBadHeadersWithoutTouchingHistory) {
    lc::History h{11, 22};
    EXPECT_EQ(lc::decode_xa_mono(xa_sector(4), h).rate, 18900u);
    // Decoding replaces the history, so it is set again to give both sectors the same start.
    h = {11, 22};
    const lc::Sound s = lc::decode_xa_mono(xa_sector(0), h);
    EXPECT_EQ(s.rate, 37800u);
    ASSERT_EQ(s.samples.size(), 4032u);

    lc::XaSector stereo = xa_sector(), form1 = xa_sector(), copy = xa_sector(), both = xa_sector(),
                 one = xa_sector(), last = xa_sector();
    // Both subheader copies change together; a change in one alone would be refused for the
    // mismatch and the stereo check would not be tested.
    stereo[19] = stereo[23] = 0x01;
    form1[18] = form1[22] = 0x04;
    copy[21] = 9;
    // Each 128-byte group repeats its unit headers 4 bytes later, here at 2 and 6. Both get filter
    // 4, one past the last XA filter; in the next line only one copy changes, which makes the
    // headers disagree.
    both[24 + 2] = both[24 + 6] = 0x40;
    one[24 + 2] = 0x40;
    // Unit header in the last of the 18 groups, with its repeat. The 17 groups before it are
    // valid, so a decoder that updated the caller's history along the way would be caught below.
    last[24 + 17 * 128 + 9] = last[24 + 17 * 128 + 13] = 0x0D;
    struct Case {
        const char* name;
        const lc::XaSector& sector;
        const char* message;
    };
    const Case cases[] = {{"stereo", stereo, "Unsupported original XA sector"},
                          {"form 1", form1, "Unsupported original XA sector"},
                          {"subheader copy differs", copy, "Unsupported original XA sector"},
                          {"filter 4", both, "Unsupported XA predictor/shift"},
                          {"shift 13 in the last group", last, "Unsupported XA predictor/shift"},
                          {"unrepeated header", one, "Inconsistent XA sound group headers"}};
    for (const Case& c : cases) {
        // A refused sector must leave the caller's history as it was, so each case starts from
        // known values and reads them back.
        lc::History kept{5, -6};
        EXPECT_EQ(runtime_failure([&] { lc::decode_xa_mono(c.sector, kept); }), c.message) << c.name;
        EXPECT_EQ(kept.prev1, 5);
        EXPECT_EQ(kept.prev2, -6);
    }
}

TEST(LumicastCodecs, EditResamplesRoundsAndBoundsAsRecipesNeed) {
    lc::Sound clip{24000, std::vector<std::int16_t>(24000, 1000)};
    // One second at 24000 Hz becomes 37800 samples at 37800 Hz, which exactly fills the slot. With
    // one sample less the edit refuses instead of cutting the end off.
    EXPECT_EQ(lc::edit(clip, 0, 24000, 37800, 37800, 65536, 0, 1).samples.size(), 37800u);
    EXPECT_EQ(runtime_failure([&] { lc::edit(clip, 0, 24000, 37800, 37799, 65536, 0, 1); }),
              "Donor excerpt exceeds the original playback slot");

    // Same rate, unit gain, no fade: the excerpt itself, then silence.
    const lc::Sound ramp{1000, {5, -6, 7, -8, 9}};
    // The end is exclusive: samples 1 to 3 are taken, and the slot of 6 is filled up with three
    // zeros.
    const lc::Sound same = lc::edit(ramp, 1, 4, 1000, 6, 65536, 0, 1);
    EXPECT_EQ(same.rate, 1000u);
    EXPECT_EQ(same.samples, (std::vector<std::int16_t>{-6, 7, -8, 0, 0, 0}));

    // Doubling the rate interpolates halfway, halves rounding away from zero.
    const lc::Sound pair{1, {0, -101}};
    // The second output lies halfway between 0 and -101, at -50.5, and becomes -51. The fourth
    // lies past the last input sample and repeats it.
    EXPECT_EQ(lc::edit(pair, 0, 2, 2, 4, 65536, 0, 1).samples,
              (std::vector<std::int16_t>{0, -51, -101, -101}));

    // Gain 4.0 clamps only at the end; fades make both ends silent.
    const lc::Sound loud{1000, std::vector<std::int16_t>(100, 16384)};
    // 65536 stands for a gain of 1, so 262144 is 4. 16384 * 4 = 65536 does not fit 16 bits and is
    // clamped to 32767.
    EXPECT_EQ(lc::edit(loud, 0, 1, 1000, 1, 262144, 0, 1).samples[0], 32767);
    // A fade of 10 ms at 1000 Hz covers 10 samples at each end.
    const lc::Sound faded = lc::edit(loud, 0, 100, 1000, 100, 65536, 10, 1);
    EXPECT_EQ(faded.samples[0], 0);
    EXPECT_EQ(faded.samples[5], 8192);  // 16384 * 5 / 10
    EXPECT_EQ(faded.samples[50], 16384);
    EXPECT_EQ(faded.samples[99], 0);

    struct Case {
        const char* name;
        std::uint64_t first, end;
        std::uint32_t num, den;
        std::int32_t gain;
        std::uint32_t fade;
    };
    // Each row departs in one point from a request that would pass, such as samples 0 to 10 at
    // rate 1000/1 with gain 65536 and no fade.
    const Case refused[] = {
        {"empty excerpt", 3, 3, 1000, 1, 65536, 0},    {"past the clip", 0, 101, 1000, 1, 65536, 0},
        {"zero rate", 0, 10, 0, 1, 65536, 0},          {"zero denominator", 0, 10, 1000, 0, 65536, 0},
        {"denominator", 0, 10, 1000, 65537, 65536, 0}, {"rate above 192 kHz", 0, 10, 192001, 1, 65536, 0},
        {"gain above 4", 0, 10, 1000, 1, 262145, 0},   {"negative gain", 0, 10, 1000, 1, -1, 0},
        {"fade", 0, 10, 1000, 1, 65536, 1001}};
    for (const Case& c : refused)
        EXPECT_EQ(
            runtime_failure([&] { lc::edit(loud, c.first, c.end, c.num, 1000, c.gain, c.fade, c.den); }),
            "Invalid audio edit recipe")
            << c.name;
}

TEST(LumicastCodecs, SpuEncoderKeepsFlagsAndIsLosslessOnItsOwnReconstruction) {
    // The fill 0xAA makes it visible if old header bytes survive the encoding; only the flag
    // bytes, set to 1, 3, 5 and 7, may be carried over.
    Bytes target(16 * 4, 0xAA);
    for (int b = 0; b < 4; ++b) target[16 * b + 1] = std::uint8_t(b * 2 + 1);
    const Bytes silent = lc::encode_spu(lc::Sound{22050, std::vector<std::int16_t>(112, 0)}, target);
    for (int b = 0; b < 4; ++b) {
        // Silence can be coded exactly with many filter and shift pairs; the encoder has to settle
        // on filter 0 and shift 0.
        EXPECT_EQ(silent[16 * b], 0x00);
        EXPECT_EQ(silent[16 * b + 1], target[16 * b + 1]);
    }

    // Decoding the encoded sine gives the encoder's reconstruction; encoding
    // that reconstruction again must find it exactly.
    const lc::Sound tone{22050, sine(112 * 8, 12000.0, 37.0)};
    // 32 blocks of 28 samples hold exactly the 896 samples of the tone.
    const Bytes blocks(16 * 32, 0);
    const Bytes once = lc::encode_spu(tone, blocks);
    const lc::Sound rebuilt = lc::decode_spu(once, 22050);
    double err = 0;
    for (std::size_t i = 0; i < tone.samples.size(); ++i)
        err += std::abs(tone.samples[i] - rebuilt.samples[i]);
    // Lossy coding is allowed a mean error below 200 for a tone with a peak of 12000.
    EXPECT_LT(err / double(tone.samples.size()), 200.0);
    // Compares decoded samples and not blocks, since different headers can stand for the same
    // samples.
    EXPECT_EQ(lc::decode_spu(lc::encode_spu(rebuilt, blocks), 22050).samples, rebuilt.samples);

    Bytes bad = blocks;
    bad[16 * 3 + 1] = 8;
    EXPECT_EQ(runtime_failure([&] { lc::encode_spu(tone, bad); }), "Invalid original SPU flags");
    // 31 blocks hold 868 samples, too few for the 896 given. The encoder demands an exact fit.
    EXPECT_EQ(runtime_failure([&] { lc::encode_spu(tone, Bytes(16 * 31, 0)); }),
              "Replacement does not match original SPU capacity");
}

TEST(LumicastCodecs, XaEncoderKeepsTheSectorFrameAndRecomputesOnlyAPresentEdc) {
    const std::vector<std::int16_t> tone = sine(4032 * 2, 9000.0, 53.0);
    lc::XaSector target = xa_sector(4);
    // The sound groups end at 24 + 18 * 128 = 2328. These 20 bytes after them get a pattern that
    // must survive; the EDC at 2348 to 2351 stays zero.
    for (std::size_t i = 2328; i < 2348; ++i) target[i] = std::uint8_t(i);
    // One history for each direction, carried from the first sector into the second, because the
    // prediction runs on across sectors.
    lc::History enc, dec;
    const lc::XaSector one = lc::encode_xa_mono(target, tone.data(), 4032, enc);
    const lc::XaSector two = lc::encode_xa_mono(target, tone.data() + 4032, 4032, enc);
    for (std::size_t i = 0; i < 24; ++i) ASSERT_EQ(one[i], target[i]);
    for (std::size_t i = 2328; i < 2352; ++i) ASSERT_EQ(one[i], target[i]) << "EDC of zero stays zero";
    std::vector<std::int16_t> rebuilt = lc::decode_xa_mono(one, dec).samples;
    const std::vector<std::int16_t> second = lc::decode_xa_mono(two, dec).samples;
    rebuilt.insert(rebuilt.end(), second.begin(), second.end());
    // The encoder must predict from what a decoder will have rebuilt, not from its input.
    // Otherwise the two histories would drift apart.
    EXPECT_EQ(dec.prev1, enc.prev1);
    EXPECT_EQ(dec.prev2, enc.prev2);
    // Second generation with fresh histories: the rebuilt samples can be represented exactly, so
    // they have to come back unchanged.
    lc::History again, back;
    const lc::XaSector re1 = lc::encode_xa_mono(target, rebuilt.data(), 4032, again);
    const lc::XaSector re2 = lc::encode_xa_mono(target, rebuilt.data() + 4032, 4032, again);
    std::vector<std::int16_t> round = lc::decode_xa_mono(re1, back).samples;
    const std::vector<std::int16_t> round2 = lc::decode_xa_mono(re2, back).samples;
    round.insert(round.end(), round2.begin(), round2.end());
    EXPECT_EQ(round, rebuilt);

    // A sector with an EDC gets a new one: the CRC over the covered bytes
    // followed by the stored EDC leaves no remainder.
    target[2348] = 1;
    lc::History h;
    const lc::XaSector sealed = lc::encode_xa_mono(target, tone.data(), 4032, h);
    // 2336 bytes from the subheader on: the 2332 covered ones and the 4 of the EDC itself. The
    // next check leaves the EDC out, which shows that the zero is not simply what cd_edc gives for
    // this data.
    EXPECT_EQ(lc::cd_edc(sealed.data() + 16, 2352 - 16), 0u);
    EXPECT_NE(lc::cd_edc(sealed.data() + 16, 2332), 0u);

    // A wrong sample count, a null sample pointer and a sector that is not XA audio are refused
    // with one message, before the history changes.
    lc::History kept{3, 4};
    EXPECT_EQ(runtime_failure([&] { lc::encode_xa_mono(target, tone.data(), 4031, kept); }),
              "Unsupported original XA sector");
    EXPECT_EQ(runtime_failure([&] { lc::encode_xa_mono(target, nullptr, 4032, kept); }),
              "Unsupported original XA sector");
    EXPECT_EQ(runtime_failure([&] { lc::encode_xa_mono(lc::XaSector{}, tone.data(), 4032, kept); }),
              "Unsupported original XA sector");
    EXPECT_EQ(kept.prev1, 3);
}

TEST(LumicastCodecs, IndependentDecodersAgreeSampleForSample) {
    test_common::TempDir dir("lumicast-codecs");
    // ADX: pseudo-random nibbles under varied scales, 3 blocks and a part.
    std::vector<Bytes> blocks;
    // A fixed seed gives the same nibbles on each run, so a disagreement can be reproduced.
    std::uint32_t seed = 12345;
    for (int b = 0; b < 4; ++b) {
        Bytes block(18);
        // The scales run from 64 for the first block to 27 * 256 + 157 = 7069 for the last. Their
        // top bit stays clear, so none is taken as the end marker.
        block[0] = std::uint8_t(b * 9), block[1] = std::uint8_t(0x40 + b * 31);
        for (int i = 2; i < 18; ++i) block[i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        blocks.push_back(block);
    }
    // 100 samples are three blocks of 32 and 4 samples of the fourth.
    const Bytes adx = adx_file(100, blocks);
    EXPECT_EQ(reference("adx", dir.path(), adx.data(), adx.size()), lc::decode_adx(adx).samples);

    const Bytes spu = lc::encode_spu(lc::Sound{11025, sine(28 * 40, 20000.0, 71.0)}, Bytes(16 * 40, 0));
    EXPECT_EQ(reference("spu", dir.path(), spu.data(), spu.size()), lc::decode_spu(spu, 11025).samples);

    const std::vector<std::int16_t> tone = sine(4032 * 3, 15000.0, 29.0);
    std::vector<std::uint8_t> sectors;
    std::vector<std::int16_t> ours;
    lc::History enc, dec;
    // Both histories live outside the loop, so the three sectors form one stream. The script gets
    // them joined in one file and has to carry its own history across them.
    for (int k = 0; k < 3; ++k) {
        const lc::XaSector s = lc::encode_xa_mono(xa_sector(), tone.data() + 4032 * k, 4032, enc);
        sectors.insert(sectors.end(), s.begin(), s.end());
        const std::vector<std::int16_t> part = lc::decode_xa_mono(s, dec).samples;
        ours.insert(ours.end(), part.begin(), part.end());
    }
    EXPECT_EQ(reference("xa", dir.path(), sectors.data(), sectors.size()), ours);
}

TEST(LumicastCodecs, SpuBlocksDecodeAsTheSpuVoiceDecodesThem) {
    // The target blocks are zero, so the encoded blocks carry no loop or end flags and the voice
    // plays straight through them.
    const Bytes blocks = lc::encode_spu(lc::Sound{44100, sine(28 * 12, 25000.0, 19.0)}, Bytes(16 * 12, 0));
    const std::vector<std::int16_t> ours = lc::decode_spu(blocks, 44100).samples;
    const std::uint32_t at = 0x1000;
    std::copy(blocks.begin(), blocks.end(), g_spu.spu_ram + at);
    SpuVoice& voice = g_spu.voices[0];
    // The voice is global state. Resetting it clears the decoding history, which has to start at
    // zero as it does in decode_spu.
    voice = SpuVoice{};
    voice.block_addr = at;
    std::vector<std::int16_t> theirs;
    for (int b = 0; b < 12; ++b) {
        // Decodes one block into voice.samples. The loop never sets block_addr again, so it
        // depends on the fetch moving on to the next block.
        spu_voice_fetch_block(0);
        theirs.insert(theirs.end(), voice.samples, voice.samples + 28);
    }
    EXPECT_EQ(theirs, ours);
}

}  // namespace
