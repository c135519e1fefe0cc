// Relaunch: this program's executable spawned again with the same arguments before this copy
// leaves, or the failure message.

#include "host/host_relaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "platform/paths.h"

extern char** environ;

namespace {

// Every descriptor above the standard streams is marked close-on-exec, so
// that files and sockets this copy holds do not leak into its successor.
void mark_descriptors_close_on_exec() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

}  // namespace

void host_relaunch_exec(const std::string& exe, int argc, char** argv) {
    if (exe.empty() || !argv || argc < 1) {
        errno = EINVAL;
        return;
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    std::fflush(nullptr);
    mark_descriptors_close_on_exec();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        errno = rc;
        return;
    }
    ::_exit(0);
}

void psx_relaunch_self(int argc, char** argv) {
    const std::string exe = plat_executable_path();
    if (exe.empty()) {
        errno = ENOENT;
        return;
    }
    host_relaunch_exec(exe, argc, argv);
}

int host_relaunch_from_menu(const std::string& exe, int argc, char** argv) {
    if (exe.empty()) {
        errno = ENOENT;
    } else {
        host_relaunch_exec(exe, argc, argv);
    }
    psx_message("relaunch failed (%s)", std::strerror(errno));
    return 0;
}
