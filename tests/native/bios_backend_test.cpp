// The BIOS backend registry: seeding, registration limits, lookups,
// activation copies and the dispatch forwarding.

#include <gtest/gtest.h>

#include "native/bios_backend.h"

namespace {

// Both fakes add to the one counter, while g_last_stop is written by fake_call alone. Nothing
// resets these between tests, so a test that checks the count has to zero it first.
int g_dispatched;
uint32_t g_last_target, g_last_stop;
int fake_dispatch(CPUState *, uint32_t target) {
    ++g_dispatched;
    g_last_target = target;
    return 0;
}
int fake_call(CPUState *, uint32_t target, uint32_t stop) {
    ++g_dispatched;
    g_last_target = target;
    g_last_stop = stop;
    return 0;
}

// Tests compare only the address and length of these two arrays, so the numbers in them are
// arbitrary.
const PsxBiosKernelBody kBodies[2] = {{0x600, 0x600, 0x640}, {0x700, 0x700, 0x780}};
const PsxKernelPatchRange kPatches[1] = {{0x800, 0x820}};

// The values are matched to PsxBiosImage by position, so a change in its field order must be
// repeated here. The activation test reads six of them back by name.
PsxBiosImage retail_image(const char *id) {
    return PsxBiosImage{0x500, 0x8000, 0x10000, 0, 0xBFC0D000u, 524288, 0x37157331u, 0x1234u, "ab", id, 0};
}

// The registry is state of the whole process. It is reset on both sides of a test so that neither
// an earlier test nor a later suite sees leftover backends.
struct RegistryTest : ::testing::Test {
    void SetUp() override { psx_bios_registry_reset_for_tests(); }
    void TearDown() override { psx_bios_registry_reset_for_tests(); }
};

TEST_F(RegistryTest, NoDescriptorBeforeActivation) { EXPECT_EQ(psx_bios_image, nullptr); }

TEST_F(RegistryTest, SeedsTheBuiltInBackendOnce) {
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    // Lookup by id is case-sensitive.
    EXPECT_EQ(psx_bios_find("openbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    // The built-in backend alone does not count as selectable, and seeding activates nothing.
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_active, nullptr);
}

TEST_F(RegistryTest, RegistrationIsIdempotentAndBounded) {
    // Static because the registry hands back these very addresses and still holds them when
    // TearDown runs, after the test's locals are gone.
    static PsxBiosImage images[8];
    static PsxBiosBackend backends[8];
    for (int i = 0; i < 8; ++i) {
        images[i] = retail_image("SCPH");
        backends[i] = PsxBiosBackend{&images[i], fake_dispatch, fake_call, nullptr, 0, nullptr, 0};
    }
    EXPECT_EQ(psx_bios_register(&backends[0]), 1);
    // A repeated pointer succeeds without taking a slot. Identity is the pointer, not the id: all
    // eight images here share "SCPH".
    EXPECT_EQ(psx_bios_register(&backends[0]), 1);
    EXPECT_EQ(psx_bios_registry_count, 2u);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("SCPH"), &backends[0]);
    // The built-in backend and seven more fill the eight slots, so the next new one is refused.
    for (int i = 1; i < 7; ++i) EXPECT_EQ(psx_bios_register(&backends[i]), 1);
    EXPECT_EQ(psx_bios_registry_count, 8u);
    EXPECT_EQ(psx_bios_register(&backends[7]), 0);
    EXPECT_EQ(psx_bios_registry_count, 8u);
    EXPECT_EQ(psx_bios_register(&backends[3]), 1);  // already there

    PsxBiosBackend imageless{nullptr, fake_dispatch, fake_call, nullptr, 0, nullptr, 0};
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    EXPECT_EQ(psx_bios_register(&imageless), 0);
    EXPECT_EQ(psx_bios_activate(&imageless), 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
}

TEST_F(RegistryTest, ActivationCopiesTheImageAndForwardsDispatch) {
    static PsxBiosImage image = retail_image("SCPH1001");
    static PsxBiosBackend backend{&image, fake_dispatch, fake_call, kBodies, 2, kPatches, 1};
    ASSERT_EQ(psx_bios_register(&backend), 1);
    ASSERT_EQ(psx_bios_activate(&backend), 1);
    EXPECT_EQ(psx_bios_active, &backend);
    // The image is copied, but the kernel tables below are passed on as the backend's own
    // pointers.
    EXPECT_EQ(psx_bios_active_image.crc32, 0x37157331u);
    EXPECT_EQ(psx_bios_kernel_bodies, kBodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, kPatches);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    // The core reads the window, ROM offset, CRC, shell entry and event
    // return from the registry's copy, not from the backend's own record.
    ASSERT_EQ(psx_bios_image, &psx_bios_active_image);
    EXPECT_EQ(psx_bios_image->kbless_ram_lo, 0x500u);
    EXPECT_EQ(psx_bios_image->kbless_ram_hi, 0x8000u);
    EXPECT_EQ(psx_bios_image->kbless_rom_off, 0x10000u);
    EXPECT_EQ(psx_bios_image->crc32, 0x37157331u);
    EXPECT_EQ(psx_bios_image->shell_entry_phys, 0u);
    EXPECT_EQ(psx_bios_image->deliver_event_ret, 0xBFC0D000u);

    g_dispatched = 0;
    CPUState cpu{};
    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80020000u, 0x80030000u);
    EXPECT_EQ(g_dispatched, 2);
    EXPECT_EQ(g_last_target, 0x80020000u);
    EXPECT_EQ(g_last_stop, 0x80030000u);

    // A backend without entries makes dispatching do nothing.
    static PsxBiosBackend silent{&image, nullptr, nullptr, nullptr, 0, nullptr, 0};
    // This backend was never registered, so activation does not depend on registration.
    ASSERT_EQ(psx_bios_activate(&silent), 1);
    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80010000u, 0);
    EXPECT_EQ(g_dispatched, 2);
}

}  // namespace
