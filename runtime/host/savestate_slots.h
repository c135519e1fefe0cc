#pragma once
// Save-state slots: twelve slot files per BIOS, game, disc and mod plan,
// with a thumbnail beside each, the folder they live in, the move of older
// unscoped files into per-BIOS folders, and the plain slot file operations.
// Emulation thread only.

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOT_COUNT 12
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_FILE_BYTES (12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H)
#define SAVESTATE_READ_SLOT_MAX 16777216u
#define SAVESTATE_MIGRATION_MARKER ".pst_bios_isolated"

// Sets the folder and identity words of the slots; opening the slot folder
// removes the temporaries of saves whose writer was killed.
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
void savestate_set_disc_scope(int disc);
int savestate_set_content_scope(const char *plan_digest);

int savestate_configured(void);
int savestate_content_scope_valid(void);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *bios_word, uint32_t *entry_word);

// Path of a slot's file of the given extension ("pst", "thumb", "hdres");
// 1 on success, else 0 with an empty buffer.
int savestate_slot_file_path(int slot, const char *ext, char *buf, size_t size);
int savestate_slot_path(int slot, char *buf, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t *mtime);
// The 128 x 96 thumbnail of the displayed picture (0xAARRGGBB, full alpha),
// every pixel disabled_argb while the display is off. Allocates nothing.
void savestate_thumb_pixels(uint32_t *pixels, uint32_t disabled_argb);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);
int savestate_read_slot(int slot, uint8_t **data, size_t *len);
int savestate_write_slot(int slot, const uint8_t *data, size_t len);
int savestate_slot_compatible(int slot, char *reason, size_t reason_size);

// Tests only: back to the unconfigured start state.
void savestate_slots_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
