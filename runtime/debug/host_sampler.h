#pragma once
// The host program-counter sampler's interface. This build takes no
// samples: the sampler never starts, reports itself unsupported and its
// ring reads as empty; host_profile reads it through these functions.

#include <stdint.h>

#define HOST_SAMPLER_RING_LEN 1048576u

typedef struct HostPcSample {
    uint64_t pc;     // offset from the image base; 0 outside any image
    uint32_t frame;  // frame number
    uint32_t pass;   // render pass or phase tag
} HostPcSample;

void host_sampler_start(void);
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
const void *host_sampler_image_base(void);
// 1 and the sample of sequence seq while it is held; else 0.
int host_sampler_get(uint64_t seq, HostPcSample *out);
