/* Geometry coprocessor access from C (MIPS I, coprocessor 2). */
#ifndef TESSARY_DEMO_GTE_H
#define TESSARY_DEMO_GTE_H

#include <stdint.h>

#define GTE_SET_CTRL(reg, value) __asm__ volatile("ctc2 %0, $" #reg ::"r"((uint32_t)(value)))
#define GTE_SET_DATA(reg, value) __asm__ volatile("mtc2 %0, $" #reg ::"r"((uint32_t)(value)))
#define GTE_GET_DATA(reg)                                             \
    ({                                                                \
        uint32_t gte_v_;                                              \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(gte_v_)); \
        gte_v_;                                                       \
    })
/* The console runs coprocessor 2 instructions only while SR bit 30 (CU2)
 * is set; without it each one traps as Coprocessor Unusable. */
static inline void gte_enable(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr | 0x40000000u));
}

/* Two instructions between the last register write and a command. */
#define GTE_COMMAND(word) __asm__ volatile("nop\n\tnop\n\t.word " #word ::: "memory")

#define GTE_RTPS GTE_COMMAND(0x4A180001)  /* perspective transform, one vertex */
#define GTE_RTPT GTE_COMMAND(0x4A280030)  /* perspective transform, three vertices */
#define GTE_NCLIP GTE_COMMAND(0x4B400006) /* winding of SXY0..SXY2 */
#define GTE_NCCS GTE_COMMAND(0x4B08041B)  /* normal, colour, colour: lit RGB */

#endif
