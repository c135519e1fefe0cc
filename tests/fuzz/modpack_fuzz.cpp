// libFuzzer entry over the TOML files a mod package or texture pack brings:
// a texture pack's texture-pack.toml (its game ids) and a package's
// manifest.toml (read through its own file path, as the store and the
// archive installer read it). The first byte picks the reader; the rest is
// the file's text. Refusals are exceptions or false results with one line;
// a crash, a sanitizer report, a hang or a message of several lines is a
// finding.
#include "mods/mod_package_manager.h"
#include "textures/hd_texture_install_check.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path modpack_fuzz_scratch() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/tessary-modpack-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        // A package folder whose files a fuzzed manifest may name.
        fs::path d(made);
        fs::create_directories(d / "pkg" / "payloads");
        std::ofstream(d / "pkg" / "payloads" / "patch.bin") << "data";
        return d;
    }();
    return dir;
}

void modpack_fuzz_one_line(const std::string& text) {
    if (text.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        try {
            for (const std::string& id : hd_textures_pack_game_ids(text, "texture-pack.toml"))
                (void)hd_textures_normalized_game_id(id);
        } catch (const std::exception& e) {
            modpack_fuzz_one_line(e.what());
        }
        return 0;
    }
    const fs::path manifest = modpack_fuzz_scratch() / "pkg" / "manifest.toml";
    {
        std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    TessaryV4::ModPackage package;
    std::string error;
    if (!TessaryV4::ModPackageManager::read_manifest(manifest, package, &error)) modpack_fuzz_one_line(error);
    return 0;
}
