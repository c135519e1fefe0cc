// The game ids of a texture pack: the compared form of an id, and the
// `game_ids` of its texture-pack.toml read through the capped TOML reader.

#include <stdexcept>

#include "config/toml_reader.h"
#include "textures/hd_texture_install_check.h"

std::vector<std::string> hd_textures_pack_game_ids(std::string_view text, const std::string& file) {
    try {
        const TessaryV4::TomlLimits limits{kTexturePackTomlMaxBytes, kTexturePackTomlMaxBytes};
        return toml::find<std::vector<std::string>>(TessaryV4::toml_parse_text(text, file, limits),
                                                    "game_ids");
    } catch (const std::exception& e) {
        throw std::runtime_error(file + ": " + TessaryV4::toml_error_line(e));
    }
}

std::string hd_textures_normalized_game_id(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            out.push_back(char(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    }
    return out;
}
