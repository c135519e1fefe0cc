/*
 * Plain services: memory helpers, the random source, vertical blank and DMA
 * waits, the instruction cache flush and the kernel's printf.
 */
#include "sys.h"

#include "hw.h"

void (*sys_idle_hook)(void);
uint32_t sys_vblanks;
static uint32_t s_seed = 0x12345678u;

void *memcpy(void *dst, const void *src, size_t n) {
    uint8_t *d = dst;
    const uint8_t *s = src;
    if ((((uintptr_t)d | (uintptr_t)s | n) & 3) == 0) {
        uint32_t *dw = dst;
        const uint32_t *sw = src;
        for (size_t i = 0; i < n / 4; ++i) dw[i] = sw[i];
        return dst;
    }
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    uint8_t *d = dst;
    for (size_t i = 0; i < n; ++i) d[i] = (uint8_t)c;
    return dst;
}

int memcmp(const void *a, const void *b, size_t n) {
    const uint8_t *x = a, *y = b;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

uint32_t sys_random(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

void sys_random_seed(uint32_t seed) { s_seed = seed; }

uint32_t sys_wait_vblank(void) {
    /* A flag already set belongs to a blank that passed while the caller
     * worked (the scan is somewhere in the picture by now): it is counted,
     * and the wait is for the next blank. */
    if (I_STAT & IRQ_VBLANK) {
        I_STAT = ~IRQ_VBLANK;
        ++sys_vblanks;
    }
    while (!(I_STAT & IRQ_VBLANK)) sys_idle();
    I_STAT = ~IRQ_VBLANK;
    return ++sys_vblanks;
}

void sys_dma_wait(int channel) {
    while (DMA_CHCR(channel) & (1u << 24)) sys_idle();
}

/* Runs at its uncached address: with the cache isolated and the cache
 * control register in tag test mode, a store to each 16-byte line's
 * address clears that line's tag. */
static void __attribute__((noinline)) flush_icache_uncached(void) {
    volatile uint32_t *cache_ctrl = (volatile uint32_t *)0xFFFE0130u;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr & ~1u));
    const uint32_t saved = *cache_ctrl;
    *cache_ctrl = 0x00000804u;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"((sr & ~1u) | 0x10000u));
    for (uint32_t a = GUEST_OPAQUE(0u); a < 0x1000u; a += 16) *(volatile uint32_t *)a = 0;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr & ~1u));
    *cache_ctrl = saved;
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr));
}

void sys_flush_icache(void) {
    void (*uncached)(void) = (void (*)(void))((uintptr_t)flush_icache_uncached | 0xA0000000u);
    uncached();
}

void sys_init(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr & ~0x401u));
    I_MASK = 0;
    I_STAT = 0;
    DMA_DICR = 0;
    DMA_DPCR = DMA_DPCR | 0x08888888u;
}
