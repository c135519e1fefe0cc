#pragma once
// Ordering-table hint hooks for the intro scene: guest-side code notes the
// ordering-table slot a batch is linked into (optionally tagged with the
// batch's kind), and enhancement code asks later which slot to use. Slots
// are accepted only word-aligned inside 0x800F0000-0x800F7FFF; anything
// else is ignored. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Batch tags: four ASCII characters in memory order.
#define QB_OT_TAG_CODE 0x45444F43u /* "CODE" */
#define QB_OT_TAG_GLOW 0x574F4C47u /* "GLOW" */
#define QB_OT_TAG_BOX 0x5F584F42u  /* "BOX_" */

void psx_qb_note_wood_batch_ot(uint32_t slot);
// Notes the slot as the latest of any kind and, for a known tag, as that
// tag's latest.
void psx_qb_note_wood_batch_ot_tagged(uint32_t slot, uint32_t tag);
// The latest tagged slot, "CODE" before "GLOW" before "BOX_"; else the
// latest slot of any kind; 0 when none was noted.
uint32_t psx_qb_wood_batch_ot(void);
void psx_qb_note_sibling_ot_hint(uint32_t slot);
uint32_t psx_qb_sibling_ot_hint(void);
// Forgets every noted slot (each session's bring-up).
void psx_qb_ot_hints_reset(void);

#ifdef __cplusplus
}
#endif
