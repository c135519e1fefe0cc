// Reading the native text catalogue (JSON, schema 1) and strict UTF-8
// decoding of its texts.

#include "text/native_text_catalog.h"

#include <nlohmann/json.hpp>

namespace TessaryV4 {

namespace {

std::string string_field(const nlohmann::json& e, const char* key) {
    if (!e.is_object()) return {};
    const auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool lower_hex_sha256(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool NativeTextCatalog::load(const std::string& json, const std::string& language, std::string& error) {
    error.clear();
    entries_.clear();
    if (json.size() > kNativeCatalogMaxBytes) {
        error = "Translation catalog exceeds 8 MiB";
        return false;
    }
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    const auto field = [&](const char* key) -> const nlohmann::json* {
        if (!root.is_object()) return nullptr;
        const auto it = root.find(key);
        return it == root.end() ? nullptr : &*it;
    };
    const nlohmann::json* schema = field("schema");
    const nlohmann::json* lang = field("language");
    const nlohmann::json* list = field("entries");
    // The number 1, however it is written (1, 1.0, 1e0).
    const bool schema_ok = schema && schema->is_number() && schema->get<double>() == 1.0;
    const bool lang_ok = lang && lang->is_string() && !lang->get<std::string>().empty() &&
                         (language.empty() || lang->get<std::string>() == language);
    if (!schema_ok || !lang_ok || !list || !list->is_array()) {
        error = "Expected native-text schema 1 and the selected language";
        return false;
    }
    std::map<std::string, NativeTextEntry> taken;
    std::vector<uint32_t> scalars;
    std::string why;
    for (const nlohmann::json& e : *list) {
        NativeTextEntry n{string_field(e, "id"), string_field(e, "original"), string_field(e, "translation"),
                          string_field(e, "source_sha256")};
        const auto t = e.is_object() ? e.find("translation") : e.end();
        if (!e.is_object() || n.id.empty() || n.id.size() > 160 || n.original.empty() || t == e.end() ||
            !t->is_string() || taken.count(n.id)) {
            error = "Invalid or duplicate translation ID: " + n.id;
            return false;
        }
        if (!lower_hex_sha256(n.source_sha256)) {
            error = "Missing source SHA-256: " + n.id;
            return false;
        }
        if (!native_text_utf8(n.original, scalars, why) || !native_text_utf8(n.translation, scalars, why)) {
            error = n.id + ": " + why;
            return false;
        }
        std::string id = n.id;
        taken.emplace(std::move(id), std::move(n));
    }
    entries_ = std::move(taken);
    return true;
}

const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

bool native_text_utf8(const std::string& text, std::vector<uint32_t>& out, std::string& error) {
    out.clear();
    error.clear();
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        size_t n;
        uint32_t cp, min;
        if (b >= 0x01 && b <= 0x7F) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4, cp = b & 0x07, min = 0x10000;
        } else {
            error = "Invalid UTF-8 text";
            out.clear();
            return false;
        }
        if (i + n > text.size()) {
            error = "Truncated UTF-8 text";
            out.clear();
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            const auto c = uint8_t(text[i + k]);
            if (c < 0x80 || c > 0xBF) {
                error = "Invalid UTF-8 continuation";
                out.clear();
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "Invalid Unicode scalar";
            out.clear();
            return false;
        }
        out.push_back(cp);
        i += n;
    }
    return true;
}

}  // namespace TessaryV4
