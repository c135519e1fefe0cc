#pragma once
// Where the devices meet services built above the machine: the host's
// output volume and the re-simulation state of netplay and the self-check
// (host audio), the memory-card read summary ring (diagnostics), the
// overlay capture of code that CD-ROM DMA loads (native code providers)
// and the on-screen notices of the memory cards (host display). The
// defaults are full volume, never re-simulating, nothing recorded,
// captured or shown; the host fills the table at start-up. The debug server and the
// diagnostics rings are reached through core_debug_hooks.h.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DeviceHooks {
    int (*host_volume_get)(void);  // 0..100
    int (*psx_netplay_is_resimulating)(void);
    int (*psx_selfcheck_resim_active)(void);
    void (*card_read_summary_record)(int port, int command, int sector, int checksum, int data_index,
                                     const uint8_t *data);
    // The game read a card data byte: watch for the store that writes it.
    void (*card_data_writes_arm)(uint8_t value, uint16_t state, uint8_t index, uint8_t slot);
    void (*overlay_capture_before_dma)(uint32_t address, uint32_t length);
    void (*overlay_capture_on_dma)(uint32_t address, uint32_t length, const uint8_t *host);
    // A memory card tells the player something on screen (a card that is
    // not saved); the line on standard error is the card's own.
    void (*memcard_notice)(const char *text);
} DeviceHooks;

// Never holds a null entry.
extern DeviceHooks g_device_hooks;

#ifdef __cplusplus
}
#endif
