// The one routine that rewrites the line of a single key in one section of
// an INI file and keeps every other line: the hotkeys, the SNES gamepad
// profiles, the NES key store and the launcher's settings writer all write
// through it.
#pragma once

// Writes "key = value" (a null value as "") into the first section named
// `section` (any case): over the key's first live line, else over its first
// commented-out line ("# key = ..."), else after the section's last
// non-empty line; a missing section is appended after one empty line, a
// missing file created. Lines end in '\n' afterwards. The file is published
// atomically; when it cannot be read or written nothing changes. No result.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
