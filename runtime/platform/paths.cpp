// The executable's path and folder from /proc/self/exe, and the per-user data folder
// (XDG_DATA_HOME, else ~/.local/share).

#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages.h"

namespace {

bool is_absolute(const char *p) { return p && p[0] == '/'; }

std::string drop_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string home_from_user_database() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
    passwd pw{};
    passwd *found = nullptr;
    int err;
    while ((err = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE) {
        buf.resize(buf.size() * 2);
    }
    if (err != 0 || !found || !is_absolute(found->pw_dir)) return {};
    return found->pw_dir;
}

}  // namespace

std::string plat_executable_path() {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            psx_message("cannot read /proc/self/exe: %s", std::strerror(errno));
            return {};
        }
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            // The kernel marks an executable whose file has gone; the folder and
            // name it was started from are still what callers want.
            static const std::string kDeleted = " (deleted)";
            struct stat st;
            if (path.size() > kDeleted.size() &&
                path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0 &&
                lstat(path.c_str(), &st) != 0) {
                path.resize(path.size() - kDeleted.size());
            }
            return path;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string plat_executable_dir() {
    std::string path = plat_executable_path();
    if (path.empty()) return {};
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    path.resize(slash);
    return path;
}

std::string plat_local_appdata_dir() {
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (is_absolute(xdg)) return drop_trailing_slashes(xdg);
    const char *home_env = std::getenv("HOME");
    std::string home = is_absolute(home_env) ? std::string(home_env) : home_from_user_database();
    if (home.empty()) {
        psx_message("no home folder for the application data folder");
        return {};
    }
    home = drop_trailing_slashes(home);
    if (home == "/") return "/.local/share";
    return home + "/.local/share";
}

std::string plat_user_cache_dir() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (is_absolute(xdg)) return drop_trailing_slashes(xdg);
    const char *home_env = std::getenv("HOME");
    std::string home = is_absolute(home_env) ? std::string(home_env) : home_from_user_database();
    if (home.empty()) return {};
    home = drop_trailing_slashes(home);
    if (home == "/") return "/.cache";
    return home + "/.cache";
}
