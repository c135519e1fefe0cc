// Shared libraries through dlopen and dlsym, with failures reported to the caller or to stderr.

#include "platform/dynlib.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdio>

#include "base/messages.h"

namespace {

// A dynamic-section address: the loader relocates these in place on this
// host, but an unrelocated (file-relative) value is accepted too.
uintptr_t dyn_address(const link_map *lm, ElfW(Addr) value) {
    return value < lm->l_addr ? lm->l_addr + value : value;
}

// Symbol count from the GNU hash table: one past the highest symbol index
// its chains reach.
uint32_t gnu_hash_symbol_count(const uint32_t *table) {
    const uint32_t nbuckets = table[0], symoffset = table[1], bloom_size = table[2];
    const uint32_t *buckets = table + 4 + bloom_size * (sizeof(ElfW(Addr)) / 4);
    const uint32_t *chains = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < nbuckets; ++i)
        if (buckets[i] > last) last = buckets[i];
    if (last < symoffset) return symoffset;
    while ((chains[last - symoffset] & 1u) == 0) ++last;
    return last + 1;
}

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

int plat_dynlib_exports(PlatDynLib *lib, void (*visit)(const char *, void *, void *), void *context) {
    if (!lib || !visit) return -1;
    link_map *lm = nullptr;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return -1;
    const ElfW(Sym) *symtab = nullptr;
    const char *strtab = nullptr;
    const uint32_t *hash = nullptr, *gnu_hash = nullptr;
    for (const ElfW(Dyn) *d = lm->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB:
                symtab = reinterpret_cast<const ElfW(Sym) *>(dyn_address(lm, d->d_un.d_ptr));
                break;
            case DT_STRTAB:
                strtab = reinterpret_cast<const char *>(dyn_address(lm, d->d_un.d_ptr));
                break;
            case DT_HASH:
                hash = reinterpret_cast<const uint32_t *>(dyn_address(lm, d->d_un.d_ptr));
                break;
            case DT_GNU_HASH:
                gnu_hash = reinterpret_cast<const uint32_t *>(dyn_address(lm, d->d_un.d_ptr));
                break;
            default:
                break;
        }
    }
    if (!symtab || !strtab || (!hash && !gnu_hash)) return -1;
    const uint32_t count = gnu_hash ? gnu_hash_symbol_count(gnu_hash) : hash[1];
    int visited = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const ElfW(Sym) &sym = symtab[i];
        if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        void *address = type == STT_TLS ? nullptr : reinterpret_cast<void *>(lm->l_addr + sym.st_value);
        visit(strtab + sym.st_name, address, context);
        ++visited;
    }
    return visited;
}
