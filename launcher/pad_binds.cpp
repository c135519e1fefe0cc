// The generic named gamepad binding store: store slots per controller description, input.ini reading with d-pad
// healing, profile claiming, the whole-file rewrite that keeps foreign sections, and the
// operations the binding editor calls.

#include "pad_binds.h"
#include "launcher_file_limits.h"
#include "launcher_text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "base/regular_file.h"
#include "config/pad_controls.h"
#include "config/sdl_names.h"

namespace {

// Holds one store per controller description, each with a path, a global mapping and a set of
// profiles keyed by controller id. Nearly every public call goes through ensure_init, which claims
// the store, reads the file when needed, repairs the d-pad and may write the file back. Calls that
// change something edit the profile in memory and then rewrite the file with write_ini. A source
// is kept as lower-case text such as "a" or "lefty-", and an empty string means unbound. The
// stores are static and have no lock.
PadBindStore s_stores[LMK_PAD_MAX_STORES];

// A mapping file is a few kilobytes; anything far larger is not one.
using launcher_file_limits::kMaxFileBytes;

// Limits the count to the rows a mapping has, so a description with a larger or negative count
// cannot lead a loop out of the array.
int control_count(const PadBindSpec* spec) { return std::clamp<int>(spec->count, 0, kPadBindMaxControls); }

// Copies at most max characters of src (null reads as "") and terminates.
void copy_text(char* dst, std::size_t dst_size, const char* src, std::size_t max) {
    if (dst_size == 0) return;
    std::size_t n = src ? std::strlen(src) : 0;
    // The shortest of three limits wins: the text, the caller's maximum and the buffer less its
    // terminator. Longer text is cut without notice.
    n = std::min({n, max, dst_size - 1});
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// For buffers passed in by callers: a null or empty one is left untouched, and any other ends up
// terminated.
void copy_out_cut(char* dst, int dst_len, const char* src) {
    if (dst == nullptr || dst_len <= 0) return;
    copy_text(dst, static_cast<std::size_t>(dst_len), src, static_cast<std::size_t>(dst_len - 1));
}

void lower_in_place(char* s) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (; *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

using launcher_text_helpers::usable_name;

// The file's text; false when it is missing or cannot be read.
bool read_file(const char* path, std::string* text, bool* missing) {
    // A missing file is told apart from one that exists but was refused, because ensure_init may
    // create the first and must not replace the second.
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    const bool ok = psx::read_regular_file(path, kMaxFileBytes, *text, nullptr, &refusal);
    if (missing) *missing = refusal == psx::FileRefusal::kMissing;
    return ok;
}

// Stores are matched by the address of the description, not by its contents, so a description must
// stay in place for the whole run. A store is not given back once claimed. Null comes back for a
// null description or when all stores are taken, and the public calls treat that as nothing to do.
PadBindStore* claim(const PadBindSpec* spec) {
    if (spec == nullptr) return nullptr;
    for (PadBindStore& s : s_stores) {
        if (s.spec == spec) return &s;
    }
    for (PadBindStore& s : s_stores) {
        if (s.spec == nullptr) {
            // Zeroing clears the loaded flag, the path and all profiles, so ensure_init will read
            // the file for a store just claimed.
            std::memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    }
    psx_message("[pad_binds] no free store for spec %p \xE2\x80\x94 raise LMK_PAD_MAX_STORES",
                static_cast<const void*>(spec));
    return nullptr;
}

void fill_defaults(const PadBindSpec* spec, char (*mapping)[48]) {
    // Every row is cleared, also those past the description's count, so no old source is left
    // behind.
    for (int i = 0; i < kPadBindMaxControls; ++i) mapping[i][0] = '\0';
    for (int i = 0; i < control_count(spec); ++i) {
        if (spec->defaults && spec->defaults[i]) copy_text(mapping[i], 48, spec->defaults[i], 47);
    }
}

// Accepts a null store or key, so callers can pass the result of ensure_init straight in. Keys are
// compared with exact case, while load_ini lower-cases the ids it reads; a caller's key has to be
// lower case to match after a reload.
PadBindProfile* find_profile(PadBindStore* store, const char* key) {
    if (store == nullptr || key == nullptr || *key == '\0') return nullptr;
    for (PadBindProfile& p : store->profiles) {
        if (p.in_use && std::strcmp(p.key, key) == 0) return &p;
    }
    return nullptr;
}

// Finds the key's profile or claims the first free slot for it; a new
// profile starts from the controller description's defaults overlaid with the bound sources of
// the global mapping.
PadBindProfile* alloc_map(PadBindStore* store, const char* key) {
    if (PadBindProfile* p = find_profile(store, key)) return p;
    for (PadBindProfile& p : store->profiles) {
        if (p.in_use) continue;
        // Clears what a deleted profile may have left, and with it the name and the name_custom
        // mark.
        std::memset(&p, 0, sizeof p);
        p.in_use = 1;
        p.deadzone = store->spec->default_deadzone;
        copy_text(p.key, sizeof p.key, key, 39);
        fill_defaults(store->spec, p.mapping);
        for (int i = 0; i < control_count(store->spec); ++i) {
            // Only bound sources are copied: a control that is unbound in the global mapping keeps
            // the description's default in the new profile.
            if (store->mapping[i][0]) copy_text(p.mapping[i], 48, store->mapping[i], 47);
        }
        return &p;
    }
    // All slots are in use; no older profile is dropped to make room, and callers give up.
    return nullptr;
}

// One "key = source" line into a mapping: the first source of the value,
// trimmed and lower-cased; "none", "disabled" or nothing unbinds.
void parse_mapping_line(const PadBindSpec* spec, char (*mapping)[48], std::string_view key,
                        std::string_view value) {
    char k[32];
    copy_text(k, sizeof k, std::string(key.substr(0, 31)).c_str(), 31);
    lower_in_place(k);
    int control = -1;
    for (int i = 0; i < control_count(spec); ++i) {
        if (std::strcmp(k, spec->key_names[i]) == 0) control = i;
    }
    // A name the description does not know is ignored, so a control can be removed from a
    // description without upsetting the reading of old files.
    if (control < 0) return;
    std::string_view v = value.substr(0, 47);
    // A mapping holds one source per control, so "a, b" is read as "a".
    if (const std::size_t comma = v.find(','); comma != std::string_view::npos) v = v.substr(0, comma);
    v = trim_spaces(v);
    // Stored as an empty string, which append_mapping writes out as "none" again.
    if (psx_pad_source_unbound(v)) {
        mapping[control][0] = '\0';
        return;
    }
    copy_text(mapping[control], 48, std::string(v).c_str(), 47);
    lower_in_place(mapping[control]);
}

// Rebuilds the global mapping and all profiles from the text. Lines under unknown sections are
// passed over here; write_ini is what keeps them in the file.
void load_ini(PadBindStore* store, const std::string& text) {
    const PadBindSpec* spec = store->spec;
    fill_defaults(spec, store->mapping);
    std::memset(store->profiles, 0, sizeof store->profiles);
    enum { kOther, kGamepads, kMapping, kProfile } section = kOther;
    PadBindProfile* profile = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines of at most 255 characters; a longer one continues as a new line.
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        if (end - pos > 255) end = pos + 255;
        const std::string_view line = trim_spaces(std::string_view(text).substr(pos, end - pos));
        pos = end;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // Without a closing bracket the rest of the line is the name.
            if (const std::size_t close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            char sec[96];
            copy_text(sec, sizeof sec, std::string(name.substr(0, 95)).c_str(), 95);
            lower_in_place(sec);
            // Both are cleared at every header, so lines below an unknown section, or below a
            // profile that found no free slot, change nothing.
            profile = nullptr;
            section = kOther;
            if (std::strcmp(sec, "gamepads") == 0) {
                section = kGamepads;
            } else if (std::strcmp(sec, "mapping") == 0) {
                section = kMapping;
            } else if (std::strncmp(sec, "mapping.", 8) == 0 && sec[8] != '\0') {
                section = kProfile;
                char key[40];
                // Skips the eight characters of "mapping.". The whole header was lower-cased
                // above, so the id is lower case too.
                copy_text(key, sizeof key, sec + 8, 39);
                profile = alloc_map(store, key);
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_spaces(line.substr(0, eq));
        const std::string_view value = trim_spaces(line.substr(eq + 1));
        if (section == kMapping) {
            parse_mapping_line(spec, store->mapping, key, value);
        } else if (section == kGamepads) {
            char id[40];
            copy_text(id, sizeof id, std::string(key.substr(0, 39)).c_str(), 39);
            lower_in_place(id);
            // May create the profile before its own section is read. It then starts from the
            // global mapping as read so far; a [mapping.<id>] section further down lays its lines
            // over that.
            if (PadBindProfile* p = alloc_map(store, id))
                copy_text(p->display_name, sizeof p->display_name, std::string(value).c_str(), 63);
        } else if (section == kProfile && profile != nullptr) {
            char k[32];
            copy_text(k, sizeof k, std::string(key.substr(0, 31)).c_str(), 31);
            lower_in_place(k);
            const std::string v(value);
            if (std::strcmp(k, "deadzone") == 0) {
                // Text that is not a number reads as 0, and values are held to 0 to 100: "150"
                // becomes 100.
                profile->deadzone = std::clamp(std::atoi(v.c_str()), 0, 100);
            } else if (std::strcmp(k, "name_custom") == 0) {
                profile->name_custom = std::atoi(v.c_str()) != 0 ? 1 : 0;
            } else if (std::strcmp(k, "name") == 0) {
                // The name from [gamepads] has priority; a "name" line counts only while the
                // profile has none.
                if (profile->display_name[0] == '\0')
                    copy_text(profile->display_name, sizeof profile->display_name, v.c_str(), 63);
            } else {
                parse_mapping_line(spec, profile->mapping, key, value);
            }
        }
    }
}

// Puts back a d-pad direction bound to the default source of another
// direction that still has its own default; true when something changed.
bool heal_cardinals(const PadBindSpec* spec, char (*mapping)[48]) {
    // With up on "dpup", a down bound to "dpup" as well goes back to "dpdown", since one press
    // would give both directions. A deliberate swap stays: with up on "dpdown" and down on "dpup",
    // neither direction still has its own default, so the test on mapping[j] fails for both.
    if (spec->defaults == nullptr) return false;
    const int first = std::max(0, spec->first_cardinal);
    // Cut to the control count, so a description cannot point the loop past its own tables.
    const int last = std::min(first + spec->cardinal_count, control_count(spec));
    bool healed = false;
    for (int i = first; i < last; ++i) {
        const char* own = spec->defaults[i];
        // A direction that is unbound, has no default or already holds its default needs no
        // repair.
        if (mapping[i][0] == '\0' || own == nullptr || std::strcmp(mapping[i], own) == 0) continue;
        for (int j = first; j < last; ++j) {
            const char* other = spec->defaults[j];
            if (j == i || other == nullptr) continue;
            if (std::strcmp(other, mapping[i]) == 0 && std::strcmp(mapping[j], other) == 0) {
                copy_text(mapping[i], 48, own, 47);
                healed = true;
                break;
            }
        }
    }
    return healed;
}

int key_width(const PadBindSpec* spec) {
    if (spec->key_width > 0) return spec->key_width;
    // Eleven is the length of "name_custom", the longest fixed key in a profile section, so the
    // equals signs line up even when all control names are short.
    int w = 11;
    for (int i = 0; i < control_count(spec); ++i)
        w = std::max<int>(w, static_cast<int>(std::strlen(spec->key_names[i])));
    return w;
}

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void append_line(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append_line(std::string& out, const char* fmt, ...) {
    // Longer output is cut by vsnprintf; the line end is added afterwards, so even a cut line
    // stays separate from the next.
    char line[1200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
    out += '\n';
}

// Writes every control, unbound ones as "none", so a reload does not fall back to a default for a
// control the player cleared. At width 11, "a" is padded with ten spaces before " = ".
void append_mapping(std::string& out, const PadBindSpec* spec, const char (*mapping)[48], int width) {
    for (int i = 0; i < control_count(spec); ++i)
        append_line(out, "%-*s = %s", width, spec->key_names[i], mapping[i][0] ? mapping[i] : "none");
}

// Rewrites the whole file: the lines of other sections as they stood (or
// the description's own defaults), then the gamepads, the global mapping and every
// profile. Published atomically by the rule of every player file (through
// a link, never over a read-only file); a failed write changes nothing.
void write_ini(const PadBindStore* store) {
    const PadBindSpec* spec = store->spec;
    const int width = key_width(spec);
    std::string old;
    // Read again at each write, because the lines of foreign sections are not kept in memory.
    read_file(store->path, &old, nullptr);
    std::string out;
    bool skip = false;
    std::size_t pos = 0;
    while (pos < old.size()) {
        std::size_t end = old.find('\n', pos);
        if (end == std::string::npos) end = old.size();
        const std::string_view line = std::string_view(old).substr(pos, end - pos);
        pos = end + 1;
        // Blank lines are dropped and the writer adds its own, otherwise they would pile up with
        // every save.
        if (line.empty() || line == "\r") continue;
        std::size_t first = 0;
        while (first < line.size() && is_space(line[first])) ++first;
        if (first < line.size() && line[first] == '[') {
            std::string_view name = line.substr(first + 1);
            if (const std::size_t close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            std::string sec(name);
            for (char& c : sec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // These are the sections rebuilt from memory below. Their old lines must go, or each
            // save would add a second copy.
            skip = sec == "mapping" || sec.compare(0, 8, "mapping.") == 0 || sec == "gamepads";
            if (skip) continue;
        } else if (skip) {
            // The flag holds until the next header, so comments inside a rebuilt section are lost,
            // while those in other sections stay.
            continue;
        }
        // Lines ahead of the first header land here as well, which is how the opening comments
        // survive later saves.
        out.append(line);
        out += '\n';
    }
    // Used for a new file, or for one that held nothing but the rebuilt sections.
    if (out.empty() && spec->seed) out = spec->seed;
    bool any_named = false;
    // Avoids an empty [gamepads] section when no profile has a name.
    for (const PadBindProfile& p : store->profiles) any_named = any_named || (p.in_use && p.display_name[0]);
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadBindProfile& p : store->profiles) {
            if (p.in_use && p.display_name[0]) append_line(out, "%s = %s", p.key, p.display_name);
        }
        out += '\n';
    }
    out += "[mapping]\n";
    append_mapping(out, spec, store->mapping, width);
    out += '\n';
    for (const PadBindProfile& p : store->profiles) {
        if (!p.in_use) continue;
        // Each profile goes out in full, not as a difference from the global mapping, so later
        // changes to [mapping] do not alter it.
        append_line(out, "[mapping.%s]", p.key);
        append_line(out, "%-*s = %d", width, "deadzone", p.deadzone);
        append_line(out, "%-*s = %d", width, "name_custom", p.name_custom);
        append_mapping(out, spec, p.mapping, width);
        out += '\n';
    }
    psx::save_player_file(store->path, out, psx::kPadMapsFile);
}

// True when a line starts with one of the probe strings, after leading spaces are skipped. The
// list ends with a null pointer and must not itself be null; ensure_init checks that first.
bool has_probe_line(const PadBindSpec* spec, const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        for (const char* const* p = spec->legacy_probe; *p; ++p) {
            if (line.substr(0, std::strlen(*p)) == *p) return true;
        }
    }
    return false;
}

// The common entry of the public calls. The order matters: the path is stored before reading
// because write_ini uses it, and healing comes before the decision to write, so a repair reaches
// the file at once.
PadBindStore* ensure_init(const PadBindSpec* spec, const char* path) {
    PadBindStore* store = claim(spec);
    if (store == nullptr) return nullptr;
    // The quick way out needs the same non-empty path as last time. Another path reloads the store
    // from that file, and a null or empty path reads input.ini again on each call.
    if (store->loaded && path && *path && store->path[0] && std::strcmp(store->path, path) == 0) return store;
    copy_text(store->path, sizeof store->path, (path && *path) ? path : "input.ini", 1023);
    std::string text;
    bool missing = false;
    const bool read = read_file(store->path, &text, &missing);
    if (read) {
        load_ini(store, text);
    } else {
        // Without this a store that moves to a path with no readable file would keep the profiles
        // of the previous one.
        fill_defaults(spec, store->mapping);
        std::memset(store->profiles, 0, sizeof store->profiles);
    }
    bool healed = heal_cardinals(spec, store->mapping);
    for (PadBindProfile& p : store->profiles) {
        if (p.in_use && heal_cardinals(spec, p.mapping)) healed = true;
    }
    bool write = false;
    if (missing) {
        write = true;
    } else if (!read) {
        // There but unreadable (too large, not a regular file): never
        // replace what the player keeps there.
        write = false;
    } else if (healed) {
        write = true;
    } else if (spec->legacy_probe && spec->legacy_probe[0]) {
        // Here the file was read and needed no healing. If the description lists probe strings and
        // no line starts with one of them, the file is rewritten in the present form.
        write = !has_probe_line(spec, text);
    }
    if (write) write_ini(store);
    store->loaded = 1;
    return store;
}

bool valid_control(const PadBindSpec* spec, int control) {
    // Reads the description without a null check, so callers test the store first: a null
    // description gives a null store.
    return control >= 0 && control < std::min<int>(spec->count, kPadBindMaxControls);
}

}  // namespace

void lmk_pad_binds_init(const PadBindSpec* spec, const char* path) {
    PadBindStore* store = claim(spec);
    if (store == nullptr) return;
    // Clearing the flag forces a fresh read even for the same path, which picks up changes made to
    // the file from outside.
    store->loaded = 0;
    ensure_init(spec, path);
}

void lmk_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* key,
                            const char* display_name, int deadzone) {
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr || key == nullptr || *key == '\0') return;
    PadBindProfile* p = alloc_map(store, key);
    if (p == nullptr) return;
    // A name the player chose is not replaced by the one the device reports, unless the stored
    // name is empty.
    if (usable_name(display_name) && (!p->name_custom || p->display_name[0] == '\0'))
        copy_text(p->display_name, sizeof p->display_name, display_name, 63);
    // A negative value means "not given" and leaves the stored deadzone alone; above 100 it is cut
    // to 100.
    if (deadzone >= 0) p->deadzone = std::min(deadzone, 100);
    write_ini(store);
}

void lmk_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* key,
                                const char* display_name, int name_custom, int deadzone) {
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr) return;
    PadBindProfile* p = alloc_map(store, key);
    if (p == nullptr) return;
    // An empty name keeps the old one, while the name_custom mark below is replaced in any case.
    if (display_name && *display_name) copy_text(p->display_name, sizeof p->display_name, display_name, 63);
    p->name_custom = name_custom ? 1 : 0;
    // A negative value here selects the description's default, unlike lmk_pad_binds_remember,
    // where it keeps the stored value.
    if (deadzone < 0) deadzone = spec->default_deadzone;
    p->deadzone = std::clamp(deadzone, 0, 100);
    write_ini(store);
}

void lmk_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* key, const char* new_name) {
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr || key == nullptr || *key == '\0' || new_name == nullptr || *new_name == '\0')
        return;
    PadBindProfile* p = alloc_map(store, key);
    if (p == nullptr) return;
    copy_text(p->display_name, sizeof p->display_name, new_name, 63);
    // Marks the name as the player's own, so that lmk_pad_binds_remember leaves it alone when the
    // device is seen again.
    p->name_custom = 1;
    write_ini(store);
}

void lmk_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* key) {
    PadBindStore* store = ensure_init(spec, path);
    // A null store or an unknown key both end as a null profile, and then the file is not
    // rewritten.
    PadBindProfile* p = find_profile(store, key);
    if (p == nullptr) return;
    // Zeroing clears in_use, which frees the slot for alloc_map and makes write_ini leave out the
    // profile's section and its [gamepads] line.
    std::memset(p, 0, sizeof *p);
    write_ini(store);
}

void lmk_pad_binds_label(const PadBindSpec* spec, const char* path, const char* key, int control, char* dst,
                         int dst_len) {
    if (dst == nullptr || dst_len <= 0) return;
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr || !valid_control(spec, control)) {
        copy_out_cut(dst, dst_len, "(unbound)");
        return;
    }
    const char* shown = nullptr;
    // The first non-empty source is shown: the profile's, then the global mapping's, then the
    // description's default, and "(unbound)" only when all three are empty. An unknown key simply
    // starts at the second step.
    if (const PadBindProfile* p = find_profile(store, key); p && p->mapping[control][0])
        shown = p->mapping[control];
    if (shown == nullptr && store->mapping[control][0]) shown = store->mapping[control];
    if (shown == nullptr && spec->defaults && spec->defaults[control] && spec->defaults[control][0])
        shown = spec->defaults[control];
    copy_out_cut(dst, dst_len, shown ? shown : "(unbound)");
}

void lmk_pad_binds_set(const PadBindSpec* spec, const char* path, const char* key, int control, int kind,
                       int code, int sign) {
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr || key == nullptr || *key == '\0' || !valid_control(spec, control)) return;
    PadBindProfile* p = alloc_map(store, key);
    if (p == nullptr) return;
    // Kind 1 is a button and kind 2 an axis; with any other kind the source stays empty, which
    // unbinds the control.
    char source[48] = "";
    if (kind == 1) {
        // A code without a name gives a null pointer, which copy_text reads as empty, so the
        // control ends up unbound.
        copy_text(source, sizeof source, psx_sdl_gamepad_button_name(code), 47);
    } else if (kind == 2) {
        const char* axis = psx_sdl_gamepad_axis_name(code);
        // The direction is part of the source text: axis "lefty" with sign -1 is stored as
        // "lefty-", and a sign of 0 or more gives "+".
        std::snprintf(source, sizeof source, "%s%c", axis ? axis : "axis", sign < 0 ? '-' : '+');
    }
    std::memcpy(p->mapping[control], source, sizeof source);
    write_ini(store);
}

void lmk_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* key) {
    PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr) return;
    PadBindProfile* p = alloc_map(store, key);
    if (p == nullptr) return;
    // Goes back to the description's defaults, not to the global mapping. The name, its custom
    // mark and the deadzone are kept.
    fill_defaults(spec, p->mapping);
    write_ini(store);
}

int lmk_pad_binds_known_count(const PadBindSpec* spec, const char* path) {
    const PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr) return 0;
    int n = 0;
    // Counts used slots, so valid indices for lmk_pad_binds_known_at run from 0 to one less than
    // this.
    for (const PadBindProfile& p : store->profiles) n += p.in_use ? 1 : 0;
    return n;
}

int lmk_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* key_out, int key_len,
                           char* name_out, int name_len) {
    const PadBindStore* store = ensure_init(spec, path);
    if (store == nullptr || index < 0) return 0;
    for (const PadBindProfile& p : store->profiles) {
        // The index goes down only at used slots, because the first test skips the second for a
        // free one. With slots used, free, used, index 1 finds the third. Deleting a profile
        // therefore shifts the indices after it.
        if (!p.in_use || index-- != 0) continue;
        copy_out_cut(key_out, key_len, p.key);
        if (usable_name(p.display_name)) {
            copy_out_cut(name_out, name_len, p.display_name);
        } else {
            const std::size_t n = std::strlen(p.key);
            char fallback[64] = "Controller";
            // The last eight characters of the id tell unnamed controllers apart; the escaped
            // bytes are a UTF-8 ellipsis. A shorter id shows plain "Controller".
            if (n >= 8) std::snprintf(fallback, sizeof fallback, "Controller \xE2\x80\xA6%s", p.key + n - 8);
            copy_out_cut(name_out, name_len, fallback);
        }
        return 1;
    }
    return 0;
}

void lmk_pad_binds_name(const PadBindSpec* spec, const char* path, const char* key, char* dst, int dst_len) {
    const PadBindProfile* p = find_profile(ensure_init(spec, path), key);
    // An unknown controller gives an empty string, not the fallback text of
    // lmk_pad_binds_known_at.
    copy_out_cut(dst, dst_len, p ? p->display_name : "");
}

int lmk_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* key) {
    const PadBindProfile* p = find_profile(ensure_init(spec, path), key);
    return p && p->name_custom ? 1 : 0;
}

int lmk_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* key) {
    const PadBindProfile* p = find_profile(ensure_init(spec, path), key);
    if (p) return std::clamp(p->deadzone, 0, 100);
    // For a controller without a profile the description's default serves, and 0 when there is no
    // description at all.
    return spec ? spec->default_deadzone : 0;
}

void lmk_pad_binds_sibling_path(const char* base_path, const char* file_name, char* dst, int dst_len) {
    if (dst == nullptr || dst_len <= 0) return;
    // Done before the file name is checked, so a caller that passes no name gets an empty string
    // and not old buffer contents.
    dst[0] = '\0';
    if (file_name == nullptr || *file_name == '\0') return;
    std::size_t folder = 0;
    if (base_path) {
        const char* slash = std::strrchr(base_path, '/');
        const char* backslash = std::strrchr(base_path, '\\');
        // Takes whichever separator comes last, so paths that mix both kinds work.
        const char* sep = slash > backslash ? slash : backslash;
        // The extra one keeps the separator itself: "C:\games\input.cfg" gives 9, so "C:\games\"
        // is put before the new name. Without a separator the length stays 0 and the result is the
        // bare file name.
        if (sep) folder = static_cast<std::size_t>(sep - base_path) + 1;
    }
    std::snprintf(dst, static_cast<std::size_t>(dst_len), "%.*s%s", static_cast<int>(folder),
                  base_path ? base_path : "", file_name);
}
