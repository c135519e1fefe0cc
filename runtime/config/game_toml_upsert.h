// Writing one boolean key of game.toml's [controller] table by editing the
// file's text, so that every other line (tables, keys, comments, blank
// lines, order) stays as it was.
#pragma once

#include <filesystem>

namespace TessaryV4 {

// Sets `key` = true/false inside [controller] (adding the table or the key
// when missing) and publishes the edited file atomically. A missing file
// becomes a new one holding only the table. Returns false, leaving the file
// as it was, for a null or empty key, for a file that exists but cannot be
// read (printing one line to stderr) and when the write fails.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace TessaryV4
