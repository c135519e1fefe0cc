// Fixed-address patches: glyph labels, in-place messages and separators
// written into guest RAM once the game has put the expected bytes there
// (retried every 512th dispatch), VRAM patches written after every upload
// that brings their expected pixels back, and the re-arm after a restore.

#include "core/core_session_hooks.h"
#include "core/dirty_ram.h"
#include "gpu/core/gpu_render.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace text_xlate_detail {

namespace {

// Every byte of [addr, addr + len) lies in the RAM window: both ends do and
// they share the 8 MiB block (so no segment or window edge lies between).
bool range_in_window(uint32_t addr, uint64_t len) {
    if (len == 0) return false;
    const uint64_t last = uint64_t(addr) + len - 1;
    if (last > 0xFFFFFFFFu) return false;
    return in_window(addr) && in_window(uint32_t(last)) && (addr >> 23) == (uint32_t(last) >> 23);
}

bool bytes_match(const uint8_t *ram, uint32_t addr, const std::vector<uint8_t> &src) {
    for (size_t i = 0; i < src.size(); ++i)
        if (ram[ram_index(addr + uint32_t(i))] != src[i]) return false;
    return true;
}

// Stores the bytes through the memory map (so page tracking sees them) and
// makes them the reference for translated code that covers them.
void write_blessed(const uint8_t *ram, uint32_t addr, const uint8_t *bytes, uint32_t len,
                   uint32_t bless_len) {
    for (uint32_t i = 0; i < len; ++i) psx_host_write_byte(addr + i, bytes[i]);
    // The RAM array mirrors: bless each stretch that is contiguous in it.
    for (uint32_t done = 0; done < bless_len;) {
        const uint32_t at = ram_index(addr + done);
        uint32_t run = 1;
        while (done + run < bless_len && ram_index(addr + done + run) == at + run) ++run;
        dirty_ram_text_bless(at, ram + at, run);
        done += run;
    }
}

void put_code(std::vector<uint8_t> &out, uint16_t code) {
    out.push_back(uint8_t(code & 0xFF));
    out.push_back(uint8_t(code >> 8));
}

void glyph_pass(const uint8_t *ram) {
    int32_t pending = 0;
    std::vector<uint16_t> codes;
    std::vector<uint8_t> out;
    for (GlyphLabel &g : g_glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        if (!range_in_window(g.addr, g.width) || !bytes_match(ram, g.addr, g.src)) {
            ++pending;
            continue;
        }
        const uint32_t even = g.width & ~1u;
        codes.clear();
        out.clear();
        sj_encode_fixed(g.text, false, codes);
        for (uint16_t c : codes) {
            if (out.size() + 2 > even) break;
            put_code(out, c);
        }
        while (out.size() + 2 <= even) put_code(out, kFullWidthSpace);
        if (out.empty()) {
            ++pending;
            continue;
        }
        write_blessed(ram, g.addr, out.data(), uint32_t(out.size()), uint32_t(out.size()));
        g.patched = true;
    }
    g_glyph_pending = pending;
}

void message_pass(const uint8_t *ram) {
    int32_t pending = 0;
    std::vector<uint16_t> codes;
    std::vector<uint8_t> out;
    for (MsgInplace &m : g_msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        // The terminator after the text must lie in the window as well.
        const uint64_t reach = m.src.size() + (m.term == kTermFfff ? 2 : m.term == kTermNul ? 1 : 0);
        if (!range_in_window(m.ram_addr, m.src.size()) || !range_in_window(m.ram_addr, reach) ||
            !bytes_match(ram, m.ram_addr, m.src)) {
            ++pending;
            continue;
        }
        codes.clear();
        out.clear();
        sj_encode_fixed(m.text, true, codes);
        for (uint16_t c : codes) put_code(out, c);
        while (out.size() > m.src.size()) out.resize(out.size() - 2);
        if (out.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != kTermNone)
            while (out.size() + 2 <= m.src.size()) put_code(out, kFullWidthSpace);
        const uint32_t text_len = uint32_t(out.size());
        if (m.term == kTermFfff) {
            out.push_back(0xFF);
            out.push_back(0xFF);
        } else if (m.term == kTermNul) {
            out.push_back(0x00);
        }
        // The bless covers two bytes past the text, inside the window.
        uint32_t bless = text_len + 2;
        if (!range_in_window(m.ram_addr, bless)) bless = uint32_t(out.size());
        write_blessed(ram, m.ram_addr, out.data(), uint32_t(out.size()), bless);
        m.patched = true;
    }
    g_msg_inplace_pending = pending;
}

void separator_pass(const uint8_t *ram) {
    int32_t pending = 0;
    static const uint8_t kSeparator[2] = {0xFF, 0xFF};
    for (MsgSep &s : g_msg_seps) {
        if (s.done) continue;
        if (range_in_window(s.addr, 2) && ram[ram_index(s.addr)] == 0x40 &&
            ram[ram_index(s.addr + 1)] == 0x81) {
            write_blessed(ram, s.addr, kSeparator, 2, 2);
            s.done = true;
        } else {
            ++pending;
        }
    }
    g_msg_sep_pending = pending;
}

}  // namespace

void run_fixed_passes(uint8_t *ram) {
    if (g_glyph_pending.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        glyph_pass(ram);
    }
    if (g_msg_inplace_pending.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        message_pass(ram);
    }
    if (g_msg_sep_pending.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        separator_pass(ram);
    }
}

int32_t vram_patches_apply_locked(int32_t ux, int32_t uy, int32_t uw, int32_t uh, bool all) {
    int32_t written = 0;
    for (VramPatch &p : g_vram_patches) {
        if (!all) {
            const int64_t right = int64_t(ux) + uw, bottom = int64_t(uy) + uh;
            if (p.x < ux || p.y < uy || int64_t(p.x) + p.w > right || int64_t(p.y) + p.h > bottom) continue;
        }
        bool same = true;
        for (int32_t j = 0; j < p.h && same; ++j)
            for (int32_t i = 0; i < p.w; ++i)
                if (gr_vram_read(p.x + i, p.y + j) != p.src[size_t(j) * size_t(p.w) + size_t(i)]) {
                    same = false;
                    break;
                }
        if (!same) continue;
        for (int32_t j = 0; j < p.h; ++j)
            for (int32_t i = 0; i < p.w; ++i)
                gr_vram_write(p.x + i, p.y + j, p.repl[size_t(j) * size_t(p.w) + size_t(i)]);
        ++p.applied;
        ++written;
    }
    return written;
}

void rearm_fixed_locked() {
    for (GlyphLabel &g : g_glyph_labels) g.patched = false;
    for (MsgInplace &m : g_msg_inplace) m.patched = false;
    for (MsgSep &s : g_msg_seps) s.done = false;
    g_glyph_pending = int32_t(g_glyph_labels.size());
    g_msg_inplace_pending = int32_t(g_msg_inplace.size());
    g_msg_sep_pending = int32_t(g_msg_seps.size());
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

extern "C" int text_xlate_vram_upload(int x, int y, int w, int h) {
    if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed))
        return 0;
    if (g_core_netplay_hooks.psx_netplay_active()) return 0;
    std::lock_guard<std::mutex> lock(g_mtx);
    return vram_patches_apply_locked(x, y, w, h, false);
}

extern "C" void text_xlate_after_restore(void) {
    std::lock_guard<std::mutex> lock(g_mtx);
    rearm_fixed_locked();
}
