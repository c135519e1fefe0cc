// Disc path resolution: a cue sheet kept or replaced by its payload image, a track file promoted
// to the cue sheet that owns it, and the note the player sees.

#include "disc/disc_path_resolution.h"

#include "base/host_paths.h"
#include "disc/cue_sheet.h"

#include <system_error>

namespace TessaryV4 {

namespace {

namespace fs = std::filesystem;

// Single-file image extensions, in the order sibling images are tried.
constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

fs::path absolute_or_self(const fs::path& p) {
    if (disc_path_is_network(path_utf8(p))) return p;
    std::error_code ec;
    fs::path abs = host_absolute(p, ec);
    if (ec) return p;
    return abs;
}

bool exists_any(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec) return false;
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    if (exists_any(a) && exists_any(b)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool is_dir_noexcept(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

bool has_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions) {
        if (path_has_extension_ci(p, ext)) return true;
    }
    return false;
}

// The first entry of folder dir (in the order the system lists them) that
// match accepts; empty when none does or the folder cannot be read.
template <typename Match>
fs::path first_entry(const fs::path& dir, Match match) {
    if (!is_dir_noexcept(dir)) return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        if (match(entry)) return entry;
    }
    return {};
}

bool sheet_owns(const fs::path& cue, const fs::path& track) {
    CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable()) return false;
    for (const auto& f : sheet.files) {
        if (same_file_path(f.path, track)) return true;
    }
    return false;
}

fs::path find_owning_cue(const fs::path& track) {
    fs::path candidate = track;
    candidate.replace_extension(".cue");
    if (exists_any(candidate) && sheet_owns(candidate, track)) return candidate;

    return first_entry(track.parent_path(), [&](const fs::path& entry) {
        return path_has_extension_ci(entry, ".cue") && !same_file_path(entry, candidate) &&
               sheet_owns(entry, track);
    });
}

fs::path find_sibling_image(const fs::path& cue) {
    for (const char* ext : kImageExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (exists_any(candidate) && !is_dir_noexcept(candidate)) return candidate;
    }
    const fs::path stem = cue.stem();
    return first_entry(cue.parent_path(), [&](const fs::path& entry) {
        return entry.stem() == stem && has_image_extension(entry);
    });
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string file_name(const fs::path& p) { return path_utf8(p.filename()); }

// A file of the sheet that only audio tracks use: mounted alone it is no
// disc at all, so it is never a payload.
bool audio_only(const CueSheet& sheet, std::size_t file) {
    bool any = false;
    for (const CueTrack& t : sheet.tracks) {
        if (t.file_index != file) continue;
        if (!t.audio) return false;
        any = true;
    }
    return any;
}

// Why a file the sheet names cannot be used, for the player: a folder, a
// web address or a network path; empty for a file that is simply missing.
std::string unusable_kind(const CueFileRef& f) {
    if (is_dir_noexcept(f.path)) return "a folder";
    if (f.name.find("://") != std::string::npos) return "a web address, not a file";
    if (disc_path_is_network(f.name)) return "a network path, which is not reachable here";
    return {};
}

// The sentences naming the files of the sheet that are not there: the ones
// missing beside it, then any that are no file at all.
std::string missing_files_note(const std::string& sheet_name, const CueSheet& sheet) {
    std::string missing, unusable;
    for (const auto& f : sheet.files) {
        if (f.exists) continue;
        const std::string kind = unusable_kind(f);
        std::string& list = kind.empty() ? missing : unusable;
        if (!list.empty()) list += ", ";
        list += quoted(f.name);
        if (!kind.empty()) list += " (" + kind + ")";
    }
    std::string note;
    if (!missing.empty())
        note = "The cue sheet " + sheet_name + " references files that are not next to it: " + missing + ".";
    if (!unusable.empty()) {
        if (!note.empty()) note += " ";
        note += "The cue sheet " + sheet_name + " names track files that cannot be read: " + unusable + ".";
    }
    return note;
}

void resolve_cue(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    const std::size_t data_index = sheet.data_file_index();
    if (sheet.usable()) {
        r.uses_cue = true;
        if (data_index < sheet.files.size()) r.data_file = sheet.files[data_index].path;
        return;
    }

    fs::path payload;
    if (data_index < sheet.files.size() && sheet.files[data_index].binary && sheet.files[data_index].exists) {
        payload = sheet.files[data_index].path;
    } else {
        for (std::size_t i = 0; i < sheet.files.size(); ++i) {
            const CueFileRef& f = sheet.files[i];
            if (f.binary && f.exists && !audio_only(sheet, i)) {
                payload = f.path;
                break;
            }
        }
    }
    if (payload.empty()) payload = find_sibling_image(r.requested);

    const std::string sheet_name = quoted(file_name(r.requested));
    if (!payload.empty()) {
        r.resolved = absolute_or_self(payload);
        r.data_file = r.resolved;
        r.fell_back = true;
        r.note =
            "The cue sheet " + sheet_name + " does not resolve to a usable BINARY payload; falling back to " +
            quoted(file_name(r.resolved)) + ". CD audio tracks described by the cue will not be available.";
        // The files that are not there are named, so the player can put
        // them back.
        const std::string missing = missing_files_note(sheet_name, sheet);
        if (!missing.empty()) r.note += " " + missing + " Put them beside the cue sheet to have them.";
        return;
    }
    if (!sheet.opened) {
        r.note = "The cue sheet " + sheet_name + " could not be read" +
                 (sheet.refusal.empty() ? std::string(".") : ": " + sheet.refusal + ".");
    } else if (sheet.has_non_binary_file()) {
        r.note = "The cue sheet " + sheet_name +
                 " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
                 "geometry and cannot be mounted.";
    } else if (sheet.files.empty()) {
        r.note = "The cue sheet " + sheet_name + " names no FILE.";
    } else {
        r.note = missing_files_note(sheet_name, sheet);
    }
}

void resolve_track(DiscPathResolution& r) {
    const fs::path owner = find_owning_cue(r.requested);
    if (owner.empty()) return;
    const CueSheet sheet = parse_cue_sheet(owner);
    r.resolved = absolute_or_self(owner);
    const std::size_t data_index = sheet.data_file_index();
    if (data_index < sheet.files.size()) r.data_file = sheet.files[data_index].path;
    r.uses_cue = true;
    r.promoted_to_cue = true;
    if (sheet.tracks.size() >= 2) {
        r.note = "Mounting " + quoted(file_name(r.resolved)) + " instead of " +
                 quoted(file_name(r.requested)) + " so the disc's " + std::to_string(sheet.tracks.size()) +
                 " tracks (including CD audio) are available.";
    }
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    if (chosen.empty()) return r;
    r.requested = absolute_or_self(chosen);
    r.resolved = r.requested;
    r.data_file = r.requested;
    if (r.requested.empty()) return r;
    if (path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue")) {
        resolve_cue(r);
    } else if (has_image_extension(r.requested)) {
        resolve_track(r);
    }
    return r;
}

}  // namespace TessaryV4
