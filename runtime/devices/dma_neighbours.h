#pragma once
// Services of other subsystems that the DMA controller calls: the devices at
// the far end of each channel, the GPU's linked-list tracking and the
// dirty-RAM map, each defined by its owner in the machine. The overlay
// capture (native code providers, above the machine) is reached through
// g_device_hooks (device_hooks.h).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// GPU core.
void gpu_write_gp0(uint32_t word);
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0_packet(const uint32_t *words, const uint32_t *addresses, uint32_t n);
void gpu_write_gp0_words_from(const uint32_t *words, uint32_t first, uint32_t n);
uint32_t gpu_read_gpuread(void);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t head);
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t word_count);
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t word_count);
// The three above for a header read at node, in that order, with its word
// count.
void gpu_ws_take_linked_list_header(uint32_t node, uint32_t header);
// count empty nodes taken as gpu_ws_take_linked_list_header takes them,
// in one call; 0 (none taken) where each header must be looked at.
int gpu_ws_take_empty_linked_list_nodes(uint32_t count);
void gpu_ws_restore_linked_list_rank(int32_t rank);

// CD-ROM data FIFO.
int cdrom_dma_ready(void);
// cdrom_dma_ready's answer without its effects, and its one effect alone:
// with a transfer to RAM running and the data FIFO drained, the next
// buffered sector is loaded into it (returns 1 when it was).
int cdrom_dma_ready_peek(void);
int cdrom_dma_fifo_prime(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
// The controller's state that the CD-ROM DMA history records.
typedef struct CdromDmaView {
    int32_t last_sector_lba, last_sector_size;
    uint32_t data_pos, data_avail;
    uint8_t mode_reg;
} CdromDmaView;
void cdrom_dma_view(CdromDmaView *out);

// Memory map: the word at *resolved = psx_mod_gpu_dma_resolve_address(
// address), read as psx_read_word reads it (the walk's header read).
uint32_t psx_gpu_dma_read_resolved(uint32_t address, uint32_t *resolved);
// Up to limit linked-list headers peeked from address on (psx_peek_word at
// psx_mod_gpu_dma_resolve_address of each), following the links of empty nodes: stops
// after a node with words or one whose link ends the list, or before a
// header that cannot be peeked. Returns how many were read, the last in
// *last (the look ahead's reads).
uint32_t psx_gpu_dma_peek_run(uint32_t address, uint32_t limit, uint32_t *last);
// Up to limit linked-list headers from address on that are empty and do
// not end the list, each read as psx_gpu_dma_read_resolved reads it where
// that read calls nothing (RAM below the mods' GPU arena, no load hook or
// read watch on), following their links; stops before any other header.
// Returns how many, the last one's link in *next.
uint32_t psx_gpu_dma_empty_run(uint32_t address, uint32_t limit, uint32_t *next);

// Guest execution core: dirty-RAM map.
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);

#ifdef __cplusplus
}
#endif
