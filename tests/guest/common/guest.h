/*
 * Shared helpers of the guest test programs (MIPS I, freestanding C).
 *
 * Programs start in common/crt0.S, which clears the BSS and calls main with
 * the loader's return address, so returning from main ends the program.
 *
 * Results: every program owns `result`, a block of GUEST_RESULT_WORDS words
 * defined by crt0.S (symbol "result" in the program's .elf). The program
 * writes what it computed there; the test finds the block through the ELF
 * symbol and reads it after the program has returned. Words a program does
 * not write stay 0.
 */
#ifndef TESSARY_GUEST_H
#define TESSARY_GUEST_H

#include <stdint.h>

#define GUEST_RESULT_WORDS 64

extern volatile uint32_t result[GUEST_RESULT_WORDS];

/* Device register access at a fixed guest address (no caching by the
 * compiler; each use is exactly one load or store of that width). */
#define GUEST_REG32(addr) (*(volatile uint32_t *)(uintptr_t)(addr))
#define GUEST_REG16(addr) (*(volatile uint16_t *)(uintptr_t)(addr))
#define GUEST_REG8(addr) (*(volatile uint8_t *)(uintptr_t)(addr))

/* Keeps the compiler from folding a value known at compile time, so the
 * guest really computes with it. */
#define GUEST_OPAQUE(v)                               \
    ({                                                \
        __typeof__(v) guest_opaque_v_ = (v);          \
        __asm__ volatile("" : "+r"(guest_opaque_v_)); \
        guest_opaque_v_;                              \
    })

#endif
