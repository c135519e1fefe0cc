// The SPU float re-mix and its switch. After every SPU batch the guest voices
// are re-mixed in floating point with Catmull-Rom interpolation from the
// mixer's tap records; the verifier judges the result, and only a proven
// shadow replaces the batch. CD/XA input always keeps the canonical mix.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devices/audio_shadow.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "devices/spu_state.h"

namespace {

int32_t s_cfg;
int32_t s_shadow_enabled = -1;
float shadow_l[SPU_BATCH_MAX];
float shadow_r[SPU_BATCH_MAX];
uint64_t s_cd_consumed;
int32_t s_cd_bypass;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;

inline float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * ((p2 - p0) / 2 + t * ((p0 - 2.5f * p1 + 2 * p2 - p3 / 2) +
                                          t * (1.5f * p1 - p0 / 2 - 1.5f * p2 + p3 / 2)));
}

void mix_frame(const SpuShadowTapFrame &tap, float gain, float *out_l, float *out_r) {
    float sum_l = 0, sum_r = 0;
    for (const SpuShadowTapVoice &v : tap.voice) {
        if (!v.present) continue;
        const float s = catmull_rom(v.p[0], v.p[1], v.p[2], v.p[3], v.frac) * (float(v.env) / 32768.0f);
        sum_l += s * float(v.vol_l_half) / 16384.0f;
        sum_r += s * float(v.vol_r_half) / 16384.0f;
    }
    *out_l = float(tap.main_l_half) / 16384.0f * sum_l * gain / 32768.0f;
    *out_r = float(tap.main_r_half) / 16384.0f * sum_r * gain / 32768.0f;
}

int16_t to_pcm(float x) {
    const float s = x * 32768.0f;
    if (s <= -32768.0f) return -32768;
    if (s >= 32767.0f) return 32767;
    return int16_t(s);
}

}  // namespace

extern "C" {

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_shadow_enabled = -1;
}

bool spu_shadow_enabled(void) {
    if (s_shadow_enabled < 0) {
        const char *env = getenv("PSX_AUDIO_SHADOW");
        if (env)
            s_shadow_enabled = (env[0] != '\0' && strchr("1OTYoty", env[0]) != nullptr) ? 1 : 0;
        else
            s_shadow_enabled = s_cfg ? 1 : 0;
    }
    return s_shadow_enabled != 0;
}

int spu_shadow_reset(void) {
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    memset(&s_info, 0, sizeof s_info);
    const bool on = spu_shadow_enabled();
    s_info.active = on ? 1 : 0;
    s_info.gain = 1.0f;
    return on ? 1 : 0;
}

void spu_shadow_process(int16_t *frames, int32_t n) {
    if (!frames || n <= 0 || !spu_shadow_enabled()) return;

    const uint16_t ctrl = uint16_t(spu_ctrl_read());
    const uint64_t consumed = g_spu.cd_push_frames - g_spu.cd_frame_count;
    if (g_spu.cd_frame_count > 0 || consumed != s_cd_consumed) {
        s_cd_consumed = consumed;
        if (ctrl & SPU_CTRL_CD_ENABLE) {
            if (!s_cd_bypass) {
                shadow_verifier_init(&s_verifier);
                s_info.proven = 0;
                s_info.last_correlation = 0;
                s_info.last_level_ratio = 0;
                s_info.gain = 1.0f;
                snprintf(s_info.reason, sizeof s_info.reason, "%s",
                         "CD/XA input uses the complete canonical mix");
                fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
            }
            s_cd_bypass = 1;
            return;
        }
    }
    s_cd_bypass = 0;

    const uint32_t count = uint32_t(n) > SPU_BATCH_MAX ? SPU_BATCH_MAX : uint32_t(n);
    const uint32_t tapped = spu_shadow_tap_count() < count ? spu_shadow_tap_count() : count;
    const SpuShadowTapFrame *taps = spu_shadow_tap_buffer();
    for (uint32_t f = 0; f < count; ++f) {
        if (f < tapped && taps[f].spu_enabled)
            mix_frame(taps[f], s_verifier.gain, &shadow_l[f], &shadow_r[f]);
        else
            shadow_l[f] = shadow_r[f] = 0.0f;
    }

    const bool was_proven = s_verifier.proven != 0;
    for (uint32_t f = 0; f < count; ++f)
        shadow_verifier_judge(&s_verifier, frames[f * 2] / 32768.0f, frames[f * 2 + 1] / 32768.0f,
                              shadow_l[f], shadow_r[f]);

    s_info.active = 1;
    s_info.proven = s_verifier.proven;
    s_info.reverts = s_verifier.reverts;
    s_info.last_correlation = s_verifier.last_correlation;
    s_info.last_level_ratio = s_verifier.last_level_ratio;
    s_info.gain = s_verifier.gain;
    if (was_proven && !s_verifier.proven) {
        memcpy(s_info.reason, s_verifier.reason, sizeof s_info.reason);
        if (s_verifier.reason[0])
            fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n",
                    s_verifier.reason);
        s_verifier.reason[0] = '\0';
    }

    if (s_verifier.proven)
        for (uint32_t f = 0; f < count; ++f) {
            frames[f * 2] = to_pcm(shadow_l[f]);
            frames[f * 2 + 1] = to_pcm(shadow_r[f]);
        }
}

void spu_shadow_get_info(SpuShadowInfo *out) {
    if (out) *out = s_info;
}

}  // extern "C"
