// The intro scene's ordering-table hints: the accepted slot window and the
// order in which tagged notes answer.

#include <gtest/gtest.h>

#include "devices/qb_intro_ot.h"

namespace {

TEST(QbIntroOt, OnlyWordAlignedSlotsInsideTheWindowAreNoted) {
    psx_qb_ot_hints_reset();  // a new session: nothing noted
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_qb_sibling_ot_hint(), 0u);
    struct Case {
        uint32_t slot;
        bool kept;
    } const cases[] = {
        {0x800F0000u, true},   // first word of the window
        {0x800F7FFCu, true},   // last word
        {0x800F8000u, false},  // first word above
        {0x800EFFFCu, false},  // last word below
        {0x800F0002u, false},  // not word-aligned
        {0x000F0000u, false},  // the same RAM seen through KUSEG
        {0xA00F0000u, false},  // and through KSEG1
    };
    uint32_t last = 0x800F4000u;
    psx_qb_note_wood_batch_ot(last);
    psx_qb_note_sibling_ot_hint(last);
    for (const Case &c : cases) {
        psx_qb_note_wood_batch_ot(c.slot);
        psx_qb_note_sibling_ot_hint(c.slot);
        if (c.kept) last = c.slot;
        EXPECT_EQ(psx_qb_wood_batch_ot(), last) << std::hex << c.slot;
        EXPECT_EQ(psx_qb_sibling_ot_hint(), last) << std::hex << c.slot;
    }
    // A rejected tagged note changes nothing either.
    psx_qb_note_wood_batch_ot_tagged(0x800F8000u, QB_OT_TAG_CODE);
    EXPECT_EQ(psx_qb_wood_batch_ot(), last);
}

TEST(QbIntroOt, TaggedSlotsAnswerCodeThenGlowThenBox) {
    psx_qb_ot_hints_reset();
    // Untagged and unknown tags only move the slot of any kind.
    psx_qb_note_wood_batch_ot(0x800F0100u);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0100u);
    psx_qb_note_wood_batch_ot_tagged(0x800F0104u, 0x454E4F4Eu /* "NONE" */);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0104u);

    psx_qb_note_wood_batch_ot_tagged(0x800F0200u, QB_OT_TAG_BOX);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0200u);
    psx_qb_note_wood_batch_ot(0x800F0204u);  // a later untagged note does not beat a tagged one
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0200u);
    psx_qb_note_wood_batch_ot_tagged(0x800F0300u, QB_OT_TAG_GLOW);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0300u);
    psx_qb_note_wood_batch_ot_tagged(0x800F0400u, QB_OT_TAG_CODE);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0400u);
    // A newer "BOX_" slot still ranks below "CODE".
    psx_qb_note_wood_batch_ot_tagged(0x800F0500u, QB_OT_TAG_BOX);
    EXPECT_EQ(psx_qb_wood_batch_ot(), 0x800F0400u);
    // The tags are the ASCII text in memory order.
    EXPECT_EQ(QB_OT_TAG_CODE, uint32_t('C' | 'O' << 8 | 'D' << 16 | 'E' << 24));
    EXPECT_EQ(QB_OT_TAG_BOX, uint32_t('B' | 'O' << 8 | 'X' << 16 | '_' << 24));
}

}  // namespace
