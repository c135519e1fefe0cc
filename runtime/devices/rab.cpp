// Resampling audio ring: kernel construction, the producer's push, and the
// consumer's pull with its rate controller.

#include "devices/rab.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeSeconds = 0.003;
// No ring or kernel larger than this many floats is attempted (16 GiB).
constexpr double kMaxFloats = double(uint64_t(1) << 32);

inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void build_kernel(float *table, int32_t phases, int32_t taps, int32_t half, double cutoff) {
    for (int32_t j = 0; j < phases; ++j) {
        float *row = table + size_t(j) * size_t(taps);
        double sum = 0.0;
        for (int32_t t = 0; t < taps; ++t) {
            double x = double(t + 1 - half) - double(j) / double(phases);
            double u = x / double(half);
            double w = 0.0;
            if (u > -1.0 && u < 1.0)
                w = 0.42 - 0.5 * cos(kPi * (u + 1.0)) + 0.08 * cos(2.0 * kPi * (u + 1.0));
            double a = x * cutoff;
            double s = fabs(a) < 1e-9 ? cutoff : sin(kPi * a) / (kPi * a) * cutoff;
            row[t] = float(w * s);
            sum += double(row[t]);
        }
        if (sum > 1e-12)
            for (int32_t t = 0; t < taps; ++t) row[t] = float(double(row[t]) / sum);
    }
}

inline int16_t to_i16(float sample, double gain) {
    double v = clampd(double(sample) * gain * 32768.0, -32768.0, 32767.0);
    return int16_t(lround(v));
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig *cfg) {
    if (!cfg) return;
    *cfg = RabConfig{};
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180.0;
    cfg->max_ms = 280.0;
    cfg->kp = 0.02;
    cfg->ki = 0.0;
    cfg->max_dev = 0.005;
    cfg->smoothing_ms = 75.0;
    cfg->slew_pct = 0.75;
    cfg->deadband_ms = 1.0;
    cfg->unused_a = 12.0;
    cfg->unused_b = 235.0;
}

int rab_init(RabState *s, const RabConfig *cfg) {
    if (!s || !cfg) return RAB_ERR_NULL;
    if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
    if (cfg->taps < 4 || (cfg->taps & 1)) return RAB_ERR_TAPS;
    if (cfg->phases < 16) return RAB_ERR_PHASES;
    if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0)) return RAB_ERR_RATE;

    memset(s, 0, sizeof *s);
    s->cfg = *cfg;
    s->half = cfg->taps / 2;

    if (double(cfg->phases) * double(cfg->taps) > kMaxFloats) return RAB_ERR_KERNEL_ALLOC;
    s->table = static_cast<float *>(malloc(size_t(cfg->phases) * size_t(cfg->taps) * sizeof(float)));
    if (!s->table) return RAB_ERR_KERNEL_ALLOC;
    const double cutoff = cfg->in_rate > cfg->out_rate ? 0.92 * cfg->out_rate / cfg->in_rate : 0.92;
    build_kernel(s->table, cfg->phases, cfg->taps, s->half, cutoff);

    double span_ms = 40.0 + cfg->target_ms > cfg->max_ms ? 40.0 + cfg->target_ms : cfg->max_ms;
    double body = floor(span_ms * cfg->in_rate / 1000.0);
    if (!(body >= 0.0)) body = 0.0;
    double frames = body + double(cfg->taps) + 2.0;
    if (frames * double(cfg->channels) > kMaxFloats) {
        free(s->table);
        s->table = nullptr;
        return RAB_ERR_RING_ALLOC;
    }
    s->frames = uint64_t(frames);
    s->ring = static_cast<float *>(calloc(size_t(s->frames) * size_t(cfg->channels), sizeof(float)));
    if (!s->ring) {
        free(s->table);
        s->table = nullptr;
        return RAB_ERR_RING_ALLOC;
    }
    s->write_pos = 0;
    s->read_pos = double(s->half - 1);
    s->step = cfg->in_rate / cfg->out_rate;
    s->gain = 0.0;
    s->started = 0;
    return RAB_OK;
}

void rab_free(RabState *s) {
    if (!s) return;
    free(s->table);
    free(s->ring);
    s->table = nullptr;
    s->ring = nullptr;
}

double rab_fill_ms(const RabState *s) {
    double held = double(s->write_pos) - s->read_pos;
    return (held > 0.0 ? held : 0.0) * 1000.0 / s->cfg.in_rate;
}

void rab_push(RabState *s, const int16_t *frames, int32_t n) {
    if (!s || !s->ring || !frames || n <= 0) return;
    const int32_t ch = s->cfg.channels;
    const double full = double(s->frames - 1);
    for (int32_t i = 0; i < n; ++i) {
        if (double(s->write_pos) - s->read_pos >= full) {  // give up the oldest frame
            s->read_pos += 1.0;
            s->overruns += 1;
        }
        float *slot = s->ring + size_t(s->write_pos % s->frames) * size_t(ch);
        for (int32_t c = 0; c < ch; ++c)
            slot[c] = float(frames[size_t(i) * size_t(ch) + size_t(c)]) / 32768.0f;
        s->write_pos += 1;
    }
    s->pushed += uint64_t(n);
}

int32_t rab_pull(RabState *s, int16_t *out, int32_t n) {
    if (!out || n <= 0) return 0;
    if (!s || !s->ring) {  // no ring: silence
        memset(out, 0, size_t(n) * sizeof(int16_t) * size_t(s && s->cfg.channels == 1 ? 1 : 2));
        return n;
    }
    const RabConfig &c = s->cfg;

    double fill = rab_fill_ms(s);
    s->last_fill_ms = fill;
    if (!s->started && fill >= c.target_ms) s->started = 1;

    double dt_ms = clampd(double(n) * 1000.0 / c.out_rate, 0.1, 100.0);
    double dt_s = dt_ms / 1000.0;

    double err = 0.0;
    if (!(fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms))
        err = (fill - c.target_ms) / c.target_ms;
    s->err_smooth += dt_ms / (c.smoothing_ms + dt_ms) * (err - s->err_smooth);

    double v = c.kp * s->err_smooth + s->integrator;
    bool may_integrate = (v >= -c.max_dev && v <= c.max_dev) || (v > c.max_dev && s->err_smooth < 0.0) ||
                         (v < -c.max_dev && s->err_smooth > 0.0);
    if (may_integrate)
        s->integrator = clampd(s->integrator + c.ki * s->err_smooth * dt_s, -c.max_dev, c.max_dev);

    double target = clampd(v, -c.max_dev, c.max_dev);
    double max_move = c.slew_pct / 100.0 * dt_s;
    s->correction += clampd(target - s->correction, -max_move, max_move);
    s->last_correction = s->correction;
    s->step = c.in_rate / c.out_rate * (1.0 + s->correction);

    const int32_t ch = c.channels;
    const int32_t taps = c.taps, half = s->half, phases = c.phases;
    const int64_t write = int64_t(s->write_pos);
    const double fade = 1.0 / (kFadeSeconds * c.out_rate);
    for (int32_t i = 0; i < n; ++i) {
        int64_t d = int64_t(floor(s->read_pos));
        if (s->started && d + half < write && d - half >= -1) {
            int32_t j = int32_t((s->read_pos - double(d)) * double(phases));
            if (j > phases - 1) j = phases - 1;
            const float *k = s->table + size_t(j) * size_t(taps);
            // One division per output frame; the taps step through the
            // ring and wrap at its end.
            uint64_t at = uint64_t(d - half + 1) % s->frames;
            float acc[2] = {0.0f, 0.0f};
            for (int32_t t = 0; t < taps; ++t) {
                const float *slot = s->ring + size_t(at) * size_t(ch);
                acc[0] += k[t] * slot[0];
                if (ch == 2) acc[1] += k[t] * slot[1];
                if (++at == s->frames) at = 0;
            }
            s->last_l = acc[0];
            s->last_r = acc[1];
            s->read_pos += s->step;
            s->gain = s->gain + fade > 1.0 ? 1.0 : s->gain + fade;
        } else {
            s->gain = s->gain - fade < 0.0 ? 0.0 : s->gain - fade;
            if (s->started) s->underruns += 1;
        }
        out[size_t(i) * size_t(ch)] = to_i16(s->last_l, s->gain);
        if (ch == 2) out[size_t(i) * 2 + 1] = to_i16(s->last_r, s->gain);
    }
    s->pulled += uint64_t(n);
    return n;
}

void rab_resume_after_sink(RabState *s) {
    if (!s) return;
    if (rab_fill_ms(s) < s->cfg.target_ms) s->started = 0;
    s->integrator = 0.0;
    s->correction = 0.0;
    s->err_smooth = 0.0;
    s->step = s->cfg.in_rate / s->cfg.out_rate;
}

void rab_get_stats(const RabState *s, RabStats *out) {
    if (!s || !out) return;
    out->pushed = s->pushed;
    out->pulled = s->pulled;
    out->underruns = s->underruns;
    out->overruns = s->overruns;
    out->last_fill_ms = s->last_fill_ms;
    out->last_correction = s->last_correction;
}

}  // extern "C"
