// Inside the resident packs: the in-memory pack and its records, the blob
// store of a build, the file format's writer and reader, pruning and the
// status registry. Shared by the resident sources and their tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_resident.h"

struct PSXResidentPack {
    struct FileRec {
        std::uint32_t lba = 0, size = 0, padded_size = 0, stock = 0, blob = 0;
    };
    struct DerivedRec {
        std::uint32_t file = 0;
        std::uint32_t id = 0;
        std::array<std::uint8_t, 16> tag{};
        std::uint32_t blob = 0;
    };
    struct Blob {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        std::array<std::uint8_t, 32> sha256{};
    };

    std::vector<std::uint8_t> data;                    // packs read from disk
    std::vector<std::vector<std::uint8_t>> blob_data;  // packs built in memory
    std::uint64_t blob_bytes = 0;
    bool blobs_separate = false;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<std::uint32_t> by_lba;
    std::uint32_t modified = 0;

    const std::uint8_t *blob_bytes_of(std::uint32_t blob) const;
    std::uint64_t data_size() const { return blobs_separate ? blob_bytes : data.size(); }
};

struct PSXResidentSink {
    PSXResidentPack *pack = nullptr;
    std::map<std::array<std::uint8_t, 32>, std::uint32_t> by_digest;
    std::uint32_t file_count = 0;
    std::string error;
};

namespace TessaryV4::mod_resident_detail {

using Key = std::array<std::uint8_t, 32>;

inline constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr std::uint64_t kMaxPackFile = 0x80000000u;  // what the reader accepts
inline constexpr std::uint32_t kHeaderBytes = 64;

// The length of the pack's file: header, tables, table digest and data.
std::uint64_t pack_file_bytes(const PSXResidentPack &pack);

// SHA-256 of size bytes into out; returns out.
std::uint8_t *sha(std::uint8_t *out, const void *bytes, std::uint64_t size);

// Adds a blob (or finds an equal one) and answers its index; throws
// std::runtime_error("pack size limit") when it would end past 2 GiB.
std::uint32_t add_blob(PSXResidentSink &sink, const std::uint8_t *bytes, std::uint32_t size,
                       const Key *digest = nullptr, std::vector<std::uint8_t> *take = nullptr);

// Writes the pack's file at target for key through an atomic replace.
// Throws std::runtime_error ("cannot write <temp>", "cannot publish
// <target>", "pack size limit") or the directory creation's error.
void publish(const std::filesystem::path &target, const PSXResidentPack &pack, const Key &key);

// Reads and verifies a pack file; null when anything does not hold.
std::unique_ptr<PSXResidentPack> load(const std::filesystem::path &path, const Key &key,
                                      std::uint32_t expected_file_count);
// Sorts the files by first sector and counts the modified ones.
void index_lba(PSXResidentPack &pack);

// Deletes the oldest "<format>-<32 hex>.pack" files beside target until
// `keep` others remain; never throws.
void prune(const std::filesystem::path &target, const std::string &format, std::uint32_t keep);

struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};
std::vector<Record> &records();

// Appends text as a JSON string literal.
void json_string(std::string &out, const char *text);

// The cache key of a description under the committed plan's fingerprint.
Key cache_key(const PSXResidentSpec &spec, const std::string &plan_fingerprint);
// "<format>-<first 16 key bytes as 32 lowercase hex>.pack".
std::string cache_file_name(const std::string &format, const Key &key);
// Builds the pack from the disc; null with the reason in error.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string &error);

// The event ring's bookkeeping, for tests.
std::uint64_t event_total();

}  // namespace TessaryV4::mod_resident_detail
