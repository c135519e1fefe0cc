// The shadow verifier: envelope followers on both mixes, one window of 1024
// decimated snapshots (about 1.5 s) at a time, judged by level ratio and the
// best correlation over small lags. A constant level difference is
// calibrated away once; matching windows prove the shadow, and a streak of
// mismatches reverts it and doubles the proof needed next time.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "devices/audio_shadow.h"

namespace {

constexpr float kFollowRate = 0.0075f;
constexpr double kSilence = 0.002;
constexpr uint32_t kFirstPaired = 56;
constexpr uint32_t kLags = 29;

enum Verdict { kSample, kPass, kFail, kSuspect };

double mean(const float *x, uint32_t n) {
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += x[i];
    return s / n;
}

// Pearson correlation of canonical snapshots 56..1023 against shadow
// snapshots shifted back by `shift`; false when either side is flat.
bool pearson(const float *canon, const float *shadow, uint32_t shift, double *out) {
    const uint32_t n = SHADOW_SNAPSHOTS - kFirstPaired;
    double mx = 0, my = 0;
    for (uint32_t i = kFirstPaired; i < SHADOW_SNAPSHOTS; ++i) {
        mx += canon[i];
        my += shadow[i - shift];
    }
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (uint32_t i = kFirstPaired; i < SHADOW_SNAPSHOTS; ++i) {
        const double dx = canon[i] - mx, dy = shadow[i - shift] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (sxx <= 1e-12 || syy <= 1e-12) return false;
    *out = sxy / sqrt(sxx * syy);
    return true;
}

void take_ratio_sample(ShadowVerifier *v, double r) {
    v->ratio_hist[v->ratio_samples % 3] = float(r);
    v->ratio_samples++;
    if (v->ratio_samples < 3) return;
    const double m = (double(v->ratio_hist[0]) + v->ratio_hist[1] + v->ratio_hist[2]) / 3.0;
    for (float h : v->ratio_hist)
        if (fabs(h - m) > 0.1 * m) return;
    double gain = v->gain / m;
    if (gain < 0.25) gain = 0.25;
    if (gain > 4.0) gain = 4.0;
    v->gain = float(gain);
    v->calibrated = 1;
    v->fail_streak = 0;
}

int evaluate(ShadowVerifier *v) {
    v->snap_count = 0;
    const double canon_level =
        (mean(v->canon_snap[0], SHADOW_SNAPSHOTS) + mean(v->canon_snap[1], SHADOW_SNAPSHOTS)) / 2;
    if (canon_level < kSilence) return SHADOW_NO_VERDICT;
    const double shadow_level =
        (mean(v->shadow_snap[0], SHADOW_SNAPSHOTS) + mean(v->shadow_snap[1], SHADOW_SNAPSHOTS)) / 2;
    const double r = shadow_level / canon_level;

    double msd = 0;
    for (int ch = 0; ch < 2; ++ch) {
        const double m = mean(v->canon_snap[ch], SHADOW_SNAPSHOTS);
        double s = 0;
        for (uint32_t i = 0; i < SHADOW_SNAPSHOTS; ++i)
            s += (v->canon_snap[ch][i] - m) * (v->canon_snap[ch][i] - m);
        msd += s / SHADOW_SNAPSHOTS;
    }
    const bool flat = msd <= 1e-10;
    bool has_c = flat;
    double c = flat ? 1.0 : 0.0;
    if (!flat) {
        for (uint32_t k = 0; k < kLags; ++k) {
            double sum = 0;
            int counted = 0;
            for (int ch = 0; ch < 2; ++ch) {
                double p;
                if (pearson(v->canon_snap[ch], v->shadow_snap[ch], 2 * k, &p)) {
                    sum += p;
                    counted++;
                }
            }
            if (!counted) continue;
            const double lag = sum / counted;
            if (!has_c || lag > c) c = lag;
            has_c = true;
        }
    }
    v->last_level_ratio = float(r);
    v->last_correlation = has_c ? float(c) : 0.0f;

    Verdict verdict;
    if (!v->calibrated && has_c && c >= 0.7) {
        const bool sample_range = (r >= 0.2 && r < 0.85) || (r > 1.15 && r <= 5.0);
        if (r >= 0.85 && r <= 1.15) {
            verdict = kPass;
        } else if (sample_range && v->ratio_samples < 6) {
            take_ratio_sample(v, r);
            return SHADOW_NO_VERDICT;
        } else {
            verdict = (r >= 0.55 && r <= 1.6) ? kPass : kFail;
        }
    } else if (r < 0.55 || r > 1.6) {
        verdict = kFail;
    } else {
        verdict = (has_c && c >= 0.5) ? kPass : kSuspect;
    }

    if (verdict == kPass) {
        v->last_verdict_suspect = 0;
        if (v->proven) {
            if (v->fail_streak > 0) v->fail_streak--;
        } else if (++v->passes >= v->passes_required) {
            v->proven = 1;
            v->fail_streak = 0;
        }
        return SHADOW_PASS;
    }
    v->last_verdict_suspect = verdict == kSuspect ? 1 : 0;
    if (!v->proven) {
        v->passes = 0;
    } else if (++v->fail_streak > 2) {
        snprintf(v->reason, sizeof v->reason,
                 "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                 has_c ? c : 0.0, r);
        v->passes_required = v->passes_required * 2 > 16 ? 16 : v->passes_required * 2;
        v->proven = 0;
        v->passes = 0;
        v->fail_streak = 0;
        v->reverts++;
    }
    return SHADOW_NON_PASS;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier *v) {
    memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->passes_required = 1;
}

int shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
    const float in[4] = {fabsf(canon_l), fabsf(canon_r), fabsf(shadow_l), fabsf(shadow_r)};
    for (int i = 0; i < 4; ++i) v->follow[i] += (in[i] - v->follow[i]) * kFollowRate;
    if (++v->decimation < SHADOW_DECIMATION) return SHADOW_NO_VERDICT;
    v->decimation = 0;
    const uint32_t i = v->snap_count++;
    v->canon_snap[0][i] = v->follow[0];
    v->canon_snap[1][i] = v->follow[1];
    v->shadow_snap[0][i] = v->follow[2];
    v->shadow_snap[1][i] = v->follow[3];
    if (v->snap_count < SHADOW_SNAPSHOTS) return SHADOW_NO_VERDICT;
    return evaluate(v);
}
