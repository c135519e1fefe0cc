// Starting a program that runs on its own in a given folder, with a given
// environment and standard input: posix_spawn, no shell and no wait.

#include "platform/process.h"

#include <spawn.h>

#include <cstring>

extern char **environ;

int plat_spawn_detached_with(const PlatDetachedOptions &options, std::string *error) {
    if (options.argv.empty() || options.argv[0].empty()) {
        if (error) *error = "no program to start";
        return -1;
    }
    std::vector<std::string> args = options.argv;
    std::vector<char *> ptrs;
    for (auto &a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    std::vector<std::string> env = options.env;
    std::vector<char *> env_ptrs;
    for (auto &e : env) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, 0);
    // Files and sockets of this process stay with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, ptrs.data(),
                               env.empty() ? environ : env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    return static_cast<int>(pid);
}
