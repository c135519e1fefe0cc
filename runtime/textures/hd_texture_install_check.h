// The install check of a texture pack a mod offers: finds the pack folder
// inside the folder the player picked, checks that it is a DuckStation-
// layout pack for the mod's game and decodes every replacement image once.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// texture-pack.toml is read up to this size, in lines of any length (many
// values on long lines are held back by the TOML reader's work budget).
inline constexpr std::uint64_t kTexturePackTomlMaxBytes = 1u << 20;

// The game-id form used for comparing: ASCII letters and digits only,
// letters in upper case.
std::string hd_textures_normalized_game_id(std::string_view text);

// The `game_ids` of a texture-pack.toml whose text is `text`; `file` names
// it in messages. Throws std::runtime_error with one line, "<file>: " and
// the reason, for text that does not parse or breaks a cap and for a
// missing `game_ids` or one that is not an array of strings.
std::vector<std::string> hd_textures_pack_game_ids(std::string_view text, const std::string &file);

extern "C" {
#endif

// 1 when the pack is installable: out_root holds the pack folder's
// absolute path and status the success text. 0 with the reason in status.
int gpu_hd_textures_validate_install(const char *folder, const char *target, char *out_root,
                                     size_t out_root_size, char *status, size_t status_size);

#ifdef __cplusplus
}
#endif
