#pragma once
// Shared set-up of the save-state tests: a booted machine with every device
// initialised, a per-process scratch folder, blob surgery helpers and the
// independent Python reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/guest_runner.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "host/savestate_blob.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "psx_scheduler.h"

namespace savestate_test {

// A folder of this test process (removed when the process ends) with a
// fresh sub-folder `name`.
inline std::filesystem::path scratch(const std::string &name) {
    struct Owned {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("tessary_savestate_" + std::to_string(::getpid()));
        pid_t owner = ::getpid();
        ~Owned() {
            // A forked child that exits leaves the folder to its parent.
            if (::getpid() != owner) return;
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static Owned owned;
    auto dir = owned.dir / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path &p, const std::vector<uint8_t> &b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

// A booted machine: memory map, interrupts, CPU record and every device.
struct Machine : core_test::GuestMachine {
    void boot_all(bool ram_8mb = false) {
        boot();
        if (ram_8mb) core_test::boot(true);
        psx_hle_scheduler_set_default(1);
        gpu_init();
        spu_init();
        dma_init();
        sio_init();
        mdec_init();
        timers_init();
        cdrom_init(nullptr);
        boot_state_vram_mirror_reset();
    }
};

// Blob helpers (raw or compressed blobs in memory).
inline uint32_t rd32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void wr32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

struct SectionRef {
    uint32_t id;
    size_t head;      // offset of the head
    size_t payload;   // offset of the payload
    uint64_t length;  // stored length
};

inline std::vector<SectionRef> sections(const std::vector<uint8_t> &b) {
    std::vector<SectionRef> out;
    size_t off = 36;
    for (uint32_t i = 0, n = rd32(b, 28); i < n && off + 16 <= b.size(); ++i) {
        uint64_t len;
        std::memcpy(&len, b.data() + off + 8, 8);
        out.push_back({rd32(b, off), off, off + 16, len});
        off += 16 + size_t(len);
    }
    return out;
}

inline SectionRef find_section(const std::vector<uint8_t> &b, uint32_t id) {
    for (auto &s : sections(b))
        if (s.id == id) return s;
    ADD_FAILURE() << "no section " << id;
    return {};
}

// Inserts a section (flag 0) after the section at index `after` (-1: first).
inline void insert_section(std::vector<uint8_t> &b, int after, uint32_t id,
                           const std::vector<uint8_t> &payload) {
    auto secs = sections(b);
    size_t at = after < 0 ? 36 : secs[size_t(after)].payload + size_t(secs[size_t(after)].length);
    std::vector<uint8_t> head(16, 0);
    std::memcpy(head.data(), &id, 4);
    uint64_t len = payload.size();
    std::memcpy(head.data() + 8, &len, 8);
    head.insert(head.end(), payload.begin(), payload.end());
    b.insert(b.begin() + std::ptrdiff_t(at), head.begin(), head.end());
    wr32(b, 28, rd32(b, 28) + 1);
}

inline std::vector<uint8_t> capture(const CPUState &cpu, bool raw) {
    uint8_t *data = nullptr;
    size_t len = 0;
    int ok = raw ? boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &len)
                 : boot_state_save_buffer(&cpu, kBios, kEntry, &data, &len);
    EXPECT_EQ(ok, 1);
    std::vector<uint8_t> out(data, data + len);
    std::free(data);
    return out;
}

// Runs the independent reader; returns its output (first line) and sets ok.
inline std::string python_check(const std::filesystem::path &blob, const std::string &ids, bool raw,
                                bool *ok) {
    std::string cmd = "python3 " + std::string(TESSARY_SOURCE_DIR) + "/tests/host/savestate_blob_check.py '" +
                      blob.string() + "' " + ids + " " + (raw ? "1" : "0") + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    *ok = rc == 0;
    return out;
}

}  // namespace savestate_test
