// Blocking warnings and notices for the player: always printed; shown in a
// message box only when a window may be shown.
#pragma once

#include <cstddef>
#include <string>

// stderr "<title>: <text>"; then, unless the front end is headless or the
// window hidden (or boxes are not allowed in this process), a warning
// message box without a parent window that blocks until closed.
void launcher_warning(const char* title, const std::string& text);

// The same for a notice: an information message box instead of a warning.
void launcher_notice(const char* title, const std::string& text);

// A start-up failure the player can mend: one "tessary: " line on standard
// error naming the file and what to do, and the same text in an error
// message box when a window may be shown.
void host_startup_failure(const std::string& text);

// The text as a message box shows it: a capital first letter, and lines of
// at most kHostBoxColumns characters, broken at spaces (a longer word, such
// as a path, after one of its slashes), so the box fits on any screen the
// game runs on. The line breaks of the text stay.
inline constexpr std::size_t kHostBoxColumns = 72;
std::string host_box_text(const std::string& text);
