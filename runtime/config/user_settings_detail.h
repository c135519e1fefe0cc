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
