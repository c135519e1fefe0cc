// The one routine that rewrites the line of a single key in one section of
// an INI file and keeps every other line: the hotkeys, the SNES gamepad
// profiles, the NES key store and the launcher's settings writer all write
// through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes "key = value" (a null value as "") into the first section named
// `section` (any case): over the key's first live line, else over its first
// commented-out line ("# key = ..."), else after the section's last
// non-empty line; a missing section is appended after one empty line, a
// missing file created. Lines end in '\n' afterwards. The file is published
// atomically; when it cannot be read or written nothing changes. No result.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

// The whole-file line access the launcher's INI rewriters share. Reading
// cuts the line ends (a CR before LF too): true with no lines for a missing
// file, false when the file is there but cannot be read as a regular file
// of at most 1 MiB (such a file must never be replaced). Writing publishes
// the lines atomically, each followed by '\n'.
bool launcher_ini_read_lines(const char* path, std::vector<std::string>* lines);
bool launcher_ini_write_lines(const char* path, const std::vector<std::string>& lines);
// Whether a line sets `key` exactly (case matters): after leading blanks
// the key, optional blanks, then '='.
bool launcher_ini_line_sets(const std::string& line, const std::string& key);
// A line or value without its surrounding blanks, tabs and carriage returns.
std::string_view launcher_ini_trim(std::string_view s);
