#pragma once
// The contract between the runtime and a native overlay module: the table of
// runtime entry points every module receives through its "overlay_init"
// export (55 pointer-sized slots whose order module ABI 35 fixes), and the
// shape of a translated function export ("func_XXXXXXXX").

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_CALLBACK_SLOTS 55

// A translated function: runs the guest function on cpu, charging cycles
// through the table, and calls flush (the module's own
// "overlay_flush_cycles") before leaving when it counted cycles locally.
typedef void (*OverlayFunction)(CPUState *cpu, void (*flush)(void));

typedef struct OverlayCallbacks {
    void (*dispatch_call)(CPUState *cpu, uint32_t target, uint32_t return_address);                  // 0
    void (*check_interrupts)(CPUState *cpu);                                                         // 1
    void (*check_interrupts_at)(CPUState *cpu, uint32_t pc);                                         // 2
    void (*cpu_charge)(uint32_t cycles);                                                             // 3
    uint32_t (*gte_execute)(CPUState *cpu, uint32_t command);                                        // 4
    int (*syscall)(CPUState *cpu, uint32_t extra);                                                   // 5
    void (*unknown_dispatch)(CPUState *cpu, uint32_t target, uint32_t phys);                         // 6
    void *reserved7;                                                                                 // 7
    void (*restore_state_escape)(void);                                                              // 8
    int32_t *call_bail;                                                                              // 9
    uint64_t *bail_first;                                                                            // 10
    uint64_t *bail_resolved;                                                                         // 11
    uint16_t (*ws_backdrop_x)(uint16_t value);                                                       // 12
    int (*ws_x_margin)(void);                                                                        // 13
    void *ws_sprite_tag;                                                                             // 14
    uint32_t (*ws_backdrop_value)(uint32_t source, int second_kind, int16_t value);                  // 15
    void (*bad_entry)(CPUState *cpu, int32_t owner, uint32_t pc);                                    // 16
    uint32_t (*load_word_slow)(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);  // 17
    uint32_t (*load_half_slow)(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);  // 18
    uint32_t (*load_byte)(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);       // 19
    uint32_t (*lwc2_read)(CPUState *cpu, uint32_t address);                                          // 20
    void (*icache_fetch)(CPUState *cpu, uint32_t address);                                           // 21
    void (*muldiv_set)(CPUState *cpu, uint32_t latency);                                             // 22
    void (*muldiv_stall)(CPUState *cpu);                                                             // 23
    uint32_t (*mult_latency_s)(int32_t rs);                                                          // 24
    uint32_t (*mult_latency_u)(uint32_t rs);                                                         // 25
    void (*gte_stall)(CPUState *cpu);                                                                // 26
    void (*gte_read)(CPUState *cpu, uint32_t rt);                                                    // 27
    int (*slice_block)(CPUState *cpu, uint32_t block_pc, uint32_t block_cycles, int force);          // 28
    uint32_t (*gte_read_data)(CPUState *cpu, uint32_t index);                                        // 29
    uint32_t (*gte_read_ctrl)(CPUState *cpu, uint32_t index);                                        // 30
    void (*gte_write_data)(CPUState *cpu, uint32_t index, uint32_t value);                           // 31
    void (*gte_write_ctrl)(CPUState *cpu, uint32_t index, uint32_t value);                           // 32
    uint32_t (*rfe_mark_escape)(void);                                                               // 33
    uint32_t (*ws_player_x_bound)(uint32_t value);                                                   // 34
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg);                                // 35
    int (*ws_depth_bound)(int imm);                                                                  // 36
    uint32_t (*ws_plane_nx)(uint32_t value);                                                         // 37
    uint32_t (*ws_xclip_bound)(uint32_t value);                                                      // 38
    void *ws_cull_keep_result;                                                                       // 39
    void *ws_aspect_cone_result;                                                                     // 40
    void *ws_angle_widen;                                                                            // 41
    int (*game_text_native_ok)(uint32_t address);                                                    // 42
    const void *pgxp_hooks;                                                                          // 43
    uint32_t (*ws_screen_x_bound)(uint32_t imm);                                                     // 44
    int (*mod_function_entry)(CPUState *cpu, uint32_t address);                                      // 45
    uint32_t *last_store_pc;                                                                         // 46
    void *ws_masked_reject;                                                                          // 47
    int (*ws_nclip_branch)(uint32_t pc, uint32_t insn, uint32_t value, int condition);               // 48
    void *ws_cull_scale;                                                                             // 49
    int32_t (*gte_nclip_exact_sign)(int32_t value, uint32_t site);                                   // 50
    void (*mod_instruction)(CPUState *cpu, uint32_t pc, uint32_t insn);                              // 51
    uint32_t (*mod_memory_address)(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t address);     // 52
    int32_t (*mod_immediate_select)(uint32_t group);                                                 // 53
    int (*mod_try_function_replacement)(CPUState *cpu, uint32_t address);                            // 54
} OverlayCallbacks;

#ifdef __cplusplus
static_assert(sizeof(OverlayCallbacks) == OVERLAY_CALLBACK_SLOTS * sizeof(void *),
              "the module ABI fixes 55 pointer-sized slots");
}
#endif
