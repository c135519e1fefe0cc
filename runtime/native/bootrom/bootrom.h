/*
 * Shared constants of the built-in boot ROM (C and assembly).
 */
#ifndef TESSARY_BOOTROM_H
#define TESSARY_BOOTROM_H

/* The shell's stack ends at the top of its variable window. */
#define BOOTROM_SHELL_STACK 0x8000FF00

/* Kernel words in low RAM that programs and the host read. */
#define KWORD_TCB_POINTER 0x80000108 /* address of the word holding the current thread record */
#define KWORD_EVENT_TABLE 0x80000120 /* address of the event control blocks */
#define KWORD_EVENT_SIZE 0x80000124  /* their size in bytes */

/* Event control blocks: 28 bytes each. */
#define EVENT_BLOCKS 16
#define EVENT_BLOCK_BYTES 28
#define EV_STATUS_FREE 0x0000
#define EV_STATUS_DISABLED 0x1000
#define EV_STATUS_ENABLED 0x2000
#define EV_STATUS_READY 0x4000
#define EV_MODE_CALL 0x1000
#define EV_MODE_READY 0x2000

/*
 * Boot failures. The shell stops with a BREAK instruction whose code field
 * is one of these; the host's trap report prints the code
 * ("tessary: FATAL: BREAK @ PC=..., code=0x1D001") and the run ends with
 * status 1. The host checks the disc before the guest starts, so with the
 * built-in ROM these are left for failures it cannot see beforehand (a
 * drive that stops reading).
 */
#define BOOT_FAIL_NO_DISC 0x1D001        /* the drive did not get ready to read (no disc) */
#define BOOT_FAIL_NOT_ISO 0x1D002        /* the disc has no ISO 9660 volume */
#define BOOT_FAIL_NO_SYSTEM_CNF 0x1D003  /* no SYSTEM.CNF in the root directory */
#define BOOT_FAIL_BAD_SYSTEM_CNF 0x1D004 /* SYSTEM.CNF has no usable BOOT line */
#define BOOT_FAIL_NO_EXE 0x1D005         /* the boot file named by SYSTEM.CNF is missing */
#define BOOT_FAIL_BAD_EXE 0x1D006        /* the boot file is not a loadable PS-X EXE */
#define BOOT_FAIL_READ 0x1D007           /* a sector read failed */
#define BOOT_FAIL_BAD_BSS 0x1D008        /* the boot file's BSS lies outside the program RAM */

/*
 * The RAM a boot file may occupy (physical addresses): its text and its BSS
 * each lie inside [BOOTROM_EXE_RAM_LO, BOOTROM_EXE_RAM_HI), above the
 * kernel's low RAM. The host checks a disc's boot file by the same rules.
 */
#define BOOTROM_EXE_RAM_LO 0x10000u
#define BOOTROM_EXE_RAM_HI 0x200000u

#endif
