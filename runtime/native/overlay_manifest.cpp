// Reading and validating ".ranges" manifests of overlay modules.

#include "native/overlay_manifest.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "base/regular_file.h"
#include "native/overlay_fields.h"

namespace {

// A manifest names at most 65,536 functions of at most 17 lines of at most
// 160 bytes each; anything larger is not a manifest.
constexpr uint64_t kManifestMaxBytes = 192ull << 20;
constexpr uint32_t kPhysLimit = 0x800000u;

bool is_ws(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// One hexadecimal field of at most max_digits digits, then whitespace or
// the end of the line.
bool hex_field(const char *&p, const char *end, int max_digits, uint64_t *out) {
    while (p < end && is_ws(*p)) ++p;
    uint64_t v = 0;
    int n = 0;
    while (p < end && overlay_hex_digit(*p) >= 0) {
        if (++n > max_digits) return false;
        v = v << 4 | uint64_t(overlay_hex_digit(*p));
        ++p;
    }
    if (n == 0) return false;
    if (p < end && !is_ws(*p)) return false;
    *out = v;
    return true;
}

bool only_ws(const char *p, const char *end) {
    for (; p < end; ++p)
        if (!is_ws(*p)) return false;
    return true;
}

// The checks every entry passes besides its shape: ranges inside 8 MiB and
// the function's address inside one of them.
bool entry_bounds_ok(const OverlayManifestEntry &e) {
    if (e.range_count < 1) return false;
    uint32_t phys = e.address & 0x1FFFFFFFu;
    bool inside = false;
    for (int i = 0; i < e.range_count; ++i) {
        uint32_t s = e.range_start[i] & 0x1FFFFFFFu;
        uint64_t end = uint64_t(s) + e.range_len[i];
        if (s >= kPhysLimit || end > kPhysLimit) return false;
        if (s <= phys && phys < end) inside = true;
    }
    return inside;
}

const char kProvenance[] = "# tessary overlay provenance ";

}  // namespace

int overlay_manifest_entry_structural_ok(const OverlayManifestEntry *e) {
    if (!e || e->range_count < 1 || e->range_count > OVERLAY_MANIFEST_MAX_RANGES) return 0;
    if (!overlay_segment_ok(e->address & 0xE0000000u)) return 0;
    uint32_t phys = e->address & 0x1FFFFFFFu;
    if (phys >= kPhysLimit || (phys & 3u)) return 0;
    bool inside = false;
    for (int i = 0; i < e->range_count; ++i) {
        uint32_t start = e->range_start[i], len = e->range_len[i];
        if (start < 0x80000000u || start > 0x807FFFFFu) return 0;
        if ((start & 3u) || (len & 3u) || len < 4) return 0;
        uint32_t s = start & 0x1FFFFFFFu;
        if (uint64_t(s) + len > kPhysLimit) return 0;
        for (int j = 0; j < i; ++j) {
            uint32_t t = e->range_start[j] & 0x1FFFFFFFu;
            if (s < t + e->range_len[j] && t < s + len) return 0;
        }
        if (s <= phys && phys <= s + len - 4) inside = true;
    }
    return inside ? 1 : 0;
}

bool overlay_manifest_parse(const char *text, size_t len, OverlayManifest *out) {
    OverlayManifest m;
    m.entries.reserve(1024);
    bool seen_segment = false, seen_f = false, seen_header = false;
    const char *p = text, *end = text + len;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *line_end = nl ? nl : end;
        const char *next = nl ? nl + 1 : end;
        size_t line_len = size_t(line_end - p);
        if (line_len > 159) return false;
        const char *cr = static_cast<const char *>(memchr(p, '\r', line_len));
        if (size_t((cr ? cr : line_end) - p) > 128) return false;
        for (const char *q = p; q < line_end; ++q)
            if (*q == 0 || (static_cast<unsigned char>(*q) & 0x80)) return false;

        if (line_len >= sizeof kProvenance - 1 && memcmp(p, kProvenance, sizeof kProvenance - 1) == 0) {
            const char *e = line_end;
            if (e > p && e[-1] == '\r') --e;
            std::string whole(p, e);
            int prov = -1;
            if (whole == "# tessary overlay provenance hosted-v1") prov = 1;
            if (whole == "# tessary overlay provenance orphan-v1") prov = 2;
            m.provenance = seen_header ? -1 : prov;
            seen_header = true;
            p = next;
            continue;
        }

        const char *q = p;
        while (q < line_end && is_ws(*q)) ++q;
        char kind = q < line_end ? *q : 0;
        bool record =
            (kind == 'S' || kind == 'P' || kind == 'F' || kind == 'R') && (q + 1 == line_end || is_ws(q[1]));
        if (!record) {
            p = next;
            continue;
        }
        ++q;
        uint64_t a = 0, b = 0;
        switch (kind) {
            case 'S':
                if (seen_segment || seen_f || !hex_field(q, line_end, 8, &a) || !only_ws(q, line_end))
                    return false;
                if (!overlay_segment_ok(uint32_t(a))) return false;
                m.segment = uint32_t(a);
                seen_segment = true;
                break;
            case 'P':
                if (m.has_pair || !hex_field(q, line_end, 16, &a) || !only_ws(q, line_end)) return false;
                m.pair_id = a;
                m.has_pair = 1;
                break;
            case 'F': {
                if (!hex_field(q, line_end, 8, &a) || !hex_field(q, line_end, 8, &b) || !only_ws(q, line_end))
                    return false;
                if ((uint32_t(a) & 0xE0000000u) != m.segment) return false;
                OverlayManifestEntry e{};
                e.address = uint32_t(a);
                e.crc = uint32_t(b);
                e.present = 1;
                m.entries.push_back(e);
                seen_f = true;
                break;
            }
            case 'R':
                if (!hex_field(q, line_end, 8, &a) || !hex_field(q, line_end, 8, &b) || !only_ws(q, line_end))
                    return false;
                if (b == 0) return false;
                if (seen_f) {
                    OverlayManifestEntry &e = m.entries.back();
                    if (e.range_count >= OVERLAY_MANIFEST_MAX_RANGES) return false;
                    e.range_start[e.range_count] = uint32_t(a);
                    e.range_len[e.range_count] = uint32_t(b);
                    ++e.range_count;
                }
                break;
        }
        p = next;
    }

    if (m.entries.empty()) return false;
    // Every entry gets the full shape check, not only the last one.
    std::vector<uint32_t> phys;
    phys.reserve(m.entries.size());
    for (const OverlayManifestEntry &e : m.entries) {
        if (!overlay_manifest_entry_structural_ok(&e) || !entry_bounds_ok(e)) return false;
        phys.push_back(e.address & 0x1FFFFFFFu);
    }
    std::sort(phys.begin(), phys.end());
    if (std::adjacent_find(phys.begin(), phys.end()) != phys.end()) return false;
    *out = std::move(m);
    return true;
}

bool overlay_manifest_read(const char *path, OverlayManifest *out) {
    std::string text;
    if (!path || !psx::read_regular_file(path, kManifestMaxBytes, text)) return false;
    return overlay_manifest_parse(text.data(), text.size(), out);
}

bool overlay_manifest_path(const char *module_path, char *out, size_t size) {
    size_t n = module_path ? strlen(module_path) : 0;
    if (n < 4 || strcmp(module_path + n - 4, ".dll") != 0) return false;
    if (n - 4 + sizeof ".ranges" > size) return false;
    memcpy(out, module_path, n - 4);
    memcpy(out + n - 4, ".ranges", sizeof ".ranges");
    return true;
}
