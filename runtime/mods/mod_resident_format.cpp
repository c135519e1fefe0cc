// The resident pack's content and file format: the blob store of a build
// (deduplication by digest, 16-byte alignment, the size limit), derived
// blobs emitted by mods, and the writer of the "PSXRES01" file.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/psx_sha256.h"
#include "mods/mod_resident_detail.h"

namespace TessaryV4::mod_resident_detail {

namespace {

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_u32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void put_u64(std::string &out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void put_bytes(std::string &out, const std::uint8_t *p, std::size_t n) {
    out.append(reinterpret_cast<const char *>(p), n);
}

// Rounds up to a multiple of 16: 0 stays 0, 1 gives 16 and 17 gives 32.
std::uint64_t align16(std::uint64_t v) { return (v + 15) & ~std::uint64_t(15); }

// Creates dir and its missing ancestors for this user only, so nobody else
// can plant packs in a cache folder we made. Throws filesystem_error.
void create_private_directories(const std::filesystem::path &dir) {
    std::error_code ec;
    if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
    // Parents come first because mkdir makes one level only. A root is its own parent, and the
    // comparison ends the recursion there.
    if (dir.has_parent_path() && dir.parent_path() != dir) create_private_directories(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    // Saved at once, since the is_directory call below may overwrite errno.
    const int err = errno;
    // Another process may have created the folder since the first test, which is fine. If
    // something other than a folder has the name, the error becomes ENOTDIR.
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return;
    throw std::filesystem::filesystem_error(
        "cannot create directory", dir,
        std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category()));
}

}  // namespace

std::uint64_t pack_file_bytes(const PSXResidentPack &pack) {
    // 96 is the 64-byte header plus the 32-byte table digest; 20, 28 and 48 are the widths of a
    // file, derived and blob record as publish writes them. One file with one blob of 100 bytes
    // gives 96 + 20 + 48 + 100 = 264. A change to a record in publish must be made here too.
    return 96 + 20 * std::uint64_t(pack.files.size()) + 28 * std::uint64_t(pack.derived.size()) +
           48 * std::uint64_t(pack.blobs.size()) + pack.data_size();
}

std::uint8_t *sha(std::uint8_t *out, const void *bytes, std::uint64_t size) {
    psx_sha256_compute(bytes, static_cast<std::size_t>(size), out);
    return out;
}

// A given `digest` is used as it stands and must be the SHA-256 of `bytes`. `take`, if given, must
// hold those same `size` bytes; it is moved from only when a new blob is stored separately. The
// size limit is tested before the pack is touched, so that refusal leaves it as it was.
std::uint32_t add_blob(PSXResidentSink &sink, const std::uint8_t *bytes, std::uint32_t size,
                       const Key *digest, std::vector<std::uint8_t> *take) {
    Key d;
    if (digest)
        d = *digest;
    else
        sha(d.data(), bytes, size);
    if (auto it = sink.by_digest.find(d); it != sink.by_digest.end()) return it->second;
    PSXResidentPack &pack = *sink.pack;
    std::uint64_t offset;
    if (pack.blobs_separate) {
        // Offsets are assigned as if the blobs lay in one block: after 20 bytes, a blob of 5 gets
        // offset 32 and blob_bytes becomes 37. The gap is not stored; publish fills it in.
        offset = align16(pack.blob_bytes);
        if (offset + size > kMaxPackFile) throw std::runtime_error("pack size limit");
        if (take) {
            pack.blob_data.push_back(std::move(*take));
        } else if (size == 0) {
            // An empty vector's data() may be null, so one spare byte gives an empty blob a real
            // pointer. Its recorded size stays 0.
            pack.blob_data.emplace_back(1, std::uint8_t(0));
        } else {
            pack.blob_data.emplace_back(bytes, bytes + size);
        }
        pack.blob_bytes = offset + size;
    } else {
        offset = align16(pack.data.size());
        if (offset + size > kMaxPackFile) throw std::runtime_error("pack size limit");
        pack.data.resize(offset, 0);
        pack.data.insert(pack.data.end(), bytes, bytes + size);
    }
    PSXResidentPack::Blob blob;
    blob.offset = offset;
    blob.size = size;
    blob.sha256 = d;
    // With separate blobs, `blobs` and `blob_data` grow in step, so one index serves both.
    pack.blobs.push_back(blob);
    const auto index = static_cast<std::uint32_t>(pack.blobs.size() - 1);
    sink.by_digest.emplace(d, index);
    return index;
}

void publish(const std::filesystem::path &target, const PSXResidentPack &pack, const Key &key) {
    // The reader refuses a file above 2 GiB, so such a pack is never
    // written: it could only be rebuilt on every run.
    if (pack_file_bytes(pack) > kMaxPackFile) throw std::runtime_error("pack size limit");
    create_private_directories(target.parent_path());
    std::string out;
    out.reserve(static_cast<std::size_t>(pack_file_bytes(pack)));
    out.append(kMagic, sizeof kMagic);
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(pack.files.size()));
    put_u32(out, static_cast<std::uint32_t>(pack.derived.size()));
    put_u32(out, static_cast<std::uint32_t>(pack.blobs.size()));
    put_bytes(out, key.data(), key.size());
    put_u64(out, pack.data_size());
    for (const auto &f : pack.files)
        for (std::uint32_t v : {f.lba, f.size, f.padded_size, f.stock, f.blob}) put_u32(out, v);
    for (const auto &d : pack.derived) {
        put_u32(out, d.file);
        put_u32(out, d.id);
        put_bytes(out, d.tag.data(), d.tag.size());
        put_u32(out, d.blob);
    }
    for (const auto &b : pack.blobs) {
        put_u64(out, b.offset);
        put_u32(out, b.size);
        // Fills the blob record up to its 48 bytes.
        put_u32(out, 0);
        put_bytes(out, b.sha256.data(), b.sha256.size());
    }
    std::uint8_t digest[32];
    // Taken before any data is appended, so it covers the header and tables only. The blob bytes
    // are covered by the digests inside the blob table.
    sha(digest, out.data(), out.size());
    put_bytes(out, digest, sizeof digest);
    if (pack.blobs_separate) {
        std::uint64_t p = 0;
        for (std::size_t i = 0; i < pack.blobs.size(); ++i) {
            const auto &b = pack.blobs[i];
            // Recreates the alignment gaps: a blob ending at 20 and the next at offset 32 are
            // parted by 12 zero bytes. That keeps the data section exactly data_size() long.
            if (b.offset > p) out.append(static_cast<std::size_t>(b.offset - p), '\0');
            if (b.size) put_bytes(out, pack.blob_data[i].data(), b.size);
            p = b.offset + b.size;
        }
    } else {
        put_bytes(out, pack.data.data(), pack.data.size());
    }
    std::string error;
    if (psx::atomic_write_file(target, out, &error)) return;
    // The two failures are told apart by the message text alone, so this string must match the one
    // atomic_write_file sets.
    if (error == "atomic replace failed") throw std::runtime_error("cannot publish " + target.string());
    throw std::runtime_error("cannot write " + target.string() + "." + std::to_string(::getpid()) + ".tmp");
}

}  // namespace TessaryV4::mod_resident_detail

// The index is not checked. The pointer belongs to the pack; while blobs share `data`, adding
// another may move the buffer and invalidate it.
const std::uint8_t *PSXResidentPack::blob_bytes_of(std::uint32_t blob) const {
    if (blobs_separate) return blob_data[blob].data();
    return data.data() + blobs[blob].offset;
}

extern "C" int psx_resident_emit(PSXResidentSink *sink, uint32_t file, int32_t id, const uint8_t *tag,
                                 const uint8_t *bytes, uint32_t size) {
    if (!sink || !sink->pack || file >= sink->file_count || (!bytes && size != 0)) return 0;
    try {
        // Stands in for a null pointer, which is accepted only with size 0, so hashing always gets
        // a valid address.
        static const std::uint8_t kNone[1] = {0};
        const std::uint32_t blob =
            TessaryV4::mod_resident_detail::add_blob(*sink, bytes ? bytes : kNone, size);
        PSXResidentPack::DerivedRec rec;
        rec.file = file;
        // Keeps the bits of a negative id: -1 is stored as 0xFFFFFFFF.
        rec.id = static_cast<std::uint32_t>(id);
        if (tag) std::memcpy(rec.tag.data(), tag, rec.tag.size());
        rec.blob = blob;
        // Equal bytes emitted twice share one blob but still get a derived record each.
        sink->pack->derived.push_back(rec);
        return 1;
    } catch (const std::exception &e) {
        // No standard exception may cross into a C caller, so its text is left in the sink and the
        // caller sees 0.
        sink->error = e.what();
        return 0;
    }
}
