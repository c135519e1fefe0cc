// Shared libraries through dlopen and dlsym, with failures reported to the caller or to stderr.

#include "platform/dynlib.h"

#include <dlfcn.h>
#include <cstdio>

#include "base/messages.h"

namespace {

void report(std::string *error, const std::string &text) {
    if (error)
        *error = text;
    else
        psx_message("%s", text.c_str());
}

}  // namespace

// The record is the loader's handle itself; the type only keeps callers from
// mixing it up with other pointers.
PlatDynLib *plat_dynlib_open(const char *path, std::string *error) {
    if (!path || !*path) {
        report(error, "cannot load a library without a path");
        return nullptr;
    }
    dlerror();
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        report(error, std::string("cannot load ") + path + ": " + (why ? why : "unknown error"));
        return nullptr;
    }
    return static_cast<PlatDynLib *>(handle);
}

void *plat_dynlib_symbol(PlatDynLib *lib, const char *name, std::string *error) {
    if (!lib || !name) {
        report(error, "symbol lookup without a library or name");
        return nullptr;
    }
    dlerror();
    void *sym = dlsym(lib, name);
    if (!sym) {
        const char *why = dlerror();
        report(error, std::string("symbol ") + name + ": " + (why ? why : "resolves to null"));
    }
    return sym;
}

void plat_dynlib_close(PlatDynLib *lib) {
    if (lib) dlclose(lib);
}
