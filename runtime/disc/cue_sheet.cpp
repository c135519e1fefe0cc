// Cue sheet parsing. Each line is matched on an upper-cased copy; the
// matchers below accept what a "%d"-style scan accepts (optional leading
// white space and sign) but saturate instead of overflowing.
#include "disc/cue_sheet.h"

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "disc/disc_text.h"

#include <cctype>
#include <climits>
#include <map>
#include <system_error>
#include <unordered_map>

namespace TessaryV4 {

namespace {

// Turns cue sheet text into a list of files and tracks, and finds the named files on the host even
// when their letter case differs. The parser tries each line as FILE, TRACK, PREGAP, POSTGAP and
// INDEX in that order, and carries the unfinished track in local variables until its INDEX 01
// completes it. Because of that state the order of lines matters: a track needs a FILE and a TRACK
// line before its INDEX lines. A sheet that breaks a limit is dropped as a whole and returned
// unopened with a reason, while lines that match no pattern are passed over.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A tiny scanner over one line with scanf-like rules: a blank in the
// pattern matches any run of white space, a number skips white space first.
struct Scan {
    // Held by reference, so the scanned string must outlive the Scan and stay unchanged during the
    // scan.
    const std::string& s;
    std::size_t pos = 0;

    void skip_ws() {
        while (pos < s.size() && is_ws(s[pos])) ++pos;
    }
    // A blank also matches no white space at all, so " TRACK " fits a line without indentation.
    // After a mismatch pos stays where matching stopped, which is why the parser starts a new Scan
    // for each pattern.
    bool literal(const char* text) {
        for (; *text; ++text) {
            if (*text == ' ') {
                skip_ws();
                continue;
            }
            if (pos >= s.size() || s[pos] != *text) return false;
            ++pos;
        }
        return true;
    }
    bool number(int64_t& out) {
        skip_ws();
        bool neg = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            neg = s[pos] == '-';
            ++pos;
        }
        if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
        int64_t v = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            // Once v reaches 2^40, further digits are consumed but not added. The value stays
            // below about 1.1e13, so the multiplication by 4500 in msf still fits in 64 bits.
            if (v < (int64_t{1} << 40)) v = v * 10 + (s[pos] - '0');
            ++pos;
        }
        out = neg ? -v : v;
        return true;
    }
    // A word longer than max_len is cut there, and its remainder stays unread at pos.
    bool word(std::string& out, std::size_t max_len) {
        skip_ws();
        std::size_t start = pos;
        while (pos < s.size() && !is_ws(s[pos]) && pos - start < max_len) ++pos;
        out.assign(s, start, pos - start);
        return !out.empty();
    }
};

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// mm:ss:ff as a frame count; no range check on the parts.
bool msf(Scan& sc, int32_t& frames) {
    int64_t m = 0, s = 0, f = 0;
    if (!sc.number(m) || !sc.literal(":") || !sc.number(s) || !sc.literal(":") || !sc.number(f)) {
        return false;
    }
    // There are 75 frames in a second and 4500 in a minute, so 00:02:00 gives 150. Clamping keeps
    // a huge value huge, so off_the_disc rejects it; a plain cast could wrap it into the valid
    // range.
    frames = clamp32(m * 4500 + s * 75 + f);
    return true;
}

// The last position a disc can have, 99:59:74, as a frame count.
constexpr int32_t kLastDiscFrame = 99 * 4500 + 59 * 75 + 74;

// A position no disc holds (past 99:59:74, or before its start): the
// sheet is refused, naming the line, before any count is made from it.
bool off_the_disc(int32_t frames, const std::string& line, std::string* refusal) {
    // Both ends are valid: 0 is the first frame and kLastDiscFrame, 449999, the last.
    if (frames >= 0 && frames <= kLastDiscFrame) return false;
    std::size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) from = 0;
    if (refusal)
        *refusal = "\"" + line.substr(from) + "\" names a position " +
                   (frames < 0 ? std::string("before the start") : std::string("past the end")) +
                   " of any disc (99:59:74 is the last)";
    return true;
}

// First white-space-separated word at or after pos; npos when none.
std::string word_at(const std::string& s, std::size_t pos, std::size_t* end = nullptr) {
    while (pos < s.size() && is_ws(s[pos])) ++pos;
    std::size_t start = pos;
    while (pos < s.size() && !is_ws(s[pos])) ++pos;
    if (end) *end = pos;
    // When only white space is left this is an empty string, which callers test for. pos must not
    // exceed s.size(), or substr throws.
    return s.substr(start, pos - start);
}

bool equals_ci(const std::string& a, const char* b) {
    std::size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size() || uppercase_ascii_char(a[n]) != uppercase_ascii_char(b[n])) return false;
    }
    // Without this test a longer a that merely begins with b, such as BINARYX against BINARY,
    // would count as equal.
    return n == a.size();
}

// The status call follows symbolic links, so a link whose target is gone does not exist here.
// Everything that exists and is not a directory is accepted.
bool exists_as_file(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    if (ec) return false;
    return std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// Folder listings made while one sheet is parsed: each folder is listed
// once, however many FILE lines look for a name in it, and is kept as its
// entries' names by their ASCII upper-case form (the first entry of each
// form, in listing order).
using FolderListing = std::unordered_map<std::string, std::string>;
using FolderListings = std::map<std::filesystem::path, FolderListing>;

const FolderListing& listing_of(const std::filesystem::path& dir, FolderListings& cache) {
    auto found = cache.find(dir);
    if (found != cache.end()) return found->second;
    // The entry is created before the folder is read, so an unreadable folder is cached as an
    // empty listing and not tried again. References into a std::map survive later insertions, so
    // returning one is fine.
    FolderListing& names = cache[dir];
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return names;
    std::string upper;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = path_utf8(it->path().filename());
        upper.assign(name);
        for (char& c : upper) c = uppercase_ascii_char(c);
        // Where two names differ only in case, the first one listed stays. The name is moved only
        // if it is inserted.
        names.try_emplace(upper, std::move(name));
    }
    return names;
}

std::filesystem::path resolve_file(const std::filesystem::path& dir, const std::string& name,
                                   FolderListings& cache) {
    std::string fixed = name;
    // Sheets may use backslashes between folders, which hosts with / as their separator would take
    // as part of a name.
    for (char& c : fixed) {
        if (c == '\\') c = '/';
    }
    std::filesystem::path named(fixed);
    std::filesystem::path candidate;
    if (disc_path_is_network(fixed) || host_path_is_absolute(named)) {
        candidate = named;
    } else {
        candidate = dir / named;
    }

    std::error_code ec;
    // An exact name wins over the search that ignores case. symlink_status looks at the link
    // itself, so a dangling link also ends the search here, and exists_as_file later finds its
    // target missing.
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) && !ec) {
        return candidate;
    }
    ec.clear();
    std::filesystem::path parent = candidate.parent_path();
    // Every failed search returns the path as the sheet names it, so the caller still has a path
    // to show and records it as not existing.
    if (!std::filesystem::is_directory(parent, ec) || ec) return candidate;

    std::string want = path_utf8(candidate.filename());
    for (char& c : want) c = uppercase_ascii_char(c);
    const FolderListing& names = listing_of(parent, cache);
    const auto match = names.find(want);
    if (match == names.end()) return candidate;
    // With GAME.BIN in the sheet and Game.bin in the folder, this returns the folder's spelling,
    // which a case-sensitive host needs to open the file.
    return parent / std::filesystem::u8path(match->second);
}

void handle_file_line(const std::string& line, const std::string& upper, const std::filesystem::path& base,
                      CueSheet& sheet, FolderListings& folders) {
    // The keyword is sought in the upper-cased copy, but the name is cut from line to keep its
    // case. One offset serves both, as the copy is made byte by byte.
    std::size_t k = upper.find("FILE");
    if (k == std::string::npos) return;
    k += 4;
    std::string name;
    std::string type;
    std::size_t q1 = line.find('"', k);
    if (q1 != std::string::npos) {
        std::size_t q2 = line.find('"', q1 + 1);
        // An unclosed quote or an empty name adds no file to the sheet.
        if (q2 == std::string::npos) return;
        name = line.substr(q1 + 1, q2 - q1 - 1);
        if (name.empty()) return;
        type = word_at(line, q2 + 1);
    } else {
        name = word_at(line, k);
        if (name.empty()) return;
        // Only white space lies between k and the name, so the first match is the name itself and
        // the type follows it.
        std::size_t at = line.find(name, k);
        type = word_at(line, at + name.size());
    }
    CueFileRef ref;
    ref.name = name;
    // A missing type is an empty word and therefore counts as not binary.
    ref.binary = equals_ci(type, "BINARY");
    ref.path = resolve_file(base, name, folders);
    ref.exists = exists_as_file(ref.path);
    sheet.files.push_back(std::move(ref));
}

int32_t sector_size_of_mode(const std::string& mode, bool audio) {
    if (audio) return 2352;
    std::size_t slash = mode.find('/');
    if (slash == std::string::npos) return 0;
    int64_t v = 0;
    std::size_t i = slash + 1;
    if (i >= mode.size() || !std::isdigit(static_cast<unsigned char>(mode[i]))) return 0;
    // The bound on v stops the loop before a long row of digits can overflow.
    while (i < mode.size() && std::isdigit(static_cast<unsigned char>(mode[i])) && v < 100000) {
        v = v * 10 + (mode[i] - '0');
        ++i;
    }
    // MODE2/2352 gives 2352. A size outside these three gives 0, the same as a mode without a
    // size.
    return (v == 2048 || v == 2336 || v == 2352) ? static_cast<int32_t>(v) : 0;
}

}  // namespace

CueSheet parse_cue_text(const std::string& text, const std::filesystem::path& base, std::string* refusal) {
    CueSheet sheet;
    sheet.opened = true;
    if (refusal) refusal->clear();
    FolderListings folders;

    int32_t cur_track = -1;   // track whose INDEX lines are awaited
    int32_t last_track = -1;  // track completed last (for POSTGAP)
    int32_t pending_pregap = 0;
    bool has_index0 = false;
    int32_t index0 = 0;
    bool audio = false;
    int32_t sector_size = 0;

    // One line and its upper-cased copy, reused for every line.
    std::string line;
    std::string upper;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line.assign(text, at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        upper.assign(line);
        for (char& c : upper) c = uppercase_ascii_char(c);

        if (upper.find("FILE") != std::string::npos) {
            // Tested before the new entry is added, so the list never grows past kCueMaxEntries.
            if (sheet.files.size() == kCueMaxEntries) {
                if (refusal) *refusal = "more than " + std::to_string(kCueMaxEntries) + " FILE entries";
                return CueSheet{};
            }
            handle_file_line(line, upper, base, sheet, folders);
            // A new FILE drops an unfinished track with its index 0 and pregap. INDEX lines are
            // then ignored until the next TRACK.
            has_index0 = false;
            index0 = 0;
            cur_track = -1;
            last_track = -1;
            pending_pregap = 0;
            continue;
        }
        {
            Scan sc{upper};
            int64_t number = 0;
            std::string mode;
            if (sc.literal(" TRACK ") && sc.number(number) && sc.word(mode, 31)) {
                // Later lines act only when cur_track is above 0, so a track numbered 0 or below
                // never reaches the track list.
                cur_track = clamp32(number);
                audio = mode.find("AUDIO") != std::string::npos;
                sector_size = sector_size_of_mode(mode, audio);
                has_index0 = false;
                index0 = 0;
                last_track = -1;
                pending_pregap = 0;
                continue;
            }
        }
        {
            Scan sc{upper};
            int32_t frames = 0;
            if (sc.literal(" PREGAP ") && msf(sc, frames)) {
                // This comes before the test for an open track, so an impossible position refuses
                // the sheet even where the line would have no effect.
                if (off_the_disc(frames, line, refusal)) return CueSheet{};
                // A PREGAP counts only between TRACK and INDEX 01, because cur_track is -1 outside
                // that stretch.
                if (cur_track > 0) pending_pregap = frames;
                continue;
            }
        }
        {
            Scan sc{upper};
            int32_t frames = 0;
            if (sc.literal(" POSTGAP ") && msf(sc, frames)) {
                if (off_the_disc(frames, line, refusal)) return CueSheet{};
                // POSTGAP follows the indexes of its track, so it goes to the track just
                // completed. A TRACK or FILE line in between clears last_track and the value is
                // dropped.
                if (last_track >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last_track) {
                    sheet.tracks.back().postgap = frames;
                }
                continue;
            }
        }
        {
            Scan sc{upper};
            int64_t index = 0;
            int32_t frames = 0;
            // Without an open track and a file the line is ignored, its position unchecked. The
            // test for a file also keeps files.size() - 1 below from wrapping.
            if (sc.literal(" INDEX ") && sc.number(index) && msf(sc, frames) && cur_track > 0 &&
                !sheet.files.empty()) {
                if (off_the_disc(frames, line, refusal)) return CueSheet{};
                if (index == 0) {
                    has_index0 = true;
                    index0 = frames;
                } else if (index == 1) {
                    // INDEX 01 is what creates the track. INDEX 00 at 00:03:00 and INDEX 01 at
                    // 00:05:00 give index0 225 and index1 375.
                    if (sheet.tracks.size() == kCueMaxEntries) {
                        if (refusal) *refusal = "more than " + std::to_string(kCueMaxEntries) + " tracks";
                        return CueSheet{};
                    }
                    CueTrack t;
                    t.number = cur_track;
                    t.audio = audio;
                    t.file_index = sheet.files.size() - 1;
                    t.index1 = frames;
                    t.index0 = index0;
                    t.has_index0 = has_index0;
                    t.pregap = pending_pregap;
                    t.postgap = 0;
                    t.sector_size = sector_size;
                    sheet.tracks.push_back(t);
                    last_track = cur_track;
                    // Closing the track makes any further INDEX lines fall through, so one TRACK
                    // line yields at most one entry.
                    cur_track = -1;
                }
            }
        }
    }
    return sheet;
}

CueSheet parse_cue_sheet(const std::filesystem::path& cue) {
    std::string text;
    std::string why;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(cue, kCueMaxBytes, text, &why, &refusal)) {
        CueSheet refused;
        // A missing file leaves refusal empty, which lets callers tell no sheet from a sheet that
        // was turned down.
        if (refusal != psx::FileRefusal::kMissing) refused.refusal = why;
        return refused;
    }
    CueSheet sheet = parse_cue_text(text, cue.parent_path(), &why);
    if (!sheet.opened) sheet.refusal = why;
    return sheet;
}

// Relies on what was found while parsing: a file removed since then still counts as existing. The
// track list is not consulted.
bool CueSheet::usable() const {
    if (!opened || files.empty()) return false;
    for (const auto& f : files) {
        if (!f.binary || !f.exists) return false;
    }
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const auto& f : files) {
        if (!f.binary) return true;
    }
    return false;
}

// 0 is also the answer when there is no data track or no file at all, so check that files is not
// empty before indexing with it.
std::size_t CueSheet::data_file_index() const {
    for (const auto& t : tracks) {
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    }
    return 0;
}

std::string path_utf8(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    // u8string returns char in C++17 and char8_t in C++20; the cast makes this line work with
    // both.
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

// Exactly two leading separators of either kind are required: //host/share fits, while /dir and
// ///dir do not.
bool disc_path_is_network(const std::string& text) {
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    return text.size() >= 3 && sep(text[0]) && sep(text[1]) && !sep(text[2]);
}

std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir, const std::string& name) {
    // The listings last for this one call, so each call that needs the search reads the folder
    // afresh.
    FolderListings folders;
    return resolve_file(dir, name, folders);
}

bool path_has_extension_ci(const std::filesystem::path& p, const char* ext) {
    if (!ext) return false;
    // extension() includes the dot, so ext has to be given as ".cue" and not "cue".
    return equals_ci(path_utf8(p.extension()), ext);
}

}  // namespace TessaryV4
