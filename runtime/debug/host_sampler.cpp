// The inactive host PC sampler: nothing starts or feeds it, so its count
// stays 0 and no sample is ever held.

#include "debug/host_sampler.h"

static_assert(sizeof(HostPcSample) == 16, "host sample layout");

namespace {
const uint64_t s_sampler_seq = 0;
}

void host_sampler_start(void) {}
int host_sampler_supported(void) { return 0; }
uint64_t host_sampler_seq(void) { return s_sampler_seq; }
const void *host_sampler_image_base(void) { return nullptr; }

int host_sampler_get(uint64_t seq, HostPcSample *out) {
    // No ring is kept, so no sequence number is ever held.
    (void)seq;
    (void)out;
    return 0;
}
