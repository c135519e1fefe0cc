// Cue sheets: the text file that names a disc dump's track files and lays
// out its tracks, index points, gaps and sector sizes. The grammar is read
// leniently: keywords in any letter case, unknown or malformed lines are
// skipped, and only FILE, TRACK, INDEX, PREGAP and POSTGAP carry meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

// One FILE line of a sheet.
struct CueFileRef {
    std::string name;            // as written in the sheet, without quotes
    std::filesystem::path path;  // where the file was found next to the sheet
    bool binary = false;         // the type word is BINARY (any letter case)
    bool exists = false;         // path named an existing non-directory at parse time
};

// One completed track (a TRACK line followed by its INDEX 01).
struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    std::size_t file_index = 0;  // index in CueSheet::files
    int32_t index1 = 0;          // frames from the start of the file
    int32_t index0 = 0;          // 0 when the track has no INDEX 00
    bool has_index0 = false;
    int32_t pregap = 0;       // silence not stored in the file, frames
    int32_t postgap = 0;      // silence after the track, frames
    int32_t sector_size = 0;  // 2048, 2336 or 2352; 0 when unknown
};

struct CueSheet {
    bool opened = false;
    // Why a sheet that is there was not read (not a regular file, too
    // large, too many entries); empty otherwise.
    std::string refusal;
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;

    // Opened, names at least one file, and every file is BINARY and exists.
    bool usable() const;
    bool has_non_binary_file() const;
    // The file of the first data track; 0 when there is none.
    std::size_t data_file_index() const;
};

// A disc has at most 99 tracks, so a sheet names at most 99 files and
// completes at most 99 tracks; one that goes further is refused whole. A
// sheet is a few kilobytes; a file above kCueMaxBytes is not read.
inline constexpr std::size_t kCueMaxEntries = 99;
inline constexpr std::uint64_t kCueMaxBytes = 1u << 20;

// Reads the sheet (a regular file of at most kCueMaxBytes). A sheet that is
// not a regular file, is too large or has too many entries is refused: the
// result is the empty sheet with `opened` false and the reason in
// `refusal`, which the disc's resolution tells the player (a sheet is read
// by several steps of a run, and a neighbour's sheet is read only to see
// whether it owns a track). Nothing is printed.
CueSheet parse_cue_sheet(const std::filesystem::path& cue);

// The same parse over sheet text already in memory; file names are
// resolved against base, each folder listed at most once. A sheet with
// more than kCueMaxEntries files or tracks, or a position no disc holds
// (past 99:59:74), gives the empty sheet with `opened` false and the
// reason in *refusal (when given; else cleared).
CueSheet parse_cue_text(const std::string& text, const std::filesystem::path& base,
                        std::string* refusal = nullptr);

// Finds a FILE name relative to the sheet's folder: backslashes become
// '/', an absolute or network name is taken as is, and when the exact
// spelling is missing the folder is searched for a name that differs only
// in ASCII letter case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& dir, const std::string& name);

// The path's extension equals ext (".cue", with the dot) ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

// A path counts as a network path when it starts with exactly two
// separators ('\' or '/') followed by another character.
bool disc_path_is_network(const std::string& text);

// The path as UTF-8 bytes.
std::string path_utf8(const std::filesystem::path& p);

}  // namespace TessaryV4
