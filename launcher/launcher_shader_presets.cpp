// Shader preset scan, naming, caching and matching for the Shader row.

#include "launcher_shader_presets.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Keeps one sorted, process-wide list of shader presets and works out how their paths are stored
// and matched. A refresh compares the root folder and its modification time with the remembered
// pair and walks the tree only on a difference. The walk fills the list that shader_presets()
// hands out by reference, so a later walk replaces the entries behind that reference. The two path
// functions hold no state: one turns an entry's path into the stored form, the other recognises
// that form again.
std::vector<ShaderPresetEntry> g_shader_presets;
fs::path g_scanned_root;
fs::file_time_type g_scanned_time{};
bool g_scanned = false;

bool hidden_component(const fs::path& rel) {
    for (const fs::path& part : rel) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
    }
    return false;
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string shader_preset_name(const fs::path& relative) {
    fs::path stem = relative;
    stem.replace_extension();
    std::string name = stem.generic_string();
    bool word_start = true;
    for (char& c : name) {
        // word_start holds whether the previous character was a space, so a digit also uses up the
        // start of a word: "crt/3d_mask.glslp" becomes "Crt 3d Mask".
        if (c == '-' || c == '/' || c == '_') c = ' ';
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!space && word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word_start = space;
    }
    return name;
}

void shader_presets_scan(const fs::path& root) {
    g_shader_presets.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(root, ec);
    if (st.type() == fs::file_type::none || st.type() == fs::file_type::not_found) return;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code tec;
        const bool regular = entry.is_regular_file(tec);  // follows links
        if (tec || !regular) continue;
        const std::string ext = lower_ascii(entry.path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        std::error_code rec;
        // fs::relative resolves links first, so the name comes from a link's target. A target
        // outside the root gives a path starting with "..", which hidden_component rejects.
        const fs::path rel = fs::relative(entry.path(), root, rec);
        if (rec || rel.empty() || hidden_component(rel)) continue;
        g_shader_presets.push_back({shader_preset_name(rel), entry.path().generic_string()});
    }
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

bool shader_presets_refresh(const fs::path& root) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(root, ec);
    // An unreadable time becomes a fixed stamp, so a missing root is walked once, not on every
    // call, until it appears.
    const fs::file_time_type stamp = ec ? fs::file_time_type{} : t;
    if (g_scanned && root == g_scanned_root && stamp == g_scanned_time) return false;
    shader_presets_scan(root);
    g_scanned = true;
    g_scanned_root = root;
    g_scanned_time = stamp;
    return true;
}

const std::vector<ShaderPresetEntry>& shader_presets() { return g_shader_presets; }

bool shader_path_matches(const std::string& preset_path, const char* current, const fs::path& exe_dir) {
    if (current == nullptr || *current == '\0') return false;
    std::error_code ec;
    // Compares file identity rather than spelling, so differently written paths to one file still
    // match.
    if (fs::equivalent(preset_path, current, ec) && !ec) return true;
    const fs::path stored(current);
    if (stored.is_absolute()) return false;
    std::error_code ec2;
    return fs::equivalent(preset_path, exe_dir / stored, ec2) && !ec2;
}

std::string shader_preset_stored_path(const std::string& preset_path, const fs::path& shader_root) {
    std::error_code ec;
    const fs::path rel = fs::relative(preset_path, shader_root, ec);
    if (ec || rel.empty() || *rel.begin() == "..") return preset_path;
    return (fs::path("assets/shaders") / rel).generic_string();
}
