// game_options.toml: the game's own option variables in guest RAM, whose
// values the host keeps for the player across runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

struct GameOption {
    std::string name;
    std::uint32_t addr = 0;
    std::uint32_t size = 1;           // 1 or 2 bytes
    std::uint32_t init_store_pc = 0;  // 0 when not given
    bool has_range = false;           // set when `max` was given
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// The [[option]] tables of the file at `path`, in file order. An empty
// path or a missing file gives an empty list. Throws std::runtime_error
// for a bad size or range, a file that is not a regular file or one that
// breaks a cap of config/config_file.h ("TOML syntax error in ..."), and
// lets the TOML library's own parse, key and type errors through; never
// returns a partial list.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace TessaryV4
