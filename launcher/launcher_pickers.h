// Native file, folder and save pickers of the launcher over the platform's
// dialog layer, with the chosen file's extension checked again against the
// picker's patterns (the dialog lets the player type any name).
#pragma once

// 1 when a native dialog program can be shown; otherwise the UI uses its
// built-in picker.
int launcher_native_file_picker_available();

// Pickers that wait for the player's answer (the frame loop's UI opens its
// dialogs beside it instead, below). The "try" pickers: -1 for a null
// buffer or size 0 or when no dialog could be shown (no program, or it
// failed), 0 cancelled or refused, 1 chosen. The others: 1 chosen, 0
// otherwise. The buffer is cleared first.
int launcher_pick_rom(char* buffer, int size);
int launcher_try_pick_folder(const char* title, char* buffer, int size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buffer, int size);
int launcher_pick_folder(const char* title, char* buffer, int size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, int size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                       char* buffer, int size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, int size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* buffer, int size);

// ---- A dialog beside the frame loop ----
// The frame loop goes on drawing and answering while the dialog is open.
// Only one is open at a time: opening another closes the first, whose
// answer is lost.
//
// Opens the desktop dialog of `kind` (0 open a file, 1 save a file, 2 a
// folder, starting in start_folder) and returns at once: 1 when it is
// open, -1 when no dialog could be shown (or the kind is none of these).
// Titles, patterns and description as for the try pickers.
int launcher_pick_begin(int kind, const char* title, const char* start_folder, const char* const* patterns,
                        int count, const char* description);
// The open dialog's answer, without waiting: 2 while the player has not
// answered; otherwise what the try picker of its kind returns (1 chosen,
// with the path in the buffer, cleared first; 0 cancelled or refused; -1
// failed or none open), and the dialog is over.
int launcher_pick_poll(char* buffer, int size);
// Closes the open dialog, if any; its answer is lost.
void launcher_pick_close();

// With LOOM_KIT_PICKER_SELFTEST set (not "", "0" or "false"): opens one
// game-file dialog, reports it on standard output and returns 1; else 0.
int launcher_file_picker_selftest();

// 1 when `path` passes the patterns: "*" or "*.*" accept anything, "*.ext"
// compares the text from the file name's last "." ignoring ASCII case;
// other patterns are ignored.
int launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count);

// The extension a save name typed without one gets: that of the first
// "*.ext" pattern (".mcd" for "*.mcd"), or null when no pattern names one or
// one accepts any name ("*", "*.*").
const char* launcher_save_default_extension(const char* const* patterns, int count);

// The wrong-type warning box (SDL_ShowSimpleMessageBox); tests replace it.
using LauncherMessageBox = void (*)(const char* title, const char* message);
void launcher_pickers_set_message_box(LauncherMessageBox box);
