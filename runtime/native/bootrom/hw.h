/* Device registers used by the shell and the kernel. */
#ifndef TESSARY_BOOTROM_HW_H
#define TESSARY_BOOTROM_HW_H

#include <stdint.h>

/* Maps device registers to volatile lvalues of 32, 16 or 8 bits at fixed addresses, so each use in
   the source is a real access of that width. */
#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

/* Acknowledged by writing zeros to the bits to clear; ones leave a source pending, which is why
   the kernel writes ~ack. */
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define IRQ_VBLANK 0x1u

#define DPCR REG32(0x1F8010F0)
#define DICR REG32(0x1F8010F4)
/* Channels lie 0x10 bytes apart: DMA_MADR(3) is 0x1F8010B0. */
#define DMA_MADR(ch) REG32(0x1F801080 + 0x10 * (ch))
#define DMA_BCR(ch) REG32(0x1F801084 + 0x10 * (ch))
#define DMA_CHCR(ch) REG32(0x1F801088 + 0x10 * (ch))
#define DMA_CDROM 3

#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
/* Shares its address with GP1: a read gives the status, a write is a command. */
#define GPUSTAT REG32(0x1F801814)

#define CD_STATUS REG8(0x1F801800)
#define CD_REG1 REG8(0x1F801801)
#define CD_REG2 REG8(0x1F801802)
#define CD_REG3 REG8(0x1F801803)

#define SPU_MAIN_VOL_L REG16(0x1F801D80)
#define SPU_MAIN_VOL_R REG16(0x1F801D82)
#define SPU_KEY_OFF_LO REG16(0x1F801D8C)
#define SPU_KEY_OFF_HI REG16(0x1F801D8E)
#define SPU_CTRL REG16(0x1F801DAA)

#define TIMER_MODE(n) REG32(0x1F801104 + 0x10 * (n))

/* Serial port 0: pads and memory cards. */
#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG32(0x1F801044)
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)

/* Expansion 2: the debug serial port's transmit register (guest TTY). */
#define TTY_TX REG8(0x1F802023)

#endif
