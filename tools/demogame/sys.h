/*
 * Plain services of the demo game: memory helpers for the compiler, a
 * random source, the vertical blank, DMA waits, the cache flush after code
 * loads, and the hook that keeps the CD-ROM served while the game waits.
 */
#ifndef DEMOGAME_SYS_H
#define DEMOGAME_SYS_H

#include <stddef.h>
#include <stdint.h>

void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);

uint32_t sys_random(void);
void sys_random_seed(uint32_t seed);

/* Called from every wait loop (CD-ROM streaming hangs itself here). */
extern void (*sys_idle_hook)(void);
static inline void sys_idle(void) {
    if (sys_idle_hook) sys_idle_hook();
}

/* Waits for the next vertical blank to begin (interrupt status bit 0,
 * acknowledged here; a flag left from a blank that has already passed is
 * not taken for it); returns the number of blanks counted since start. */
uint32_t sys_wait_vblank(void);
extern uint32_t sys_vblanks;

void sys_dma_wait(int channel);

/* Invalidates the instruction cache after code was loaded into RAM (runs
 * from the uncached segment with the cache isolated, as the console needs). */
void sys_flush_icache(void);

/* Interrupts off for the whole game: it polls every device. */
void sys_init(void);

#endif
