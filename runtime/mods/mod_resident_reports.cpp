// Around the resident packs: pruning of older cache files, the status
// registry that owns prepared packs, the ring of logged resident reads, and
// their JSON reports for the debug server.

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/core_debug_hooks.h"
#include "mods/mod_resident_detail.h"
#include "mods/mod_resident_status.h"
#include "psx_cycles.h"

namespace fs = std::filesystem;

namespace TessaryV4::mod_resident_detail {

namespace {

// "<format>-" followed by exactly 32 lowercase hexadecimal digits and ".pack".
bool pack_name_of_format(const std::string &name, const std::string &format) {
    const std::size_t prefix = format.size() + 1, suffix = 5;
    if (name.size() != prefix + 32 + suffix) return false;
    if (name.compare(0, format.size(), format) != 0 || name[format.size()] != '-') return false;
    if (name.compare(prefix + 32, suffix, ".pack") != 0) return false;
    for (std::size_t i = prefix; i < prefix + 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

constexpr std::uint32_t kEventCapacity = 8192;
constexpr std::size_t kOpBytes = 32;

struct ResidentEvent {
    std::uint64_t seq = 0, frame = 0, cycle = 0;
    char op[kOpBytes] = {};
    std::int32_t file = 0;
    std::uint32_t lba = 0, bytes = 0, served = 0;
};

ResidentEvent g_events[kEventCapacity];
std::uint64_t g_event_total = 0;

// Copies the whole text and its NUL into dst when they fit.
int deliver(const std::string &text, char *dst, std::size_t size) {
    if (!dst || text.size() >= size) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *fmt, ...) {
    // Room for the longest piece: three 64-bit numbers with their keys.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buf, std::min<std::size_t>(std::size_t(n), sizeof buf - 1));
}

}  // namespace

void prune(const fs::path &target, const std::string &format, std::uint32_t keep) {
    try {
        struct Candidate {
            fs::path path;
            fs::file_time_type time;
        };
        std::vector<Candidate> candidates;
        std::error_code ec;
        fs::directory_iterator it(target.parent_path(), ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path &p = it->path();
            if (p == target || !pack_name_of_format(p.filename().string(), format)) continue;
            candidates.push_back({p, {}});
        }
        if (candidates.size() <= keep) return;
        for (Candidate &c : candidates) {
            std::error_code tec;
            c.time = fs::last_write_time(c.path, tec);
            if (tec) c.time = fs::file_time_type::min();
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate &a, const Candidate &b) { return a.time > b.time; });
        for (std::size_t i = keep; i < candidates.size(); ++i) {
            std::error_code rec;
            fs::remove(candidates[i].path, rec);
        }
    } catch (const std::exception &) {
        // Pruning is best effort; the cache only grows.
    }
}

std::vector<Record> &records() {
    static std::vector<Record> r;
    return r;
}

void json_string(std::string &out, const char *text) {
    out.push_back('"');
    for (const char *p = text ? text : ""; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20) {
            appendf(out, "\\u%04x", c);
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
}

std::uint64_t event_total() { return g_event_total; }

}  // namespace TessaryV4::mod_resident_detail

using namespace TessaryV4::mod_resident_detail;

extern "C" {

int psx_resident_status_json(char *buf, size_t size) {
    if (!buf) return 0;
    std::string out = "[";
    bool first = true;
    for (const Record &r : records()) {
        if (!first) out.push_back(',');
        first = false;
        const PSXResidentPack *p = r.pack.get();
        out += "{\"title\":";
        json_string(out, r.title.c_str());
        out += ",\"format\":";
        json_string(out, r.format.c_str());
        out += ",\"state\":";
        json_string(out, r.state.c_str());
        out += ",\"error\":";
        json_string(out, r.error.c_str());
        out += ",\"path\":";
        json_string(out, r.path.c_str());
        appendf(out, ",\"files\":%u", p ? unsigned(p->files.size()) : 0u);
        appendf(out, ",\"modified\":%u", p ? p->modified : 0u);
        appendf(out, ",\"derived\":%u", p ? unsigned(p->derived.size()) : 0u);
        appendf(out, ",\"blobs\":%u", p ? unsigned(p->blobs.size()) : 0u);
        appendf(out, ",\"bytes\":%llu", p ? static_cast<unsigned long long>(p->data_size()) : 0ull);
        appendf(out, ",\"ms\":%.1f}", r.ms);
    }
    out.push_back(']');
    return deliver(out, buf, size);
}

uint32_t psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served) {
    const std::uint64_t n = g_event_total++;
    ResidentEvent &e = g_events[n & (kEventCapacity - 1)];
    e.seq = n;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    // The text is copied (bounded): a caller's buffer may not outlive the
    // event.
    const char *text = (op && *op) ? op : "?";
    std::size_t len = 0;
    while (len < kOpBytes - 1 && text[len]) ++len;
    std::memcpy(e.op, text, len);
    e.op[len] = '\0';
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served ? 1u : 0u;
    return served;
}

int psx_resident_events_json(char *buf, size_t size, uint64_t frame_lo, uint64_t frame_hi, uint32_t count) {
    if (!buf) return 0;
    const std::uint64_t total = g_event_total;
    const std::uint64_t walk = std::min<std::uint64_t>(total, kEventCapacity);
    std::vector<const ResidentEvent *> taken;
    for (std::uint64_t k = 0; k < walk && taken.size() < count; ++k) {
        const ResidentEvent &e = g_events[(total - 1 - k) & (kEventCapacity - 1)];
        if (e.frame >= frame_lo && e.frame <= frame_hi) taken.push_back(&e);
    }
    std::string out;
    appendf(out, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", static_cast<unsigned long long>(total),
            kEventCapacity);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        const ResidentEvent &e = **it;
        if (it != taken.rbegin()) out.push_back(',');
        appendf(out,
                "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":", static_cast<unsigned long long>(e.seq),
                static_cast<unsigned long long>(e.frame), static_cast<unsigned long long>(e.cycle));
        json_string(out, e.op);
        appendf(out, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}", e.file, e.lba, e.bytes, e.served);
    }
    out += "]}";
    return deliver(out, buf, size);
}

}  // extern "C"
