// The text of a game description to be copied into another folder: its
// EXE, discs and seeds, which the build names relative to the folder the
// description sits in, are written as the paths they resolve to, so that
// the copy names the same files wherever it is put.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/game_config.h"

namespace host_test {

inline std::string game_description_with_resolved_paths(const std::filesystem::path& description) {
    const TessaryV4::GameConfig game = TessaryV4::load_game_config(description);
    auto quoted = [](const std::filesystem::path& p) { return "\"" + p.string() + "\""; };
    std::string discs;
    for (const std::filesystem::path& d : game.discs) discs += (discs.empty() ? "" : ", ") + quoted(d);
    std::ifstream file(description, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::istringstream in(text.str());
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("exe = ", 0) == 0) line = "exe = " + quoted(game.exe_path);
        if (line.rfind("discs = ", 0) == 0) line = "discs = [" + discs + "]";
        if (line.rfind("seeds = ", 0) == 0) line = "seeds = " + quoted(game.seeds_path);
        out += line + "\n";
    }
    return out;
}

}  // namespace host_test
