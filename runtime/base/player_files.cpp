// Replacing the player's own files by one rule (through links, never over a
// read-only file, keeping the file's permissions), the numbered names of the
// copies kept aside for the player, and telling each refusal once.

#include "base/player_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

std::atomic<void (*)(const char*)> s_notice_hook{nullptr};
std::mutex s_told_mu;
std::set<std::string> s_told;

// Most numbered copies one file keeps aside.
constexpr int kMaxKeptCopies = 999;

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// What the screen shows of a failed write's reason: the system's words
// alone ("No space left on device"), without the step before them.
std::string short_reason(const std::string& why) {
    const std::size_t colon = why.rfind(": ");
    return colon == std::string::npos ? why : why.substr(colon + 2);
}

}  // namespace

bool player_file_read_only(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The permission bits count even where this process could write anyway
    // (as root): the player who cleared them meant the file to stay.
    return (st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0;
}

PlayerFileWrite write_player_file(const fs::path& path, std::string_view bytes, std::string* error,
                                  fs::path* target, AtomicWriteFault* fault) {
    fs::path to;
    std::string why;
    const bool followed = follow_file_link(path, to, why);
    if (target) *target = to;
    if (!followed) {
        set_error(error, why);
        return PlayerFileWrite::kBrokenLink;
    }
    if (player_file_read_only(to)) {
        set_error(error, "is read-only");
        return PlayerFileWrite::kReadOnly;
    }
    // The new file keeps the permissions the player gave the old one, group
    // and other bits too (the umask is for files made anew).
    struct stat st {};
    const bool replaces = ::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Nothing is ever renamed over a folder: said as it is, not as the
        // step of the write it would stop.
        set_error(error, "it is a folder, not a file");
        if (fault) *fault = AtomicWriteFault{AtomicWriteFault::kReplace, EISDIR, 0};
        return PlayerFileWrite::kFailed;
    }
    std::string failure;
    AtomicWriteFault step;
    const bool wrote = replaces ? atomic_write_file_exact_mode(to, bytes, st.st_mode & 07777, &failure, &step)
                                : atomic_write_file_mode(to, bytes, 0666, &failure, &step);
    if (fault) *fault = step;
    if (!wrote) {
        // The step and the system's reason (a full disk, a folder that
        // cannot be written).
        if (step.err != 0) failure += std::string(": ") + std::strerror(step.err);
        set_error(error, failure);
        return PlayerFileWrite::kFailed;
    }
    return PlayerFileWrite::kWritten;
}

PlayerFileWrite save_player_file(const fs::path& path, std::string_view bytes, const PlayerFileTelling& telling,
                                 std::string* error, AtomicWriteFault* fault) {
    fs::path target;
    std::string why;
    const PlayerFileWrite result = write_player_file(path, bytes, &why, &target, fault);
    set_error(error, why);
    if (result == PlayerFileWrite::kReadOnly) {
        tell_player_once("read-only " + target.string(),
                         telling.what + " " + target.string() + " is read-only, so " + telling.lost +
                             "; make the file writable to keep your changes",
                         telling.screen + " not saved: the file is read-only");
    } else if (result == PlayerFileWrite::kBrokenLink) {
        tell_broken_link(path, why, telling);
    } else if (result == PlayerFileWrite::kFailed) {
        // Once for each reason: a save that fails again the same way says
        // nothing new.
        tell_player_once("failed " + target.string() + " " + why,
                         telling.what + " " + target.string() + " could not be written (" + why + "), so " +
                             telling.lost,
                         telling.screen + " not saved: " + short_reason(why));
    }
    return result;
}

void tell_broken_link(const fs::path& path, const std::string& why, const PlayerFileTelling& telling) {
    tell_player_once("broken link " + path.string(),
                     telling.what + " " + path.string() + " " + why + ", so " + telling.lost +
                         "; point the link at a file, or remove it to have the file made there",
                     telling.screen + " not saved: its link leads nowhere");
}

bool free_kept_name(const fs::path& path, const char* suffix, fs::path& out) {
    for (int n = 1; n <= kMaxKeptCopies; ++n) {
        fs::path name = path;
        name += suffix;
        if (n > 1) name += "." + std::to_string(n);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(name, ec);
        if (st.type() == fs::file_type::not_found) {
            out = name;
            return true;
        }
        if (ec || st.type() != fs::file_type::regular) return false;
    }
    return false;
}

bool move_aside(const fs::path& path, const char* suffix, fs::path& out) {
    // Another copy may take a free name between the look and the move: the
    // move never replaces, and the next free name is tried.
    for (int tries = 0; tries < kMaxKeptCopies; ++tries) {
        if (!free_kept_name(path, suffix, out)) return false;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool tell_player_once(const std::string& key, const std::string& line, const std::string& screen) {
    {
        std::lock_guard<std::mutex> lock(s_told_mu);
        if (!s_told.insert(key).second) return false;
    }
    psx_message("%s", line.c_str());
    if (!screen.empty()) {
        if (void (*hook)(const char*) = s_notice_hook.load()) hook(screen.c_str());
    }
    return true;
}

void player_notice_set_hook(void (*hook)(const char* text)) { s_notice_hook.store(hook); }

void player_notice_show(const char* text) {
    if (void (*hook)(const char*) = s_notice_hook.load()) hook(text);
}

}  // namespace psx
