// Starting a program that runs on its own: posix_spawn with the caller's
// environment and standard streams, no shell and no wait.

#include "platform/process.h"

#include <spawn.h>

#include <cstring>

extern char **environ;

int plat_spawn_detached(const std::vector<std::string> &argv, std::string *error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program to start";
        return -1;
    }
    std::vector<std::string> args = argv;
    std::vector<char *> ptrs;
    ptrs.reserve(args.size() + 1);
    for (auto &a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files and sockets of this process stay with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    return static_cast<int>(pid);
}
