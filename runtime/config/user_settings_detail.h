// Internal to the settings reader and writer: the reader of a parsed file,
// which the writer uses to see what the file holds now.
#pragma once

#include "config/toml_reader.h"
#include "config/user_settings.h"

namespace TessaryV4::settings_detail {

// Reads every known table of a parsed settings file into s. Quiet, the
// values it does not take as written are not reported.
void read_all(const toml::value& root, UserSettings& s, bool quiet);

}  // namespace TessaryV4::settings_detail

namespace TessaryV4 {

// A settings file that cannot be read (no permission, not a regular file):
// it is left where it is and nothing is saved over it. Said once in the
// process, on standard error and on screen, whether the reader or the
// writer meets it first.
void settings_tell_not_read(const std::filesystem::path& path, const std::string& reason);

}  // namespace TessaryV4
