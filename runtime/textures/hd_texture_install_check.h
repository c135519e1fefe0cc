// The install check of a texture pack a mod offers: finds the pack folder
// inside the folder the player picked, checks that it is a DuckStation-
// layout pack for the mod's game and decodes every replacement image once.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <string_view>

// The game-id form used for comparing: ASCII letters and digits only,
// letters in upper case.
std::string hd_textures_normalized_game_id(std::string_view text);

extern "C" {
#endif

// 1 when the pack is installable: out_root holds the pack folder's
// absolute path and status the success text. 0 with the reason in status.
int gpu_hd_textures_validate_install(const char *folder, const char *target, char *out_root,
                                     size_t out_root_size, char *status, size_t status_size);

#ifdef __cplusplus
}
#endif
