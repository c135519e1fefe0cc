// Shared set-up of the text translation tests: a booted memory map, the
// module back at its start state, table files written into a scratch
// game folder, and guest RAM access by guest address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/core_harness.h"
#include "common/temp_dir.h"
#include "cpu_state.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace xlate_test {

namespace xd = text_xlate_detail;

inline void put_bytes(uint32_t addr, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        memory_get_ram_ptr()[(addr + uint32_t(i)) & g_psx_ram_mask & 0x1FFFFFFFu] = bytes[i];
}

inline std::vector<uint8_t> ram_bytes(uint32_t addr, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = memory_get_ram_ptr()[(addr + uint32_t(i)) & g_psx_ram_mask & 0x1FFFFFFFu];
    return out;
}

// Bytes at any guest address, read through the memory map as the guest does.
inline std::vector<uint8_t> guest_bytes(uint32_t addr, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(psx_read_byte(addr + uint32_t(i)));
    return out;
}

// A game folder whose "translations" folder the test fills; the module is
// reset on entry and on exit, with PSX_LANG and PSX_XLATE_* cleared.
class XlateTest : public ::testing::Test {
protected:
    XlateTest() : dir_("tessary-xlate") {}

    void SetUp() override {
        core_test::boot();
        for (const char *v : {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"})
            unsetenv(v);
        xd::reset_for_test();
        std::filesystem::create_directories(tables());
        cpu_ = CPUState{};
        cpu_.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override { xd::reset_for_test(); }

    std::filesystem::path tables() const { return dir_.path() / "translations"; }
    void write_table(const std::string &name, const std::string &text) const {
        std::ofstream(tables() / name, std::ios::binary) << text;
    }
    // Loads the folder for `lang` and returns what the load printed.
    std::string init(const char *lang) {
        ::testing::internal::CaptureStderr();
        text_xlate_init(dir_.path().c_str(), lang);
        return ::testing::internal::GetCapturedStderr();
    }
    void dispatch(uint32_t pc = 0x80010000u) { text_xlate_on_dispatch(&cpu_, pc); }
    // Calls the hook until the fixed-address passes have run once more.
    void dispatch_through_next_pass() {
        do dispatch();
        while ((xd::g_calls.load() - 1) % 512 != 0);
    }

    test_common::TempDir dir_;
    CPUState cpu_{};
};

}  // namespace xlate_test
