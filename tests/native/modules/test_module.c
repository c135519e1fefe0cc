/*
 * A native overlay module for the cache and loader tests, built as a shared
 * library. TEST_MODULE_ABI selects the ABI its "overlay_abi" export
 * answers; TEST_MODULE_PAIR adds an "overlay_pair_id" export answering that
 * id; TEST_MODULE_GUEST adds functions that stand in for small guest
 * functions the tests place in RAM at 0x80100000; TEST_MODULE_SHADOW adds
 * wrong translations of such functions for the shadow comparison.
 */
#include <stdint.h>

#include "overlay_abi.h"

#ifndef TEST_MODULE_ABI
#define TEST_MODULE_ABI 35
#endif

#define EXPORT __attribute__((visibility("default")))

EXPORT volatile uint32_t test_module_marker;
EXPORT volatile int test_module_init_calls;
static const OverlayCallbacks *cb;

EXPORT int overlay_abi(void) { return TEST_MODULE_ABI; }
#ifdef TEST_MODULE_PAIR
EXPORT uint64_t overlay_pair_id(void) { return TEST_MODULE_PAIR; }
#endif
EXPORT void overlay_init(const OverlayCallbacks *callbacks) {
    cb = callbacks;
    ++test_module_init_calls;
}
EXPORT void overlay_flush_cycles(void) {}
EXPORT void func_80010000(CPUState *cpu, void (*flush)(void)) {
    (void)cpu;
    (void)flush;
    test_module_marker = 0x80010000u;
}
EXPORT void func_80010040(CPUState *cpu, void (*flush)(void)) {
    (void)cpu;
    (void)flush;
    test_module_marker = 0x80010040u;
}

#ifdef TEST_MODULE_GUEST
/* 80100000: addiu v0, a0, 1 / jr ra / nop (one block of three). */
EXPORT void func_80100000(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(3);
    cpu->gpr[2] = cpu->gpr[4] + 1u;
    cb->check_interrupts_at(cpu, cpu->gpr[31]);
    cpu->pc = cpu->gpr[31];
}
/* 80100040: sw zero, 0x44(zero-based a1) / jr ra / nop: stores into its
 * own code when a1 points at it. */
EXPORT void func_80100040(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(3);
    *cb->last_store_pc = 0x80100040u;
    cpu->write32(cpu->gpr[5] + 0x44u, 0);
    cpu->pc = cpu->gpr[31];
}
/* 80100080: a body that does not cover this entry. */
EXPORT void func_80100080(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->bad_entry(cpu, 0, 0x80100080u);
}
#endif

#ifdef TEST_MODULE_SHADOW
/* Hand-written variants of small guest functions for the shadow comparison
 * (the guest code each stands for is the test's). */
EXPORT void (*test_module_escape_hook)(void);

/* 80100000: addiu v0, a0, 1 / jr ra / nop, translated with the wrong
 * immediate. */
EXPORT void func_80100000(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(3);
    cpu->gpr[2] = cpu->gpr[4] + 2u;
    cpu->pc = cpu->gpr[31];
}
/* 80100100: addiu v0, a0, 1 / ten nops / jr ra / nop, charging only the
 * three instructions that do something. */
EXPORT void func_80100100(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(3);
    cpu->gpr[2] = cpu->gpr[4] + 1u;
    cpu->pc = cpu->gpr[31];
}
/* 80100200: lui t0, 0x1F80 / lw v0, 0x1070(t0) / jr ra / nop: reads the
 * interrupt status register. */
EXPORT void func_80100200(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(4);
    cpu->gpr[8] = 0x1F800000u;
    cpu->gpr[2] = cpu->read32(0x1F801070u);
    cpu->pc = cpu->gpr[31];
}
/* 80100300: addiu v0, a0, 1 / jr ra / nop, correct, with a hook the test
 * uses to leave the native run by an escape. */
EXPORT void func_80100300(CPUState *cpu, void (*flush)(void)) {
    (void)flush;
    cb->cpu_charge(3);
    if (test_module_escape_hook) test_module_escape_hook();
    cpu->gpr[2] = cpu->gpr[4] + 1u;
    cpu->pc = cpu->gpr[31];
}
#endif
