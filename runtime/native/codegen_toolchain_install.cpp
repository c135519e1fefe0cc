// Installing a portable toolchain pack: from a zip the player picked, or
// downloaded from a configured address whose SHA-256 is pinned. The pack is
// extracted into a private staging folder of the shared cache, checked,
// renamed to its version folder, pointed to by "latest" and the project's
// "toolchain" link, activated, and older versions are pruned.

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/psx_sha256.h"
#include "native/codegen_detail.h"

namespace fs = std::filesystem;

namespace codegen_detail {

namespace {

// The limit is 1,800,000 milliseconds, or half an hour, and covers the whole curl run including
// its retries.
constexpr int kDownloadLimitMs = 30 * 60 * 1000;
// Serves both as the last part of the download address and as the file's name in the work folder,
// so the published file has to carry exactly this name.
constexpr const char* kPackAsset = "cmake-clang-v1-linux-x64.zip";
// The count includes the terminator, so the longest path taken has 1399 characters; the size tests
// below therefore use >=.
constexpr std::size_t kPathCapacity = 1400;  // bytes of a toolchain path, terminator included

// An extracted tree may hold only folders and regular files; file modes
// keep at most the owner's execute bit (read/write for the owner, read for
// others), never setuid, setgid or sticky bits.
bool settle_extracted_tree(const std::string& dir, std::string* err) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        // symlink_status looks at the entry itself. Plain status would follow a link and report
        // its target, and the link test below would never be true.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(st)) {
            *err = "Toolchain zip holds a link entry: " + it->path().string();
            return false;
        }
        // The mode is set before the iterator moves on, which is when it opens this folder. A
        // folder stored in the zip without read or search rights can therefore still be entered
        // and its content checked.
        if (fs::is_directory(st)) {
            ::chmod(it->path().c_str(), 0755);
            continue;
        }
        if (!fs::is_regular_file(st)) {
            *err = "Toolchain zip holds an entry that is not a file: " + it->path().string();
            return false;
        }
        const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
        ::chmod(it->path().c_str(), exec ? 0755 : 0644);
    }
    // Reached both when an entry's status could not be read and when the walk itself failed. A
    // tree that was not seen to its end is refused, since the rest of it went unchecked.
    if (ec) {
        *err = "Cannot read the extracted toolchain.";
        return false;
    }
    return true;
}

// A folder name that a version tag can give.
bool version_tag_name(const std::string& name) {
    if (name == "offline") return true;
    std::size_t i = (name.size() > 1 && (name[0] == 'v' || name[0] == 'V')) ? 1 : 0;
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Removes older packs of the shared base: only real folders (never links)
// named like a version tag that hold a pack's own manifest, other than
// "latest", dot folders and the pack just installed.
void prune_older_packs(const std::string& base, const std::string& keep) {
    std::error_code ec;
    // Both paths are made absolute and normalised before comparing, so that two spellings of one
    // folder count as equal. Otherwise the pack just installed could look like an older one.
    const fs::path keep_full = fs::absolute(keep, ec).lexically_normal();
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name == "latest" || !version_tag_name(name)) continue;
        std::error_code e2;
        if (!fs::is_directory(it->symlink_status(e2))) continue;
        const fs::path full = fs::absolute(it->path(), e2).lexically_normal();
        // Skips a folder that is the kept pack, lies inside it or contains it. Removing a parent
        // of the kept pack would delete that pack too.
        if (full == keep_full || path_is_under_dir(keep_full.string(), full.string()) ||
            path_is_under_dir(full.string(), keep_full.string()))
            continue;
        const std::string root = unwrap_toolchain_pack_root(it->path().string());
        if (root.empty() || !is_file(join(root, "orvane-toolchain.json"))) continue;
        // Folders are collected first and removed after the walk, so the directory does not change
        // while it is being read.
        doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) remove_tree(p.string());
}

}  // namespace

// Turns the manifest's version into one folder name: "1.0/beta 2" becomes "1.0_beta_2", so a slash
// can never add a path level. A manifest that cannot be read leaves version empty and gives
// "offline", and "latest" is refused because that name is kept for the pointer.
std::string version_tag_of(const std::string& pack_root) {
    std::string version;
    read_pack_version(pack_root, &version);
    for (char& c : version)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') c = '_';
    if (version.size() > 79) version.resize(79);
    // "." and ".." would name the base or its parent.
    if (version.empty() || version == "latest" || version == "." || version == "..") return "offline";
    return version;
}

// An existing link that leads to a pack is kept and counts as success, even when that is a
// different pack from target. A caller that wants the link moved must remove it first, as
// point_latest() does.
bool link_dir(const std::string& link, const std::string& target) {
    if (!is_dir(target)) return false;
    if (exists_any(link)) {
        if (!unwrap_toolchain_pack_root(link).empty()) return true;
        remove_tree(link);
    }
    mkdir_p(dirname_of(link));
    std::error_code ec;
    // The target is made absolute because a relative one stored in a link is resolved from the
    // link's own folder, not from the process's current folder.
    const fs::path full = fs::absolute(target, ec);
    fs::create_directory_symlink(ec ? fs::path(target) : full, link, ec);
    return !ec && is_dir(link);
}

namespace {

// "latest" in the base points at the pack; a copy when no link can be made.
void point_latest(const std::string& base, const std::string& pack) {
    const std::string latest = join(base, "latest");
    std::error_code ec;
    // Nothing is touched when the link already names this very pack and the pack can be found
    // through it. A link to another pack, or a real folder in its place, is replaced.
    if (is_symlink(latest) && fs::read_symlink(latest, ec) == fs::absolute(pack, ec) &&
        !unwrap_toolchain_pack_root(latest).empty())
        return;
    remove_tree(latest);
    if (link_dir(latest, pack)) return;
    // Clears whatever the failed link attempt may have left, so the copy starts without an old
    // entry in its place.
    remove_tree(latest);
    fs::copy(pack, latest, fs::copy_options::recursive, ec);
}

}  // namespace

// Makes a pack from the older "tessary" location usable through the shared base's "latest". The
// pack stays where it is; it is copied only if no link can be made. Callers may run this on each
// check, since it stops as soon as "latest" already leads to a pack.
void migrate_legacy_tessary_toolchain() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // XDG_DATA_HOME wins when it is set and not empty, then ".local/share" below HOME. With
    // neither there is no place to look, and the function returns.
    const std::string data = xdg && *xdg ? std::string(xdg) : home && *home ? join(home, ".local/share") : "";
    if (data.empty()) return;
    const std::string legacy =
        unwrap_toolchain_pack_root(join(data, "tessary/toolchains/cmake-clang-v1/latest"));
    const std::string base = shared_cache_base();
    if (legacy.empty() || base.empty()) return;
    const std::string latest = join(base, "latest");
    // The two path tests cover a base that overlaps the older location. There, replacing "latest"
    // could remove the legacy pack itself or make the pointer lead into its own folder.
    if (!unwrap_toolchain_pack_root(latest).empty() || path_is_under_dir(latest, legacy) ||
        path_is_under_dir(legacy, latest))
        return;
    mkdir_p(base);
    point_latest(base, legacy);
}

// Makes the pack the current one, then tests it. The state, the variables for child processes and
// the project stamp are set before refresh_toolchain() so that it works from the new choice. They
// stay set when a test fails; a further call with another folder overwrites them.
bool activate_installed_pack_root(const std::string& dir) {
    HostState& s = state();
    const std::string root = unwrap_toolchain_pack_root(dir);
    if (root.empty()) return false;
    const std::string bin = join(root, "bin");
    s.cli_toolchain_bin = bin;
    s.child_env["ORVANE_TOOLCHAIN_DIR"] = root;
    s.child_env["TESSARY_TOOLCHAIN_DIR"] = root;
    write_project_toolchain_stamp(bin);
    refresh_toolchain();
    if (!find_cmake() || !is_file(s.cmake) || !program_runs(s.cmake)) return false;
    return toolchain_bin_is_healthy(bin);
}

// The order is: extract into staging, check the tree, move it to its version folder, move
// "latest", activate, prune. Failures before the move remove staging and leave installed packs as
// they were. err must not be null, since each failure path writes to it.
bool host_install_toolchain_from_zip(const std::string& zip, CodegenProgressFn progress, void* context,
                                     std::string* err) {
    HostState& s = state();
    const std::string base = shared_cache_base();
    if (base.empty()) {
        *err = "Cannot resolve shared toolchain directory.";
        return false;
    }
    mkdir_p(base);
    // The staging folder gets a private name of this form in the base.
    if (join(base, ".staging-host-XXXXXX").size() >= kPathCapacity) {
        *err = "Staging path too long.";
        return false;
    }
    report(progress, context, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
    if (!is_file(zip)) {
        *err = "Toolchain zip not found: " + zip;
        return false;
    }
    if (s.zip_extract == nullptr) {
        *err = "This build cannot read toolchain zips.";
        return false;
    }
    // Staging lies inside the base so that the later rename normally stays on one file system. Its
    // leading dot makes prune_older_packs() skip it.
    const std::string staging = make_temp_dir(base, ".staging-host-");
    if (staging.empty()) {
        *err = "Bad extract destination.";
        return false;
    }
    std::string why;
    if (!s.zip_extract(zip, staging, &why)) {
        remove_tree(staging);
        *err = "Failed to extract toolchain zip (" + why + ").";
        return false;
    }
    // Has to run before anything in the tree is used as a pack, because the steps below follow
    // paths inside it and later start its programs.
    if (!settle_extracted_tree(staging, err)) {
        remove_tree(staging);
        return false;
    }
    const std::string root = unwrap_toolchain_pack_root(staging);
    if (root.empty()) {
        // A pack one folder deeper than a single wrapping folder is not
        // taken; the message tells it apart from a zip without any pack.
        bool deeper = false;
        std::error_code ec;
        for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string()[0] != '.' &&
                !unwrap_toolchain_pack_root(it->path().string()).empty())
                deeper = true;
        *err = deeper ? "Extracted toolchain but cmake was not found." : "Toolchain zip missing bin/cmake.";
        remove_tree(staging);
        return false;
    }
    const std::string dest = join(base, version_tag_of(root));
    if (dest.size() >= kPathCapacity) {
        *err = "Install path too long.";
        remove_tree(staging);
        return false;
    }
    report(progress, context, 0.70f, "Installing into shared toolchain cache\xE2\x80\xA6");
    // An install of the same version is replaced as a whole, as a rename cannot replace a folder
    // that has content. Merging into it would also leave old files among the new ones.
    remove_tree(dest);
    std::error_code ec;
    // root is either staging itself or a folder inside it. In the first case the rename takes
    // staging away; in the second the wrapping folder remains for remove_tree(staging) below. When
    // a rename is not possible the tree is copied, and looking for a pack in dest then decides
    // whether the install goes on.
    fs::rename(root, dest, ec);
    if (ec) {
        ec.clear();
        fs::copy(root, dest, fs::copy_options::recursive, ec);
    }
    remove_tree(staging);
    const std::string installed = unwrap_toolchain_pack_root(dest);
    if (installed.empty()) {
        *err = "Installed toolchain missing bin/cmake.";
        return false;
    }
    // Set before activation, because base/latest is the second path that activation tries.
    point_latest(base, installed);
    report(progress, context, 0.85f, "Activating toolchain\xE2\x80\xA6");
    if (!s.project_root.empty()) {
        const std::string project_tc = join(s.project_root, "toolchain");
        // A project link or folder that already leads to a pack is left alone. The stamp is
        // written in either case, so it names the new pack's bin.
        if (unwrap_toolchain_pack_root(project_tc).empty()) link_dir(project_tc, installed);
        write_project_toolchain_stamp(join(installed, "bin"));
    }
    // The second call runs only if the first one fails, and tries the same pack through the
    // "latest" path.
    if (!activate_installed_pack_root(installed) && !activate_installed_pack_root(join(base, "latest"))) {
        *err = "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).";
        return false;
    }
    report(progress, context, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
    // Pruning waits until the new pack has been activated, so a pack that will not run does not
    // cost the user the older ones.
    prune_older_packs(base, installed);
    return true;
}

bool host_download_and_install_toolchain(CodegenProgressFn progress, void* context, std::string* err) {
    // Downloading is opt-in: the release service's repository and the
    // pack's pinned SHA-256, which the download must match to be installed.
    const ReleaseService service = release_service();
    const char* pin = std::getenv("ORVANE_TOOLCHAIN_SHA256");
    // A SHA-256 is 32 bytes, so its hex form has exactly 64 characters. A pin of any other length
    // counts as not configured, and nothing is downloaded.
    if (service.repository.empty() || service.web_host.empty() || !pin || std::string(pin).size() != 64) {
        *err =
            "Automatic toolchain download is not configured (ORVANE_TOOLCHAIN_REPO and "
            "ORVANE_TOOLCHAIN_SHA256).";
        return false;
    }
    // The address names the latest release rather than a fixed one, so once a new pack is
    // published the pinned hash has to be changed along with it.
    const std::string address =
        service.web_host + "/" + service.repository + "/releases/latest/download/" + kPackAsset;
    const std::string work = make_temp_dir(temp_root(), "tessary-tc-");
    if (work.empty()) {
        *err = "No temporary folder for the download.";
        return false;
    }
    const std::string zip = join(work, kPackAsset);
    report(progress, context, 0.10f, "Downloading portable cmake/clang\xE2\x80\xA6");
    PlatProcessResult r;
    bool ok = run_child(
        {"curl", "-fsSL", "--proto", "=http,https", "--retry", "3", "--retry-delay", "2", "-o", zip, address},
        "", kDownloadLimitMs, &r);
    // When curl could not be started there is no exit code to show, and the message gives 1
    // instead.
    if (!ok) {
        *err = "Toolchain download failed (curl exit " + std::to_string(r.started ? r.exit_code : 1) +
               "). Check network / curl.";
    } else if (is_file(zip)) {
        std::uint8_t digest[32];
        std::string want = pin;
        // The pin is lowered so that one written in capital letters compares equal to the same
        // digest in small letters.
        for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The hash is checked before the zip is opened. A file that cannot be hashed is refused
        // just like one whose digest differs.
        if (psx_sha256_file(zip, digest) != PSX_FILE_HASH_OK || psx_sha256_hex(digest) != want) {
            *err = "Downloaded toolchain does not match the pinned SHA-256; it was not installed.";
            ok = false;
        } else {
            ok = host_install_toolchain_from_zip(zip, progress, context, err);
        }
    } else {
        ok = false;
    }
    remove_tree(work);
    return ok;
}

// Returns 1 once a pack is ready, else 0 with a message in err. Mode 2 updates and so installs
// even when the present pack works. Other modes return early if a pack is ready; of these, mode 0
// never downloads. A given zip is used in any mode instead of a download.
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, int err_size,
                                        CodegenProgressFn progress, void* context) {
    HostState& s = state();
    copy_out(err, err_size, "");
    if (s.project_root.empty()) {
        copy_out(err, err_size, "Project root is not available.");
        return 0;
    }
    const bool have_zip = zip != nullptr && *zip != '\0';
    migrate_legacy_tessary_toolchain();
    refresh_toolchain();
    std::string message;
    bool installed = false;
    if (mode == 2) {
        report(progress, context, 0.03f, "Preparing toolchain update\xE2\x80\xA6");
        heal_broken_toolchain_pointers();
        // The pointer repair forgets the active pack only if it found something broken. Here it is
        // dropped in any case, so that the refresh looks for a pack from the beginning.
        clear_project_toolchain_stamp();
        s.toolchain_bin.clear();
        s.cli_toolchain_bin.clear();
        s.cmake.clear();
        refresh_toolchain();
        if (have_zip) {
            report(progress, context, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
            installed = host_install_toolchain_from_zip(zip, progress, context, &message);
        } else {
            report(progress, context, 0.05f, "Downloading toolchain update\xE2\x80\xA6");
            installed = host_download_and_install_toolchain(progress, context, &message);
        }
    } else {
        if (host_portable_cmake_ready()) return 1;
        report(progress, context, 0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6");
        heal_broken_toolchain_pointers();
        clear_project_toolchain_stamp();
        s.toolchain_bin.clear();
        s.cli_toolchain_bin.clear();
        s.cmake.clear();
        refresh_toolchain();
        // Asked a second time because removing a broken pointer may have uncovered another working
        // pack, which makes an install needless.
        if (host_portable_cmake_ready()) return 1;
        if (have_zip) {
            report(progress, context, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
            installed = host_install_toolchain_from_zip(zip, progress, context, &message);
        } else if (mode == 0) {
            copy_out(
                err, err_size,
                "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                "ORVANE_TOOLCHAIN_DIR.");
            return 0;
        } else {
            report(progress, context, 0.05f, "Downloading latest portable cmake/clang\xE2\x80\xA6");
            installed = host_download_and_install_toolchain(progress, context, &message);
        }
    }
    if (!installed) {
        copy_out(err, err_size, message);
        return 0;
    }
    // A finished install is not yet success: activation does not compare versions, so a pack below
    // the minimum gets this far and is turned down here. The message mentions the minimum only
    // when one is in force.
    if (host_portable_cmake_ready()) return 1;
    const std::string below = min_version_off() ? "" : " (or is below ORVANE_TOOLCHAIN_MIN_VERSION)";
    copy_out(err, err_size,
             have_zip ? "Toolchain zip installed but cmake will not run" + below +
                            ". Set ORVANE_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version."
                      : "Downloaded toolchain is present but cmake will not run" + below + ". Check " +
                            shared_cache_base() + "/<tag>/bin/cmake --version, or set ORVANE_TOOLCHAIN_DIR.");
    return 0;
}

// Must be called before a zip or download install. Without an extractor, or after passing null,
// host_install_toolchain_from_zip() stops before it creates a staging folder.
void codegen_set_zip_extractor_impl(CodegenZipExtractFn fn) { state().zip_extract = fn; }

}  // namespace codegen_detail

void codegen_set_zip_extractor(CodegenZipExtractFn fn) { codegen_detail::codegen_set_zip_extractor_impl(fn); }
