// Installing a mod package from a ZIP archive: the archive is read whole,
// its central directory checked entry by entry, every entry extracted and
// checked against its CRC-32 into a staging folder, the manifest validated
// there, and the folder published by one rename into installed/<id>/<version>.
// A staging folder carries its installer's process id, so the folder of an
// install that was killed is recognised and removed by the next one.
#include "mods/mod_archive.h"
#include "mods/mod_archive_inflate.h"
#include "mods/mod_package_manager.h"

#include "base/crc32.h"
#include "base/host_paths.h"
#include "config/config_file.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

// Two entry points share one path over an archive held in memory: read_directory turns the central
// directory into ArchiveEntry records, and extract_entries goes back to the same bytes to write
// each one out. Names, duplicates and total size are settled before anything is written, and
// extract_entry relies on that. extract_zip_archive writes straight into the caller's folder and
// leaves there what it wrote before a failure. install_archive works in a staging folder owned by
// StagingGuard, and adds the package to `packages` only after the rename. The le16 and le32
// helpers check no bounds, so a range check comes before their use.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kZip64LocatorBytes = 20;
// A 16- or 32-bit field holding all ones stands for a value in a zip64
// record.
constexpr std::uint16_t kZip64Count = 0xFFFF;
constexpr std::uint32_t kZip64Field = 0xFFFFFFFF;
constexpr const char* kZip64Refusal = "zip64 archives are not supported";
constexpr const char* kStagingPrefix = "install-";
constexpr std::uint64_t kEndRecordBytes = 22;
// The end record may be followed by a comment whose length is a 16-bit field, so the record starts
// somewhere in the last 22 + 65535 = 65557 bytes.
constexpr std::uint64_t kEndSearchBytes = kEndRecordBytes + 65535;
// The "version made by" host of archives written on Unix, whose external
// attributes carry the file mode in their upper half.
constexpr std::uint16_t kMadeOnUnix = 3;

// One file or folder as the central directory describes it; the local header's copies of these
// values are not used. After read_directory the name has only forward slashes, and a folder's name
// keeps its trailing one.
struct ArchiveEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
    bool is_directory = false;
    bool executable = false;
};

// Reads two bytes, low byte first: 34 12 gives 0x1234. The caller must know that at + 1 is inside
// the vector.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    // Each byte is widened before its shift, as a byte promoted to int and shifted by 24 could
    // reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A name for a message: bytes outside printable ASCII as \\xNN.
std::string zip_entry_printable_name(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // Plain char may be signed, and a negative value would give a wrong index into kHex.
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too (\\x5C), so a literal backslash in a name cannot be taken
        // for the start of an escape.
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// Reads the central directory; the first fault gives its message.
bool read_directory(const std::vector<std::uint8_t>& bytes, const ZipExtractOptions& options,
                    std::vector<ArchiveEntry>& entries, std::string& error) {
    const std::uint64_t size = bytes.size();
    // Without this check the subtraction below would wrap for a tiny file.
    if (size < kEndRecordBytes) {
        error = "not a ZIP archive";
        return false;
    }
    // Starts where the record lies if no comment follows it and walks towards the front, so the
    // match nearest the end of the file wins.
    std::uint64_t end = size - kEndRecordBytes;
    const std::uint64_t lowest = size > kEndSearchBytes ? size - kEndSearchBytes : 0;
    for (;;) {
        if (le32(bytes, end) == kEndSignature) break;
        // Tested before the decrement, so `end` never goes below `lowest`, which is 0 for files of
        // up to 65557 bytes.
        if (end == lowest) {
            error = "ZIP end record is missing";
            return false;
        }
        --end;
    }
    const std::uint64_t count = le16(bytes, end + 10);
    const std::uint64_t directory_size = le32(bytes, end + 12);
    const std::uint64_t directory_offset = le32(bytes, end + 16);
    // The first test keeps the subtraction from wrapping when fewer than 20 bytes come before the
    // end record.
    if ((end >= kZip64LocatorBytes && le32(bytes, end - kZip64LocatorBytes) == kZip64LocatorSignature) ||
        count == kZip64Count || le16(bytes, end + 8) == kZip64Count || directory_size == kZip64Field ||
        directory_offset == kZip64Field) {
        error = kZip64Refusal;
        return false;
    }
    // Both directory values came from 32-bit fields, so their 64-bit sum cannot wrap.
    if (count > options.entries || directory_offset + directory_size > size) {
        error = "ZIP central directory is invalid";
        return false;
    }

    std::uint64_t expanded = 0;
    std::set<std::string> names;
    std::uint64_t p = directory_offset;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // The fixed part of a record is 46 bytes and must lie inside the file before any field of
        // it is read.
        if (p + 46 > size || le32(bytes, p) != kCentralSignature) {
            error = "ZIP entry record is invalid";
            return false;
        }
        if (le16(bytes, p + 8) & 1) {
            error = "encrypted ZIP entries are not supported";
            return false;
        }
        ArchiveEntry entry;
        entry.method = le16(bytes, p + 10);
        if (entry.method != 0 && entry.method != 8) {
            error = "ZIP compression method is not supported";
            return false;
        }
        const std::uint64_t name_length = le16(bytes, p + 28);
        // The name is followed by two more variable parts, whose lengths are added to find the
        // next record. A name of 13 bytes with the others empty puts it at p + 59.
        const std::uint64_t next = p + 46 + name_length + le16(bytes, p + 30) + le16(bytes, p + 32);
        if (next > size) {
            error = "ZIP entry name is truncated";
            return false;
        }
        entry.name.assign(reinterpret_cast<const char*>(bytes.data() + p + 46), name_length);
        // Comes before the messages that quote the name as it stands; only this one needs the
        // escaped form.
        if (!config_text_is_utf8(entry.name)) {
            error = "ZIP entry name is not valid UTF-8: " + zip_entry_printable_name(entry.name);
            return false;
        }
        // Done before the folder test, the path check and the duplicate check, so art\a.png and
        // art/a.png count as the same file.
        for (char& c : entry.name) {
            if (c == '\\') c = '/';
        }
        entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
        // safe_archive_name refuses a trailing separator, so the one that marks a folder is left
        // out. Only one is dropped: "a//" is checked as "a/" and refused. The view points into
        // entry.name and must not be used after the entry is moved.
        const std::string_view checked =
            entry.is_directory ? std::string_view(entry.name).substr(0, entry.name.size() - 1) : entry.name;
        if (!safe_archive_name(checked)) {
            error = "unsafe ZIP path: " + entry.name;
            return false;
        }
        entry.crc32 = le32(bytes, p + 16);
        entry.compressed_size = le32(bytes, p + 20);
        entry.uncompressed_size = le32(bytes, p + 24);
        entry.local_header_offset = le32(bytes, p + 42);
        if (entry.compressed_size == kZip64Field || entry.uncompressed_size == kZip64Field ||
            entry.local_header_offset == kZip64Field) {
            error = kZip64Refusal;
            return false;
        }
        // Two entries for one file: whichever came last would win.
        const std::string key = (fs::path("x") / checked).lexically_normal().string();
        // The key is the normalised path, so "a/b" and "a/./b" collide. A folder "a/" collides
        // with a file "a" as well, since its slash was left out of `checked`.
        if (!names.insert(key).second) {
            error = "ZIP archive holds two entries named " + entry.name;
            return false;
        }
        // Any one of the three execute bits is enough. Attributes of 0x81ED0000 give the mode
        // 0100755, which has them; 0100644 does not.
        entry.executable =
            (le16(bytes, p + 4) >> 8) == kMadeOnUnix && ((le32(bytes, p + 38) >> 16) & 0111) != 0;
        expanded += entry.uncompressed_size;
        // Checked after each entry, on declared sizes. inflate_deflate later allocates exactly the
        // declared size, so this also bounds that allocation.
        if (expanded > options.expanded_bytes) {
            error = "expanded archive exceeds the size limit";
            return false;
        }
        entries.push_back(std::move(entry));
        p = next;
    }
    return true;
}

bool holds_manifest(const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries) {
        // Compares the name as written, so "./manifest.toml" does not count although
        // safe_archive_name accepts it.
        if (!entry.is_directory && entry.name == "manifest.toml") return true;
    }
    return false;
}

// Removes the staging folder on every way out but a successful publication.
class StagingGuard {
public:
    explicit StagingGuard(fs::path path) : path_(std::move(path)) {}
    ~StagingGuard() {
        if (armed_) {
            // The error code overload keeps a failed removal from throwing out of the destructor;
            // such a failure goes unreported.
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // A copy would keep its own armed flag and could still delete the folder after the first guard
    // was released.
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
    void release() { armed_ = false; }

private:
    fs::path path_;
    bool armed_ = true;
};

// Checks and writes one entry. `data` points either into `bytes` or into `inflated`, which the
// caller lends so that its memory is reused from entry to entry.
bool extract_entry(const std::vector<std::uint8_t>& bytes, const ArchiveEntry& entry, const fs::path& staging,
                   bool keep_executable, std::vector<std::uint8_t>& inflated, std::string& error) {
    std::error_code ec;
    const fs::path target = (staging / fs::path(entry.name)).lexically_normal();
    if (entry.is_directory) {
        fs::create_directories(target, ec);
        if (ec) {
            error = "cannot create archive directory: " + ec.message();
            return false;
        }
        return true;
    }
    const std::uint64_t size = bytes.size();
    const std::uint64_t local = entry.local_header_offset;
    if (local + 30 > size || le32(bytes, local) != kLocalSignature) {
        error = "ZIP local entry is invalid";
        return false;
    }
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the payload's start must come from here. Its size still comes from the central record.
    const std::uint64_t payload = local + 30 + le16(bytes, local + 26) + le16(bytes, local + 28);
    if (payload + entry.compressed_size > size) {
        error = "ZIP entry payload is invalid";
        return false;
    }
    const std::uint8_t* data = bytes.data() + payload;
    std::uint64_t length = entry.compressed_size;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) {
            error = "stored ZIP entry has inconsistent size";
            return false;
        }
    } else {
        if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, inflated)) {
            error = "cannot inflate ZIP entry: " + entry.name;
            return false;
        }
        data = inflated.data();
        length = inflated.size();
    }
    // Comes before the file is opened, so an entry with a wrong checksum leaves no file behind.
    if (crc32_compute(data, static_cast<std::size_t>(length)) != entry.crc32) {
        error = "ZIP entry checksum failed: " + entry.name;
        return false;
    }
    // An archive may hold "art/a.png" without an entry for "art/".
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create archive parent directory: " + ec.message();
        return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // An empty entry skips the write but still leaves an empty file, as opening the stream creates
    // it.
    if (out && length > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // Closing flushes buffered data and sets the fail state if that goes wrong, so the test below
    // also catches a disk that fills at the last moment.
    if (out) out.close();
    if (!out) {
        error = "cannot extract archive entry: " + entry.name;
        return false;
    }
    if (entry.executable && keep_executable) {
        fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (ec) {
            error = "cannot mark archive entry executable: " + entry.name;
            return false;
        }
    }
    return true;
}

bool extract_entries(const std::vector<std::uint8_t>& bytes, const std::vector<ArchiveEntry>& entries,
                     const fs::path& folder, bool keep_executable, std::string& error) {
    std::vector<std::uint8_t> inflated;
    for (const ArchiveEntry& entry : entries) {
        if (!extract_entry(bytes, entry, folder, keep_executable, inflated, error)) return false;
    }
    return true;
}

// True when something is at `path`; a query that fails for another reason
// than absence is a failure with the system's text.
bool path_present(const fs::path& path, bool& present, std::string& error) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present.
    const fs::file_status status = fs::symlink_status(path, ec);
    // Absence may set the error code too, so the type decides whether the query really failed.
    if (ec && status.type() != fs::file_type::not_found) {
        error = "cannot inspect " + path.string() + ": " + ec.message();
        return false;
    }
    present = fs::exists(status);
    return true;
}

}  // namespace

bool extract_zip_archive(const fs::path& archive, const fs::path& folder, const ZipExtractOptions& options,
                         std::string* error) {
    std::string message;
    std::vector<std::uint8_t> bytes;
    std::vector<ArchiveEntry> entries;
    // The steps run left to right and stop at the first that fails, so nothing is written unless
    // the whole directory was accepted.
    if (read_file(archive, bytes, &message, options.archive_bytes) &&
        read_directory(bytes, options, entries, message) &&
        extract_entries(bytes, entries, folder, options.keep_executable, message))
        return true;
    if (error != nullptr) *error = message;
    return false;
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id, std::string* version,
                                        std::string* error) {
    std::string message;
    // Captures `message` by reference, so it passes on whatever text was set last before the
    // return.
    const auto fail = [&]() {
        if (error != nullptr) *error = message;
        return false;
    };

    std::vector<std::uint8_t> bytes;
    if (!read_file(archive, bytes, &message)) return fail();
    std::vector<ArchiveEntry> entries;
    if (!read_directory(bytes, ZipExtractOptions{}, entries, message)) return fail();
    // Refused here, an archive without a manifest causes no change on disk.
    if (!holds_manifest(entries)) {
        message = "archive root does not contain manifest.toml";
        return fail();
    }

    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) {
        message = "cannot create install staging root: " + ec.message();
        return fail();
    }
    // What installs killed part way left behind goes first.
    psx::remove_stale_temporary_folders(staging_root, kStagingPrefix);
    // The name is the archive's checksum in decimal and the process id, as in
    // install-305419896.4321.tmp.
    const fs::path staging =
        staging_root / (kStagingPrefix + std::to_string(crc32_compute(bytes.data(), bytes.size())) + "." +
                        std::to_string(::getpid()) + ".tmp");
    bool present = false;
    if (!path_present(staging, present, message)) return fail();
    // Must come before the guard is set up, otherwise this return would delete a folder that this
    // call did not make.
    if (present) {
        message = "install staging path already exists; remove " + staging.string();
        return fail();
    }
    fs::create_directory(staging, ec);
    if (ec) {
        message = "cannot create staging directory: " + ec.message();
        return fail();
    }
    // From here on, every failing return removes the staged files.
    StagingGuard guard(staging);

    if (!extract_entries(bytes, entries, staging, false, message)) return fail();
    // The archive's bytes are no longer needed.
    std::vector<std::uint8_t>().swap(bytes);

    // The staged manifest's folder is gone once this returns: a fault is
    // told against the archive the player gave.
    ModPackage package;
    const fs::path staged_manifest = staging / "manifest.toml";
    if (!read_manifest(staged_manifest, package, &message)) {
        const std::string staged_prefix = staged_manifest.string() + ": ";
        // rfind with position 0 matches only at the start, so the staged path is cut off only as a
        // prefix.
        if (message.rfind(staged_prefix, 0) == 0) message = message.substr(staged_prefix.size());
        // Paths inside the package are told as the archive names them.
        const std::string inside = staging.string() + "/";
        // Each pass erases one occurrence, so the loop ends. A path such as <staging>/art/a.png is
        // told as art/a.png.
        for (std::size_t at; (at = message.find(inside)) != std::string::npos;)
            message.erase(at, inside.size());
        message = archive.string() + ": manifest.toml: " + message;
        return fail();
    }
    if (!allow_developer_features && !strip_developer_features(package)) {
        message =
            "this package contains only developer-channel features, which are not available in this build";
        return fail();
    }
    // Built from the manifest's id and version, so it cannot be known before the staged manifest
    // has been read.
    const fs::path destination = installed_root() / package.id / package.version;
    if (!path_present(destination, present, message)) return fail();
    if (present) {
        message = "package version is already installed";
        return fail();
    }
    // Makes only the parent; the version folder itself arrives with the rename.
    fs::create_directories(destination.parent_path(), ec);
    if (ec) {
        message = "cannot create package directory: " + ec.message();
        return fail();
    }
    // The tree is complete by now, so a failure in any earlier step leaves no partly filled
    // version folder.
    fs::rename(staging, destination, ec);
    if (ec) {
        message = "cannot publish installed package: " + ec.message();
        return fail();
    }
    // Only a successful rename may get here: released any earlier, the guard would leave the
    // staging folder behind on a failure.
    guard.release();

    package.directory = destination;
    package.origin = ModPackageOrigin::installed;
    // Copied out first, because `package` is moved into the map and its strings cannot be relied
    // on afterwards.
    const std::string package_id = package.id;
    const std::string package_version = package.version;
    packages[package_id][package_version] = std::move(package);
    if (id != nullptr) *id = package_id;
    if (version != nullptr) *version = package_version;
    return true;
}

}  // namespace TessaryV4
