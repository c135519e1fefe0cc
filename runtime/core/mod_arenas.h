#pragma once
// Guest-visible memory that mods add outside the console's map: a 1 MiB
// RAM arena at physical 0x1F000000 and an 8 MiB GPU-DMA arena at physical
// 0x00800000, both bump-allocated.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_MEMORY_BYTES 0x100000u
#define PSX_MOD_GPU_DMA_BYTES 0x800000u

extern uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
extern uint32_t mod_memory_used;
// Counts the resets of the RAM arena, so that a holder of room in it can
// tell that its room was given up.
extern uint32_t mod_memory_generation;
extern uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
extern uint32_t mod_gpu_dma_memory_used;

// Zeroed bytes in the arena; returns the guest address or 0.
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t len);
int psx_mod_memory_begin_session(int reset);
int psx_mod_memory_reset_session(void);

#ifdef __cplusplus
}
#endif
