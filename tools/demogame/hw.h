/*
 * The demo game's view of the console: device registers, the geometry
 * coprocessor's instructions, and the kernel calls it makes.
 */
#ifndef DEMOGAME_HW_H
#define DEMOGAME_HW_H

#include <stdint.h>

#include "guest.h"

/* Interrupt controller */
#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u

/* DMA: channel n's registers and the control registers */
#define DMA_MADR(n) GUEST_REG32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) GUEST_REG32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) GUEST_REG32(0x1F801088 + 16 * (n))
#define DMA_DPCR GUEST_REG32(0x1F8010F0)
#define DMA_DICR GUEST_REG32(0x1F8010F4)
#define DMA_MDEC_IN 0
#define DMA_MDEC_OUT 1
#define DMA_GPU 2
#define DMA_CDROM 3
#define DMA_SPU 4
#define DMA_OTC 6

/* GPU */
#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define GPUSTAT GUEST_REG32(0x1F801814)

/* MDEC */
#define MDEC0 GUEST_REG32(0x1F801820)
#define MDEC1 GUEST_REG32(0x1F801824)

/* CD-ROM: four byte ports whose meaning follows the index in port 0 */
#define CD_INDEX GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)

/* Serial port of the pads and memory cards */
#define JOY_DATA GUEST_REG8(0x1F801040)
#define JOY_STAT GUEST_REG32(0x1F801044)
#define JOY_MODE GUEST_REG16(0x1F801048)
#define JOY_CTRL GUEST_REG16(0x1F80104A)
#define JOY_BAUD GUEST_REG16(0x1F80104E)

/* Sound processor */
#define SPU16(off) GUEST_REG16(0x1F801C00 + (off))
#define SPU_VOICE(v, off) GUEST_REG16(0x1F801C00 + 16 * (v) + (off))

/* ---- Geometry coprocessor (coprocessor 2) ------------------------------- */

#define GTE_SET_CTRL(reg, value) __asm__ volatile("ctc2 %0, $" #reg ::"r"((uint32_t)(value)))
#define GTE_SET_DATA(reg, value) __asm__ volatile("mtc2 %0, $" #reg ::"r"((uint32_t)(value)))
#define GTE_GET_DATA(reg)                                             \
    ({                                                                \
        uint32_t gte_v_;                                              \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(gte_v_)); \
        gte_v_;                                                       \
    })
/* Two instructions between the last register write and a command. */
#define GTE_COMMAND(word) __asm__ volatile("nop\n\tnop\n\t.word " #word ::: "memory")
#define GTE_RTPS GTE_COMMAND(0x4A180001)  /* one vertex */
#define GTE_RTPT GTE_COMMAND(0x4A280030)  /* three vertices */
#define GTE_NCLIP GTE_COMMAND(0x4B400006) /* winding of SXY0..SXY2 */
#define GTE_AVSZ3 GTE_COMMAND(0x4B58002D) /* average of SZ1..SZ3 -> OTZ */
#define GTE_AVSZ4 GTE_COMMAND(0x4B68002E) /* average of SZ0..SZ3 -> OTZ */
#define GTE_NCCS GTE_COMMAND(0x4B08041B)  /* normal, colour: lit RGB */

/* The console runs coprocessor 2 instructions only while SR bit 30 (CU2)
 * is set; without it each one traps as Coprocessor Unusable. */
static inline void gte_enable(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr | 0x40000000u));
}

/* ---- Kernel calls -------------------------------------------------------- */

/* A(3Fh) printf: a line on the TTY. */
int kprintf(const char *fmt, ...);

#endif
