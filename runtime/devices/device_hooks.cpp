// The devices' table of services above the machine, with its defaults:
// full host volume, no netplay or self-check re-simulation, no card read
// summary, no overlay capture and no card notices on screen.
// netplay_attach_machine_hooks fills the re-simulation query; the host's
// volume control and on-screen display, the self-check, the debug server's
// card ring and the overlay loader replace theirs when they are built.

#include "devices/device_hooks.h"

namespace {

int full_volume(void) { return 100; }
int not_resimulating(void) { return 0; }
void no_card_summary(int, int, int, int, int, const uint8_t *) {}
void no_card_arm(uint8_t, uint16_t, uint8_t, uint8_t) {}
void no_capture_before(uint32_t, uint32_t) {}
void no_capture(uint32_t, uint32_t, const uint8_t *) {}
void no_notice(const char *) {}

}  // namespace

extern "C" {

DeviceHooks g_device_hooks = {
    .host_volume_get = full_volume,
    .psx_netplay_is_resimulating = not_resimulating,
    .psx_selfcheck_resim_active = not_resimulating,
    .card_read_summary_record = no_card_summary,
    .card_data_writes_arm = no_card_arm,
    .overlay_capture_before_dma = no_capture_before,
    .overlay_capture_on_dma = no_capture,
    .memcard_notice = no_notice,
};

}  // extern "C"
