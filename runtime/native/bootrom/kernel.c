/*
 * The resident kernel: the services of the call tables (A0, B0, C0) that
 * our programs use, and the event control blocks with their functions.
 * Everything here is copied into low RAM at reset and runs from there; it
 * uses no data outside the kernel window and the kernel variables.
 *
 * Event control block (28 bytes): class, status, spec, mode, handler and
 * two unused words. A handle is 0xF1000000 | index.
 */
#include <stdint.h>

#include "bootrom.h"
#include "kernel.h"

#define KTEXT __attribute__((section(".kernel.text"), used))
#define KVAR __attribute__((section(".kernel.bss")))

typedef struct EventBlock {
    uint32_t cls, status, spec, mode, handler, unused[2];
} EventBlock;

static KVAR EventBlock s_events[EVENT_BLOCKS];
static KVAR uint32_t s_thread_record[48];
static KVAR uint32_t s_current_thread;

/* Guest TTY: characters go to the debug serial port's transmit register. */
#define TTY_TX (*(volatile uint8_t *)0x1F802023)

static KTEXT int k_putchar(int c) {
    TTY_TX = (uint8_t)c;
    return c;
}

static KTEXT int k_puts(const char *s) {
    while (*s) k_putchar(*s++);
    k_putchar('\n');
    return 1;
}

static KTEXT void *k_memcpy(void *dst, const void *src, uint32_t n) {
    uint8_t *d = dst;
    const uint8_t *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

static KTEXT void *k_memset(void *dst, int v, uint32_t n) {
    uint8_t *d = dst;
    while (n--) *d++ = (uint8_t)v;
    return dst;
}

static KTEXT uint32_t k_strlen(const char *s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

static KTEXT EventBlock *event_of(uint32_t handle) {
    uint32_t i = handle & 0xFFFFu;
    return i < EVENT_BLOCKS ? &s_events[i] : 0;
}

/* B(0x07): marks matching enabled events ready, or calls their handler. */
static KTEXT int k_deliver_event(uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < EVENT_BLOCKS; ++i) {
        EventBlock *e = &s_events[i];
        if (e->status != EV_STATUS_ENABLED || e->cls != cls || e->spec != spec) continue;
        if (e->mode == EV_MODE_READY) {
            e->status = EV_STATUS_READY;
        } else if (e->mode == EV_MODE_CALL && e->handler != 0) {
            kernel_call_event_handler(e->handler);
        }
    }
    return 0;
}

/* B(0x08): the first free block, disabled; -1 when none is free. */
static KTEXT uint32_t k_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler) {
    for (uint32_t i = 0; i < EVENT_BLOCKS; ++i) {
        EventBlock *e = &s_events[i];
        if (e->status != EV_STATUS_FREE) continue;
        e->cls = cls;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_STATUS_DISABLED;
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

static KTEXT int k_close_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e) e->status = EV_STATUS_FREE;
    return 1;
}

static KTEXT int k_test_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (!e || e->status != EV_STATUS_READY) return 0;
    e->status = EV_STATUS_ENABLED;
    return 1;
}

static KTEXT int k_enable_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e && e->status != EV_STATUS_FREE) e->status = EV_STATUS_ENABLED;
    return 1;
}

static KTEXT int k_disable_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e && e->status != EV_STATUS_FREE) e->status = EV_STATUS_DISABLED;
    return 1;
}

#define KTABLE __attribute__((section(".kernel.rodata"), used))

KTABLE const void *const kernel_table_a0[0x40] = {
    [0x1B] = (const void *)k_strlen,  [0x2A] = (const void *)k_memcpy, [0x2B] = (const void *)k_memset,
    [0x3C] = (const void *)k_putchar, [0x3E] = (const void *)k_puts,
};

KTABLE const void *const kernel_table_b0[0x40] = {
    [0x07] = (const void *)k_deliver_event, [0x08] = (const void *)k_open_event,
    [0x09] = (const void *)k_close_event,   [0x0B] = (const void *)k_test_event,
    [0x0C] = (const void *)k_enable_event,  [0x0D] = (const void *)k_disable_event,
    [0x3D] = (const void *)k_putchar,       [0x3F] = (const void *)k_puts,
};

KTABLE const void *const kernel_table_c0[0x20] = {0};

/* "lui rt, hi; addiu rt, rt, lo; jr rt; nop" at a vector. */
static void write_jump_stub(uint32_t vector, uint32_t target, uint32_t rt) {
    volatile uint32_t *v = (volatile uint32_t *)vector;
    v[0] = 0x3C000000u | (rt << 16) | ((target + 0x8000u) >> 16);
    v[1] = 0x24000000u | (rt << 21) | (rt << 16) | (target & 0xFFFFu);
    v[2] = 0x00000008u | (rt << 21);
    v[3] = 0;
}

void kernel_install(void) {
    write_jump_stub(0x80000080u, (uint32_t)kernel_exception, 26); /* k0 */
    write_jump_stub(0x800000A0u, (uint32_t)kernel_call_a0, 8);    /* t0 */
    write_jump_stub(0x800000B0u, (uint32_t)kernel_call_b0, 8);
    write_jump_stub(0x800000C0u, (uint32_t)kernel_call_c0, 8);
    s_current_thread = (uint32_t)s_thread_record;
    *(volatile uint32_t *)KWORD_TCB_POINTER = (uint32_t)&s_current_thread;
    *(volatile uint32_t *)KWORD_EVENT_TABLE = (uint32_t)s_events;
    *(volatile uint32_t *)KWORD_EVENT_SIZE = sizeof s_events;
}
