// Text translation's report to the debug server: table and capture counts,
// VRAM patches, glyph labels and captured strings as JSON, and the table
// reload. Every text is escaped and every element is added only when it
// fits whole, so what is written is always one complete JSON value.

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core_session_hooks.h"
#include "text/text_xlate.h"
#include "text/text_xlate_debug.h"
#include "text/text_xlate_detail.h"

namespace {

using namespace text_xlate_detail;

// Longest text shown for a label or the language, in bytes of its UTF-8.
constexpr size_t kTextShown = 256;

// Length of the valid UTF-8 sequence at s[i] (2..4 bytes), or 0.
size_t utf8_run(const std::string &s, size_t i) {
    const auto b = uint8_t(s[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = uint8_t(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The text as the inside of a JSON string: quotes, backslashes and control
// characters escaped, malformed UTF-8 shown as U+FFFD, at most kTextShown
// bytes of the text (cut at a whole character).
std::string escaped(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < kTextShown;) {
        const auto b = uint8_t(s[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
            ++i;
        } else if (b < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", unsigned(b));
            out += u;
            ++i;
        } else if (b < 0x80) {
            out += char(b);
            ++i;
        } else if (const size_t n = utf8_run(s, i); n != 0) {
            if (i + n > kTextShown) break;
            out.append(s, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    return n < 0 ? std::string()
                 : std::string(local, size_t(n) < sizeof local ? size_t(n) : sizeof local - 1);
}

// The caller's buffer: whole pieces only, with room kept for the closing
// text and the NUL. `need` counts what a piece that did not fit would have
// taken, so a buffer too small for even the frame shows in the result.
struct Out {
    char *buf;
    size_t cap;
    size_t len = 0;
    size_t need = 0;

    bool add(const std::string &piece, size_t keep) {
        if (len + piece.size() + keep + 1 > cap) {
            need = len + piece.size() + keep;
            return false;
        }
        std::memcpy(buf + len, piece.data(), piece.size());
        len += piece.size();
        buf[len] = '\0';
        return true;
    }
    // The closing piece: the length written when it fits, else the length
    // the whole answer would have needed.
    int finish(const std::string &piece) { return add(piece, 0) ? int(len) : int(need); }
};

const char *boolean(bool b) { return b ? "true" : "false"; }

int stats(Out &o) {
    size_t glyph_patched = 0, msg_patched = 0;
    uint64_t vram_applied = 0;
    for (const GlyphLabel &g : g_glyph_labels) glyph_patched += g.patched ? 1 : 0;
    for (const MsgInplace &m : g_msg_inplace) msg_patched += m.patched ? 1 : 0;
    for (const VramPatch &p : g_vram_patches) vram_applied += p.applied;
    std::string s = "{\"lang\":\"" + escaped(g_lang) + "\"";
    s += format(
        ",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%" PRIu64
        ",\"hits\":%" PRIu64 ",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d",
        boolean(g_apply_armed.load()), boolean(g_capture_on.load()), g_table.size(), g_inv.size(),
        g_calls.load(), g_hits.load(), g_glyph_labels.size(), glyph_patched, g_glyph_pending.load());
    s += format(",\"vram_patches\":%zu,\"vram_applied\":%" PRIu64
                ",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
                g_vram_patches.size(), vram_applied, g_msg_inplace.size(), msg_patched,
                g_msg_inplace_pending.load());
    return o.finish(s);
}

int vpatch(Out &o) {
    // VRAM is shared state during netplay: nothing is written then.
    const bool writes = g_apply_armed.load() && !g_core_netplay_hooks.psx_netplay_active();
    const int now = writes ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    const std::string head = format("{\"applied_now\":%d,\"patches\":[", now);
    if (!o.add(head, 2)) return o.finish(head + "]}");
    bool first = true;
    for (const VramPatch &p : g_vram_patches) {
        const std::string e = format("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%" PRIu64 "}",
                                     first ? "" : ",", p.x, p.y, p.w, p.h, p.applied);
        if (!o.add(e, 2)) break;
        first = false;
    }
    return o.finish("]}");
}

int glyphs(Out &o) {
    if (!o.add("[", 1)) return o.finish("[]");
    bool first = true;
    for (const GlyphLabel &g : g_glyph_labels) {
        std::string e = format("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",",
                               g.addr, g.width, boolean(g.patched));
        e += escaped(g.text) + "\"}";
        if (!o.add(e, 1)) break;
        first = false;
    }
    return o.finish("]");
}

int captured(Out &o, bool untranslated_only) {
    if (!o.add("[", 1)) return o.finish("[]");
    bool first = true;
    for (uint64_t key : g_inv_order) {
        const CapturedString &c = g_inv.at(key);
        if (untranslated_only && c.xl) continue;
        std::string e = format("%s{\"hash\":\"%016" PRIx64
                               "\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\","
                               "\"len\":%u,\"count\":%" PRIu64 ",\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                               first ? "" : ",", key, c.addr, c.pc, c.ra, unsigned(c.len), c.count,
                               c.term == kTermFfff ? "ffff" : "nul", boolean(c.xl));
        for (uint8_t i = 0; i < c.copied; ++i) e += format("%02x", c.bytes[i]);
        e += "\"}";
        if (!o.add(e, 1)) break;
        first = false;
    }
    return o.finish("]");
}

}  // namespace

extern "C" int text_xlate_debug_json(const char *cmd, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    Out o{buf, size_t(size)};
    const std::string c = cmd ? cmd : "stats";
    std::lock_guard<std::mutex> lock(g_mtx);
    if (c == "reload") {
        load_tables_locked();
        return o.finish(format("{\"reloaded\":true,\"entries\":%zu}", g_table.size()));
    }
    if (c == "stats") return stats(o);
    if (c == "vpatch") return vpatch(o);
    if (c == "glyph") return glyphs(o);
    return captured(o, c == "todo");
}
