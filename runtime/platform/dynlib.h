#pragma once
// Loading shared libraries at run time.

#include <string>

typedef struct PlatDynLib PlatDynLib;

// Opens a shared library (all symbols bound at once, kept local to it). A
// path without '/' is searched the way the dynamic loader searches. On
// failure returns null and puts the loader's text in *error, or prints it as
// a "tessary: " line on stderr when error is null.
PlatDynLib *plat_dynlib_open(const char *path, std::string *error);

// Address of a symbol in the library, or null with the text as above.
void *plat_dynlib_symbol(PlatDynLib *lib, const char *name, std::string *error);

// Closes the library; null is ignored.
void plat_dynlib_close(PlatDynLib *lib);

// Calls visit(name, address, context) for every symbol the library defines
// in its dynamic symbol table, in table order (the names `nm -D
// --defined-only` lists). Returns the number visited, or -1 when the
// library's dynamic section cannot be read.
int plat_dynlib_exports(PlatDynLib *lib, void (*visit)(const char *name, void *address, void *context),
                        void *context);
