// The intro scene's ordering-table hints: five noted slot addresses.

#include "devices/qb_intro_ot.h"

namespace {

uint32_t s_wood_batch_ot = 0;
uint32_t s_wood_batch_ot_code = 0;
uint32_t s_wood_batch_ot_glow = 0;
uint32_t s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

// The intro's ordering tables live in this window of KSEG0.
bool slot_ok(uint32_t slot) { return (slot & 3) == 0 && slot >= 0x800F0000u && slot <= 0x800F7FFFu; }

}  // namespace

extern "C" {

void psx_qb_note_wood_batch_ot(uint32_t slot) {
    if (slot_ok(slot)) s_wood_batch_ot = slot;
}

void psx_qb_note_wood_batch_ot_tagged(uint32_t slot, uint32_t tag) {
    if (!slot_ok(slot)) return;
    s_wood_batch_ot = slot;
    switch (tag) {
        case QB_OT_TAG_CODE:
            s_wood_batch_ot_code = slot;
            break;
        case QB_OT_TAG_GLOW:
            s_wood_batch_ot_glow = slot;
            break;
        case QB_OT_TAG_BOX:
            s_wood_batch_ot_box = slot;
            break;
        default:
            break;
    }
}

uint32_t psx_qb_wood_batch_ot(void) {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_qb_note_sibling_ot_hint(uint32_t slot) {
    if (slot_ok(slot)) s_sibling_ot_hint = slot;
}

uint32_t psx_qb_sibling_ot_hint(void) { return s_sibling_ot_hint; }

void psx_qb_ot_hints_reset(void) {
    s_wood_batch_ot = s_wood_batch_ot_code = s_wood_batch_ot_glow = s_wood_batch_ot_box = 0;
    s_sibling_ot_hint = 0;
}

}  // extern "C"
