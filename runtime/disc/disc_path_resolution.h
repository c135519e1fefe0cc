// Turns the file a player chose (a cue sheet, a track file or a single
// image) into the image to mount, so that every user of the disc works on
// the same file. A track file owned by a usable cue sheet is replaced by
// the sheet; an unusable sheet falls back to a single-file image beside
// it; every change, or why a sheet cannot be mounted, is told in `note`.
#pragma once

#include <filesystem>
#include <string>

namespace TessaryV4 {

struct DiscPathResolution {
    std::filesystem::path requested;  // the chosen path, made absolute
    std::filesystem::path resolved;   // the image to mount
    std::filesystem::path data_file;  // the file that holds the data track
    bool uses_cue = false;            // resolved is a usable cue sheet
    bool promoted_to_cue = false;     // a track file was replaced by its sheet
    bool fell_back = false;           // an unusable sheet was replaced by an image
    std::string note;                 // one sentence for the user; may be empty
};

// Only queries the file system and reads cue sheets; never throws and
// never opens the image itself.
DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace TessaryV4
