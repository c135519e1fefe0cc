// The background compiler's shared state and its read-outs: the result
// line parser, the command splitter, the degraded reason, the status JSON,
// and the toolchain checks the overlay worker asks before configuring it.

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "native/autocompile.h"
#include "native/autocompile_detail.h"
#include "native/overlay_loader_status.h"
#include "platform/clock.h"

namespace autocompile_detail {

namespace {

// Holds the one Compiler object that the runner and the publication share, and turns its state
// into answers for callers. The degraded reason has its own lock and an atomic flag, so it can be
// recorded and read without the compiler's lock. The status copies the publication and output
// fields under that lock, then formats them after releasing it. The parsing helpers work on the
// text they are given and touch no shared state.
Compiler s_compiler;

char s_degraded[kReasonLimit + 1];
std::mutex s_degraded_lock;
std::atomic<int> s_degraded_set{0};

// -1 means not looked up yet; 0 and 1 are the remembered answer.
std::atomic<int> s_toolchain{-1};

constexpr size_t kReasonJsonLimit = 712;
constexpr size_t kTailJsonBytes = 900;
constexpr size_t kTailJsonLimit = 2040;

// Reads decimal digits into a u32; false without digits or on overflow.
bool read_u32(const char *&p, const char *end, uint32_t *out) {
    uint64_t v = 0;
    const char *start = p;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        // Tested after each digit, so the value before a step fits 32 bits and ten times it fits
        // 64. "4294967295" is accepted and "4294967296" is refused.
        if (v > 0xFFFFFFFFull) return false;
        ++p;
    }
    if (p == start) return false;
    *out = uint32_t(v);
    return true;
}

// Moves the position only on a match; the length test comes first, so nothing past the end is
// compared.
bool take(const char *&p, const char *end, const char *text) {
    const size_t n = strlen(text);
    if (size_t(end - p) < n || memcmp(p, text, n) != 0) return false;
    p += n;
    return true;
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

Compiler &compiler() { return s_compiler; }

uint64_t now_ms() { return plat_clock_now_ns() / 1000000ull; }

// Writes the outputs only after the whole line has been accepted, so a refused line leaves the
// earlier counts as they were. "PSX_SHARD_RESULT ok=3 failed=0 skipped=12 ms=40" gives 3, 0 and
// 12.
bool parse_result_line(const char *line, size_t len, uint32_t *ok, uint32_t *failed, uint32_t *skipped) {
    const char *p = line, *end = line + len;
    uint32_t o, f, s;
    if (!take(p, end, "PSX_SHARD_RESULT ok=") || !read_u32(p, end, &o) || !take(p, end, " failed=") ||
        !read_u32(p, end, &f) || !take(p, end, " skipped=") || !read_u32(p, end, &s))
        return false;
    // Further key=digits tokens may follow, separated by blanks.
    while (p < end) {
        // Refuses text stuck to a number, such as "skipped=12x".
        if (!separator(*p)) return false;
        while (p < end && separator(*p)) ++p;
        if (p == end) break;
        const char *key = p;
        while (p < end && (isalnum(static_cast<unsigned char>(*p)) || *p == '_')) ++p;
        uint32_t ignored;
        if (p == key || !take(p, end, "=") || !read_u32(p, end, &ignored)) return false;
    }
    *ok = o;
    *failed = f;
    *skipped = s;
    return true;
}

void record_degraded(const char *text) {
    std::lock_guard<std::mutex> hold(s_degraded_lock);
    // Tested under the lock, so of two callers at the same time only one writes the text.
    if (s_degraded_set.load()) return;
    snprintf(s_degraded, sizeof s_degraded, "%s", text);
    // Release pairs with the acquire in autocompile_degraded_reason: a reader that sees 1 also
    // sees the complete text, which later calls do not change.
    s_degraded_set.store(1, std::memory_order_release);
}

void json_escape(std::string &out, const char *text, size_t len, size_t limit) {
    const size_t base = out.size();
    // The limit is tested before each input byte, so an escape is not cut in half. The output can
    // pass the limit by up to five bytes, when a six-byte escape starts one byte below it.
    for (size_t i = 0; i < len && out.size() - base < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            continue;
        } else if (c < 0x20 || c >= 0x80) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += char(c);
        }
    }
}

}  // namespace autocompile_detail

using namespace autocompile_detail;

// Quotes group text and are removed, also inside a word: a"b c"d gives the single argument ab cd.
// A backslash has no special meaning.
bool autocompile_split_command(const char *text, std::vector<std::string> *argv) {
    argv->clear();
    if (!text) return true;
    std::string cur;
    bool in_token = false, quoted = false;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (c == '"') {
            quoted = !quoted;
            // Marks a token even if nothing follows, so a pair of quotes with nothing between them
            // yields an empty argument.
            in_token = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_token) argv->push_back(cur);
            cur.clear();
            in_token = false;
        } else {
            cur += c;
            in_token = true;
        }
    }
    if (in_token) argv->push_back(cur);
    // An unclosed quote returns false with the list already filled, so the caller has to clear it.
    return !quoted;
}

extern "C" {

const char *autocompile_degraded_reason(void) {
    return s_degraded_set.load(std::memory_order_acquire) ? s_degraded : nullptr;
}

size_t autocompile_status_json(char *buffer, size_t size) {
    Compiler &c = compiler();
    const char *reason = autocompile_degraded_reason();
    std::string reason_json, tail_json;
    if (reason) json_escape(reason_json, reason, strlen(reason), kReasonJsonLimit);
    // Keeps its zero defaults when nothing has been configured yet. Only numbers are copied into
    // it, not the queues, so it owns no records.
    Publication p;
    uint32_t ok = 0, failed = 0, skipped = 0;
    int seen = 0;
    if (c.lock_ready.load()) {
        std::lock_guard<std::mutex> hold(c.lock);
        p.ready_count = c.pub.ready_count;
        p.ready_highwater = c.pub.ready_highwater;
        p.preparing = c.pub.preparing;
        p.prepare_count = c.pub.prepare_count;
        p.prepare_fail = c.pub.prepare_fail;
        p.prepare_retry = c.pub.prepare_retry;
        p.prepare_giveup = c.pub.prepare_giveup;
        p.prepare_total_us = c.pub.prepare_total_us;
        p.prepare_max_us = c.pub.prepare_max_us;
        p.prepare_last_us = c.pub.prepare_last_us;
        ok = c.ok;
        failed = c.failed;
        skipped = c.skipped;
        seen = c.result_seen ? 1 : 0;
        // Takes the newest 900 bytes. Escaping can lengthen them, so a second limit applies to the
        // escaped text.
        const size_t n = c.tail_len < kTailJsonBytes ? c.tail_len : kTailJsonBytes;
        json_escape(tail_json, c.tail + c.tail_len - n, n, kTailJsonLimit);
    }
    static const char *const kStateNames[] = {"idle", "running", "done"};
    const int state = c.state.load();
    const uint64_t now = now_ms();
    // Compared before subtracting, since the unsigned difference would wrap once the retry time
    // has passed.
    const uint64_t retry = c.retry_not_before_ms > now ? c.retry_not_before_ms - now : 0;
    const int n = snprintf(
        buffer, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
        "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
        "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
        "\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,"
        "\"publish_preparing\":%u,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
        "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
        "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        reason ? 1 : 0, reason_json.c_str(), autocompile_configured(),
        kStateNames[state >= 0 && state <= 2 ? state : 0], c.runs, c.fails, c.rescans, c.last_exit.load(),
        c.consecutive_fails, (unsigned long long)retry, ok, failed, skipped, c.failed_total, seen,
        p.ready_count, p.ready_highwater, p.preparing, p.prepare_count, p.prepare_fail, p.prepare_retry,
        p.prepare_giveup, (unsigned long long)p.prepare_total_us, (unsigned long long)p.prepare_max_us,
        (unsigned long long)p.prepare_last_us, tail_json.c_str());
    // This is the length of the full text even when the buffer was too small. A result equal to or
    // above size means that the output was cut.
    return n < 0 ? 0 : size_t(n);
}

int autocompile_toolchain_available(void) {
    const int known = s_toolchain.load();
    // The search runs until an answer is stored, so a later change of PATH has no effect.
    if (known >= 0) return known;
    int found = 0;
    if (const char *path = getenv("PATH")) {
        const char *p = path;
        while (!found) {
            const char *colon = strchr(p, ':');
            const size_t len = colon ? size_t(colon - p) : strlen(p);
            if (len >= 480 && !colon) break;
            // Empty and very long entries are skipped. The longest accepted folder has 479 bytes,
            // which with "/clang" and the terminator needs 486 of the 512.
            if (len > 0 && len < 480) {
                for (const char *name : {"gcc", "cc", "clang"}) {
                    char candidate[512];
                    snprintf(candidate, sizeof candidate, "%.*s/%s", int(len), p, name);
                    if (FILE *f = fopen(candidate, "rb")) {
                        fclose(f);
                        found = 1;
                        break;
                    }
                }
            }
            if (!colon) break;
            p = colon + 1;
        }
    }
    s_toolchain.store(found);
    return found;
}

// Returns 0 only when a number was read and differs from the runtime's hash. A missing folder,
// file, name or number gives 1, because there is nothing to compare.
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t runtime_hash) {
    if (!include_dir || !*include_dir || runtime_hash == 0) return 1;
    char path[1024];
    snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    FILE *f = fopen(path, "rb");
    if (!f) return 1;
    char text[1024];
    // One byte is kept for the terminator that strstr needs, so the name is looked for in the
    // first 1023 bytes of the file.
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char *name = strstr(text, "PSX_OVERLAY_CODEGEN_HASH");
    if (!name) return 1;
    const char *p = name + strlen("PSX_OVERLAY_CODEGEN_HASH");
    while (*p == ' ' || *p == '\t') ++p;
    char *end = nullptr;
    // Base 0 accepts hexadecimal with 0x as well as decimal, so "0x1f" and "31" compare equal.
    const unsigned long named = strtoul(p, &end, 0);
    if (end == p || named == runtime_hash) return 1;
    char reason[2048];  // recorded cut to the reason's limit
    snprintf(
        reason, sizeof reason,
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so "
        "compiled shards would land in a cache directory the runtime never reads and every overlay would "
        "stay interpreted. Restage overlay_toolchain/ from the framework this runtime was built against "
        "(tessary_cli.py rebuild, or tools/release_stage.py).",
        path, named, runtime_hash);
    record_degraded(reason);
    return 0;
}

}  // extern "C"

namespace autocompile_detail {
void reset_status_for_tests() {
    std::lock_guard<std::mutex> hold(s_degraded_lock);
    s_degraded_set.store(0);
    s_degraded[0] = '\0';
    // Makes the next toolchain question search PATH again.
    s_toolchain.store(-1);
}
}  // namespace autocompile_detail
