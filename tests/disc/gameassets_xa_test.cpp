// The demo game's XA-ADPCM encoder against an independent decoder: tones
// encoded by gameassets, written into a stream file by mkdisc and decoded
// by xa_reference.py (the documented sound-group format and filters) come
// back close to the source, in stereo 37.8 kHz and mono 18.9 kHz sectors,
// with the history carried from sector to sector.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "adpcm_encoder.h"
#include "disc/iso_reader.h"
#include "disc_test_util.h"
#include "disc_writer.h"

namespace {

using namespace gameassets;

using disc_test::xa_reference_frames;

// The same linear resampling to 44,100 Hz, sector by sector, of the source
// frames (stereo pairs).
std::vector<int> resampled(const std::vector<int16_t>& frames, int per_sector, int rate) {
    std::vector<int> out;
    for (size_t first = 0; first + size_t(per_sector) <= frames.size() / 2; first += size_t(per_sector)) {
        int p = 0, i = 0;
        while (i < per_sector) {
            const int j = i + 1 < per_sector ? i + 1 : i;
            for (int c = 0; c < 2; ++c) {
                const int a = frames[(first + size_t(i)) * 2 + size_t(c)];
                const int b = frames[(first + size_t(j)) * 2 + size_t(c)];
                const long d = long(b - a) * p;
                out.push_back(a + int(d >= 0 ? d / 44100 : -(-d / 44100)));
            }
            p += rate;
            if (p >= 44100) {
                p -= 44100;
                ++i;
            }
        }
    }
    return out;
}

TEST(GameAssetsXa, TonesSurviveTheDocumentedDecoder) {
    struct Case {
        const char* name;
        bool stereo;
        uint8_t coding;
        int rate;
    } const cases[] = {
        {"stereo 37.8 kHz", true, 0x01, 37800},
        {"mono 18.9 kHz", false, 0x04, 18900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::ScratchDir dir;
        constexpr int kSectors = 5;
        const int per_sector = c.stereo ? kXaStereoFrames : kXaMonoSamples;
        // Left: a 440 Hz tone rising in loudness; right: 1.3 kHz at a steady
        // level (mono: their sum).
        std::vector<int16_t> frames;
        for (int n = 0; n < kSectors * per_sector; ++n) {
            const double t = double(n) / c.rate;
            const double l =
                12000.0 * (0.3 + 0.7 * n / (kSectors * per_sector)) * std::sin(2 * M_PI * 440 * t);
            const double r = 6000.0 * std::sin(2 * M_PI * 1300 * t + 1.0);
            frames.push_back(int16_t(std::lround(c.stereo ? l : (l + r) / 2)));
            frames.push_back(int16_t(std::lround(c.stereo ? r : (l + r) / 2)));
        }
        XaEncoder xa(c.stereo);
        std::vector<uint8_t> stream;
        std::vector<int16_t> in(size_t(c.stereo ? 2 * per_sector : per_sector));
        for (int s = 0; s < kSectors; ++s) {
            for (int n = 0; n < per_sector; ++n) {
                if (c.stereo) {
                    in[size_t(2 * n)] = frames[size_t(2 * (s * per_sector + n))];
                    in[size_t(2 * n + 1)] = frames[size_t(2 * (s * per_sector + n) + 1)];
                } else {
                    in[size_t(n)] = frames[size_t(2 * (s * per_sector + n))];
                }
            }
            uint8_t data[kXaSectorData];
            xa.encode_sector(in.data(), data);
            stream.insert(stream.end(), {1, 1, 0x64, c.coding});
            stream.insert(stream.end(), data, data + kXaSectorData);
        }
        mkdisc::DiscSpec spec;
        spec.files.push_back({"SOUND.XA", stream, false, true});
        mkdisc::WrittenDisc disc;
        std::string error;
        ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "xa").string(), disc, error)) << error;
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(disc.cue_path));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("SOUND.XA", e));

        const std::vector<int> got = xa_reference_frames(disc.bin_path, e.lba, kSectors);
        const std::vector<int> want = resampled(frames, per_sector, c.rate);
        ASSERT_EQ(got.size(), want.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            signal += double(want[i]) * want[i];
            noise += double(got[i] - want[i]) * (got[i] - want[i]);
        }
        EXPECT_GT(10.0 * std::log10(signal / std::max(noise, 1.0)), 30.0);
    }
}

}  // namespace
