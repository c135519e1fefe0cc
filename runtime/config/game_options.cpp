// Reads game_options.toml into GameOption records.
#include "config/game_options.h"

#include "config/config_toml.h"
#include "config/parse_hex.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace TessaryV4 {

// The whole document is parsed before any table is looked at, and each [[option]] table is then
// checked and appended in turn. A path that is empty or cannot be examined ends early with an
// empty list, while a malformed table throws out of the loop and takes the local vector with it.
// Within a table the name is read first, because the later error texts quote it.
std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
    std::vector<GameOption> out;
    if (path.empty()) return out;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // The error_code overload reports failure without throwing, so a path whose status cannot be
    // obtained gives the same empty list as an absent one.
    if (ec || !std::filesystem::exists(st)) return out;
    const std::string path_text = path.string();
    const toml::value root = config_detail::parse_config_text(
        config_detail::read_config_text(path, path_text,
                                        fmt::format("game options not found: {}", path_text)),
        path_text);
    if (!root.contains("option")) return out;
    for (const toml::value& e : root.at("option").as_array()) {
        GameOption o;
        o.name = e.at("name").as_string().str;
        o.addr =
            parse_hex(e.at("addr").as_string().str, fmt::format("game_options [[option]] '{}' addr", o.name));
        const std::int64_t size = e.at("size").as_integer();
        const std::uint32_t low = static_cast<std::uint32_t>(size);
        if (low != 1 && low != 2) {
            throw std::runtime_error(
                fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        }
        o.size = low;
        if (e.contains("init_store_pc")) {
            o.init_store_pc = parse_hex(e.at("init_store_pc").as_string().str,
                                        fmt::format("game_options '{}' init_store_pc", o.name));
        }
        // A min without a max is ignored and has_range stays false. With max = 3 alone the range
        // is 0 to 3, and equal bounds are accepted.
        if (e.contains("max")) {
            o.max = e.at("max").as_integer();
            o.min = e.contains("min") ? e.at("min").as_integer() : 0;
            if (o.max < o.min) {
                throw std::runtime_error(
                    fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            }
            o.has_range = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace TessaryV4
