#pragma once
// The widescreen per-frame presentation state a render-pass checkpoint
// keeps beside the GPU registers: the primitive tag tables, the primitive
// roles, the ordering-table pre-pass result and the scalars that go with
// them.

// Copies the live tables and scalars into the checkpoint block.
void gpu_pass_presentation_save(void);
// Puts the tables back (the pre-pass only as far as its saved counts).
void gpu_pass_presentation_restore_tables(void);
// Puts the scalars back: pre-pass rank and density, the shared-UI copy, the
// background tag count and frame, and the background phase of the frame.
void gpu_pass_presentation_restore_scalars(void);
