// overlayplace: copies a native overlay module and its range list into the
// module cache under the folder the running loader searches for one game:
// <cache>/<game id>/gcc/<arch>/<tag>/<name>.dll and <name>.ranges. The tag
// carries the game description's code-generation hash, so the description
// given here must be the one the program runs with. Every folder from the
// cache root down is closed to other users, as the loader requires.
//   usage: overlayplace <game.toml> <cache root> <module> <ranges> <file name>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "config/game_config.h"
#include "native/overlay_cache_names.h"

namespace fs = std::filesystem;

namespace {

// Modules and range lists built beside the program stay well under this.
constexpr std::uint64_t kPlacedFileLimit = 256ull << 20;

// Publishes a copy whole or not at all: the loader may be reading the cache.
bool place_overlay_copy(const fs::path &from, const fs::path &to, std::string &why) {
    std::string bytes;
    return psx::read_regular_file(from, kPlacedFileLimit, bytes, &why) &&
           psx::atomic_write_file_mode(to, bytes, 0644, &why);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "tessary: usage: overlayplace <game.toml> <cache root> <module> <ranges> <file name>\n");
        return 2;
    }
    const std::string name = argv[5];
    if (psx_overlay_cache_name_parse((name + ".dll").c_str(), nullptr, nullptr) != 1) {
        std::fprintf(stderr, "tessary: %s is not a module name (RRRRRRRR_TTTTTTTT)\n", argv[5]);
        return 2;
    }
    try {
        const TessaryV4::GameConfig game = TessaryV4::load_game_config(argv[1]);
        if (game.id.empty()) {
            std::fprintf(stderr, "tessary: %s names no game id\n", argv[1]);
            return 1;
        }
        const fs::path root = fs::absolute(argv[2]).lexically_normal();
        char tag[1024];
        overlay_cache_tag_dir(tag, sizeof tag, root.c_str(), game.id.c_str(), "gcc",
                              TessaryV4::overlay_codegen_config_hash(game));
        fs::create_directories(tag);
        for (fs::path p = tag;; p = p.parent_path()) {
            chmod(p.c_str(), 0700);
            if (p == root || !p.has_parent_path() || p == p.parent_path()) break;
        }
        // The range list first: a module is never seen without its ranges.
        std::string why;
        if (!place_overlay_copy(argv[4], fs::path(tag) / (name + ".ranges"), why) ||
            !place_overlay_copy(argv[3], fs::path(tag) / (name + ".dll"), why)) {
            std::fprintf(stderr, "tessary: cannot place %s in %s: %s\n", argv[3], tag, why.c_str());
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tessary: %s\n", e.what());
        return 1;
    }
    return 0;
}
