// A guest program built by the fixture toolchain (cross compiler, linker
// script, mkpsexe) reads back through the PS-X EXE parser with the layout
// the build gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/ps1_exe.h"
#include "guest/guest_elf.h"

namespace {

TEST(GuestExeTest, HelloParsesWithTheLayoutItWasBuiltWith) {
    const std::string dir = TESSARY_GUEST_DIR;
    std::string error;
    const auto elf = tessary_test::read_guest_elf(dir + "/hello.elf", error);
    ASSERT_TRUE(elf) << error;
    const auto exe = Tessary::PS1ExeParser::parse_file(dir + "/hello.exe", error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");  // not even the entry-point warning

    const Tessary::PS1ExeHeader& h = exe->exe_header;
    EXPECT_EQ(std::memcmp(h.bytes.data(), "PS-X EXE", 8), 0);
    EXPECT_EQ(h.load_address(), 0x80010000u);
    EXPECT_EQ(h.pc(), 0x80010000u);
    EXPECT_EQ(elf->symbol("_start"), h.pc());
    EXPECT_EQ(elf->entry, h.pc());
    EXPECT_EQ(h.gp(), 0u);  // no _gp: nothing is $gp-relative
    EXPECT_EQ(h.stack_base(), 0x801FFF00u);
    EXPECT_EQ(h.stack_offset(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes.data() + 0x4C)), "Tessary guest program");
    EXPECT_FALSE(h.has_guard_magic());
    EXPECT_EQ(exe->guard_bytes, 0u);
    EXPECT_EQ(h.text_size() % 2048, 0u);

    // Every byte the linker put in an allocated section is in the image at its
    // address; everything else in the image is zero.
    const std::uint32_t load = h.load_address();
    std::vector<std::uint8_t> expected(exe->code.size(), 0);
    std::uint32_t image_end = load;
    for (const auto& s : elf->sections) {
        if (!(s.flags & tessary_test::GuestElf::kAlloc) || s.size == 0) continue;
        ASSERT_GE(s.addr, load) << s.name;
        if (s.type == tessary_test::GuestElf::kNobits) continue;
        ASSERT_LE(s.addr - load + s.size, expected.size()) << s.name;
        std::copy(s.bytes.begin(), s.bytes.end(), expected.begin() + (s.addr - load));
        image_end = std::max(image_end, s.addr + s.size);
    }
    EXPECT_EQ(exe->code, expected);
    // The image is as short as the 2048-byte rounding allows.
    EXPECT_EQ(h.text_size(), (image_end - load + 2047) / 2048 * 2048);

    // The BSS is what crt0 clears, and the result block lies in it.
    const auto bss_start = elf->symbol("__bss_start");
    const auto bss_end = elf->symbol("_end");
    const auto result = elf->symbol("result");
    ASSERT_TRUE(bss_start && bss_end && result);
    EXPECT_EQ(h.bss_address(), *bss_start);
    EXPECT_EQ(h.bss_size(), *bss_end - *bss_start);
    EXPECT_GE(*result, *bss_start);
    EXPECT_LE(*result + 64 * 4, *bss_end);
}

}  // namespace
