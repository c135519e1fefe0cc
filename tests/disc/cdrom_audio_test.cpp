// CD-ROM audio: XA-ADPCM sectors decoded and resampled into the SPU's CD
// input (checked against an independent reference decoder in
// xa_reference.py), the XA filter, CD-DA playback through the volume
// matrix, position reports and the end-of-track interrupt.
#include "cdrom_test_util.h"

#include "devices/audio_trace.h"
#include "disc/iso_reader.h"

#include <cstring>
#include <sstream>

using namespace cdrom_test;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

// Sound groups with every shift and filter value, as the user data of
// `sectors` Form 2 sectors.
Bytes xa_payload(uint32_t sectors, uint32_t seed) {
    Bytes data = disc_test::pattern(size_t(sectors) * mkdisc::kForm2Data, seed);
    for (uint32_t s = 0; s < sectors; ++s) {
        for (uint32_t grp = 0; grp < 18; ++grp) {
            uint8_t *group = data.data() + size_t(s) * mkdisc::kForm2Data + grp * 128;
            for (int u = 0; u < 8; ++u) {
                const uint32_t k = s * 144 + grp * 8 + u;
                group[4 + u] = static_cast<uint8_t>(((k / 16) % 4) << 4 | (k % 16));
            }
        }
    }
    return data;
}

// Frames printed by the reference decoder for sectors [first, first + n).
std::vector<int16_t> reference(const std::string &image, uint32_t first, uint32_t n) {
    const std::vector<int> frames = disc_test::xa_reference_frames(image, first, n);
    std::vector<int16_t> v;
    for (int x : frames) v.push_back(static_cast<int16_t>(x));
    return v;
}

// Equal sample streams, or where they first part.
testing::AssertionResult same_samples(const std::vector<int16_t> &got, const std::vector<int16_t> &want) {
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (got[i] != want[i])
            return testing::AssertionFailure()
                   << "sample " << i << " (frame " << i / 2 << "): " << got[i] << " != " << want[i];
    }
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " samples, expected " << want.size();
    return testing::AssertionSuccess();
}

class CdromAudio : public CdromTest {
protected:
    ScratchDir dir;

    // Runs a stream until it raises INT4 (XA end of file), acknowledging
    // everything else.
    uint32_t run_xa_stream(uint8_t mode, uint32_t lba, uint64_t limit = 20 * 451584) {
        exchange(0x0E, {mode});
        exchange(0x02, setloc_params(lba));
        exchange(0x06);
        rec().audio.clear();
        return run_to_raise(limit);
    }
    static void set_volumes(uint8_t ll, uint8_t lr, uint8_t rl, uint8_t rr) {
        reg_write(kPort2, 2, ll);
        reg_write(kPort3, 2, lr);
        reg_write(kPort1, 3, rr);
        reg_write(kPort2, 3, rl);
        reg_write(kPort3, 3, 0x20);
        cdrom_write(kPort0, 0);
    }
    void TearDown() override {
        set_volumes(0x80, 0, 0, 0x80);
        CdromTest::TearDown();
    }
};

TEST_F(CdromAudio, XaSectorsOfAFixtureDiscDecodeToTheReferenceSamples) {
    mkdisc::DiscSpec spec;
    spec.files.push_back(
        {"SYSTEM.CNF", disc_test::text_bytes(mkdisc::default_system_cnf("SLUS_000.01")), false});
    spec.files.push_back({"MUSIC.XA", xa_payload(4, 7), true});
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "xa").string(), disc, error)) << error;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(disc.cue_path));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MUSIC.XA", e));

    mount(disc.cue_path);
    EXPECT_EQ(run_xa_stream(0xC0, e.lba), 4u);  // the last sector ends the file
    const auto expect = reference(disc.bin_path, e.lba, 4);
    EXPECT_EQ(expect.size(), 4u * 2352 * 2);
    EXPECT_TRUE(same_samples(rec().audio, expect));
    EXPECT_TRUE(cdrom_xa_stream_active());
}

class CdromXaCodings : public CdromAudio {
protected:
    void SetUp() override {
        CdromAudio::SetUp();
        const uint8_t codings[] = {0x00, 0x00, 0x05, 0x05, 0x04, 0x01, 0x01, 0x01};
        const Bytes payload = xa_payload(8, 11);
        Bytes image(8 * 2352);
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t sub =
                mkdisc::kSubmodeAudio | mkdisc::kSubmodeRealTime | (i == 7 ? mkdisc::kSubmodeEndOfFile : 0);
            mkdisc::encode_mode2_form2(image.data() + i * 2352, i, payload.data() + i * mkdisc::kForm2Data,
                                       sub, codings[i]);
            image[i * 2352 + 16] = image[i * 2352 + 20] = 1;  // file 1
            image[i * 2352 + 17] = image[i * 2352 + 21] = 2;  // channel 2
        }
        path = (dir / "codings.bin").string();
        disc_test::write_file(path, image);
        mount(path);
    }
    std::string path;
};

TEST_F(CdromXaCodings, EveryRateAndChannelLayoutMatchesTheReference) {
    EXPECT_EQ(run_xa_stream(0xC0, 0), 4u);
    // Mono 37.8 kHz and stereo 18.9 kHz give 4,704 frames a sector, mono
    // 18.9 kHz 9,408 and stereo 37.8 kHz 2,352.
    EXPECT_EQ(rec().audio.size(), size_t(2 * (2 * 4704 + 2 * 4704 + 9408 + 3 * 2352)));
    EXPECT_TRUE(same_samples(rec().audio, reference(path, 0, 8)));
}

TEST_F(CdromXaCodings, FilterOnAnotherChannelSkipsTheSectors) {
    exchange(0x0D, {0x01, 0x05});
    // Through the eighth sector: no data, no audio, no end of file.
    EXPECT_EQ(run_xa_stream(0xC8, 0, 451584 + 7 * 225792 + 6000), 0u);
    EXPECT_TRUE(rec().audio.empty());
    exchange(0x0D, {0x01, 0x02});
    EXPECT_EQ(run_xa_stream(0xC8, 0), 4u);
    EXPECT_TRUE(same_samples(rec().audio, reference(path, 0, 8)));
}

// A stereo 37.8 kHz sector whose first nine sound groups sound and whose
// last nine are silent: the silent half is a run in the decoded frames and,
// from the first output frame that no longer leans on a sounding sample,
// in the resampled ones; both reach the audio trace with the sector's LBA.
TEST_F(CdromAudio, SilentStretchOfAnXaSectorIsNotedInTheAudioTrace) {
    Bytes payload(mkdisc::kForm2Data, 0);
    for (int grp = 0; grp < 9; ++grp) std::memset(payload.data() + grp * 128 + 16, 0x11, 112);
    Bytes image(2 * 2352);
    for (uint32_t i = 0; i < 2; ++i)
        mkdisc::encode_mode2_form2(
            image.data() + i * 2352, i, payload.data(),
            mkdisc::kSubmodeAudio | mkdisc::kSubmodeRealTime | (i == 1 ? mkdisc::kSubmodeEndOfFile : 0),
            0x01);
    const std::string path = (dir / "half_silent.bin").string();
    disc_test::write_file(path, image);
    mount(path);

    const uint64_t before = audio_trace_events_total();
    EXPECT_EQ(run_xa_stream(0xC0, 0), 4u);
    const uint64_t fresh = audio_trace_events_total() - before;
    std::vector<AudioTraceEvent> ev(fresh);
    ev.resize(audio_trace_events_get(ev.data(), uint32_t(fresh)));
    std::vector<std::pair<int32_t, uint32_t>> runs;
    for (const AudioTraceEvent &e : ev)
        if (e.kind == AUDIO_EV_XA_ZERO) runs.emplace_back(e.a, e.b);
    // Decoded: groups 9..17 are frames 1008..2015. Resampled: output frame
    // 1176 is the first at source frame 1008 with no phase left; 2352 frames.
    const uint32_t decoded = 1008u << 14 | 1008u;
    const uint32_t resampled = 1u << 28 | 1176u << 14 | 1176u;
    const std::vector<std::pair<int32_t, uint32_t>> want = {
        {0, decoded}, {0, resampled}, {1, decoded}, {1, resampled}};
    EXPECT_EQ(runs, want);
}

TEST_F(CdromXaCodings, AutoPauseStopsAtTheEndOfFile) {
    EXPECT_EQ(run_xa_stream(0xC2, 0), 4u);
    EXPECT_FALSE(cdrom_data_read_active());
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.reading, 0u);
}

class CdromCdda : public CdromAudio {
protected:
    void SetUp() override {
        CdromAudio::SetUp();
        fx = disc_test::build_fixture(dir.path(), true, false);
        const Bytes track = disc_test::read_file(fx.disc.cdda_path);
        pcm.assign(track.begin() + 150 * 2352, track.end());
        track2 = fx.disc.data_sectors + 150;
        mount(fx.disc.cue_path);
    }
    int16_t sample(size_t i) const { return static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8); }
    disc_test::Fixture fx;
    Bytes pcm;
    uint32_t track2 = 0;
};

TEST_F(CdromCdda, PlayedTrackGoesThroughTheVolumeMatrixAndEndsWithInt4) {
    struct Case {
        uint8_t ll, lr, rl, rr;
    } cases[] = {{0x80, 0, 0, 0x80}, {0x80, 0x80, 0x80, 0x80}, {0x40, 0x00, 0x20, 0x60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.ll) << "," << int(c.lr) << "," << int(c.rl) << "," << int(c.rr));
        set_volumes(c.ll, c.lr, c.rl, c.rr);
        uint32_t type = 0;
        EXPECT_EQ(exchange(0x03, {0x02}, &type), Bytes{0x82});
        EXPECT_EQ(type, 3u);
        rec().audio.clear();
        EXPECT_EQ(second_response(&type, 20 * 451584), Bytes{0x02});
        EXPECT_EQ(type, 4u);
        const size_t frames = pcm.size() / 4;
        ASSERT_EQ(rec().audio.size(), frames * 2);
        for (size_t f = 0; f < frames; ++f) {
            const int32_t l = sample(2 * f), r = sample(2 * f + 1);
            const int32_t ol = std::clamp(((l * c.ll) >> 7) + ((r * c.rl) >> 7), -32768, 32767);
            const int32_t orr = std::clamp(((r * c.rr) >> 7) + ((l * c.lr) >> 7), -32768, 32767);
            ASSERT_EQ(rec().audio[2 * f], ol) << f;
            ASSERT_EQ(rec().audio[2 * f + 1], orr) << f;
        }
    }
}

// 75 sectors a second at single speed: each one goes to the sound chip
// 33,868,800 / 75 cycles after the one before, exactly, however the device
// clock is stepped (here in its longest steps, never past the next event).
TEST_F(CdromCdda, EachPlayedSectorReachesTheSoundChipOneSectorTimeAfterTheLast) {
    exchange(0x03, {0x02});
    rec().audio_at.clear();
    run(6 * 451584);
    ASSERT_GE(rec().audio_at.size(), 5u);
    for (size_t i = 1; i < rec().audio_at.size(); ++i)
        EXPECT_EQ(rec().audio_at[i] - rec().audio_at[i - 1], 451584u) << i;
}

TEST_F(CdromCdda, MutedPlaybackIsSilentWithTheSameTiming) {
    exchange(0x0B);
    exchange(0x03, {0x02});
    rec().audio.clear();
    uint32_t type = 0;
    second_response(&type, 20 * 451584);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(rec().audio, std::vector<int16_t>(pcm.size() / 2, 0));
}

TEST_F(CdromCdda, ReportModeGivesPositionReportsEveryTenFrames) {
    exchange(0x0E, {0x04});
    exchange(0x03, {0x02});
    std::vector<Bytes> reports;
    uint32_t type = 0;
    do {
        type = run_to_raise(20 * 451584);
        Bytes r = response();
        ack();
        if (type == 1) reports.push_back(r);
    } while (type == 1);
    EXPECT_EQ(type, 4u);
    std::vector<Bytes> expect;
    for (uint32_t lba = track2; lba < track2 + pcm.size() / 2352; ++lba) {
        const uint32_t f = (lba + 150) % 75;
        if (f % 10 != 0) continue;
        int32_t peak = 0;
        for (size_t i = 0; i < 588; ++i)
            peak = std::max(peak, std::abs(int32_t(sample((lba - track2) * 1176 + 2 * i))));
        peak = std::min(peak, 0x7FFF);
        Bytes b = {0x82, 0x02, 0x01};
        if ((f / 10) % 2 == 0) {
            const uint32_t a = lba + 150;
            b.insert(b.end(), {bcd(a / 4500), bcd(a / 75 % 60), static_cast<uint8_t>((f / 10) * 16)});
        } else {
            const uint32_t d = lba - track2;
            b.insert(b.end(), {bcd(d / 4500), static_cast<uint8_t>(bcd(d / 75 % 60) | 0x80), bcd(d % 75)});
        }
        b.push_back(static_cast<uint8_t>(peak));
        b.push_back(static_cast<uint8_t>(peak >> 8));
        expect.push_back(b);
    }
    EXPECT_FALSE(expect.empty());
    EXPECT_EQ(reports, expect);
}

TEST_F(CdromCdda, PlayOfADataTrackReportsPlayingButStaysSilent) {
    exchange(0x02, setloc_params(20));
    uint32_t type = 0;
    EXPECT_EQ(exchange(0x03, {}, &type), Bytes{0x82});
    rec().audio.clear();
    EXPECT_EQ(run_to_raise(10 * 451584), 0u);
    EXPECT_TRUE(rec().audio.empty());
    // A track number past the last is refused.
    EXPECT_EQ(exchange(0x03, {0x03}, &type), (Bytes{0x83, 0x10}));
    EXPECT_EQ(type, 5u);
}

// The disc as mkdisc writes it holds the audio track's 2-second pregap in
// the audio file (INDEX 00 at its start, INDEX 01 150 sectors on); the same
// disc described with PREGAP 00:02:00 and an audio file that starts at
// INDEX 01 gets the gap as inserted silence. The drive sees one table of
// contents either way, plays the same samples from INDEX 01 to the end of
// the track, and reads the data track to its last sector.
TEST_F(CdromCdda, PregapHeldInTheFileOrDeclaredInTheSheetIsOneDisc) {
    Bytes audio = pcm;
    audio.resize((audio.size() + 2351) / 2352 * 2352, 0);
    disc_test::write_file(dir / "declared (Track 2).bin", audio);
    const std::string bin = std::filesystem::path(fx.disc.bin_path).filename().string();
    disc_test::write_file(dir / "declared.cue",
                          "FILE \"" + bin +
                              "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                              "FILE \"declared (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n"
                              "    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n");
    const uint32_t t2 = track2 + 150, end = track2 + uint32_t(audio.size() / 2352) + 150;  // absolute
    const uint32_t last_data = track2 - 150 - 1;  // the data track's last sector
    for (const std::string sheet : {fx.disc.cue_path, (dir / "declared.cue").string()}) {
        SCOPED_TRACE(sheet);
        mount(sheet);
        EXPECT_EQ(exchange(0x13), (Bytes{0x02, 0x01, 0x02}));
        EXPECT_EQ(exchange(0x14, {0x02}), (Bytes{0x02, bcd(t2 / 4500), bcd(t2 / 75 % 60)}));
        EXPECT_EQ(exchange(0x14, {0x00}), (Bytes{0x02, bcd(end / 4500), bcd(end / 75 % 60)}));

        uint32_t type = 0;
        EXPECT_EQ(exchange(0x03, {0x02}, &type), Bytes{0x82});
        rec().audio.clear();
        EXPECT_EQ(second_response(&type, 20 * 451584), Bytes{0x02});
        EXPECT_EQ(type, 4u);
        ASSERT_EQ(rec().audio.size(), audio.size() / 2);
        for (size_t i = 0; i < audio.size() / 2; ++i)
            ASSERT_EQ(rec().audio[i], int16_t(audio[2 * i] | audio[2 * i + 1] << 8)) << i;

        // A read of the data track's last sector delivers it: GetlocL gives
        // its header (its position, Mode 2).
        exchange(0x02, setloc_params(last_data));
        exchange(0x06, {}, &type);
        EXPECT_EQ(type, 3u);
        ASSERT_EQ(run_to_raise(10 * 451584), 1u);
        response();
        ack();
        const uint32_t a = last_data + 150;
        const Bytes loc = exchange(0x10);
        ASSERT_GE(loc.size(), 4u);
        EXPECT_EQ(Bytes(loc.begin(), loc.begin() + 4),
                  (Bytes{bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75), 0x02}));
        exchange(0x09);
        second_response(&type);
        EXPECT_EQ(type, 2u);
    }
}

}  // namespace
