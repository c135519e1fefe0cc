// The debug output folder: opened when the server starts, the relative-path check, and file
// creation that walks the folders without following links, writes a fresh temporary and renames
// it over the name, so that no link or FIFO planted at the name is written through or waited on.

#include "debug/debug_out_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/debug_commands.h"

namespace {

int s_out_dir = -1;

const char kRefused[] =
    "path refused: give a relative name inside the output folder (no '..', no absolute path)";
const char kCannotOpen[] = "cannot open file";
const char kNotRegular[] = "path refused: the name is held by something other than a regular file";

// The file now being written: its folder, its name there, and the
// temporary that holds its bytes (an unnamed file when temp is empty).
struct Pending {
    FILE *f = nullptr;
    int dir = -1;
    std::string name;
    std::string temp;
};
Pending s_pending;

void drop_pending() {
    if (s_pending.dir >= 0) close(s_pending.dir);
    s_pending = Pending{};
}

// Opens the folder that holds path's last component, walking one component
// at a time without following links; -1 when a folder is missing or a
// link. *leaf receives the last component.
int open_parent(const char *path, std::string *leaf) {
    int dir = s_out_dir >= 0 ? dup(s_out_dir) : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const char *p = path;
    for (;;) {
        const char *slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n >= 256) {
            close(dir);
            return -1;
        }
        const std::string comp(p, n);
        if (!slash) {
            *leaf = comp;
            return dir;
        }
        const int next = openat(dir, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return -1;
        dir = next;
        p = slash + 1;
    }
}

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

int debug_out_path_stays_inside(const char *path) {
    if (!debug_out_path_allowed(path)) return 0;
    std::string leaf;
    const int dir = open_parent(path, &leaf);
    if (dir < 0) return 0;
    close(dir);
    return 1;
}

FILE *debug_out_open(const char *path, const char **err) {
    if (!debug_out_path_allowed(path)) {
        if (err) *err = kRefused;
        return nullptr;
    }
    if (err) *err = kCannotOpen;
    drop_pending();
    std::string leaf;
    const int dir = open_parent(path, &leaf);
    if (dir < 0) return nullptr;
    // The name may be new or a regular file (a hard link included, since the
    // rename replaces only this name); a link, FIFO, device or folder there
    // is refused.
    struct stat st {};
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISLNK(st.st_mode) && err) *err = kNotRegular;
        close(dir);
        return nullptr;
    }
    // An unnamed file in the folder where the filesystem has them; else a
    // fresh temporary created exclusively, never through a link.
    std::string temp;
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        temp = leaf + "." + std::to_string(getpid()) + ".tmp";
        unlinkat(dir, temp.c_str(), 0);
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        close(dir);
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        if (!temp.empty()) unlinkat(dir, temp.c_str(), 0);
        close(dir);
        return nullptr;
    }
    s_pending.f = f;
    s_pending.dir = dir;
    s_pending.name = leaf;
    s_pending.temp = temp;
    return f;
}

int debug_out_close(FILE *f, int keep) {
    if (!f) return 0;
    if (f != s_pending.f) {
        fclose(f);
        return 0;
    }
    const int dir = s_pending.dir;
    bool ok = keep && fflush(f) == 0 && !ferror(f);
    std::string temp = s_pending.temp;
    if (ok && temp.empty()) {
        // Give the unnamed file a temporary name, then rename that over the
        // name in one step.
        temp = s_pending.name + "." + std::to_string(getpid()) + ".tmp";
        unlinkat(dir, temp.c_str(), 0);
        const std::string self = "/proc/self/fd/" + std::to_string(fileno(f));
        ok = linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
             linkat(fileno(f), "", dir, temp.c_str(), AT_EMPTY_PATH) == 0;
        if (!ok) temp.clear();
    }
    if (fclose(f) != 0) ok = false;
    if (ok) ok = renameat(dir, temp.c_str(), dir, s_pending.name.c_str()) == 0;
    if (!ok && !temp.empty()) unlinkat(dir, temp.c_str(), 0);
    drop_pending();
    return ok ? 1 : 0;
}

int debug_out_is_working_folder(void) {
    if (s_out_dir < 0) return 1;
    struct stat out {
    }, here{};
    if (fstat(s_out_dir, &out) != 0 || stat(".", &here) != 0) return 0;
    return out.st_dev == here.st_dev && out.st_ino == here.st_ino;
}

int debug_out_mkdir(const char *path) {
    if (!debug_out_path_allowed(path)) return 0;
    std::string leaf;
    const int dir = open_parent(path, &leaf);
    if (dir < 0) return 0;
    mkdirat(dir, leaf.c_str(), 0755);
    struct stat st {};
    const int ok = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    close(dir);
    return ok;
}
