// The debug output folder: opened when the server starts, the relative-path check, and file
// creation that walks the folders without following links.

#include "debug/debug_out_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "debug/debug_commands.h"

namespace {

int s_out_dir = -1;

const char kRefused[] =
    "path refused: give a relative name inside the output folder (no '..', no absolute path)";
const char kCannotOpen[] = "cannot open file";

}  // namespace

void debug_out_dir_open(void) {
    if (s_out_dir < 0) s_out_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int debug_out_path_allowed(const char *path) {
    if (!path || !*path || path[0] == '/') return 0;
    const char *p = path;
    for (;;) {
        const char *slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n == 0) return 0;
        if (n == 1 && p[0] == '.') return 0;
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!slash) return 1;
        p = slash + 1;
    }
}

FILE *debug_out_open(const char *path, const char **err) {
    if (!debug_out_path_allowed(path)) {
        if (err) *err = kRefused;
        return nullptr;
    }
    if (err) *err = kCannotOpen;
    // Walk the folders one component at a time without following links.
    int dir = s_out_dir >= 0 ? dup(s_out_dir) : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return nullptr;
    const char *p = path;
    char comp[256];
    for (;;) {
        const char *slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n >= sizeof comp) {
            close(dir);
            return nullptr;
        }
        std::memcpy(comp, p, n);
        comp[n] = '\0';
        if (!slash) break;
        const int next = openat(dir, comp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return nullptr;
        dir = next;
        p = slash + 1;
    }
    const int fd = openat(dir, comp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    close(dir);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}
