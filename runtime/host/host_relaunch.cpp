// Relaunch: this program's executable spawned again with the same arguments before this copy
// leaves, or the failure message.

#include "host/host_relaunch.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "platform/paths.h"

extern char** environ;

void host_relaunch_exec(const std::string& exe, int argc, char** argv) {
    if (exe.empty() || !argv || argc < 1) {
        errno = EINVAL;
        return;
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    std::fflush(nullptr);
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

int host_relaunch_report(const std::string& exe, int argc, char** argv) {
    if (exe.empty()) {
        errno = ENOENT;
    } else {
        host_relaunch_exec(exe, argc, argv);
    }
    psx_message("relaunch failed (%s)", std::strerror(errno));
    return 1;
}

int host_relaunch_or_fail(int argc, char** argv) {
    return host_relaunch_report(plat_executable_path(), argc, argv);
}
