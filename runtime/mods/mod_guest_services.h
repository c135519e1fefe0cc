// What plugins may make the console do on their behalf: call guest
// functions (charged or uncharged), finish CD reads from resident data,
// write guest RAM, drive private SPU voices, upload to SPU RAM and load
// images into VRAM. Plain linkage; emulation thread only; every refusal
// returns 0 (or does nothing) and nothing guest-visible happens inside a
// host-output hook of the own-view netplay mode.
#pragma once

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs guest code from `function` until it returns to `return_address`
// with a0..a3 set; every register, pc, hi and lo are put back afterwards.
// Answers the callee's v0.
uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3);
// The same without charging guest time: within `budget` cycles (0 = no
// limit) the clock is rolled back afterwards; past it the rest is charged
// and *overran is 1.
uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                      int32_t *overran);
// The same, also reporting the cycles the call used.
uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                              uint32_t budget, int32_t *overran, uint64_t *cycles);

// Completes the guest's pending CD read of `count` sectors from `lba` with
// `data` (count * 2048 bytes) when the drive's read matches.
int psx_mod_resident_cd_read(uint32_t destination, const uint8_t *data, uint32_t lba, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t *data);
// Writes as CD-ROM DMA would (address and length multiples of 4).
int psx_mod_dma_write_ram(uint32_t address, const uint8_t *data, uint32_t length, int32_t lba);
// Host stores into guest RAM: leading bytes, aligned words, trailing bytes.
int psx_mod_host_write_ram(uint32_t address, const uint8_t *data, uint32_t length);

int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t params[8], uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t voice_mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right);
uint32_t psx_mod_spu_private_voice_active(void);
// Copies `count` bytes of guest RAM to SPU RAM at `spu_address` through the
// SPU's manual transfer; `stop` leaves the transfer mode off afterwards.
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t count, int stop);
// Uploads a width x height 16-bit image from guest RAM to VRAM at (x, y)
// as a CPU-to-VRAM copy would.
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t source);

#ifdef __cplusplus
}
#endif
