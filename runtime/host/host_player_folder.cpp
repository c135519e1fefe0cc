// The folders a run writes to: the program's own when the player can write
// it, else a folder of the player's (the --memcard-dir folder, or "tessary"
// in the per-user data folder), and where the run's reports go.

#include "host/host_player_folder.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "debug/report_folder.h"
#include "host/host_runtime_files.h"
#include "host/host_warning.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

fs::path host_user_state_folder() {
    const std::string data = plat_local_appdata_dir();
    if (data.empty()) return {};
    return fs::path(data) / "tessary";
}

fs::path host_memcard_dir_option(const LaunchOptions& opts, const fs::path& exe_dir) {
    if (!opts.memcard_dir) return {};
    fs::path dir(*opts.memcard_dir);
    if (!TessaryV4::host_path_is_absolute(dir)) dir = exe_dir / dir;
    return dir.lexically_normal();
}

bool host_settle_player_folder(const LaunchOptions& opts, const fs::path& exe_dir) {
    if (opts.launcher_disc_check) return true;
    fs::path own;
    if (!exe_dir.empty() && ::access(exe_dir.c_str(), W_OK) != 0) {
        const std::string why = std::strerror(errno);
        std::error_code ec;
        if (opts.memcard_dir) {
            // The player named the folder; making it is the writable-state
            // step's, which says so when it cannot be made.
            own = host_memcard_dir_option(opts, exe_dir);
            fs::create_directories(own, ec);
        } else {
            own = host_user_state_folder();
            std::string failure = "no home folder is known";
            if (!own.empty()) {
                fs::create_directories(own, ec);
                if (!ec && ::access(own.c_str(), W_OK) != 0) ec.assign(errno, std::generic_category());
                if (!ec && !fs::is_directory(own, ec)) ec = std::make_error_code(std::errc::not_a_directory);
                failure = own.string() + " cannot be used either (" + ec.message() + ")";
            }
            if (own.empty() || ec) {
                host_startup_failure("The program's folder " + exe_dir.string() + " cannot be written (" + why +
                                     "), and " + failure +
                                     ", so your settings, memory cards and save states cannot be kept; start "
                                     "the program with --memcard-dir and a folder you can write");
                return false;
            }
            psx_message_out(
                "the program's folder %s cannot be written, so your settings, memory cards and save states "
                "are kept in %s",
                exe_dir.string().c_str(), own.string().c_str());
        }
        host_set_player_files_folder(own);
    }
    // The reports go to the working folder; when that cannot be written
    // (a read-only install started from its own folder), to the folder
    // the player's files are kept in.
    if (::access(".", W_OK) != 0) {
        const fs::path to = host_player_files_folder_in(exe_dir);
        if (!to.empty() && ::access(to.c_str(), W_OK) == 0) psx_report_folder_set(to.c_str());
    }
    return true;
}
