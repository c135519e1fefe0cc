// Reading the HD movie folder: the root, the list of movie folders and
// each movie's index of luminance signatures and CD sector timeline.

#include <cstring>

#include "textures/fmv_hd_internal.h"

namespace fmv_hd {
namespace {

// Assembles little-endian bytes one by one, so neither alignment nor host byte order matters. The
// caller must have checked that four bytes exist at this offset.
uint32_t u32_at(std::string_view b, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// -1 is the marker for a centred picture, so it is the one negative value allowed.
bool offset_ok(int32_t v) { return v >= -1 && v <= 8192; }

}  // namespace

std::vector<std::string> parse_list(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // Either line-end character splits, so CR LF yields an extra empty line that is skipped
        // below.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#' || line == "." || line == "..") continue;
        // Without separators or colons, a name can stand just for a folder directly below the
        // root.
        if (line.find_first_of("/\\:") != std::string_view::npos) continue;
        out.emplace_back(line);
    }
    return out;
}

// Layout: header, one signature per frame, then the sector timeline in the newer format. A
// rejected index leaves both data_left and out as they were.
bool parse_index(std::string_view b, bool legacy, uint64_t& data_left, Movie& out) {
    if (b.size() < 56) return false;
    const bool v3 = b.substr(0, 8) == "FMVHD003";
    if (!v3 && !(legacy && b.substr(0, 8) == "FMVHD002")) return false;
    const size_t header = v3 ? 64 : 56;
    if (b.size() < header) return false;
    Header h{};
    h.frames = u32_at(b, 8);
    h.grid_w = u32_at(b, 12);
    h.grid_h = u32_at(b, 16);
    h.images_per_frame = u32_at(b, 20);
    h.rate_num = u32_at(b, 24);
    h.rate_den = u32_at(b, 28);
    h.pic_w = u32_at(b, 32);
    h.pic_h = u32_at(b, 36);
    h.ref_w = u32_at(b, 40);
    h.ref_h = u32_at(b, 44);
    h.x_off = int32_t(u32_at(b, 48));
    h.y_off = int32_t(u32_at(b, 52));
    if (v3) {
        h.first_lba = int32_t(u32_at(b, 56));
        h.last_lba = int32_t(u32_at(b, 60));
    }
    if (h.frames < 1 || h.grid_w < 1 || h.grid_w > 64 || h.grid_h < 1 || h.grid_h > 64) return false;
    // The limit on the total image count leaves room for the lookup to add its look-ahead of 27 in
    // an int without overflow.
    if (h.images_per_frame < 1 || h.images_per_frame >= 0x40000000u ||
        uint64_t(h.images_per_frame) * h.frames > 0x7FFFFFDFu)
        return false;
    if (h.pic_w > 8192 || h.pic_h > 8192 || h.ref_w > 8192 || h.ref_h > 8192) return false;
    if (!offset_ok(h.x_off) || !offset_ok(h.y_off)) return false;
    if (v3 && (h.first_lba < 0 || h.last_lba < h.first_lba)) return false;
    const uint64_t sig_bytes = uint64_t(h.frames) * h.grid_w * h.grid_h;
    // Either limit plus its header is exactly 64 MiB. Sizes are checked in 64 bits before anything
    // is copied.
    if (sig_bytes > (v3 ? 0x3FFFFC0u : 0x3FFFFC8u) || header + sig_bytes > b.size()) return false;
    const uint64_t timeline_bytes = v3 ? uint64_t(h.frames) * 4 : 0;
    if (header + sig_bytes + timeline_bytes > b.size()) return false;
    if (sig_bytes + timeline_bytes > data_left) return false;
    Movie m;
    m.h = h;
    m.signatures.assign(b.begin() + std::ptrdiff_t(header), b.begin() + std::ptrdiff_t(header + sig_bytes));
    if (v3) {
        m.has_timeline = true;
        m.timeline.resize(h.frames);
        for (uint32_t i = 0; i < h.frames; ++i) {
            const uint32_t v = u32_at(b, size_t(header + sig_bytes + 4ull * i));
            // Sectors must rise strictly, as frame_delivered() finds the current frame by
            // comparing neighbours.
            if (v > 0x40000000u || (i > 0 && v <= m.timeline[i - 1])) return false;
            m.timeline[i] = v;
        }
    }
    data_left -= sig_bytes + timeline_bytes;
    // The caller has already set the folder in out, so it is carried over before out is replaced.
    m.dir = std::move(out.dir);
    out = std::move(m);
    return true;
}

// An unset or empty variable selects fmv_hd beside the program, and "0" turns the feature off. An
// empty result, also given for an overlong path, means no HD movies.
std::string resolve_root(const char* env_dir, const std::string& program_dir) {
    std::string root;
    if (env_dir && env_dir[0]) {
        if (std::strcmp(env_dir, "0") == 0) return {};
        root = env_dir;
    } else {
        root = program_dir + "/fmv_hd";
    }
    return root.size() > kMaxPath ? std::string() : root;
}

}  // namespace fmv_hd
