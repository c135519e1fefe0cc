// ZIP archives for the installer's tests, written with Debian's libzip
// (stored and deflated entries, directory entries, archive comments), and
// small byte-editing helpers that find the structures of an archive so a
// test can corrupt one field of a good archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zip_fixture {

struct Entry {
    std::string name;  // a trailing slash makes a directory entry
    std::string data;
    bool deflate = true;
};

// Writes `entries` in order; false when libzip refuses anything.
inline bool write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries,
                      const std::string& comment = {}) {
    int status = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &status);
    if (archive == nullptr) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            ok = ok && zip_dir_add(archive, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_RAW) >= 0;
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            ok = false;
            continue;
        }
        ok = ok && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                            e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) == 0;
    }
    if (!comment.empty())
        ok = ok &&
             zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size())) == 0;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return ok;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offset of the end record of an archive without a comment.
inline std::size_t end_record(const std::vector<std::uint8_t>& b) { return b.size() - 22; }

// Offset of the central directory header of entry `name`; npos when absent.
inline std::size_t central_header(const std::vector<std::uint8_t>& b, const std::string& name) {
    std::size_t p = get32(b, end_record(b) + 16);
    const unsigned count = get16(b, end_record(b) + 10);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t n = get16(b, p + 28);
        if (std::string(reinterpret_cast<const char*>(b.data() + p + 46), n) == name) return p;
        p += 46 + n + get16(b, p + 30) + get16(b, p + 32);
    }
    return std::string::npos;
}

}  // namespace zip_fixture
