// Module file names, tag directories, directory segments and cache path
// helpers of the overlay module cache.

#include "native/overlay_cache_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "native/overlay_fields.h"

namespace {

// The build's code-generation hash; bump it whenever the translated code's
// contract with the runtime changes, so stale modules are left alone.
constexpr uint32_t kCodegenHash = 0x7E55A202u;

// Shifts in four bits per digit, highest first, so "00000012" gives 18. It reads up to eight
// characters without a length check, which the caller must have made, and writes *out only when
// all eight are digits.
bool hex8(const char *s, uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        int d = overlay_hex_digit(s[i]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

}  // namespace

extern "C" {

int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *tag) {
    if (!name) return 0;
    // 21 is 8 + 1 + 8 + 4 for region, underscore, tag and ".dll"; 30 adds an underscore and eight
    // digits. Testing the length first keeps the fixed offsets below inside the string.
    size_t n = strlen(name);
    if (n != 21 && n != 30) return 0;
    uint32_t r, t, v;
    if (!hex8(name, &r) || name[8] != '_' || !hex8(name + 9, &t)) return 0;
    // The third number must be valid hex but is not handed back. Region and tag are stored only
    // after the whole name has passed, so a rejected name leaves the caller's variables alone.
    if (n == 30 && (name[17] != '_' || !hex8(name + 18, &v))) return 0;
    if (strcmp(name + n - 4, ".dll") != 0) return 0;
    if (region) *region = r;
    if (tag) *tag = t;
    return 1;
}

int overlay_cache_name_shape(const char *name) {
    if (!name) return 0;
    size_t n = strlen(name);
    return (n == 21 || n == 30) && name[8] == '_' && name[17] == (n == 21 ? '.' : '_');
}

const char *overlay_loader_arch_abi(void) { return "linux-x64"; }

uint32_t overlay_loader_codegen_hash(void) { return kCodegenHash; }

void overlay_cache_tag_name(char *out, size_t size, uint32_t config_hash) {
    snprintf(out, size, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_GENERATION, overlay_loader_codegen_hash(),
             config_hash, 0u);
}

void overlay_cache_tag_dir(char *out, size_t size, const char *root, const char *game_id, const char *tier,
                           uint32_t config_hash) {
    char tag[64];
    overlay_cache_tag_name(tag, sizeof tag, config_hash);
    snprintf(out, size, "%s/%s/%s/%s/%s", root, game_id, tier, overlay_loader_arch_abi(), tag);
}

uint32_t overlay_cache_dir_segment(const char *module_path) {
    if (!module_path) return 0x80000000u;
    const char *slash = strrchr(module_path, '/');
    if (!slash) return 0x80000000u;
    const char *end = slash;
    // Walks back to the parent folder's first character: in "c/seg-kuseg/x.dll" start stops at the
    // 's' and end is the second slash, 9 apart.
    const char *start = end;
    while (start > module_path && start[-1] != '/') --start;
    // strncasecmp below looks at 9 characters only, so without this test a folder named
    // "seg-kuseg2" would match too.
    if (end - start != 9) return 0x80000000u;
    if (strncasecmp(start, "seg-kuseg", 9) == 0) return 0x00000000u;
    if (strncasecmp(start, "seg-kseg1", 9) == 0) return 0xA0000000u;
    return 0x80000000u;
}

int overlay_path_canonicalize(const char *path, char *out, size_t size) {
    if (!path) return 0;
    // Opened for no access, so folders open too; links are followed.
    int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = overlay_path_canonicalize_handle(fd, out, size);
    close(fd);
    return ok;
}

int overlay_path_canonicalize_handle(int fd, char *out, size_t size) {
    if (fd < 0 || !out || size <= 1) return 0;
    char link[64], buf[1024];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, sizeof buf);
    // readlink adds no terminator and cuts silently, so a full 1024-byte result may be incomplete
    // and is refused. A descriptor without a file path, such as a pipe, gives text that does not
    // start with '/'.
    if (n < 1 || n > 1023 || buf[0] != '/') return 0;
    if (size_t(n) + 1 > size) return 0;
    memcpy(out, buf, size_t(n));
    out[n] = 0;
    return 1;
}

int cache_path_equal(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

int cache_path_has_root(const char *path, const char *root) {
    if (!path || !root || !*root) return 0;
    size_t n = strlen(root);
    while (n > 0 && root[n - 1] == '/') --n;
    if (n == 0) return path[0] == '/';
    // For root "/a/b/" n is 4: "/a/b/c" passes, while "/a/bc" and "/a/b" itself fail on the
    // character at index 4. The prefix match guarantees that index exists.
    return strncmp(path, root, n) == 0 && path[n] == '/';
}

int path_component_eq(const char *path, const char *name) {
    if (!path || !name) return 0;
    size_t len = strlen(name);
    const char *p = path;
    while (*p) {
        while (*p == '/') ++p;
        const char *start = p;
        while (*p && *p != '/') ++p;
        // A trailing '/' leaves an empty component at the end; the len > 0 test keeps an empty
        // name from matching it.
        if (size_t(p - start) == len && len > 0 && strncmp(start, name, len) == 0) return 1;
    }
    return 0;
}

}  // extern "C"
