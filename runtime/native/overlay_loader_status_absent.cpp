// The overlay loader's status while no loader or background compiler is
// part of this build: nothing is degraded, loading, frozen or registered.
// The overlay loader replaces this file.

#include "native/overlay_loader_status.h"

extern "C" {

const char *autocompile_degraded_reason(void) { return nullptr; }
uint32_t overlay_loader_get_inprogress(void) { return 0; }
int overlay_loader_load_frozen(void) { return 0; }
int overlay_loader_registered_count(void) { return 0; }

void overlay_loader_get_status(int *active, int *valid_count, int *checked_total, char *cache_dir,
                               int cache_dir_size, char *game_id, int game_id_size, uint32_t *, int,
                               int *checked_count, uint32_t *last_crc, int *last_file_found) {
    if (active) *active = 0;
    if (valid_count) *valid_count = 0;
    if (checked_total) *checked_total = 0;
    if (cache_dir && cache_dir_size > 0) cache_dir[0] = '\0';
    if (game_id && game_id_size > 0) game_id[0] = '\0';
    if (checked_count) *checked_count = 0;
    if (last_crc) *last_crc = 0;
    if (last_file_found) *last_file_found = 0;
}
}
