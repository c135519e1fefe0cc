// The DuckStation-layout pack's config.yaml: a line-based subset of YAML of
// top-level "Key: value" options and one "Aliases:" block of replacement
// names mapped to image files. Every problem is noted and reading goes on.

#include <stdexcept>
#include <system_error>

#include "base/regular_file.h"
#include "textures/duck_texture_internal.h"

namespace fs = std::filesystem;

namespace duck_texture {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A path from UTF-8 text; throws for text that is not UTF-8, which ends the
// pack's creation.
fs::path utf8_path(const std::string& text) {
    if (!utf8_valid(text)) throw std::runtime_error("texture pack path is not valid UTF-8");
    return fs::path(text);
}

// True when path, with every symbolic link resolved, lies inside folder
// (also resolved): an alias may not lead out of the replacements folder.
bool inside_folder(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path rel = real.lexically_relative(base);
    if (rel.empty()) return false;
    for (const fs::path& part : rel)
        if (part == "..") return false;
    return true;
}

void alias(DuckTexturePack& pack, const std::string& key, std::string value) {
    DuckTextureKey parsed{};
    if (!duck_texture_parse_name(key.c_str(), &parsed)) {
        note(pack, "invalid alias key");
        return;
    }
    const fs::path rel = utf8_path(value);
    bool ok = !value.empty() && !rel.has_root_name() && !rel.has_root_directory() && image_extension(rel);
    for (const fs::path& part : rel)
        if (part == "..") ok = false;
    if (!ok) {
        note(pack, "unsupported alias path");
        return;
    }
    const fs::path target = pack.replacements_dir / rel;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
        note(pack, "alias target missing");
        return;
    }
    if (!inside_folder(target, pack.replacements_dir)) {
        note(pack, "unsupported alias path");
        return;
    }
    if (pack.names.count(stem(parsed))) return;
    add_entry(pack, parsed, target.string());
}

bool decimal_u32(const std::string& text, uint32_t& out) { return number(std::string_view(text), out, 10); }

}  // namespace

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string unquote(std::string text) {
    text = trim(text);
    if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') && text.back() == text[0])
        return text.substr(1, text.size() - 2);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == ' ' && text[i + 1] == '#') return trim(text.substr(0, i));
    return text;
}

bool option(DuckTexturePack& pack, const std::string& key, const std::string& value) {
    DuckTextureConfig& c = pack.config;
    struct U16Option {
        const char* name;
        uint16_t DuckTextureConfig::*member;
    };
    static const U16Option kU16[] = {
        {"MaxVRAMWriteSplits", &DuckTextureConfig::MaxVRAMWriteSplits},
        {"MaxVRAMWriteCoalesceWidth", &DuckTextureConfig::MaxVRAMWriteCoalesceWidth},
        {"MaxVRAMWriteCoalesceHeight", &DuckTextureConfig::MaxVRAMWriteCoalesceHeight},
        {"DumpTextureWidthThreshold", &DuckTextureConfig::DumpTextureWidthThreshold},
        {"DumpTextureHeightThreshold", &DuckTextureConfig::DumpTextureHeightThreshold},
        {"DumpVRAMWriteWidthThreshold", &DuckTextureConfig::DumpVRAMWriteWidthThreshold},
        {"DumpVRAMWriteHeightThreshold", &DuckTextureConfig::DumpVRAMWriteHeightThreshold},
    };
    struct BoolOption {
        const char* name;
        bool DuckTextureConfig::*member;
    };
    static const BoolOption kBool[] = {
        {"DumpTexturePages", &DuckTextureConfig::DumpTexturePages},
        {"DumpFullTexturePages", &DuckTextureConfig::DumpFullTexturePages},
        {"DumpTextureForceAlphaChannel", &DuckTextureConfig::DumpTextureForceAlphaChannel},
        {"DumpVRAMWriteForceAlphaChannel", &DuckTextureConfig::DumpVRAMWriteForceAlphaChannel},
        {"DumpC16Textures", &DuckTextureConfig::DumpC16Textures},
        {"ReducePaletteRange", &DuckTextureConfig::ReducePaletteRange},
        {"ConvertCopiesToWrites", &DuckTextureConfig::ConvertCopiesToWrites},
        {"ReplacementScaleLinearFilter", &DuckTextureConfig::ReplacementScaleLinearFilter},
    };
    for (const U16Option& o : kU16) {
        if (key != o.name) continue;
        uint16_t v = 0;
        if (number(std::string_view(value), v, 10))
            c.*o.member = v;
        else
            note(pack, "invalid config.yaml integer: " + key);
        return true;
    }
    for (const BoolOption& o : kBool) {
        if (key != o.name) continue;
        const std::string v = lower_ascii(value);
        if (v == "true" || v == "1" || v == "yes" || v == "on")
            c.*o.member = true;
        else if (v == "false" || v == "0" || v == "no" || v == "off")
            c.*o.member = false;
        else
            note(pack, "invalid config.yaml boolean: " + key);
        return true;
    }
    if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" ||
        key == "MaxReplacementCacheVRAMUsage") {
        uint32_t v = 0;
        if (!decimal_u32(value, v)) {
            note(pack, "invalid config.yaml cache limit: " + key);
        } else if (key == "MaxHashCacheEntries") {
            pack.max_hash_cache_entries = v > kMaxHashCacheEntries ? kMaxHashCacheEntries : v;
        } else {
            const uint64_t bytes = v > 64 ? kMaxImageBytes : uint64_t(v) * kMiB;
            if (key == "MaxHashCacheVRAMUsageMB") {
                pack.tracked_bytes_limit = bytes;
            } else {
                std::lock_guard<std::mutex> hold(pack.worker.lock);
                pack.worker.budget = bytes;
            }
        }
        return true;
    }
    return false;
}

void read_config(DuckTexturePack& pack, const fs::path& file) {
    std::string text, reason;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(file, kMaxConfigBytes, text, &reason, &refusal)) {
        if (refusal == psx::FileRefusal::kTooLarge || refusal == psx::FileRefusal::kUnreadable)
            note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    read_config_text(pack, text);
}

void read_config_text(DuckTexturePack& pack, const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool in_aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& raw = lines[i];
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > kMaxConfigLine) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(line.substr(0, colon));
        std::string value = unquote(line.substr(colon + 1));
        const bool nested = raw[0] == ' ' || raw[0] == '\t';
        if (nested) {
            if (!in_aliases) {
                note(pack, "unsupported nested config.yaml option: " + key);
                continue;
            }
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                if (i + 1 >= lines.size()) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                const std::string& next = lines[++i];
                size_t indent = 0;
                while (indent < next.size() && (next[indent] == ' ' || next[indent] == '\t')) ++indent;
                if (indent < 4) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                value = trim(next);
            }
            alias(pack, key, value);
            continue;
        }
        in_aliases = false;
        if (key == "Aliases") {
            in_aliases = true;
            continue;
        }
        if (!option(pack, key, value)) note(pack, "unsupported config.yaml option: " + key);
    }
}

}  // namespace duck_texture
