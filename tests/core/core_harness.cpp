// The core tests' call recorder and the device table that logs every call the core makes into it.

#include "core_harness.h"

#include <cstdio>

namespace core_test {

Recorder &recorder() {
    static Recorder r;
    return r;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

namespace {
void log(const std::string &s) { recorder().calls.push_back(s); }
std::string a(uint32_t v) { return hex(v); }

const PsxIoDevices kRecording = {
    [](uint32_t p) {
        log("sio_read " + a(p));
        return recorder().sio_value;
    },
    [](uint32_t p, uint32_t v) { log("sio_write " + a(p) + " " + a(v)); },
    [](int c) {
        log("sio_tick " + std::to_string(c));
        return 0;
    },
    [](uint32_t o, uint32_t n) { log("sio_card_handoff_on_imask " + a(o) + " " + a(n)); },
    [](uint32_t p) {
        log("dma_read " + a(p));
        return recorder().dma_value;
    },
    [](uint32_t p, uint32_t v) { log("dma_write " + a(p) + " " + a(v)); },
    [](uint32_t p, uint32_t v, uint32_t m) { log("dma_write_masked " + a(p) + " " + a(v) + " " + a(m)); },
    [](uint32_t p) {
        log("timers_read " + a(p));
        return recorder().timers_value;
    },
    [](uint32_t p, uint32_t v) { log("timers_write " + a(p) + " " + a(v)); },
    [](uint32_t p) {
        log("cdrom_read " + a(p));
        return recorder().cdrom_value;
    },
    [](uint32_t p, uint32_t v) { log("cdrom_write " + a(p) + " " + a(v)); },
    []() {
        log("gpu_read_gpuread");
        return recorder().gpuread_value;
    },
    []() {
        log("gpu_read_gpustat");
        return recorder().gpustat_value;
    },
    [](uint32_t p) { log("gpu_set_gp0_source " + a(p)); },
    [](uint32_t w) { log("gpu_write_gp0 " + a(w)); },
    [](uint32_t w) { log("gpu_write_gp1 " + a(w)); },
    [](uint32_t p) {
        log("mdec_read " + a(p));
        return recorder().mdec_value;
    },
    [](uint32_t p, uint32_t v) { log("mdec_write " + a(p) + " " + a(v)); },
    [](uint32_t p) {
        log("spu_read " + a(p));
        return recorder().spu_value;
    },
    [](uint32_t p, uint32_t v) { log("spu_write " + a(p) + " " + a(v)); },
    [](uint32_t p, int w) {
        log("render_pass_mmio_read_allowed " + a(p) + " " + std::to_string(w));
        return recorder().allow_reads;
    },
    []() { log("psx_irq_refresh_cause_ip2"); },
};
}  // namespace

const PsxIoDevices *recording_io_devices() { return &kRecording; }

}  // namespace core_test
