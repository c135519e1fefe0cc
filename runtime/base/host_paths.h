// One rule for when a host path is absolute and how relative paths are
// anchored, plus a whole-file write that readers never see half done.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace TessaryV4 {

// True for a network path (two leading separators, '\' or '/' in any mix,
// then a non-separator) or a path with both a root name and a root
// directory as the platform understands them (on Linux: a leading '/').
bool host_path_is_absolute(const std::filesystem::path& p);

// p unchanged when absolute; else base / p, returned as is (not normalised)
// when that is absolute, otherwise anchored on the current folder.
// Throws std::filesystem::filesystem_error when the current folder cannot
// be obtained.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& p);

// p itself (ec cleared) when absolute; else std::filesystem::absolute(p, ec).
// Callers must treat a set ec as "no path".
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);

}  // namespace TessaryV4

namespace psx {

// Where a failed atomic write stopped, for callers whose message names the
// step: the temporary could not be created (kOpen; also a destination
// without a file name), took fewer bytes than given (kWrite, `written` of
// them), could not be synced or closed (kFlush), or could not be renamed
// over the destination (kReplace). err is the errno of that step.
struct AtomicWriteFault {
    enum Step { kNone, kOpen, kWrite, kFlush, kReplace };
    Step step = kNone;
    int err = 0;
    size_t written = 0;
};

// Writes bytes to "<dest>.<pid>.tmp" in the destination's folder, syncs it,
// renames it over dest and syncs the folder. Where the filesystem has
// unnamed files, the bytes are written and synced in one first and it is
// linked in under the temporary name only when complete, so a writer killed
// during the write leaves no temporary behind. Returns false with one of
// "destination has no filename", "temporary write failed" or
// "atomic replace failed" in *error (when error is not null); the old
// destination is then unchanged and the temporary file removed. On success
// *error is left as it was. Prints nothing. A failure also fills *fault
// (when not null) with the step that failed.
bool atomic_write_file(const std::filesystem::path& dest, std::string_view bytes,
                       std::string* error = nullptr, AtomicWriteFault* fault = nullptr);

// The same with the new file's permission bits (before the umask), such as
// 0600 for a file only its owner may read.
bool atomic_write_file_mode(const std::filesystem::path& dest, std::string_view bytes, unsigned mode,
                            std::string* error = nullptr, AtomicWriteFault* fault = nullptr);

// The same with exactly these permission bits, whatever the umask: for a
// file that replaces one whose permissions it keeps (0664 stays 0664).
bool atomic_write_file_exact_mode(const std::filesystem::path& dest, std::string_view bytes, unsigned mode,
                                  std::string* error = nullptr, AtomicWriteFault* fault = nullptr);

// The same through a temporary name the caller fixes (a file format's own
// "<name>.tmp"), which must lie in the destination's folder. Whatever sits
// under that name is replaced, except a directory, which fails the write.
bool atomic_write_file_through(const std::filesystem::path& dest, const std::filesystem::path& temp,
                               std::string_view bytes, unsigned mode, std::string* error = nullptr,
                               AtomicWriteFault* fault = nullptr);

// Replaces dest as atomic_write_file does, through "<dest>.<pid>.tmp",
// but syncs nothing: a reader sees the whole old file or the whole new one
// at once, and sync_published_file(dest) later makes the new one durable
// (for a caller whose thread must not wait on the disk). The same errors.
bool atomic_write_file_unsynced(const std::filesystem::path& dest, std::string_view bytes,
                                std::string* error = nullptr);

// Forces a file published by atomic_write_file_unsynced, and its folder's
// entry for it, to the disk. A file that is gone by then is passed over.
void sync_published_file(const std::filesystem::path& dest);

// A path that is a symbolic link stands for the file it leads to: out
// receives that file's path (p itself when p is not a link). False with
// the reason, worded to follow the path in a message ("is a symbolic link
// to X, which does not exist", "... that leads round in a loop"), when the
// link leads nowhere.
bool follow_file_link(const std::filesystem::path& p, std::filesystem::path& out, std::string& why);

// Publishes a new file: the bytes are written and synced under a
// temporary name, then linked in as dest only when no file of that name
// exists, so a reader sees the whole file or none and nothing already there
// is replaced. Returns false with "destination has no filename",
// "temporary write failed" or "destination exists" in *error.
bool atomic_create_file(const std::filesystem::path& dest, std::string_view bytes,
                        std::string* error = nullptr);

// Removes from `folder` the temporaries of atomic_write_file that a killed
// writer left: regular files named "<name>.<pid>.tmp" whose <name> starts
// with name_prefix and whose process no longer runs (a pid now taken by
// another process, or this process, keeps its file). Called when a folder
// that receives published files is opened. Returns how many were removed.
int remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name_prefix);

// The same rule for working folders named "<name>.<pid>.tmp" (a staging
// folder filled before it is renamed into place): a stale one is removed
// with everything in it, links removed and never followed. Returns how
// many were removed.
int remove_stale_temporary_folders(const std::filesystem::path& folder, std::string_view name_prefix);

}  // namespace psx
