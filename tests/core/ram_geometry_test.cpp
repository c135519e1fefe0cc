// RAM size requests, kernel patch range comparison and the guest TTY.

#include <cstring>

#include "core_harness.h"

using namespace core_test;

TEST(RamGeometry, SizeRequestPersistsAcrossBootsUntilWithdrawn) {
    psx_mod_set_main_ram_8mb(1);
    EXPECT_EQ(psx_ram_apply_size_request(), 0x7FFFFFu);
    EXPECT_EQ(psx_ram_apply_size_request(), 0x7FFFFFu);
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_ram_reset_size_request();
    EXPECT_EQ(psx_ram_8mb_active(), 1);  // applies only at the next boot
    EXPECT_EQ(psx_ram_apply_size_request(), 0x1FFFFFu);
    EXPECT_EQ(g_psx_ram_size, 0x200000u);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
}

// RAM and ROM differ everywhere except where the test makes them equal, so
// a comparison only says "equal" when it skipped exactly the patch bytes.
TEST(KernelPatchRanges, ComparisonSkipsPatchedBytes) {
    std::vector<uint8_t> ram(0x300, 0xAA), rom(0x300, 0xAA);
    for (uint32_t a = 0x180; a < 0x190; ++a) ram[a] = 0x55;  // patched by the runtime
    const PsxKernelPatchRange patch[] = {{0x180, 0x190}};
    uint64_t skips = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(patch, 1, ram.data(), rom.data(), 0, 0, 0x100, 0x200, &skips), 0);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram.data(), rom.data(), 0, 0, 0x100, 0x200, nullptr), 1);
    ram[0x17F] = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(patch, 1, ram.data(), rom.data(), 0, 0, 0x100, 0x200, nullptr), 1);
    ram[0x17F] = 0xAA;
    ram[0x1FF] = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(patch, 1, ram.data(), rom.data(), 0, 0, 0x100, 0x200, nullptr), 1);
    ram[0x1FF] = 0xAA;

    // A range before the body is passed over without a count, one at its end
    // is not reached.
    const PsxKernelPatchRange around[] = {{0x80, 0x100}, {0x180, 0x190}, {0x200, 0x210}};
    skips = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(around, 3, ram.data(), rom.data(), 0, 0, 0x100, 0x200, &skips), 0);
    EXPECT_EQ(skips, 1u);
    // The ROM image is addressed from the kernel window's offset.
    std::vector<uint8_t> rom2(0x400, 0xAA);
    rom2[0x100 + (0x150 - 0x40)] = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram.data(), rom2.data(), 0x40, 0x100, 0x140, 0x160, nullptr),
              1);
    EXPECT_EQ(psx_kernel_patch_cmp(patch, 1, ram.data(), rom.data(), 0, 0, 0x200, 0x200, nullptr), 0);

    EXPECT_EQ(psx_kernel_patch_ends_at(around, 3, 0x190), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(around, 3, 0x180), 0);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x190), 0);  // nothing taken yet
}

TEST(GuestTty, LinesAreEchoedAndLongLinesSplit) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    for (const char *p = "hello\r\n"; *p; ++p) psx_guest_tty_putchar(*p);
    for (int i = 0; i < 300; ++i) psx_guest_tty_putchar('a' + i % 26);
    psx_guest_tty_putchar('\n');
    std::string out = testing::internal::GetCapturedStderr();
    std::string first, second;
    for (int i = 0; i < 256; ++i) first += char('a' + i % 26);
    for (int i = 256; i < 300; ++i) second += char('a' + i % 26);
    EXPECT_EQ(out, "tty: hello\ntty: " + first + "\ntty: " + second + "\n");
}

TEST(GuestTty, SnapshotReturnsTheMostRecentOutput) {
    psx_guest_tty_reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 70000; ++i) psx_guest_tty_putchar(i % 251 == 0 ? '\n' : 'A' + i % 7);
    testing::internal::GetCapturedStderr();
    std::vector<char> buf(100000);
    uint64_t total = 0;
    ASSERT_EQ(psx_guest_tty_snapshot(buf.data(), buf.size(), &total), 65536u);
    EXPECT_EQ(total, 70000u);
    for (int i = 0; i < 65536; i += 997) {
        int n = 70000 - 65536 + i;
        EXPECT_EQ(buf[i], n % 251 == 0 ? '\n' : char('A' + n % 7)) << i;
    }
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, nullptr), 10u);
    psx_guest_tty_reset();
    EXPECT_EQ(psx_guest_tty_snapshot(buf.data(), buf.size(), &total), 0u);
}
