// Note synthesis: a few harmonics per voice with attack and decay
// envelopes, a triangle bass, a noise source from a fixed linear
// congruential generator, and the arrangements of each piece.

#include "synth.h"

#include <algorithm>
#include <cmath>

namespace gameassets {

namespace {

// MIDI note 69 is 440 Hz and 12 notes make an octave: 57 gives 220 Hz, 81 gives 880 Hz.
double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A stereo buffer of fixed length into which voices are added as doubles. Sums may pass 1.0 while
// mixing; clipping happens once, in stereo(). Whatever runs past the end is cut off.
struct Mix {
    int rate;
    std::vector<double> l, r;
    Mix(int rate_, size_t frames) : rate(rate_), l(frames, 0.0), r(frames, 0.0) {}

    // A note of `harmonics` partials (amplitude 1/h^falloff) with a linear
    // attack and an exponential decay, panned (-1 left .. 1 right).
    void note(double start, double length, int midi, double amp, int harmonics, double falloff, double decay,
              double pan) {
        const double f = note_hz(midi);
        const size_t a = size_t(start * rate), n = size_t(length * rate);
        // Pan splits amp between the sides: -1 puts it all on the left, 0 gives half to each.
        // triangle() does not split, so its amp goes to both sides in full.
        const double gl = amp * (1.0 - pan) / 2.0, gr = amp * (1.0 + pan) / 2.0;
        // Indexed from 1. Both loops stop at h < 16 to stay inside the array, so partials above 15
        // are ignored.
        double weight[16];
        for (int h = 1; h <= harmonics && h < 16; ++h) weight[h] = 1.0 / std::pow(h, falloff);
        for (size_t i = 0; i < n && a + i < l.size(); ++i) {
            const double t = double(i) / rate;
            // The 10 ms attack and the 20 ms fade at the end bring the note in from zero and back
            // down to it, which avoids clicks where it starts and stops.
            const double env =
                std::min(1.0, t / 0.01) * std::exp(-t * decay) * std::min(1.0, (length - t) / 0.02);
            double s = 0;
            for (int h = 1; h <= harmonics && h < 16; ++h) s += std::sin(2 * M_PI * f * h * t) * weight[h];
            l[a + i] += s * env * gl;
            r[a + i] += s * env * gr;
        }
    }

    void triangle(double start, double length, int midi, double amp) {
        const double f = note_hz(midi);
        const size_t a = size_t(start * rate), n = size_t(length * rate);
        for (size_t i = 0; i < n && a + i < l.size(); ++i) {
            const double t = double(i) / rate;
            const double ph = std::fmod(f * t, 1.0);
            // ph runs from 0 to 1 within a cycle; s is 1 at ph = 0, -1 at 0.5 and back to 1.
            const double s = 4.0 * std::fabs(ph - 0.5) - 1.0;
            const double env = std::min(1.0, t / 0.005) * std::min(1.0, (length - t) / 0.02);
            l[a + i] += s * env * amp;
            r[a + i] += s * env * amp;
        }
    }

    // Interleaves left and right. Full scale 1.0 becomes 32767, and louder sums are clamped
    // instead of wrapping round.
    std::vector<int16_t> stereo() const {
        std::vector<int16_t> out(l.size() * 2);
        for (size_t i = 0; i < l.size(); ++i) {
            out[2 * i] = int16_t(std::clamp(std::lround(l[i] * 32767.0), -32768L, 32767L));
            out[2 * i + 1] = int16_t(std::clamp(std::lround(r[i] * 32767.0), -32768L, 32767L));
        }
        return out;
    }
};

// The seed is fixed, so each new Noise repeats the same sequence.
struct Noise {
    uint32_t s = 0x1234567u;
    double next() {
        s = s * 1103515245u + 12345u;
        // Takes bits 8 to 23, as the lowest bits of such a generator repeat quickly, and maps them
        // to -1 up to just under 1.
        return double((s >> 8) & 0xFFFF) / 32768.0 - 1.0;
    }
};

// I-V-vi-IV in the given key: chord roots and their minor flags.
const int kProgression[4] = {0, 7, 9, 5};
// Runs parallel to kProgression: the chord 9 semitones up is the minor one.
const bool kMinor[4] = {false, false, true, false};

// Climbs through the chord's three notes and adds an octave after every third step. A major chord
// on 60 gives 60, 64, 67, 72, and step 4 is 76. step must not be negative.
int chord_note(int root, int step, bool minor) {
    static const int kMajor[3] = {0, 4, 7}, kMin[3] = {0, 3, 7};
    return root + (minor ? kMin : kMajor)[step % 3] + 12 * (step / 3);
}

}  // namespace

std::vector<int16_t> synth_title_theme(int rate, double seconds) {
    Mix m(rate, size_t(seconds * rate));
    // Four bars fill the whole length, so a different duration changes the tempo and not the
    // number of notes.
    const double bar = seconds / 4.0;
    for (int b = 0; b < 4; ++b) {
        const int root = 55 + kProgression[b];
        for (int v = 0; v < 3; ++v)
            m.note(b * bar, bar, chord_note(root, v, kMinor[b]), 0.09, 5, 1.2, 0.4, v - 1.0);
        m.triangle(b * bar, bar, root - 24, 0.12);
        for (int s = 0; s < 8; ++s)
            m.note(b * bar + s * bar / 8, bar / 8, chord_note(root + 12, s % 4, kMinor[b]), 0.07, 3, 1.5, 6.0,
                   (s & 1) ? 0.5 : -0.5);
    }
    return m.stereo();
}

std::vector<int16_t> synth_level_theme(int variant, int rate, double seconds) {
    Mix m(rate, size_t(seconds * rate));
    const int key = 52 + 3 * variant;
    // Variant 0 plays at 132 beats a minute, a step of about 0.114 s; each further variant adds 12
    // beats.
    const double step = 60.0 / (132 + 12 * variant) / 4.0;  // sixteenth notes
    const int steps = int(seconds / step);
    for (int s = 0; s < steps; ++s) {
        // A chord lasts 16 steps, so the progression comes round every 64.
        const int chord = (s / 16) % 4;
        const int root = key + kProgression[chord];
        static const int kArp[8] = {0, 1, 2, 3, 2, 1, 4, 2};
        // variant shifts the starting point in the figure and must not be negative, as the sum
        // indexes kArp.
        m.note(s * step, step * 0.9, chord_note(root + 12, kArp[(s + variant) % 8], kMinor[chord]), 0.11,
               7 - 2 * (variant & 1), 1.0, 3.0, ((s >> 1) & 1) ? 0.4 : -0.4);
        // The bass note lasts 3.5 of its 4 steps, leaving a short gap before the next.
        if (s % 4 == 0) m.triangle(s * step, step * 3.5, root - 12, 0.16);
    }
    // One generator serves all the hats, so each burst continues the sequence where the last one
    // stopped.
    Noise n;
    for (int s = 0; s < steps; s += 4) {  // a soft hat on every beat
        const size_t a = size_t(s * step * rate);
        for (size_t i = 0; i < size_t(0.03 * rate) && a + i < m.l.size(); ++i) {
            const double v = n.next() * 0.05 * std::exp(-double(i) / rate * 120.0);
            m.l[a + i] += v;
            m.r[a + i] += v;
        }
    }
    return m.stereo();
}

// The length comes in frames, not seconds, so the result has exactly 2 * frames samples.
std::vector<int16_t> synth_intro(int rate, int frames) {
    Mix m(rate, size_t(frames));
    const double seconds = double(frames) / rate;
    // A rising pad and, at the middle, a low hit with a chord.
    for (int v = 0; v < 3; ++v) m.note(0.0, seconds, 45 + 7 * v, 0.08, 4, 1.3, 0.2, v - 1.0);
    const double hit = seconds / 2.0;
    m.triangle(hit, 0.6, 33, 0.35);
    for (int v = 0; v < 4; ++v)
        m.note(hit, seconds - hit, 57 + chord_note(0, v, false) - 0, 0.08, 6, 1.0, 1.2, 0.0);
    Noise n;
    for (size_t i = 0; i < size_t(hit * rate) && i < m.l.size(); ++i) {
        const double t = double(i) / rate;
        // The noise grows from 0 to 0.06 and stops at the hit.
        const double v = n.next() * 0.06 * (t / hit);
        m.l[i] += v;
        m.r[i] += v;
    }
    return m.stereo();
}

// Sounds are built by appending to s, so consecutive tone() calls play one after the other.
std::vector<int16_t> synth_sfx(SfxId id, int rate) {
    std::vector<double> s;
    Noise n;
    auto tone = [&](double hz_from, double hz_to, double length, double decay, double amp) {
        const size_t count = size_t(length * rate);
        double phase = 0;
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            // Adding up the phase sample by sample keeps the wave continuous while the pitch
            // glides from hz_from to hz_to.
            phase += (hz_from + (hz_to - hz_from) * t / length) / rate;
            const double sq = std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0;
            s.push_back(sq * amp * std::exp(-t * decay) * std::min(1.0, (length - t) / 0.01));
        }
    };
    switch (id) {
        case kSfxJump:
            tone(300, 900, 0.16, 8.0, 0.5);
            break;
        case kSfxCoin:
            // With a decay of 0 this tone holds its level until the 10 ms fade at its end.
            tone(988, 988, 0.06, 0.0, 0.45);
            tone(1319, 1319, 0.22, 10.0, 0.45);
            break;
        case kSfxShot:
            for (size_t i = 0; i < size_t(0.2 * rate); ++i)
                s.push_back(n.next() * 0.6 * std::exp(-double(i) / rate * 18.0));
            break;
        case kSfxSave:
            // The four notes are 72, 76, 79 and 84, a major chord up to the octave.
            for (int k = 0; k < 4; ++k)
                tone(note_hz(72 + chord_note(0, k, false)), note_hz(72 + chord_note(0, k, false)), 0.1, 4.0,
                     0.4);
            break;
        case kSfxSelect:
        // Any value without a case of its own, kSfxCount included, gives the select sound.
        default:
            tone(1500, 1500, 0.04, 20.0, 0.4);
            break;
    }
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = int16_t(std::clamp(std::lround(s[i] * 32767.0), -32768L, 32767L));
    return out;
}

}  // namespace gameassets
