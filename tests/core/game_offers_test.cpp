// Several translated games in one program: the first offer is registered at
// once, and the choice by the booting EXE's text registers the game made
// from exactly those bytes at that address, or changes nothing but noting
// the booting program's text as untranslated.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dirty_ram.h"
#include "psx_dispatch.h"

namespace {

const PsxGameDispatchTables kTablesA = {nullptr, 0x10000u, 0, nullptr, 0, nullptr, 0, 0x10000u, 0x1FFFFu};
const PsxGameDispatchTables kTablesB = {nullptr, 0x10000u, 0, nullptr, 0, nullptr, 0, 0x10000u, 0x2FFFFu};
const uint8_t kTextA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kTextB[8] = {1, 2, 3, 4, 5, 6, 7, 9};

TEST(GameOffers, FirstOfferRegisteredThenChoiceByText) {
    const uint32_t before = psx_dispatch_game_offer_count();
    const PsxGameOffer a = {&kTablesA, 0x10000u, kTextA, sizeof kTextA};
    const PsxGameOffer b = {&kTablesB, 0x10000u, kTextB, sizeof kTextB};
    psx_dispatch_offer_game(&a);
    psx_dispatch_offer_game(&b);
    ASSERT_EQ(psx_dispatch_game_offer_count(), before + 2);
    if (before == 0) {
        EXPECT_EQ(psx_dispatch_game_tables(), &kTablesA);
        EXPECT_EQ(text_ref_image, kTextA);
    }

    EXPECT_EQ(psx_dispatch_choose_game(0x10000u, kTextB, sizeof kTextB), 1);
    EXPECT_EQ(psx_dispatch_game_tables(), &kTablesB);
    EXPECT_EQ(text_ref_image, kTextB);
    EXPECT_EQ(text_ref_lo, 0x10000u);
    EXPECT_EQ(text_ref_hi, 0x10008u);

    // The same bytes elsewhere, a shorter or changed text: no match, and
    // the registered game stays.
    uint8_t changed[8];
    std::memcpy(changed, kTextA, sizeof changed);
    changed[3] ^= 0x40;
    const struct {
        uint32_t lo;
        const uint8_t* text;
        uint32_t size;
    } misses[] = {
        {0x20000u, kTextA, 8}, {0x10000u, kTextA, 7}, {0x10000u, changed, 8}, {0x10000u, nullptr, 8}};
    for (const auto& m : misses) {
        EXPECT_EQ(psx_dispatch_choose_game(m.lo, m.text, m.size), 0);
        EXPECT_EQ(psx_dispatch_game_tables(), &kTablesB);
        // A text that no offer was made from is the untranslated program's.
        if (m.text) {
            EXPECT_EQ(psx_dispatch_untranslated_text(m.lo), 1);
            EXPECT_EQ(psx_dispatch_untranslated_text(m.lo + m.size - 1), 1);
            EXPECT_EQ(psx_dispatch_untranslated_text(m.lo + m.size), 0);
            EXPECT_EQ(psx_dispatch_untranslated_text(m.lo - 1), 0);
        }
    }
    EXPECT_EQ(psx_dispatch_choose_game(0x10000u, kTextA, sizeof kTextA), 1);
    EXPECT_EQ(psx_dispatch_game_tables(), &kTablesA);
    EXPECT_EQ(text_ref_image, kTextA);
    EXPECT_EQ(psx_dispatch_untranslated_text(0x10000u), 0) << "a match forgets it";
    psx_dispatch_register_game_tables(nullptr);
}

}  // namespace
