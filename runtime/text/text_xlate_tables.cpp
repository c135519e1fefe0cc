// Translation tables: the module's stores, reading the TOML tables of the
// "translations" folder for the chosen language, the UTF-8 to Shift-JIS
// encoders, the start-up and language-change entry points and the content
// digest.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/fnv1a.h"
#include "base/messages.h"
#include "config/toml_reader.h"
#include "core/core_session_hooks.h"
#include "core/mod_arenas.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace text_xlate_detail {

std::mutex g_mtx;
std::string g_dir;
std::string g_lang = "en";
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
std::unordered_map<uint64_t, XlateEntry> g_table;
std::vector<MsgInplace> g_msg_inplace;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgSep> g_msg_seps;
std::atomic<int32_t> g_glyph_pending{0}, g_msg_inplace_pending{0}, g_msg_sep_pending{0}, g_vram_patch_n{0};
std::atomic<uint64_t> g_content_digest{0};
uint32_t g_ring_base = 0;
uint32_t g_ring_generation = 0;
bool g_ring_tried = false;

namespace {

// A table file larger than this, or with a longer line, is skipped like one
// that does not parse. A line holds the hex pixels of a VRAM patch of up to
// 128 x 128 pixels. A file at the size cap is mostly such long texts, which
// the parser reads at about 100 work units a byte, so tables get ten times
// the common work budget.
constexpr TessaryV4::TomlLimits kTableLimits{16u << 20, 72u << 10, 10 * TessaryV4::kTomlParseBudget};

std::atomic<int> s_le{-1};  // PSX_XLATE_LE: -1 not read yet

bool le_order() {
    int v = s_le.load(std::memory_order_relaxed);
    if (v < 0) {
        const char *e = std::getenv("PSX_XLATE_LE");
        v = (e && e[0] == '1') ? 1 : 0;
        s_le.store(v, std::memory_order_relaxed);
    }
    return v != 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one UTF-8 code point at text[i] the lenient way the encoders share;
// a malformed or four-byte sequence yields U+3000 (full-width space) for
// one byte.
uint32_t next_code_point(const std::string &s, size_t &i) {
    const auto b = static_cast<uint8_t>(s[i]);
    const size_t left = s.size() - i - 1;
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && left >= 1) {
        const uint32_t cp = (uint32_t(b & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
        i += 2;
        return cp;
    }
    if ((b & 0xF0) == 0xE0 && left >= 2) {
        const uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(uint8_t(s[i + 1]) & 0x3F) << 6) |
                            (uint8_t(s[i + 2]) & 0x3F);
        i += 3;
        return cp;
    }
    ++i;
    return 0x3000;
}

// Shift-JIS code of a printable code point; 0 for the three control codes
// that pass through as themselves (line feed, form feed, carriage return).
uint16_t sj_code(uint32_t cp) {
    static constexpr uint16_t kPunct[0x60 - 0x21] = {
        0x8149, 0x8168, 0x8140, 0x8190, 0x8193,
        0x8195, 0x8166, 0x8169, 0x816A, 0x8196,  // ! " # $ % & ' ( ) *
        0x817B, 0x8143, 0x817C, 0x8144, 0x815E,
        0,      0,      0,      0,      0,  // + , - . / 0..4
        0,      0,      0,      0,      0,
        0x8146, 0x8147, 0x8183, 0x8181, 0x8184,  // 5..9 : ; < = >
        0x8148, 0x8197, 0,      0,      0,
        0,      0,      0,      0,      0,  // ? @ A..H
        0,      0,      0,      0,      0,
        0,      0,      0,      0,      0,  // I..R
        0,      0,      0,      0,      0,
        0,      0,      0,      0x816D, 0x8140,  // S..Z [ backslash
        0x816E, 0x8140, 0x8151,                  // ] ^ _
    };
    if (cp == 0x0A || cp == 0x0C || cp == 0x0D) return 0;
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp >= 'A' && cp <= 'Z') return uint16_t(0x8200 | (cp + 0x1F));
    if (cp >= 'a' && cp <= 'z') return uint16_t(0x8200 | (cp + 0x20));
    if (cp >= '0' && cp <= '9') return uint16_t(0x8200 | (cp + 0x1F));
    if (cp >= 0x21 && cp <= 0x5F) return kPunct[cp - 0x21];
    return kFullWidthSpace;
}

// A key's value when it has the wanted type.
const toml::value *find(const toml::value &table, const char *key) {
    if (!table.is_table()) return nullptr;
    const toml::table &t = table.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}
std::string get_string(const toml::value &table, const char *key, const std::string &def) {
    const toml::value *v = find(table, key);
    return v && v->is_string() ? v->as_string().str : def;
}
int64_t get_int(const toml::value &table, const char *key, int64_t def) {
    const toml::value *v = find(table, key);
    return v && v->is_integer() ? v->as_integer() : def;
}

// The element's text for the current language, falling back to "en" only
// when the language's key is absent.
std::string language_text(const toml::value &e) {
    if (find(e, g_lang.c_str())) return get_string(e, g_lang.c_str(), "");
    return get_string(e, "en", "");
}

Term term_of(const std::string &t) {
    if (t == "ffff" || t == "FFFF") return kTermFfff;
    if (t == "none") return kTermNone;
    return kTermNul;
}

const toml::array *top_array(const toml::value &root, const char *key) {
    const toml::value *v = find(root, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

struct LoadCounts {
    size_t entries = 0, files = 0;
};

void load_entries(const toml::value &root, LoadCounts &n) {
    const toml::array *a = top_array(root, "entry");
    if (!a) return;
    for (const toml::value &e : *a) {
        if (!e.is_table() || !find(e, "src_hex")) continue;
        std::vector<uint8_t> src = hex_to_bytes(get_string(e, "src_hex", ""));
        std::string text = language_text(e);
        if (src.empty() || text.empty()) continue;
        const Term term = term_of(get_string(e, "term", "nul"));
        g_table[fnv1a64(src.data(), src.size())] = XlateEntry{text, term};
        ++n.entries;
        const auto ram_addr = static_cast<uint32_t>(get_int(e, "ram_addr", 0));
        if (ram_addr != 0)
            g_msg_inplace.push_back(MsgInplace{ram_addr, std::move(src), std::move(text), term});
    }
}

void load_glyph_labels(const toml::value &root) {
    const toml::array *a = top_array(root, "glyph_label");
    if (!a) return;
    for (const toml::value &e : *a) {
        if (!e.is_table() || !find(e, "addr") || !find(e, "src_hex")) continue;
        GlyphLabel g;
        g.addr = static_cast<uint32_t>(get_int(e, "addr", 0));
        g.src = hex_to_bytes(get_string(e, "src_hex", ""));
        g.width = static_cast<uint32_t>(get_int(e, "width", int64_t(g.src.size())));
        g.text = language_text(e);
        if (g.src.empty() || g.text.empty() || g.addr == 0 || g.width == 0 || g.width < g.src.size())
            continue;
        g_glyph_labels.push_back(std::move(g));
    }
}

void load_vram_patches(const toml::value &root) {
    const toml::array *a = top_array(root, "vram_patch");
    if (!a) return;
    const std::string lang_key = g_lang + "_hex";
    for (const toml::value &e : *a) {
        if (!e.is_table() || !find(e, "src_hex")) continue;
        const int64_t x = get_int(e, "x", -1), y = get_int(e, "y", -1);
        const int64_t w = get_int(e, "w", 0), h = get_int(e, "h", 0);
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) continue;
        VramPatch p;
        p.x = int32_t(x);
        p.y = int32_t(y);
        p.w = int32_t(w);
        p.h = int32_t(h);
        p.src = hex_to_halfwords(get_string(e, "src_hex", ""));
        if (find(e, lang_key.c_str())) {
            p.repl = hex_to_halfwords(get_string(e, lang_key.c_str(), ""));
        } else if (find(e, "en_hex")) {
            p.repl = hex_to_halfwords(get_string(e, "en_hex", ""));
        }
        const size_t pixels = size_t(w) * size_t(h);
        if (p.src.size() != pixels || p.repl.size() != pixels) continue;
        g_vram_patches.push_back(std::move(p));
    }
}

void load_msg_seps(const toml::value &root) {
    const toml::array *a = top_array(root, "msg_sep");
    if (!a) return;
    for (const toml::value &e : *a) {
        if (!e.is_table()) continue;
        const auto addr = static_cast<uint32_t>(get_int(e, "addr", 0));
        if (addr != 0) g_msg_seps.push_back(MsgSep{addr, false});
    }
}

// Parses one table file; false when it cannot be read or parsed (it is then
// skipped silently). The text passes the configuration files' UTF-8,
// nesting and line checks first, which keep malformed input away from the
// parser.
bool parse_table_file(const std::filesystem::path &path, toml::value &root) {
    try {
        root = TessaryV4::toml_read_file(path, kTableLimits);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool language_active(const std::string &lang) { return !lang.empty() && lang != "jp" && lang != "off"; }

void put_u32(uint64_t &h, uint32_t v) { h = fnv1a64_update(h, &v, sizeof v); }
void put_bytes(uint64_t &h, const void *p, size_t n) {
    put_u32(h, uint32_t(n));
    h = fnv1a64_update(h, p, n);
}

uint64_t content_digest_locked() {
    uint64_t h = kFnv1a64Offset;
    put_bytes(h, g_lang.data(), g_lang.size());
    put_u32(h, g_apply_armed.load() ? 1u : 0u);
    std::vector<uint64_t> keys;
    keys.reserve(g_table.size());
    for (const auto &kv : g_table) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    for (uint64_t k : keys) {
        const XlateEntry &e = g_table.at(k);
        h = fnv1a64_update(h, &k, sizeof k);
        put_bytes(h, e.text.data(), e.text.size());
        put_u32(h, uint32_t(e.term));
    }
    for (const MsgInplace &m : g_msg_inplace) {
        put_u32(h, m.ram_addr);
        put_bytes(h, m.src.data(), m.src.size());
        put_bytes(h, m.text.data(), m.text.size());
        put_u32(h, uint32_t(m.term));
    }
    for (const GlyphLabel &g : g_glyph_labels) {
        put_u32(h, g.addr);
        put_u32(h, g.width);
        put_bytes(h, g.src.data(), g.src.size());
        put_bytes(h, g.text.data(), g.text.size());
    }
    for (const VramPatch &p : g_vram_patches) {
        put_u32(h, uint32_t(p.x) | uint32_t(p.y) << 16);
        put_u32(h, uint32_t(p.w) | uint32_t(p.h) << 16);
        put_bytes(h, p.src.data(), p.src.size() * 2);
        put_bytes(h, p.repl.data(), p.repl.size() * 2);
    }
    for (const MsgSep &s : g_msg_seps) put_u32(h, s.addr);
    return h;
}

}  // namespace

uint32_t ram_index(uint32_t addr) { return addr & g_psx_ram_mask & 0x1FFFFFFFu; }

// The replacement copies live in the mod RAM arena, where the guest reads
// them through the memory map like RAM and no guest stack can reach them.
// The room is taken when a load first arms string replacement, and taken
// again after the arena was reset under it; a failed attempt is not
// repeated until the arena is reset.
void ensure_copy_ring_locked() {
    if (!g_apply_armed.load() || g_table.empty()) return;
    if (g_ring_base != 0 && g_ring_generation == mod_memory_generation) return;
    if (g_ring_base == 0 && g_ring_tried && g_ring_generation == mod_memory_generation) return;
    const uint32_t bytes = kRingSlots * kSlotBytes;
    g_ring_base = psx_mod_memory_alloc(bytes, 8);
    g_ring_generation = mod_memory_generation;
    g_ring_tried = true;
    if (g_ring_base == 0)
        psx_message(
            "text translation: no room for %u bytes of string copies in the mod memory arena; "
            "strings passed to guest functions stay untranslated",
            bytes);
}

std::vector<uint8_t> hex_to_bytes(const std::string &s) {
    std::vector<uint8_t> out;
    out.reserve(s.size() / 2);
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string &s) {
    const std::vector<uint8_t> b = hex_to_bytes(s);
    if (b.empty() || (b.size() & 1)) return {};
    std::vector<uint16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
    return out;
}

void sj_transcode(const std::string &utf8, std::vector<uint8_t> &out) {
    const bool le = le_order();
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = next_code_point(utf8, i);
        const uint16_t code = sj_code(cp);
        if (code == 0) {
            out.push_back(uint8_t(cp));
        } else if (le) {
            out.push_back(uint8_t(code & 0xFF));
            out.push_back(uint8_t(code >> 8));
        } else {
            out.push_back(uint8_t(code >> 8));
            out.push_back(uint8_t(code & 0xFF));
        }
    }
}

void sj_encode_fixed(const std::string &utf8, bool controls, std::vector<uint16_t> &codes) {
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = next_code_point(utf8, i);
        uint16_t code = sj_code(cp);
        if (code == 0) {
            if (!controls) {
                code = kFullWidthSpace;
            } else {
                code = cp == 0x0A ? 0xFFFE : cp == 0x0C ? 0xFC30 : 0xFC10;
            }
        }
        codes.push_back(code);
    }
}

void reset_env_choices_for_test() { s_le.store(-1); }

// Tells the dispatcher whether dispatches need to reach text_xlate_on_dispatch.
void publish_dispatch_watch() {
    g_core_text_dispatch_watch.store(g_capture_on.load() || g_apply_armed.load() ? 1 : 0,
                                     std::memory_order_relaxed);
}

void load_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = 0;
    g_msg_inplace_pending = 0;
    g_msg_sep_pending = 0;
    g_vram_patch_n = 0;
    for (auto &kv : g_inv) kv.second.xl = false;

    std::error_code ec;
    if (g_dir.empty() || !std::filesystem::exists(g_dir, ec)) {
        g_apply_armed = false;
        g_content_digest = content_digest_locked();
        publish_dispatch_watch();
        return;
    }
    const bool active = language_active(g_lang);
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path &p = it->path();
        std::error_code type_ec;
        if (p.extension() == ".toml" && std::filesystem::is_regular_file(p, type_ec)) files.push_back(p);
    }
    // Sorted, so that a later file wins the same way on every machine.
    std::sort(files.begin(), files.end());

    LoadCounts n;
    for (const std::filesystem::path &p : files) {
        toml::value root;
        if (!parse_table_file(p, root)) continue;
        load_entries(root, n);
        if (active) {
            load_glyph_labels(root);
            load_vram_patches(root);
            load_msg_seps(root);
        }
        ++n.files;
    }
    g_glyph_pending = int32_t(g_glyph_labels.size());
    g_msg_inplace_pending = int32_t(g_msg_inplace.size());
    g_msg_sep_pending = int32_t(g_msg_seps.size());
    g_vram_patch_n = int32_t(g_vram_patches.size());
    g_apply_armed = active && (!g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                               !g_msg_inplace.empty() || !g_msg_seps.empty());
    for (auto &kv : g_inv) kv.second.xl = g_table.count(kv.first) != 0;
    ensure_copy_ring_locked();
    g_content_digest = content_digest_locked();
    publish_dispatch_watch();
    psx_line_err(
        "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
        "file(s) in %s (lang=%s apply=%s)\n",
        n.entries, g_glyph_labels.size(), g_vram_patches.size(), g_msg_inplace.size(), n.files, g_dir.c_str(),
        g_lang.c_str(), g_apply_armed ? "on" : "off");
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

extern "C" void text_xlate_init(const char *base, const char *default_lang) {
    const char *env = std::getenv("PSX_LANG");
    std::lock_guard<std::mutex> lock(g_mtx);
    if (env && *env) {
        g_lang = env;
    } else if (default_lang && *default_lang) {
        g_lang = default_lang;
    }
    if (base && *base) g_dir = (std::filesystem::path(base) / "translations").string();
    const char *cap = std::getenv("PSX_XLATE_CAPTURE");
    if (cap && cap[0] == '1') g_capture_on = true;
    if (cap && cap[0] == '0') g_capture_on = false;
    load_tables_locked();
}

extern "C" void text_xlate_set_language(const char *lang) {
    const char *env = std::getenv("PSX_LANG");
    const std::string want = (env && *env) ? env : (lang ? lang : "");
    std::lock_guard<std::mutex> lock(g_mtx);
    if (want == g_lang) return;
    g_lang = want;
    load_tables_locked();
}

extern "C" uint64_t text_xlate_content_digest(void) { return g_content_digest.load(); }
