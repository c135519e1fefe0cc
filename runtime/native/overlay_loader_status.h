// What the native code providers tell the crash report: the background
// compiler's degraded state and the overlay loader's status.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Why background overlay compilation is degraded, or null when it is not.
const char *autocompile_degraded_reason(void);

// The overlay loader: the module being loaded (0 none), whether loads are
// frozen, the registered modules, and its status (every pointer may be null;
// texts are cut to their sizes).
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
void overlay_loader_get_status(int *active, int *valid_count, int *checked_total, char *cache_dir,
                               int cache_dir_size, char *game_id, int game_id_size, uint32_t *checked,
                               int max_checked, int *checked_count, uint32_t *last_crc, int *last_file_found);

#ifdef __cplusplus
}
#endif
