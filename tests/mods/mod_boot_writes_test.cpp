// The plan's executable writes at the boot address and after state loads:
// all-or-nothing behind the expected-byte guard, once per boot, on any
// segment alias of the boot address, and after a state load only when the
// loaded memory holds the game from before or after the writes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dirty_ram.h"
#include "mod_hooks_fixture.h"
#include "psx_memory.h"

namespace mod_hook_test {
namespace {

constexpr uint32_t kAt = 0x80100000u;  // a page no program was loaded into

struct BootWrites : ModHooksFixture {
    void SetUp() override {
        ModHooksFixture::SetUp();
        set_bytes(kAt, {1, 2, 3, 4, 5, 6});
        auto& mods = TessaryV4::mod_runtime_detail::state();
        mods.plan.ok = true;
        mods.plan.fingerprint = "0123abcd";
        mods.initialized = true;
        mods.boot_address = kAt & 0x1FFFFFFFu;
        // A whole write over bytes 0..1 and a sparse one guarded over 2..5
        // that changes byte 4 only; a disc write is no executable write.
        ModResolution::Write whole;
        whole.address = kAt;
        whole.expected = {1, 2};
        whole.replace = {0xA1, 0xA2};
        ModResolution::Write sparse;
        sparse.address = kAt + 2;
        sparse.expected = {3, 4, 5, 6};
        sparse.fields.push_back({2, {0xB5}});
        ModResolution::Write disc;
        disc.target = TessaryV4::ModPatchTarget::disc_user;
        disc.address = 0;
        disc.expected = {0xEE};
        disc.replace = {0xFF};
        mods.plan.writes = {whole, sparse, disc};
    }

    static void set_bytes(uint32_t at, std::vector<uint8_t> bytes) {
        std::memcpy(memory_get_ram_ptr() + (at & 0x1FFFFFFFu), bytes.data(), bytes.size());
    }
    static std::vector<uint8_t> bytes() {
        const uint8_t* p = memory_get_ram_ptr() + (kAt & 0x1FFFFFFFu);
        return {p, p + 6};
    }
    // The page's bit in the dirty-RAM bitmap ("executable and modified").
    static bool page_marked() {
        const uint32_t page = (kAt & 0x1FFFFFFFu) >> 12;
        return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31u)) & 1u;
    }
    static const std::vector<uint8_t> kOriginal, kPatched;
};
const std::vector<uint8_t> BootWrites::kOriginal = {1, 2, 3, 4, 5, 6};
const std::vector<uint8_t> BootWrites::kPatched = {0xA1, 0xA2, 3, 4, 0xB5, 6};

TEST_F(BootWrites, PassingGuardAppliesEveryWriteOnceAndMarksThePagesModified) {
    const bool dirty_before = page_marked();
    for (uint32_t alias : {0x80000000u, 0xA0000000u}) {
        SetUp();
        testing::internal::CaptureStdout();
        mod_runtime_on_dispatch(kAt + 8);  // not the boot address
        EXPECT_EQ(bytes(), kOriginal);
        mod_runtime_on_dispatch((kAt & 0x1FFFFFFFu) | alias);
        mod_runtime_on_dispatch(kAt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "tessary: applied mod plan 0123abcd\n")
            << "segment " << std::hex << alias;
        EXPECT_EQ(bytes(), kPatched);
    }
    EXPECT_FALSE(dirty_before);
    EXPECT_TRUE(page_marked()) << "translated code over the bytes is checked again";
}

TEST_F(BootWrites, OneWrongExpectedByteLeavesMemoryUnchanged) {
    set_bytes(kAt + 4, {0x50});
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kAt);
    mod_runtime_on_dispatch(kAt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: mod plan 0123abcd rejected at 0x80100004 (expected-byte guard failed; booting "
              "unmodified)\n");
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 0x50, 6}));
}

TEST_F(BootWrites, StateLoadReappliesOnlyOverTheGameBeforeOrAfterTheWrites) {
    struct Case {
        bool booted;  // the boot address was reached before the load
        std::vector<uint8_t> loaded;
        std::vector<uint8_t> after;
        const char* out;
        const char* err;
    } cases[] = {
        {true, kOriginal, kPatched, "tessary: reapplied mod plan 0123abcd after savestate restore\n", ""},
        // Saved after the writes, loaded before the boot address: the
        // replacement map lets the written bytes pass.
        {false, kPatched, kPatched, "tessary: reapplied mod plan 0123abcd after savestate restore\n", ""},
        // Memory of another game: never written, even after a good boot.
        {true,
         {1, 2, 3, 9, 5, 6},
         {1, 2, 3, 9, 5, 6},
         "",
         "tessary: mod plan 0123abcd rejected after savestate restore at 0x80100003 (expected-byte guard "
         "failed)\n"},
        {false,
         {1, 0xA2, 3, 4, 5, 0x77},
         {1, 0xA2, 3, 4, 5, 0x77},
         "",
         "tessary: mod plan 0123abcd rejected after savestate restore at 0x80100005 (expected-byte guard "
         "failed)\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        testing::internal::CaptureStdout();
        if (c.booted) mod_runtime_on_dispatch(kAt);
        testing::internal::GetCapturedStdout();
        set_bytes(kAt, c.loaded);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(bytes(), c.after);
        EXPECT_EQ(TessaryV4::mod_runtime_detail::state().boot_applied, c.booted || !*c.err)
            << "a rejected load before the boot address leaves the writes pending";
    }
}

TEST_F(BootWrites, OwnViewModeOrAFailedPlanSkipsTheStateLoad) {
    auto& mods = TessaryV4::mod_runtime_detail::state();
    for (int i = 0; i < 2; ++i) {
        SetUp();
        if (i == 0)
            mods.own_features_only = true;
        else
            mods.plan.ok = false;
        testing::internal::CaptureStdout();
        mod_runtime_on_savestate_loaded();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(bytes(), kOriginal);
        EXPECT_FALSE(mods.boot_applied);
    }
}

}  // namespace
}  // namespace mod_hook_test
