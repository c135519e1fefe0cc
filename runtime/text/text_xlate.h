// Text translation's entry points: loading the translation tables for a
// language, the per-dispatch hook that replaces and captures Shift-JIS
// strings, the VRAM upload check, the re-arm after a state restore and the
// digest that netplay's content agreement compares.
#pragma once

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Chooses the language (PSX_LANG, else default_lang, else the current one),
// sets the tables folder to "<base>/translations", reads PSX_XLATE_CAPTURE
// and loads the tables. Called once at game bring-up.
void text_xlate_init(const char *base, const char *default_lang);

// Switches to another language (PSX_LANG still wins) and reloads the tables
// when the language changes.
void text_xlate_set_language(const char *lang);

// Runs at every guest dispatch: replaces table strings passed in a0..a3 and
// captures untranslated ones; every 512th call retries the fixed-address
// patches. Costs two flag reads while translation and capture are off.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);

// After a CPU-to-VRAM upload of the rectangle (x, y, w, h): writes the VRAM
// patches that lie wholly inside it and find their expected pixels. Returns
// the number written.
int text_xlate_vram_upload(int x, int y, int w, int h);

// After a state restore (save state, rewind, rollback): RAM holds older
// bytes again, so every fixed-address patch is pending once more.
void text_xlate_after_restore(void);

// FNV-1a 64 digest of the language, whether replacement is armed and every
// loaded record; peers agree on content only when their digests match.
uint64_t text_xlate_content_digest(void);

// Fills the core's dispatch hook and the GPU core's upload hook.
void text_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
