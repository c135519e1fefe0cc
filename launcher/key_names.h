// SDL key names in the launcher's binding files: a name to its scancode
// (SDL's own lookup, then the short aliases players write) and back.
#pragma once

// The scancode of a key name: SDL's name lookup (case-insensitive), else the
// aliases "enter"/"return" 40, "tab" 43, "space" 44, "lshift" 225, "rshift"
// 229, "lctrl" 224, "rctrl" 228, "backslash" 49, "escape"/"esc" 41,
// "backspace" 42 (the first 31 characters, lower-cased); 0 for anything
// else, "None" or an empty name.
int launcher_key_from_name(const char* name);
// SDL's name of a scancode, or "None" for 0 or a code SDL has no name for.
const char* launcher_key_name(int scancode);
