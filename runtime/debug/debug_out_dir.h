#pragma once
// The one folder the debug commands write files into: the working folder
// current when the server started. Request paths are taken relative to it,
// and no request can leave it.

#include <stdio.h>

// Remembers the current working folder as the output folder.
void debug_out_dir_open(void);

// 1 when path is a relative name made of plain components (no empty, "."
// or ".." component, no leading '/'), else 0.
int debug_out_path_allowed(const char *path);

// 1 when path is allowed and every folder on its way exists inside the
// output folder as a real folder (not a link), else 0. For files that
// another part of the program writes by name.
int debug_out_path_stays_inside(const char *path);

// Creates the folder path inside the output folder (its parent folders
// must exist; an existing folder is fine). Returns 1 when path is allowed
// and a real folder is there afterwards, else 0.
int debug_out_mkdir(const char *path);

// 1 when the process's working folder is the output folder (or no output
// folder was opened), else 0. Writers that take names relative to the
// working folder rely on it.
int debug_out_is_working_folder(void);
