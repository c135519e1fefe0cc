// Backend choice for a loaded ROM image: the registered backend with the
// image's size and CRC-32 becomes active; for any other image nothing is
// activated and the BIOS table is cleared, so translated ROM code never
// runs for a ROM it was not made from.

#include <gtest/gtest.h>

#include <vector>

#include "base/crc32.h"
#include "native/bios_backend.h"
#include "native/bios_builtin_select.h"
#include "psx_dispatch.h"

namespace {

const BiosDispatchEntry kEntries[1] = {{0x1FC00000u, 0u, nullptr}};

struct SelectTest : ::testing::Test {
    void SetUp() override { psx_bios_registry_reset_for_tests(); }
    void TearDown() override {
        psx_bios_registry_reset_for_tests();
        psx_dispatch_register_bios_table(nullptr);
    }
};

TEST_F(SelectTest, ActivatesTheBackendWhoseImageMatchesSizeAndCrc) {
    std::vector<uint8_t> rom(524288, 0x11);
    rom[100] = 0x22;
    static PsxBiosImage image{};
    image.size = 524288;
    image.crc32 = crc32_compute(rom.data(), rom.size());
    image.image_id = "TEST";
    static PsxBiosBackend backend{
        &image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0};
    ASSERT_EQ(psx_bios_register(&backend), 1);

    EXPECT_EQ(psx_bios_select_for_image(rom.data(), uint32_t(rom.size())), 1);
    EXPECT_EQ(psx_bios_active, &backend);

    // A translated table left registered is cleared by a ROM nobody matches.
    PsxBiosDispatchTable table = kPsxDefaultBiosTable;
    table.entries = kEntries;
    table.count = 1;
    psx_dispatch_register_bios_table(&table);
    rom[200] = 0x33;
    EXPECT_EQ(psx_bios_select_for_image(rom.data(), uint32_t(rom.size())), 0);
    EXPECT_EQ(psx_dispatch_bios_table(), &kPsxDefaultBiosTable);
    // The first half of the matching image is no match either.
    rom[200] = 0x11;
    EXPECT_EQ(psx_bios_select_for_image(rom.data(), 262144), 0);
    EXPECT_EQ(psx_bios_select_for_image(nullptr, 0), 0);
}

}  // namespace
