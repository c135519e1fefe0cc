// Fuzz target over what a downloaded DuckStation-layout texture pack feeds
// the program: replacement file names, config.yaml text and replacement
// images (the header probe and the decode). Any input goes through all
// three; results are checked for consistency.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "textures/duck_texture_internal.h"

using namespace duck_texture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A name that parses is written back to the same key, within 192 bytes.
    DuckTextureKey key{};
    if (duck_texture_parse_name(text.c_str(), &key) && text.size() == std::strlen(text.c_str())) {
        char name[192];
        if (!duck_texture_format_name(&key, name, sizeof name)) __builtin_trap();
        DuckTextureKey back{};
        if (!duck_texture_parse_name(name, &back) || std::memcmp(&back, &key, sizeof key) != 0)
            __builtin_trap();
    }

    // config.yaml: aliases lead nowhere (the folder does not exist), so only
    // the reader's own rules and caps are exercised.
    {
        DuckTexturePack pack;
        pack.replacements_dir = "/nonexistent-duck-fuzz/replacements";
        try {
            read_config_text(pack, text);
        } catch (const std::runtime_error&) {
            // An alias path that is not UTF-8 fails the pack's creation.
        }
        if (pack.notes.size() > kNotesTextLimit + kMaxConfigLine + 64) __builtin_trap();
        if (pack.max_hash_cache_entries > kMaxHashCacheEntries) __builtin_trap();
        if (pack.tracked_bytes_limit > kMaxImageBytes || pack.worker.budget > kMaxImageBytes)
            __builtin_trap();
        if (!pack.entries.empty()) __builtin_trap();
    }

    // Images: the probe and the decode agree, within a small budget.
    const uint64_t budget = 4u << 20;
    TextureImageProbe probe;
    DecodedTextureImage image;
    std::string probe_error, decode_error;
    const bool probed = texture_image_probe(data, size, budget, probe, probe_error);
    const bool decoded = texture_image_decode(data, size, budget, image, decode_error);
    if (decoded && !probed) __builtin_trap();
    if (!probed && probe_error != decode_error) __builtin_trap();
    if (decoded) {
        if (image.width != uint32_t(probe.width) || image.height != uint32_t(probe.height)) __builtin_trap();
        if (image.pixels.size() != size_t(image.width) * image.height * 4) __builtin_trap();
    } else if (!image.pixels.empty() || decode_error.empty()) {
        __builtin_trap();
    }
    return 0;
}
