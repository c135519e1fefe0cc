// Shared helpers of the disc tests: scratch folders, small files, fixture
// discs built with the mkdisc writer, and the independent Python checker.
#pragma once

#include "disc_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace disc_test {

namespace fs = std::filesystem;

// A fresh folder under the build tree, one per test and process, removed
// again at the end.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "disc";
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        // The process id keeps two runs of the program side by side apart.
        path_ =
            fs::path(TESSARY_BINARY_DIR) / "test-scratch" / "disc" / (name + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& leaf) const { return path_ / leaf; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    write_file(p, std::string(bytes.begin(), bytes.end()));
}

inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of the given size whose contents are zero (sparse where the file
// system allows), for layouts that need long tracks.
inline void sized_file(const fs::path& p, uint64_t size) {
    write_file(p, std::string());
    fs::resize_file(p, size);
}

// A minimal PS-X EXE: header with entry, load address and text size, then
// one sector of code.
inline std::vector<uint8_t> tiny_exe() {
    std::vector<uint8_t> exe(4096, 0);
    const char magic[] = "PS-X EXE";
    std::copy(magic, magic + 8, exe.begin());
    auto put = [&](std::size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x10, 0x80010000u);  // entry
    put(0x18, 0x80010000u);  // load address
    put(0x1C, 2048);         // text size
    put(0x30, 0x801FFFF0u);  // stack
    const char marker[] = "Sony Computer Entertainment Inc. for Europe area";
    std::copy(marker, marker + sizeof marker - 1, exe.begin() + 0x4C);
    for (std::size_t i = 2048; i < exe.size(); ++i) exe[i] = static_cast<uint8_t>(i * 7);
    return exe;
}

inline std::vector<uint8_t> text_bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Bytes with a recognisable pattern, so that misplaced sectors show.
inline std::vector<uint8_t> pattern(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// The standard fixture: SYSTEM.CNF booting SCES_000.01, a root file that
// spans several sectors, a file one directory down, and optionally a CD-DA
// track and a cooked copy.
struct Fixture {
    mkdisc::DiscSpec spec;
    mkdisc::WrittenDisc disc;
    std::vector<uint8_t> readme;
    std::vector<uint8_t> nested;
    std::string system_cnf;
};

inline Fixture build_fixture(const fs::path& dir, bool cdda, bool iso, const std::string& stem = "game") {
    Fixture f;
    f.spec.volume_id = "MY DISC";
    f.readme = pattern(12000, 1);
    f.nested = pattern(2048, 2);
    f.system_cnf = "BOOT = cdrom:\\SCES_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    f.spec.files.push_back({"SYSTEM.CNF", text_bytes(f.system_cnf), false});
    f.spec.files.push_back({"SCES_000.01", tiny_exe(), false});
    f.spec.files.push_back({"README.TXT", f.readme, false});
    f.spec.files.push_back({"DATA/NESTED.BIN", f.nested, false});
    if (cdda) f.spec.cdda_pcm = pattern(2352 * 10, 3);
    f.spec.write_iso = iso;
    std::string error;
    EXPECT_TRUE(mkdisc::write_disc(f.spec, (dir / stem).string(), f.disc, error)) << error;
    return f;
}

// Runs a command and returns its standard output; exit status in *status.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// "key value" lines printed by tests/disc/disc_check.py.
inline std::map<std::string, std::string> checker(const std::string& cmd, const fs::path& file,
                                                  int* status = nullptr) {
    const std::string script = std::string(TESSARY_SOURCE_DIR) + "/tests/disc/disc_check.py";
    int rc = 0;
    const std::string out =
        run("python3 " + shell_quote(script) + " " + cmd + " " + shell_quote(file.string()) + " 2>&1", &rc);
    if (status) *status = rc;
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string key, value;
    while (in >> key >> value) values[key] = value;
    if (rc != 0) values["error"] = out;
    return values;
}

// What the reference decoder (xa_reference.py) prints for sectors
// [first, first + n) of image: 44,100 Hz frames, left and right.
inline std::vector<int> xa_reference_frames(const std::string& image, uint32_t first, uint32_t n) {
    const std::string script = std::string(TESSARY_SOURCE_DIR) + "/tests/disc/xa_reference.py";
    int rc = 0;
    const std::string out = run("python3 " + shell_quote(script) + " " + shell_quote(image) + " " +
                                    std::to_string(first) + " " + std::to_string(n),
                                &rc);
    EXPECT_EQ(rc, 0) << out;
    std::vector<int> v;
    std::istringstream in(out);
    for (int x; in >> x;) v.push_back(x);
    return v;
}

}  // namespace disc_test
