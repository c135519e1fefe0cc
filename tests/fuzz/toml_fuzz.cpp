// libFuzzer entry over the four TOML configuration readers, with their size, line-length and
// nesting caps in place. The first byte picks the reader (game description, BIOS profile, game
// options, user settings); the rest is the file's text, written to a scratch folder and read back
// through the reader's own file path. Refusals are exceptions or flags; only a crash, a sanitizer
// report or a hang is a finding.
#include "config/bios_profile.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/tessary-toml-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        // A marker so that the project root is this folder, and a small
        // file that paths in a fuzzed file may name.
        fs::path d(made);
        std::ofstream(d / "CMakeLists.txt") << "\n";
        std::ofstream(d / "seeds.txt") << "\n";
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fs::path file = scratch() / "fuzz.toml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        switch (data[0] & 3) {
            case 0:
                (void)TessaryV4::load_game_config(file);
                break;
            case 1:
                (void)TessaryV4::load_bios_config(file);
                break;
            case 2:
                (void)TessaryV4::load_game_options(file);
                break;
            default:
                (void)TessaryV4::load_user_settings(file);
                break;
        }
    } catch (const std::exception&) {
        // A refusal: the readers report by exception.
    }
    return 0;
}
