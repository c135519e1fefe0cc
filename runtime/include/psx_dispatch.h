#pragma once
// Dispatch by guest address: the table shapes the translator emits for the
// game and for the BIOS, their registration, the dispatcher loop with its two
// entry points, and the lookups over the game tables.
//
// The translator's output holds only the translated functions, the tables
// and their window and count constants. Its static initialiser hands them to
// psx_dispatch_register_game_tables / psx_dispatch_register_bios_table; until
// something registers, the tables are empty and every target falls through to
// the interpreter and the unknown-target fallback.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxTranslatedFn)(CPUState *cpu);

// ---- Game tables ----------------------------------------------------------

// One entry per function entry or resume point of the game's translated text.
typedef struct GameDispatchEntry {
    uint32_t address;      // KSEG0 form (0x80010B90); lookups compare it exactly
    uint32_t resume_pc;    // 0 for a function entry, else the entry's own address
    uint32_t range_first;  // first code range in the range table
    uint32_t range_count;  // number of code ranges; 0 makes the entry unusable
    PsxTranslatedFn fn;    // body to call (for a resume point: the containing body)
} GameDispatchEntry;

// Guest bytes one translated function was translated from.
typedef struct GameCodeRange {
    uint32_t address;
    uint32_t length;  // bytes
} GameCodeRange;

// Everything the game's dispatch file provides. index has one u16 per guest
// word from index_base (physical) on: 0 = none, else the 1-based entry number.
typedef struct PsxGameDispatchTables {
    const uint16_t *index;
    uint32_t index_base;   // physical address of index word 0
    uint32_t index_words;  // number of index words
    const GameDispatchEntry *entries;
    uint32_t entry_count;
    const GameCodeRange *ranges;
    uint32_t range_count;
    uint32_t text_lo;  // physical game text window, inclusive
    uint32_t text_hi;
} PsxGameDispatchTables;

// This game's values (the translator emits them with the tables).
#define PSX_GAME_INDEX_BASE 0x00010B90u
#define PSX_GAME_INDEX_WORDS 27640u
#define PSX_GAME_DISPATCH_COUNT 5037u
#define PSX_GAME_CODE_RANGE_COUNT 748u
#define PSX_GAME_TEXT_LO 0x00010000u
#define PSX_GAME_TEXT_HI 0x0003DFFFu

// ---- BIOS table -----------------------------------------------------------

// Keyed by physical address: kernel code that runs from RAM by its RAM
// address, ROM code (including the ROM image of the shell) by its ROM address.
typedef struct BiosDispatchEntry {
    uint32_t key;
    uint32_t zero;
    PsxTranslatedFn fn;
} BiosDispatchEntry;

// The BIOS table and the address windows the dispatcher folds (all physical,
// inclusive bounds).
typedef struct PsxBiosDispatchTable {
    const BiosDispatchEntry *entries;  // strictly ascending by key
    uint32_t count;
    uint32_t kernel_ram_lo, kernel_ram_hi;  // kept as is (canonical form)
    uint32_t kernel_rom_lo, kernel_rom_hi;  // minus kernel_rom_delta -> kernel RAM key
    uint32_t kernel_rom_delta;
    uint32_t shell_ram_lo, shell_ram_hi;  // plus shell_ram_delta -> shell ROM key
    uint32_t shell_ram_delta;
    uint32_t shell_rom_lo, shell_rom_hi;  // canonical form: plus shell_canon_delta
    uint32_t shell_canon_delta;
    uint32_t rom_lo, rom_hi;  // canonical form: OR 0xA0000000
} PsxBiosDispatchTable;

// The OpenBIOS build's values.
#define PSX_BIOS_DISPATCH_COUNT 3989u
#define PSX_BIOS_KERNEL_RAM_LO 0x00000500u
#define PSX_BIOS_KERNEL_RAM_HI 0x00004B9Fu
#define PSX_BIOS_KERNEL_ROM_LO 0x1FC1E4D4u
#define PSX_BIOS_KERNEL_ROM_HI 0x1FC22B73u
#define PSX_BIOS_KERNEL_ROM_DELTA 0x1FC1DFD4u
#define PSX_BIOS_SHELL_RAM_LO 0x00030000u
#define PSX_BIOS_SHELL_RAM_HI 0x00043D43u
#define PSX_BIOS_SHELL_RAM_DELTA 0x1FBDA500u
#define PSX_BIOS_SHELL_ROM_LO 0x1FC0A500u
#define PSX_BIOS_SHELL_ROM_HI 0x1FC1E243u
#define PSX_BIOS_SHELL_CANON_DELTA 0x60425B00u
#define PSX_BIOS_ROM_LO 0x1FC00000u
#define PSX_BIOS_ROM_HI 0x1FC7FFFFu

// Registration (static initialisers of the dispatch files; tests). Null
// restores the empty default. The tables must outlive their registration.
void psx_dispatch_register_game_tables(const PsxGameDispatchTables *tables);
void psx_dispatch_register_bios_table(const PsxBiosDispatchTable *table);
const PsxGameDispatchTables *psx_dispatch_game_tables(void);
const PsxBiosDispatchTable *psx_dispatch_bios_table(void);

// The game's text as the translation was made from it (physical address lo,
// size bytes): translated code runs only while guest RAM still matches it
// there. The image must outlive its registration; a new one replaces it.
void dirty_ram_register_text_image(uint32_t lo, const uint8_t *image, uint32_t size);

// Several translated games may be built into one program, each made from
// the text of one PS-X EXE. Each offers itself at start-up; the first offer
// is registered at once (tables and text image), later ones wait until the
// host names the EXE that boots, and psx_dispatch_choose_game then registers
// the game made from exactly that text. A choice that matches no offer
// changes nothing (the registered game's text check keeps its code from
// running for another program). Offers must outlive the process; at most
// PSX_GAME_OFFERS_MAX are kept.
#define PSX_GAME_OFFERS_MAX 8u
typedef struct PsxGameOffer {
    const PsxGameDispatchTables *tables;
    uint32_t text_lo;  // physical address of the text
    const uint8_t *text;
    uint32_t text_size;  // bytes
} PsxGameOffer;
void psx_dispatch_offer_game(const PsxGameOffer *offer);
// 1 when an offer matched (and is now registered), else 0. A text that no
// offer matches is the booting program's untranslated text: the dirty-RAM
// dispatcher interprets code there that the registered game's window does
// not cover (a later match forgets it).
int psx_dispatch_choose_game(uint32_t text_lo, const uint8_t *text, uint32_t text_size);
// 1 when the physical address lies in the untranslated text of the last
// choice that matched no offer, else 0.
int psx_dispatch_untranslated_text(uint32_t phys);
uint32_t psx_dispatch_game_offer_count(void);

// The empty defaults, carrying this build's window constants.
extern const PsxGameDispatchTables kPsxDefaultGameTables;
extern const PsxBiosDispatchTable kPsxDefaultBiosTable;

// The static initialisers of the two dispatch files: mark continuation form.
void psx_cps_mark_bios_ctor(void);
void psx_cps_mark_game_ctor(void);

// ---- Dispatcher -----------------------------------------------------------

// Runs guest code from target until it has nowhere further to go (stop_pc 0)
// or control comes back to stop_pc (a nested host call into guest code).
int psx_dispatch_impl(CPUState *cpu, uint32_t target, uint32_t stop_pc);
int OpenBIOS_psx_dispatch(CPUState *cpu, uint32_t target);
int OpenBIOS_psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t stop_pc);

// The active BIOS backend's entries (the OpenBIOS ones unless replaced).
void psx_dispatch(CPUState *cpu, uint32_t address);
void psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t stop_pc);
typedef int (*PsxBackendDispatchFn)(CPUState *cpu, uint32_t target);
typedef int (*PsxBackendDispatchCallFn)(CPUState *cpu, uint32_t target, uint32_t stop_pc);
// Null entries make psx_dispatch / psx_dispatch_call do nothing.
void psx_dispatch_set_backend(PsxBackendDispatchFn dispatch, PsxBackendDispatchCallFn call);

// Binary search of a table strictly ascending by key: the index of key, or
// -1. first_probe (may be null) receives the index probed first.
int32_t psx_bios_table_search(const BiosDispatchEntry *table, uint32_t count, uint32_t key,
                              uint32_t *first_probe);
// Index of key in the registered BIOS table, or -1.
int32_t psx_bios_table_find(uint32_t key);
// The BIOS table key of a target (RAM folding and the kernel ROM image).
uint32_t psx_bios_table_key(uint32_t target);

// Game lookups (constant time).
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_game_is_function_entry(uint32_t address);
int psx_game_address_in_text(uint32_t address);
int psx_build_idle_wait_configure(void);

// Direct transfers between translated game functions. At a call whose
// target (already in cpu->pc) is an intact translated game function, the
// caller's body may run the callee itself instead of leaving for the
// dispatcher, doing on the way exactly what the dispatcher would do (the
// body's exit, the hook point's record, the interrupt check at the entry);
// this holds only while nothing watches dispatches and the dispatcher would
// take its quick route for both the callee and the return.
//   psx_dispatch_direct_call: 0 = not taken (nothing done, leave as usual);
//   1 = the callee came back to ret, which is a resume point of self, and
//   the dispatcher's entry work for ret is done: continue at ret inside the
//   body (the body counts as entered again); 2 = taken, and control went
//   elsewhere: the body has been left (return without its exit), cpu->pc
//   holds the next target.
//   psx_dispatch_direct_jump: a transfer that does not come back (a jump to
//   another function); 0 = not taken, 2 = taken as above.
int psx_dispatch_direct_call(CPUState *cpu, uint32_t ret, PsxTranslatedFn self);
int psx_dispatch_direct_jump(CPUState *cpu, PsxTranslatedFn self);
// Nonzero (the default) lets direct transfers happen; tests turn it off to
// compare with the dispatcher's own route. The count of those taken.
extern int32_t g_psx_direct_transfers;
extern uint64_t g_psx_direct_transfer_count;
// The stop address of the innermost running dispatcher frame (0 = none),
// and the number of direct transfers nested on the host stack. Code that
// abandons host frames by a long jump puts both back as it does the depth.
extern uint32_t g_psx_dispatch_stop_pc;
extern int32_t g_psx_direct_nest;
#define PSX_DIRECT_NEST_MAX 128

// Dispatcher state (emulation thread).
extern int32_t g_psx_dispatch_depth;
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_dispatch_static_hits;
extern int32_t g_psx_cps_mode;
typedef int (*PsxDispatchHookFn)(CPUState *cpu, uint32_t phys);
extern PsxDispatchHookFn g_psx_bios_hle_hook;
// Set while g_psx_bios_hle_hook acts only on the three call vectors (0xA0,
// 0xB0, 0xC0): the dispatcher then calls it for those alone.
extern int32_t g_psx_bios_hle_vectors_only;
extern PsxDispatchHookFn g_psx_func_override_hook;
// Whether translated kernel code at a kernel-RAM key may run (the kernel
// blessing; a harness may point it elsewhere and must restore it).
typedef int (*PsxKernelBlessFn)(uint32_t phys);
extern PsxKernelBlessFn g_psx_kernel_bless_check;

// Stand-alone interpreter placeholder: fixed results, no caller.
void interp_init(void);
void interp_break_clear_all(void);
void interp_trace_enable(void);
int interp_step(void);
int interp_run(void);
int interp_hit_breakpoint(void);
int interp_break_remove(void);
int interp_trace_count(void);
int interp_trace_get(void);
uint32_t interp_break_add(void);

#ifdef __cplusplus
}
#endif
