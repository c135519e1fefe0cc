// CD-ROM audio: XA-ADPCM sectors of a read stream decoded, resampled to
// 44,100 Hz and handed to the SPU's CD input; CD-DA tracks played by the
// Play command with position reports and the end-of-track interrupt; both
// through the controller's 2x2 volume matrix.
#include "disc/cdrom_internal.h"

#include <cstring>

#include "devices/audio_trace.h"

namespace cdrom_detail {

namespace {

// 18 groups of 8 units of 28 samples make the 4032 of kMaxDecoded. A stereo sector shares them
// between two channels, giving 2016 frames.
constexpr int kGroups = 18;
constexpr int kMaxDecoded = 4032;  // mono samples of one sector
// The worst case is mono at 18,900 Hz: 4032 * 44100 / 18900 = 9408.
constexpr int kMaxOut = 9408;      // output frames of one sector
// Predictor weights in 64ths, indexed by the filter number in a unit's header byte.
constexpr int kFilterK0[4] = {0, 60, 115, 98};
constexpr int kFilterK1[4] = {0, 0, -52, -55};

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// One 28-sample sound unit of a sound group into out[0..27] (stride
// apart), continuing the channel history hist[0] (last) and hist[1].
void decode_unit(const uint8_t *group, int unit, int32_t hist[2], int16_t *out, int stride) {
    // The eight unit headers sit at bytes 4 to 11 of the group: range in the low nibble, filter in
    // bits 4 and 5.
    const uint8_t h = group[4 + unit];
    const int range = h & 0x0F;
    const int32_t scale = 1 << (range < 13 ? 12 - range : 0);
    const int f = (h >> 4) & 3;
    const int32_t k0 = kFilterK0[f], k1 = kFilterK1[f];
    // An odd unit takes the high nibbles.
    const int nib_shift = (unit & 1) * 4;
    // Samples are interleaved: each 4-byte word holds one sample of all eight units, two units to
    // a byte. Sample n of unit 5 is the high nibble of byte 16 + 4n + 2.
    const uint8_t *bytes = group + 16 + unit / 2;
    int32_t s1 = hist[0], s2 = hist[1];
    for (int n = 0; n < 28; ++n) {
        const int nib = (bytes[4 * n] >> nib_shift) & 0x0F;
        const int32_t sample = ((nib ^ 8) - 8) * scale;  // the nibble as a signed 4-bit value
        // Adding 32 rounds the shift by 6. With filter 1, s1 = 1000 and a zero nibble, (60000 +
        // 32) >> 6 gives 938. The clamped value is what enters the history, so the prediction
        // stays within 16-bit inputs.
        const int32_t v = clamp16(sample + ((s1 * k0 + s2 * k1 + 32) >> 6));
        out[n * stride] = static_cast<int16_t>(v);
        s2 = s1;
        s1 = v;
    }
    // The next unit of the same channel predicts from these two samples, so units must be decoded
    // in order.
    hist[0] = s1;
    hist[1] = s2;
}

// Linear resampling of count stereo frames at rate Hz to 44,100 Hz.
uint32_t resample(const int16_t *src, int count, int rate, int16_t *dst) {
    uint32_t k = 0;
    // p is the position between frames i and i + 1 in 44,100ths. Both XA rates bring it back to 0
    // at the end of a full sector (2016 frames at 37,800 Hz give exactly 2352), so no fraction
    // needs to be kept between calls.
    int p = 0, i = 0;
    while (i < count && k < static_cast<uint32_t>(kMaxOut)) {
        // The last frame is interpolated with itself, which avoids reading past the buffer.
        const int j = i + 1 < count ? i + 1 : i;
        for (int c = 0; c < 2; ++c) {
            // 64 bits are needed: a difference of 65535 times a p near 44100 overflows 32.
            const int64_t a = src[i * 2 + c], b = src[j * 2 + c];
            dst[k * 2 + c] = static_cast<int16_t>(a + (b - a) * p / 44100);
        }
        ++k;
        p += rate;
        if (p >= 44100) {
            p -= 44100;
            i += 1;
        }
    }
    return k;
}

// Every run of more than 63 all-zero stereo frames is noted in the audio
// trace with the sector's LBA, where the run starts and how long it is;
// `tag` tells the decoded frames from the resampled ones.
void note_silent_runs(const int16_t *frames, uint32_t count, int lba, uint32_t tag) {
    uint32_t start = 0, run = 0;
    auto flush = [&] {
        // The run length takes bits 0 to 13 and the start bits 14 to 27. A start below 9408 fits,
        // which leaves bit 28 free for the tag.
        if (run > 63)
            audio_trace_event(AUDIO_EV_XA_ZERO, lba, tag | start << 14 | (run < 0x3FFF ? run : 0x3FFF));
        run = 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (frames[i * 2] == 0 && frames[i * 2 + 1] == 0) {
            if (run++ == 0) start = i;
        } else {
            flush();
        }
    }
    // Reports a run that lasts to the final frame, which no later sound would close.
    flush();
}

}  // namespace

// Clearing the active flag makes the next accepted sector start a new stream.
void reset_xa() {
    g.xa_hist_l[0] = g.xa_hist_l[1] = 0;
    g.xa_hist_r[0] = g.xa_hist_r[1] = 0;
    g.xa_stream_file = g.xa_stream_channel = g.xa_stream_coding = 0xFF;
    g.xa_stream_active = 0;
}

// This also cancels a waiting end-of-track interrupt, so a caller that wants one must set the flag
// afterwards.
void stop_cdda() {
    g.cdda_playing = 0;
    g.cdda_track = 0;
    g.cdda_delay = 0;
    g.cdda_data_end_pending = 0;
}

// 0x80 is unity gain. v[0] is left to left, v[1] left to right, v[2] right to left and v[3] right
// to right; the unity matrix returns early. At 0xFF a sample of 32767 becomes 65278, hence the
// clamp.
void apply_volume(int16_t *frames, uint32_t count) {
    const uint8_t *v = cd_decode_vol;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t l = frames[i * 2], r = frames[i * 2 + 1];
        const int32_t ol = ((l * v[0]) >> 7) + ((r * v[2]) >> 7);
        const int32_t orr = ((r * v[3]) >> 7) + ((l * v[1]) >> 7);
        frames[i * 2] = clamp16(ol);
        frames[i * 2 + 1] = clamp16(orr);
    }
}

// Returns 1 only when the sector was decoded and pushed as audio. It needs XA playback enabled in
// the mode register, no mute, and a mode 2 sector with both the real-time (0x40) and audio (0x04)
// submode bits.
int maybe_deliver_xa_audio(const uint8_t *raw, int lba, const SectorInfo *info) {
    if (!raw || !info) return 0;
    if (!(g.mode_reg & 0x40) || g.cd_muted || info->raw_mode != 2 || (info->submode & 0x44) != 0x44) return 0;
    const int32_t fcc = int32_t(uint32_t(info->file) << 16 | uint32_t(info->channel) << 8 | info->coding);
    // With the filter bit set, sectors of other files or channels are turned away before the
    // decoder history is touched, so interleaved streams don't disturb the selected one.
    if ((g.mode_reg & 0x08) && (info->file != g.filter_file || info->channel != g.filter_channel)) {
        trace_cdrom('a', 0, fcc, 0);
        return 0;
    }
    // Bits 2 and 3 of the coding byte pick the rate, bits 4 and 5 the sample width. Only 4-bit
    // samples are accepted, since decode_unit reads nibbles.
    const int rate_code = (info->coding >> 2) & 3;
    if (rate_code > 1 || ((info->coding >> 4) & 3) != 0) {
        trace_cdrom('X', 0, fcc, 0);
        return 0;
    }
    const int rate = rate_code == 0 ? 37800 : 18900;
    const bool stereo = (info->coding & 1) != 0;

    // A change of file, channel or coding starts a new stream, whose first samples must not be
    // predicted from the old one's.
    if (!(g.xa_stream_active && g.xa_stream_file == info->file && g.xa_stream_channel == info->channel &&
          g.xa_stream_coding == info->coding)) {
        g.xa_hist_l[0] = g.xa_hist_l[1] = 0;
        g.xa_hist_r[0] = g.xa_hist_r[1] = 0;
        g.xa_stream_active = 1;
        g.xa_stream_file = info->file;
        g.xa_stream_channel = info->channel;
        g.xa_stream_coding = info->coding;
    }

    int16_t decoded[kMaxDecoded * 2];  // stereo frames
    int frames = 0;
    // Skips 12 sync, 4 header and 8 subheader bytes. The groups then run to byte 24 + 18 * 128 =
    // 2328 of the raw sector.
    const uint8_t *data = raw + 24;
    for (int grp = 0; grp < kGroups; ++grp) {
        const uint8_t *group = data + grp * 128;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair) {
                // Even units carry the left channel and odd ones the right, each with its own
                // history, written interleaved through a stride of 2.
                decode_unit(group, pair * 2, g.xa_hist_l, decoded + frames * 2, 2);
                decode_unit(group, pair * 2 + 1, g.xa_hist_r, decoded + frames * 2 + 1, 2);
                frames += 28;
            }
        } else {
            for (int unit = 0; unit < 8; ++unit) {
                int16_t mono[28];
                decode_unit(group, unit, g.xa_hist_l, mono, 1);
                for (int n = 0; n < 28; ++n)
                    decoded[(frames + n) * 2] = decoded[(frames + n) * 2 + 1] = mono[n];
                frames += 28;
            }
        }
    }
    if (!stereo) {
        g.xa_hist_r[0] = g.xa_hist_l[0];
        g.xa_hist_r[1] = g.xa_hist_l[1];
    }

    // Both silence checks come before the volume matrix, so a zero volume is not traced as silence
    // in the stream.
    note_silent_runs(decoded, static_cast<uint32_t>(frames), lba, 0);
    int16_t out[kMaxOut * 2];
    const uint32_t n = resample(decoded, frames, rate, out);
    note_silent_runs(out, n, lba, 1u << 28);
    apply_volume(out, n);
    g_nb->cd_audio_push(out, static_cast<int32_t>(n));
    trace_cdrom('A', 0,
                int32_t(uint32_t(info->file) << 24 | uint32_t(info->channel) << 16 |
                        uint32_t(info->coding) << 8 | ((uint32_t(frames) >> 5) & 0xFF)),
                0);
    return 1;
}

void play_command(const uint8_t *p, int n) {
    if (!cdrom_has_disc()) {
        error_response(1);
        return;
    }
    const int count = iso_cdda_track_count(g_iso);
    int track = 0;
    int64_t start = 0;
    // The track number is BCD. Zero or no parameter means play from the last set position.
    if (n >= 1 && p[0] != 0 && from_bcd(p[0]) != 0) {
        track = from_bcd(p[0]);
        if (track > count || !iso_cdda_track_is_audio(g_iso, track)) {
            resp_push(g.stat_reg | 1);
            resp_push(0x10);
            set_irq(5);
            return;
        }
        start = iso_cdda_track_start_lba(g_iso, track);
    } else {
        // The fallback turns minute, second and frame into an LBA: 00:02:00 is 150 frames, less
        // the 150-frame lead, so LBA 0.
        start = g.setloc_lba >= 0 ? g.setloc_lba : (g.seek_min * 60 + g.seek_sec) * 75 + g.seek_sect - 150;
        if (start < 0) start = 0;
        // Finds the last track whose pregap begins at or before start, so a position inside a
        // pregap belongs to the track that follows it. The early break relies on ascending track
        // positions.
        for (int t = 1; t <= count; ++t) {
            if (int64_t(iso_cdda_track_pregap_lba(g_iso, t)) > start) break;
            track = t;
        }
        // A position outside audio is still acknowledged with INT3 and a playing status, but
        // returns before cdda_playing is set.
        if (track == 0 || !iso_cdda_track_is_audio(g_iso, track)) {
            stop_stream();
            g.stat_reg = static_cast<uint8_t>((g.stat_reg & 0x1D) | 0x82);
            resp_push(g.stat_reg);
            set_irq(3);
            return;
        }
    }
    stop_stream();
    g_nb->cd_audio_reset();
    g.cdda_data_end_pending = 0;
    g.cdda_playing = 1;
    g.cdda_track = track;
    g.cdda_lba = static_cast<int32_t>(start);
    // The first sector falls due one single-speed sector time after the command.
    g.cdda_delay = static_cast<int32_t>(kSectorSingle);
    g.stat_reg = static_cast<uint8_t>((g.stat_reg & 0x1D) | 0x82);
    resp_push(g.stat_reg);
    set_irq(3);
}

namespace {

void cdda_report(const uint8_t *pcm) {
    const uint32_t abs_frames = static_cast<uint32_t>(g.cdda_lba + 150);
    const uint32_t f = (abs_frames % 4500) % 75;
    // Reports go out on frames 0, 10, up to 70 of a second. One that meets an unacknowledged
    // interrupt is skipped, not queued.
    if (f % 10 != 0 || g.irq_flag != 0) return;
    const int64_t track_start = iso_cdda_track_start_lba(g_iso, g.cdda_track);
    int32_t peak = 0;
    for (int i = 0; i < 588; ++i) {
        int32_t s = static_cast<int16_t>(pcm[i * 4] | pcm[i * 4 + 1] << 8);
        if (s < 0) s = -s;
        if (s > peak) peak = s;
    }
    // Negating -32768 gives 32768, one more than the 15-bit peak can hold.
    if (peak >= 0x8000) peak = 0x7FFF;
    resp_clear();
    resp_push(g.stat_reg);
    resp_push(bcd(static_cast<uint32_t>(g.cdda_track) % 100));
    resp_push(g.cdda_lba >= track_start ? 1 : 0);
    // Even tens report the absolute disc time, odd tens the time within the track, marked by 0x80
    // in the seconds. Frame 20 is sent as 2 * 16 = 0x20, already BCD.
    if ((f / 10) % 2 == 0) {
        resp_push(bcd_min(abs_frames));
        resp_push(bcd_sec(abs_frames));
        resp_push(static_cast<uint8_t>((f / 10) * 16));
    } else {
        const int64_t d = g.cdda_lba - track_start;
        // Inside the pregap the distance is negative; its magnitude counts down to the track
        // start.
        const uint32_t rel = static_cast<uint32_t>(d < 0 ? -d : d);
        resp_push(bcd_min(rel));
        resp_push(static_cast<uint8_t>(bcd_sec(rel) | 0x80));
        resp_push(bcd_frame(rel));
    }
    resp_push(static_cast<uint8_t>(peak & 0xFF));
    resp_push(static_cast<uint8_t>(peak >> 8));
    set_irq(1);
}

// Clears the response FIFO and raises INT4, so callers first check that no interrupt is
// outstanding.
void deliver_cdda_end() {
    g.cdda_data_end_pending = 0;
    resp_clear();
    resp_push(g.stat_reg);
    set_irq(4);
}

// The played audio's sectors due in `cycles`, each read, reported, pushed
// to the sound chip and traced. Its own function: the sector buffers it
// needs on the stack cost every step that plays nothing a large frame.
__attribute__((noinline)) void play_cdda(uint32_t cycles) {
    const int64_t left = int64_t(g.cdda_delay) - cycles;
    // The floor keeps a very large step from wrapping the 32-bit delay.
    g.cdda_delay = left < -0x40000000 ? -0x40000000 : static_cast<int32_t>(left);
    // At most 16 overdue sectors are caught up in one call; the check after the loop drops any
    // remaining debt.
    for (int k = 0; k < 16 && g.cdda_playing && g.cdda_delay <= 0; ++k) {
        uint8_t pcm[2352];
        // An unreadable sector plays as silence and the position still advances.
        if (g.cdda_lba < 0 ||
            !iso_read_cdda_sector(g_iso, static_cast<uint32_t>(g.cdda_lba), pcm, sizeof pcm))
            std::memset(pcm, 0, sizeof pcm);
        if (g.mode_reg & 0x04) cdda_report(pcm);
        int16_t frames[588 * 2];
        // Muting pushes zero frames instead of nothing, so the sound input is still fed at the
        // normal pace.
        if (g.cd_muted) {
            std::memset(frames, 0, sizeof frames);
        } else {
            for (int i = 0; i < 588 * 2; ++i)
                frames[i] = static_cast<int16_t>(pcm[i * 2] | pcm[i * 2 + 1] << 8);
        }
        apply_volume(frames, 588);
        g_nb->cd_audio_push(frames, 588);
        trace_cdrom('d', 0, g.cdda_lba, uint8_t(g.cdda_track));
        g.cdda_sectors_played += 1;
        // Adding the period instead of assigning it carries lateness over, so the average rate
        // holds.
        g.cdda_delay += static_cast<int32_t>(kSectorSingle);
        g.cdda_lba += 1;

        const int count = iso_cdda_track_count(g_iso);
        const int track = g.cdda_track;
        // A track ends where the next one's pregap begins, and the last track where the disc's
        // sectors end.
        const int64_t end = (track >= 1 && track < count)
                                ? int64_t(iso_cdda_track_pregap_lba(g_iso, track + 1))
                                : int64_t(iso_cdda_sector_count(g_iso));
        if (g.cdda_lba >= end) {
            // Playback stops on auto-pause (mode bit 0x02), after the last track or before a data
            // track. Otherwise it runs straight into the next track.
            if ((g.mode_reg & 0x02) || track + 1 > count || !iso_cdda_track_is_audio(g_iso, track + 1)) {
                stop_cdda();
                g.stat_reg &= 0x7F;
                // Set after stop_cdda, which clears it. If an interrupt is still outstanding, the
                // flag waits for process_cdda_stream.
                g.cdda_data_end_pending = 1;
                if (g.irq_flag == 0) deliver_cdda_end();
            } else {
                g.cdda_track = track + 1;
            }
        }
    }
    if (g.cdda_playing && g.cdda_delay <= 0) g.cdda_delay = static_cast<int32_t>(kSectorSingle);
}

}  // namespace

void process_cdda_stream(uint32_t cycles) {
    if (g.cdda_playing) play_cdda(cycles);
    // Checked even when nothing plays, because playback has already stopped by the time a deferred
    // end interrupt can be delivered.
    if (g.cdda_data_end_pending && g.irq_flag == 0) deliver_cdda_end();
}

}  // namespace cdrom_detail

extern "C" int cdrom_xa_stream_active(void) { return cdrom_detail::g.xa_stream_active; }
