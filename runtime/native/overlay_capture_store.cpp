// The overlay capture store: one snapshot of guest RAM and its execution
// evidence becomes a JSON document of executed-code windows, published
// atomically as the store file, kept once per distinct content in the
// history folder "<store>.d" and, with the durable history on, logged as one
// line of the addendum. Commits are serialised by one lock held from the
// history write to the end of the addendum line.

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/fnv1a.h"
#include "base/host_paths.h"
#include "base/messages.h"
#include "base/thread_scratch.h"
#include "core/dirty_ram.h"
#include "native/overlay_capture.h"
#include "native/overlay_capture_detail.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace capture_detail {
namespace {

// Bounds the name built in commit_document: 767 for the path, 2 for ".d", then a slash, 16 hex
// digits, a dash, up to 10 digits and ".json" make 802 characters, which fit its 1024-byte buffer.
constexpr size_t kMaxStorePath = 767;
// The history file names are hashes computed from this start value; with another one, the same
// content would be stored a second time under a new name.
constexpr uint64_t kSignatureBasis = 0x14650FB0739D0383ull;

// Guarded by s_commit_lock. append_line and record_history take no lock themselves and rely on
// commit_document holding it.
struct StoreState {
    std::string path = "overlay_captures.json";
    uint64_t latest_sequence = 0;
    bool history_enabled = false;
    std::string game_id = "UNKNOWN";
    std::string session_id;
    std::string persist_dir;
    std::string addendum_path;
    uint32_t history_sequence = 0;
    uint64_t last_signature = 0;
    bool signature_recorded = false;
};

std::mutex s_commit_lock;
StoreState s_store;

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters; a rest of one or two bytes is padded with '='. A single byte
// 0x4D gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
void append_base64(std::string &out, const uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
}

inline bool bit(const uint32_t *bitmap, uint32_t index) { return (bitmap[index >> 5] >> (index & 31)) & 1u; }

void append_address(std::string &out, bool &first, uint32_t address) {
    char text[16];
    snprintf(text, sizeof text, "\"0x%08X\"", address);
    if (!first) out += ", ";
    out += text;
    first = false;
}

// The words of [start, end) whose bit is set, as addresses with `segment`.
void append_pc_list(std::string &out, const uint32_t *bitmap, uint32_t start, uint32_t end, uint32_t segment,
                    const uint32_t *also = nullptr) {
    out += '[';
    bool first = true;
    // A PC bitmap has one bit per word, so address 0x10008 is bit 0x4002: word 0x200, bit 2. The
    // test uses the physical address; the segment is added only for the printed text.
    for (uint32_t a = start; a < end; a += 4)
        if (bit(bitmap, a >> 2) && (!also || bit(also, a >> 2))) append_address(out, first, a | segment);
    out += ']';
}

// Writes pages [p, q) as one JSON object. The flag first is cleared only when an object is
// written, so skipped windows leave no stray comma.
void append_window(std::string &doc, bool &first, const SnapshotView &s, uint32_t p, uint32_t q) {
    const uint32_t start = p * 4096u, end = q * 4096u;
    uint32_t size = end - start, guard = 0;
    // One word past the window is added where RAM has one, so a branch in the last word keeps its
    // delay slot. Page 16 alone gives size 4100 with guard 4; a window ending at the top of RAM
    // has guard 0. The PC lists stop at end and do not cover the guard.
    if (uint64_t(end) + 4 <= g_psx_ram_size) {
        size += 4;
        guard = 4;
    }
    bool any = false;
    for (uint32_t a = start; a < end && !any; a += 4)
        any = bit(s.executed_pcs, a >> 2) || bit(s.dispatch_entry, a >> 2);
    if (!any) return;
    const uint32_t kseg0 = 0x80000000u;
    char line[160];
    if (!first) doc += ",\n";
    first = false;
    snprintf(line, sizeof line,
             "  {\n    \"schema\": \"tessary overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
             "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
             (start & g_psx_ram_mask & 0x7FFFFFu) | kseg0, size, guard);
    doc += line;
    append_base64(doc, s.ram + start, size);
    doc += "\",\n    \"executed_pcs\": ";
    append_pc_list(doc, s.executed_pcs, start, end, kseg0);
    doc += ",\n    \"dispatch_entry_pcs\": ";
    append_pc_list(doc, s.dispatch_entry, start, end, kseg0);
    doc += ",\n    \"dispatch_entry_segments\": {\"kuseg\": ";
    // The three segment bitmaps lie one after another, kBitmapWords each, and filter the same
    // dispatch entries; one entry may be listed under several segments.
    append_pc_list(doc, s.dispatch_entry, start, end, 0, s.dispatch_segments);
    doc += ", \"kseg0\": ";
    append_pc_list(doc, s.dispatch_entry, start, end, kseg0, s.dispatch_segments + kBitmapWords);
    doc += ", \"kseg1\": ";
    append_pc_list(doc, s.dispatch_entry, start, end, 0xA0000000u, s.dispatch_segments + 2 * kBitmapWords);
    doc += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
    append_pc_list(doc, s.dispatch_entry, start, end, kseg0);
    doc += "\n  }";
}

// Byte-for-byte comparison of a file with the document, in 64 KiB blocks;
// any read error counts as different.
bool file_holds(const std::string &path, const std::string &doc) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    constexpr size_t kBlock = 65536;
    char *block = base_thread_scratch<struct OverlayFileCompareBlock, kBlock>();
    size_t off = 0;
    bool same = true;
    for (;;) {
        const size_t n = fread(block, 1, kBlock, f);
        if (n == 0) break;
        if (off + n > doc.size() || memcmp(block, doc.data() + off, n) != 0) {
            same = false;
            break;
        }
        off += n;
    }
    // A file that is a shorter prefix of the document passes the loop, so the length is compared
    // as well.
    same = same && !ferror(f) && off == doc.size();
    fclose(f);
    return same;
}

std::string hex64(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "%016llX", (unsigned long long)v);
    return text;
}

// A JSON string body for bytes of any value: controls, quotes, backslashes
// and bytes that do not form UTF-8 are escaped.
void append_json_string(std::string &out, const std::string &text) {
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    const size_t n = text.size();
    char esc[8];
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const uint32_t cp = (c & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            // Refuses overlong forms and surrogates. ED A0 80 decodes to 0xD800, so its three
            // bytes are escaped one by one.
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        } else if (ok && len == 4) {
            // The last byte's six bits are left out, because both limits lie on the edges of
            // 64-value blocks: 0x10FFC0 plus at most 0x3F is still within 0x10FFFF.
            const uint32_t cp = (c & 0x07u) << 18 | (p[i + 1] & 0x3Fu) << 12 | (p[i + 2] & 0x3Fu) << 6;
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next byte and a valid
            // character after a broken one is kept.
            snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
            ++i;
        }
    }
}

// The document without whitespace outside string literals; false when it
// ends inside a literal.
bool minify(const std::string &doc, std::string &out) {
    bool in_string = false;
    for (size_t i = 0; i < doc.size(); ++i) {
        const char c = doc[i];
        if (in_string) {
            out += c;
            // An escape and the character after it are copied as a pair, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < doc.size()) {
                out += doc[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (!isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return !in_string;
}

bool append_line(const std::string &line) {
    const std::string &path = s_store.addendum_path;
    bool newline_first = false;
    // Looks at the last byte already in the file: if an earlier append was cut short, a newline
    // goes first so that the torn line does not swallow the new one. For an empty or absent file
    // the seek or the open fails, and no newline is added.
    if (FILE *r = fopen(path.c_str(), "rb")) {
        if (fseek(r, -1, SEEK_END) == 0) newline_first = fgetc(r) != '\n';
        fclose(r);
    }
    FILE *f = fopen(path.c_str(), "ab");
    if (!f) return false;
    bool ok = !newline_first || fputc('\n', f) != EOF;
    ok = ok && fwrite(line.data(), 1, line.size(), f) == line.size();
    // Each call stands left of && so that it runs even after a failure, and the file is closed in
    // every case. fflush must precede fsync, which can sync only what has left the stdio buffer.
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

// Only a repeat of the last recorded signature is skipped: documents A, A, B, A give lines for A,
// B and A.
void record_history(const std::string &doc, const std::string &history_name, const char *reason,
                    uint64_t signature) {
    if (!s_store.history_enabled || (s_store.signature_recorded && s_store.last_signature == signature))
        return;
    const uint32_t n = ++s_store.history_sequence;
    bool persisted = false;
    std::string copy;
    if (!s_store.persist_dir.empty()) {
        char name[1400];
        snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_store.persist_dir.c_str(),
                 s_store.game_id.c_str(), s_store.session_id.c_str(), n, (unsigned long long)signature);
        copy = name;
        const std::string temp = copy + ".tmp-p" + std::to_string(getpid());
        persisted = psx::atomic_write_file_through(copy, temp, doc, 0666);
        if (!persisted) psx_message("failed to persist overlay capture snapshot %s", copy.c_str());
    }
    // A line that names its persisted copy, or one that holds the snapshot.
    const char *schema =
        persisted ? "tessary overlay capture addendum v2" : "tessary overlay capture addendum v1";
    // The game and session ids need no escaping, as overlay_capture_configure_history limits their
    // characters. reason is inserted as it stands, so callers must pass text without quotes,
    // backslashes or control characters.
    std::string line = std::string("{\"schema\":\"") + schema + "\",\"game\":\"" + s_store.game_id +
                       "\",\"session\":\"" + s_store.session_id + "\",\"sequence\":" + std::to_string(n) +
                       ",\"reason\":\"" + reason + "\",\"fnv64\":\"" + hex64(signature) + "\",";
    bool ok = true;
    if (persisted) {
        line += "\"snapshot\":\"";
        append_json_string(line, copy);
        line += "\"";
    } else {
        (void)history_name;
        line += "\"captures\":";
        // An entry must stay on one line, while the document has line breaks between its fields;
        // they are removed here.
        ok = minify(doc, line);
    }
    line += "}\n";
    ok = ok && append_line(line);
    if (!ok) {
        psx_message("failed to append overlay capture history %s", s_store.addendum_path.c_str());
        return;
    }
    // A line that inlines the snapshot because its copy failed does not
    // count: the next identical snapshot tries the copy again.
    if (persisted || s_store.persist_dir.empty()) {
        s_store.last_signature = signature;
        s_store.signature_recorded = true;
    }
}

}  // namespace

// The text depends only on the snapshot's contents, the RAM size and the region floor, with no
// time or sequence number in it. The store relies on this to recognise equal snapshots by their
// hash.
std::string snapshot_document(const SnapshotView &s) {
    std::string doc = "[\n";
    bool first = true;
    const uint32_t ram_pages = g_psx_ram_size / 4096u;
    uint32_t total = s.word_count * 32u;
    if (total > ram_pages) total = ram_pages;
    uint32_t floor_page = g_overlay_region_floor / 4096u;
    if (floor_page < 16) floor_page = 16;
    if (floor_page > total) floor_page = total;
    // Windows do not cross page 16 or the floor page, even where marked pages run on. With 512
    // pages and floor page 152, marked pages 150 to 153 give the windows [150, 152) and [152,
    // 154). With fewer than 16 pages, the middle range starts above its end and is empty.
    const uint32_t bounds[3][2] = {{0, total < 16 ? total : 16}, {16, floor_page}, {floor_page, total}};
    for (const auto &range : bounds) {
        for (uint32_t p = range[0]; p < range[1];) {
            if (!bit(s.pages, p)) {
                ++p;
                continue;
            }
            uint32_t q = p;
            while (q < range[1] && bit(s.pages, q)) ++q;
            append_window(doc, first, s, p, q);
            p = q;
        }
    }
    doc += "\n]\n";
    return doc;
}

// Writes the history file first, then the store file, then the addendum line. The result is 0
// unless the history file is in place; a failure of the other two only produces a message.
uint64_t commit_document(const std::string &doc, const char *reason, uint64_t sequence) {
    const uint64_t signature = fnv1a64_update(kSignatureBasis, doc);
    if (signature == 0) return 0;
    std::lock_guard<std::mutex> hold(s_commit_lock);
    const std::string folder = s_store.path + ".d";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string name;
    bool present = false;
    // Names are tried until one is free or already holds this very document. Different documents
    // with the same hash thus get "-1", "-2" and so on instead of overwriting each other.
    for (uint32_t k = 0;; ++k) {
        char text[1024];
        if (k == 0)
            snprintf(text, sizeof text, "%s/%016llX.json", folder.c_str(), (unsigned long long)signature);
        else
            snprintf(text, sizeof text, "%s/%016llX-%u.json", folder.c_str(), (unsigned long long)signature,
                     k);
        name = text;
        if (!fs::exists(name, ec)) break;
        if (file_holds(name, doc)) {
            present = true;
            break;
        }
    }
    bool history_failed = false;
    if (!present && !psx::atomic_write_file(name, doc)) {
        psx_message("ERROR: additive capture history write failed: %s", name.c_str());
        history_failed = true;
    }
    // An older snapshot that was retried late goes into the history but does not replace a newer
    // store file. Equality is let through so that a retry of the same snapshot can write the file
    // again.
    if (sequence >= s_store.latest_sequence) {
        if (psx::atomic_write_file(s_store.path, doc))
            s_store.latest_sequence = sequence;
        else
            psx_message("ERROR: latest capture write failed: %s", s_store.path.c_str());
    }
    if (history_failed) return 0;
    record_history(doc, name, reason, signature);
    return signature;
}

bool store_set_path(const char *path) {
    const std::string p = path && *path ? path : "overlay_captures.json";
    if (p.size() > kMaxStorePath) {
        psx_message("overlay capture path is too long (%zu bytes)", p.size());
        return false;
    }
    std::lock_guard<std::mutex> hold(s_commit_lock);
    s_store.path = p;
    return true;
}

void store_reset(void) {
    std::lock_guard<std::mutex> hold(s_commit_lock);
    s_store = StoreState{};
}

}  // namespace capture_detail

using namespace capture_detail;

extern "C" {

// Starts a new log session: numbering begins again at 1, and the first snapshot is logged even if
// it equals the last one of the session before.
void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id) {
    std::lock_guard<std::mutex> hold(s_commit_lock);
    s_store.persist_dir.clear();
    s_store.history_sequence = 0;
    s_store.last_signature = 0;
    s_store.signature_recorded = false;
    s_store.history_enabled = enabled != 0;
    std::string id = game_id && *game_id ? game_id : "UNKNOWN";
    // The id goes into file names and JSON text, so everything but letters, digits, '-' and '_' is
    // replaced: "AB 12.3" becomes "AB_12_3".
    for (char &c : id)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    s_store.game_id = id.substr(0, 63);
    if (persist_dir && *persist_dir) s_store.persist_dir = std::string(persist_dir).substr(0, 599);
    // The addendum sits beside the store file: "out/captures.json" leads to
    // "out/overlay_captures.addendum.jsonl". It is worked out only here, so the store path must be
    // set before this call.
    const std::string &path = s_store.path;
    const size_t cut = path.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? std::string(".") : path.substr(0, cut).substr(0, 511);
    s_store.addendum_path = dir + "/overlay_captures.addendum.jsonl";
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    s_store.session_id = std::string(stamp) + "-p" + std::to_string(long(getpid()));
    if (s_store.history_enabled)
        psx_message_out("durable overlay capture history enabled (%s%s%s)", s_store.addendum_path.c_str(),
                        s_store.persist_dir.empty() ? "" : "; immutable dir=", s_store.persist_dir.c_str());
}

uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t *page_bitmap,
                                   const uint32_t *dispatch_entry_bitmap,
                                   const uint32_t *dispatch_segment_bitmaps,
                                   const uint32_t *executed_pc_bitmap, const uint8_t *ram, const char *reason,
                                   uint64_t sequence) {
    if (!page_bitmap || !dispatch_entry_bitmap || !dispatch_segment_bitmaps || !executed_pc_bitmap || !ram)
        return 0;
    const SnapshotView view{word_count,         page_bitmap, dispatch_entry_bitmap, dispatch_segment_bitmaps,
                            executed_pc_bitmap, ram};
    // An exception such as bad_alloc must not leave this function: in the writer thread it would
    // end the process. It becomes 0, the same result as a failed write.
    try {
        return commit_document(snapshot_document(view), reason ? reason : "shutdown-or-manual", sequence);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
