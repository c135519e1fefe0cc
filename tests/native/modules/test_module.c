/*
 * A native overlay module for the cache tests, built as a shared library.
 * TEST_MODULE_ABI selects the ABI its "overlay_abi" export answers; the
 * function bodies set markers the tests can read.
 */
#include <stdint.h>

#ifndef TEST_MODULE_ABI
#define TEST_MODULE_ABI 35
#endif

#define EXPORT __attribute__((visibility("default")))

EXPORT volatile uint32_t test_module_marker;
EXPORT volatile int test_module_init_calls;

EXPORT int overlay_abi(void) { return TEST_MODULE_ABI; }
EXPORT void overlay_init(const void *callbacks) {
    (void)callbacks;
    ++test_module_init_calls;
}
EXPORT void overlay_flush_cycles(void) {}
EXPORT void func_80010000(void *cpu, void (*flush)(void)) {
    (void)cpu;
    (void)flush;
    test_module_marker = 0x80010000u;
}
EXPORT void func_80010040(void *cpu, void (*flush)(void)) {
    (void)cpu;
    (void)flush;
    test_module_marker = 0x80010040u;
}
