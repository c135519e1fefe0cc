// The process's mapped regions from /proc/self/maps, parsed with plain
// system calls and no allocation, and the code section of an image from its
// ELF section headers.

#include "platform/memory_map.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr size_t kLineCap = 4352;  // a path of PATH_MAX and the fields before it

bool hex_field(const char *&s, uintptr_t *out) {
    uintptr_t v = 0;
    const char *start = s;
    for (;; ++s) {
        const char c = *s;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = (v << 4) | uintptr_t(d);
    }
    *out = v;
    return s != start;
}

void skip_field(const char *&s) {
    while (*s && *s != ' ') ++s;
    while (*s == ' ') ++s;
}

// One line: "start-end perms offset dev inode   path".
void parse_line(PlatMemoryMap *map, const char *line, uint32_t *last_path, uint16_t *last_length) {
    if (map->count >= PLAT_MEMORY_MAP_REGIONS) return;
    const char *s = line;
    uintptr_t start = 0, end = 0, inode = 0;
    if (!hex_field(s, &start) || *s++ != '-' || !hex_field(s, &end) || *s++ != ' ') return;
    PlatMemoryRegion r{};
    r.start = start;
    r.end = end;
    if (s[0] == 'r') r.flags |= PLAT_REGION_READ;
    if (s[0] && s[1] == 'w') r.flags |= PLAT_REGION_WRITE;
    if (s[0] && s[1] && s[2] == 'x') r.flags |= PLAT_REGION_EXEC;
    skip_field(s);  // perms
    skip_field(s);  // offset
    skip_field(s);  // device
    const char *inode_at = s;
    if (!hex_field(s, &inode)) s = inode_at;
    // The inode is decimal; any digit other than 0 means a file.
    for (const char *p = inode_at; p < s; ++p)
        if (*p != '0') r.flags |= PLAT_REGION_FILE;
    while (*s == ' ') ++s;
    const size_t length = std::strlen(s);
    if (length > 0 && length < 0xFFFF) {
        if (*last_path && *last_length == length && std::memcmp(map->paths + *last_path, s, length) == 0) {
            r.path_offset = *last_path;
            r.path_length = uint16_t(length);
        } else if (map->path_used + length + 1 <= PLAT_MEMORY_MAP_PATH_BYTES) {
            std::memcpy(map->paths + map->path_used, s, length + 1);
            r.path_offset = map->path_used;
            r.path_length = uint16_t(length);
            map->path_used += uint32_t(length + 1);
            *last_path = r.path_offset;
            *last_length = r.path_length;
        }
    }
    map->regions[map->count++] = r;
}

struct ImageSearch {
    uintptr_t address;
    bool found;
    uintptr_t load;
    uintptr_t exec_lo, exec_hi;
    char path[4096];
};

int find_image(struct dl_phdr_info *info, size_t, void *data) {
    ImageSearch *q = static_cast<ImageSearch *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t lo = uintptr_t(info->dlpi_addr) + ph.p_vaddr;
        if (q->address < lo || q->address >= lo + ph.p_memsz) continue;
        q->found = true;
        q->load = uintptr_t(info->dlpi_addr);
        q->exec_lo = ph.p_vaddr;
        q->exec_hi = ph.p_vaddr + ph.p_memsz;
        const char *name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "/proc/self/exe";
        std::strncpy(q->path, name, sizeof q->path - 1);
        q->path[sizeof q->path - 1] = '\0';
        return 1;
    }
    return 0;
}

bool read_at(int fd, void *out, size_t n, off_t at) { return pread(fd, out, n, at) == ssize_t(n); }

// The first section whose name begins ".text", from the file's headers.
bool text_section(const char *path, uintptr_t *lo, uintptr_t *hi) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    Elf64_Ehdr eh;
    if (read_at(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 &&
        eh.e_shnum <= 4096 && eh.e_shstrndx < eh.e_shnum) {
        Elf64_Shdr names;
        if (read_at(fd, &names, sizeof names, off_t(eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof names))) {
            for (unsigned i = 0; i < eh.e_shnum && !ok; ++i) {
                Elf64_Shdr sh;
                if (!read_at(fd, &sh, sizeof sh, off_t(eh.e_shoff + uint64_t(i) * sizeof sh))) break;
                char name[6] = {};
                if (sh.sh_name + 5 > names.sh_size ||
                    !read_at(fd, name, 5, off_t(names.sh_offset + sh.sh_name)))
                    continue;
                if (std::memcmp(name, ".text", 5) == 0 && sh.sh_size > 0) {
                    *lo = uintptr_t(sh.sh_addr);
                    *hi = uintptr_t(sh.sh_addr + sh.sh_size);
                    ok = true;
                }
            }
        }
    }
    close(fd);
    return ok;
}

}  // namespace

extern "C" {

uint32_t plat_memory_map_read(PlatMemoryMap *map) {
    if (!map) return 0;
    map->count = 0;
    map->path_used = 1;  // offset 0 means "no path"
    map->paths[0] = '\0';
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char line[kLineCap];
    size_t line_len = 0;
    bool overlong = false;
    uint32_t last_path = 0;
    uint16_t last_length = 0;
    for (;;) {
        const ssize_t n = read(fd, map->read_buffer, sizeof map->read_buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = map->read_buffer[i];
            if (c != '\n') {
                if (line_len + 1 < sizeof line)
                    line[line_len++] = c;
                else
                    overlong = true;
                continue;
            }
            line[line_len] = '\0';
            if (!overlong) parse_line(map, line, &last_path, &last_length);
            line_len = 0;
            overlong = false;
        }
    }
    close(fd);
    return map->count;
}

const PlatMemoryRegion *plat_memory_map_find(const PlatMemoryMap *map, uintptr_t addr) {
    if (!map) return nullptr;
    uint32_t lo = 0, hi = map->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const PlatMemoryRegion &r = map->regions[mid];
        if (addr < r.start)
            hi = mid;
        else if (addr >= r.end)
            lo = mid + 1;
        else
            return &r;
    }
    return nullptr;
}

const char *plat_memory_map_path(const PlatMemoryMap *map, const PlatMemoryRegion *region) {
    if (!map || !region || !region->path_offset) return "";
    return map->paths + region->path_offset;
}

uintptr_t plat_memory_map_image_base(const PlatMemoryMap *map, const PlatMemoryRegion *region) {
    if (!map || !region) return 0;
    uintptr_t base = region->start;
    if (!region->path_offset) return base;
    // Walk down over the same file's regions (and the anonymous ones a
    // loader leaves between them) to its lowest.
    for (const PlatMemoryRegion *r = region; r > map->regions;) {
        --r;
        if (r->path_offset == region->path_offset)
            base = r->start;
        else if (r->path_offset)
            break;
    }
    return base;
}

int plat_image_text_range(const void *function, uintptr_t *load_address, uintptr_t *text_lo,
                          uintptr_t *text_hi) {
    ImageSearch q{};
    q.address = reinterpret_cast<uintptr_t>(function);
    dl_iterate_phdr(find_image, &q);
    if (!q.found) return 0;
    uintptr_t lo = q.exec_lo, hi = q.exec_hi;
    text_section(q.path, &lo, &hi);
    if (load_address) *load_address = q.load;
    if (text_lo) *text_lo = lo;
    if (text_hi) *text_hi = hi;
    return 1;
}

}  // extern "C"
