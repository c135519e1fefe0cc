// Deeply nested TOML in every file a mod or texture pack brings (a texture
// pack's texture-pack.toml, the dub builder's recipe, a package manifest,
// the selection state): each reader refuses it with one line naming the file
// and the line, where the parser used to recurse once per level until the
// stack ran out. The suite also runs under the sanitizer build.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "common/temp_dir.h"
#include "lumicast_fixture.h"
#include "mods/mod_package_manager.h"
#include "textures/hd_texture_install_check.h"

namespace {

namespace fs = std::filesystem;
using namespace lumicast_test;
using TessaryV4::ModPackage;
using TessaryV4::ModPackageManager;

struct Shape {
    const char* name;
    std::string text;
    std::string reason;
};

// What a reader made of `text` written to its file: its one-line message,
// and the path it must name.
struct Reader {
    const char* name;
    std::uint64_t max_bytes;  // larger texts are refused by size first
    std::function<std::pair<std::string, fs::path>(const std::string& text)> read;
};

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(TomlNesting, EveryModAndPackReaderRefusesDeepFilesWithOneLine) {
    test_common::TempDir dir("toml-nesting");
    const std::string deep = "nesting deeper than 32 levels at line ";
    const std::vector<Shape> shapes = {
        // The texture pack of the report: 200,000 levels in 400 KB.
        {"arrays 200000 deep on one line", test_common::nested_array(200000), deep + "1"},
        {"inline tables 60000 deep on one line", test_common::nested_inline_tables(60000), deep + "1"},
        {"arrays 30000 deep, one a line", test_common::nested_array(30000, "\n"), deep + "32"},
        {"inline tables 10000 deep, one a line", test_common::nested_inline_tables(10000, "\n"), deep + "16"},
    };

    const fs::path pack = dir.path() / "ABC12345";
    fs::create_directories(pack / "replacements");
    Discs discs(dir.path() / "dub");
    const fs::path mods = dir.path() / "mods";
    const std::vector<Reader> readers = {
        {"texture-pack.toml", 1u << 20,
         [&](const std::string& text) {
             write_text(pack / "texture-pack.toml", text);
             char root[4096], status[1024];
             EXPECT_EQ(gpu_hd_textures_validate_install(pack.c_str(), "ABC_12345", root, sizeof root, status,
                                                        sizeof status),
                       0);
             const std::string prefix = "Not installed - ";
             std::string s = status;
             EXPECT_EQ(s.rfind(prefix, 0), 0u) << s;
             return std::pair{s.substr(prefix.size()), pack / "texture-pack.toml"};
         }},
        {"recipe", 1u << 20,
         [&](const std::string& text) {
             write_text(discs.recipe_path, text);
             std::string what;
             try {
                 (void)lc::validate_sources(discs.game, discs.donor, discs.recipe_path, {});
             } catch (const std::exception& e) {
                 what = e.what();
             }
             return std::pair{what, discs.recipe_path};
         }},
        {"manifest", 131072,
         [&](const std::string& text) {
             const fs::path manifest = mods / "installed" / "deep" / "1.0.0" / "manifest.toml";
             write_text(manifest, text);
             ModPackage package;
             std::string error;
             EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
             return std::pair{error, manifest};
         }},
        {"state", 8u << 20,
         [&](const std::string& text) {
             write_text(mods / "state.toml", text);
             ModPackageManager store(mods);
             std::string error;
             EXPECT_FALSE(store.load_state(&error));
             EXPECT_TRUE(store.selections.empty());
             return std::pair{error, mods / "state.toml"};
         }},
    };
    for (const Reader& reader : readers) {
        for (const Shape& shape : shapes) {
            if (shape.text.size() > reader.max_bytes) continue;
            SCOPED_TRACE(std::string(reader.name) + ": " + shape.name);
            const auto [message, file] = reader.read(shape.text);
            EXPECT_EQ(message, file.string() + ": " + shape.reason);
        }
    }
    // The manifest's own cap keeps the first two shapes out before their
    // depth is looked at.
    const auto [message, file] = readers[2].read(shapes[0].text);
    EXPECT_EQ(message, file.string() + ": 400005 bytes, over the 131072-byte limit");
}
