/*
 * The shell of the built-in boot ROM, run from ROM: resets
 * the devices, installs the kernel, plays a short intro, then boots the disc
 * in the drive: once the drive has spun the disc up, it reads SYSTEM.CNF
 * from the ISO 9660 file system through the CD-ROM controller (Setloc /
 * ReadN, sector data by DMA channel 3),
 * takes the file named by its BOOT line, loads that PS-X EXE's text at its
 * load address and jumps to its entry.
 *
 * A boot that cannot go on stops on a BREAK instruction whose code names the
 * failure (bootrom.h); the host reports it and ends the run.
 */
#include <stdint.h>

#include "bootrom.h"
#include "hw.h"
#include "kernel.h"

#define FAIL(code)                                                               \
    do {                                                                         \
        __asm__ volatile("break %0, %1" ::"i"((code) >> 10), "i"((code)&0x3FF)); \
        for (;;) {                                                               \
        }                                                                        \
    } while (0)

void shell_exec(uint32_t pc, uint32_t gp, uint32_t sp) __attribute__((noreturn));

/* Bounded polling: long enough for the slowest seek, never a hang. */
#define POLL_LIMIT 40000000u

#define SECTOR 2048u
static uint8_t s_sector[SECTOR] __attribute__((aligned(4)));
static uint8_t s_dir[SECTOR] __attribute__((aligned(4)));
static uint8_t s_cnf[SECTOR + 1] __attribute__((aligned(4)));

/* ---- Devices ------------------------------------------------------------ */

/* A command word waits for GPUSTAT bit 26 (the GPU wants a command); the
 * bit stays clear until the command has its parameters, which follow at
 * once into the 16-word command FIFO. */
static void gp0_command(uint32_t w) {
    for (uint32_t i = 0; i < 100000u && !(GPUSTAT & (1u << 26)); ++i) {
    }
    GP0 = w;
}

static void gp0_param(uint32_t w) { GP0 = w; }

static void reset_devices(void) {
    I_MASK = 0;
    I_STAT = 0;
    DICR = 0;
    DPCR = 0x07654321u;
    for (int ch = 0; ch < 7; ++ch) DMA_CHCR(ch) = 0;
    for (int t = 0; t < 3; ++t) TIMER_MODE(t) = 0;
    SPU_CTRL = 0;
    SPU_MAIN_VOL_L = 0;
    SPU_MAIN_VOL_R = 0;
    SPU_KEY_OFF_LO = 0xFFFFu;
    SPU_KEY_OFF_HI = 0x00FFu;
    GP1 = 0x00000000u; /* GPU reset: display off, FIFO cleared */
    CD_STATUS = 1;
    CD_REG3 = 0x1F; /* acknowledge every CD-ROM interrupt */
    CD_REG2 = 0x1F; /* and report all of them */
    CD_STATUS = 0;
}

static void wait_vblank(void) {
    I_STAT = ~IRQ_VBLANK;
    for (uint32_t i = 0; i < POLL_LIMIT && !(I_STAT & IRQ_VBLANK); ++i) {
    }
}

/* ---- Intro -------------------------------------------------------------- */

/*
 * The intro: a shaded backdrop for a moment. It sits first in the shell's
 * part of the ROM; a host that skips it returns from here at once with
 * v0 = 0.
 */
__attribute__((section(".shell.entry"), noinline)) int shell_intro(void) {
    GP1 = 0x08000001u;        /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260u;        /* horizontal display range */
    GP1 = 0x07040010u;        /* vertical display range */
    GP1 = 0x05000000u;        /* display starts at VRAM (0, 0) */
    gp0_command(0xE1000600u); /* dithering, drawing into the displayed area */
    gp0_command(0xE3000000u); /* drawing area 0,0 .. 319,239 */
    gp0_command(0xE403BD3Fu);
    gp0_command(0xE5000000u);
    gp0_command(0x38102040u); /* shaded quad: dark blue above, teal below */
    gp0_param(0x00000000u);
    gp0_param(0x00102040u);
    gp0_param(0x00000140u);
    gp0_param(0x00606020u);
    gp0_param(0x00F00000u);
    gp0_param(0x00606020u);
    gp0_param(0x00F00140u);
    GP1 = 0x03000000u; /* display on */
    for (int i = 0; i < 20; ++i) wait_vblank();
    return 0;
}

/* ---- CD-ROM ------------------------------------------------------------- */

/* Waits for the controller's next interrupt; returns its number (1..5). */
static uint32_t cd_wait_irq(void) {
    CD_STATUS = 1;
    for (uint32_t i = 0; i < POLL_LIMIT; ++i) {
        uint32_t irq = CD_REG3 & 7u;
        if (irq) return irq;
    }
    return 0;
}

static void cd_ack(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x07;
    CD_REG3 = 0x40; /* clear the parameter FIFO */
    CD_STATUS = 0;
}

static void cd_drain_response(void) {
    CD_STATUS = 1;
    for (int i = 0; i < 16 && (CD_STATUS & 0x20u); ++i) (void)CD_REG1;
}

/* Sends a command; returns the first interrupt's number. For an error
 * (INT5) the response's first two bytes, the drive's status and the error
 * code, come with it in bits 8-15 and 16-23. */
static uint32_t cd_command(uint8_t cmd, const uint8_t *params, int n) {
    for (uint32_t i = 0; i < POLL_LIMIT && (CD_STATUS & 0x80u); ++i) {
    }
    cd_ack();
    CD_STATUS = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    uint32_t irq = cd_wait_irq();
    if (irq == 5u) {
        irq |= (uint32_t)CD_REG1 << 8;
        irq |= (uint32_t)CD_REG1 << 16;
    }
    cd_drain_response();
    cd_ack();
    return irq;
}

/* Status bit 1: the spindle motor is on (clear while the disc spins up). */
#define CD_STAT_MOTOR 0x02u
#define CD_ERROR_NOT_READY 0x80u

/* An error answer of a drive that cannot read yet: its motor is still off
 * (spinning up after power-on, or no disc), or it says "not ready". */
static int cd_not_ready(uint32_t answer) {
    return (answer & 7u) == 5u &&
           (!(answer & (CD_STAT_MOTOR << 8)) || ((answer >> 16) & 0xFFu) == CD_ERROR_NOT_READY);
}

/* cd_read's answer when the drive was not ready for it. */
#define CD_READ_NOT_READY (-1)

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }

/* Reads count 2048-byte sectors from lba on into dst (word aligned):
 * 1 when they were read, CD_READ_NOT_READY when the drive answered that it
 * cannot read yet, 0 for any other failure. */
static int cd_read(uint32_t lba, uint32_t count, void *dst) {
    uint32_t a = lba + 150u;
    uint8_t loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    uint8_t mode = 0x80; /* double speed, 2048-byte data */
    uint32_t answer = cd_command(0x0E, &mode, 1);
    if (answer == 3u) answer = cd_command(0x02, loc, 3);
    if (answer == 3u) answer = cd_command(0x06, 0, 0);
    if (answer != 3u) return cd_not_ready(answer) ? CD_READ_NOT_READY : 0;
    DPCR |= 0x8000u; /* DMA channel 3 on */
    uint8_t *out = dst;
    int ok = 1;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t irq = cd_wait_irq();
        if (irq != 1) {
            ok = 0;
            break;
        }
        cd_drain_response();
        CD_STATUS = 0;
        CD_REG3 = 0x00;
        CD_REG3 = 0x80; /* sector into the data FIFO */
        DMA_MADR(DMA_CDROM) = (uint32_t)(out + s * SECTOR);
        DMA_BCR(DMA_CDROM) = 0x00010000u | (SECTOR / 4u);
        DMA_CHCR(DMA_CDROM) = 0x11000000u;
        for (uint32_t i = 0; i < POLL_LIMIT && (DMA_CHCR(DMA_CDROM) & 0x01000000u); ++i) {
        }
        cd_ack();
    }
    cd_command(0x09, 0, 0); /* Pause: INT3, then INT2 when stopped */
    if (cd_wait_irq() != 0) {
        cd_drain_response();
        cd_ack();
    }
    return ok;
}

/* ---- ISO 9660 ----------------------------------------------------------- */

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }

/* Whether a directory record's name (up to ';') equals name[0..len). */
static int name_matches(const uint8_t *rec, const char *name, uint32_t len) {
    uint32_t n = rec[32];
    const uint8_t *id = rec + 33;
    uint32_t end = 0;
    while (end < n && id[end] != ';') ++end;
    if (end > 0 && id[end - 1] == '.') --end; /* "NAME." for a name without extension */
    if (end != len) return 0;
    for (uint32_t i = 0; i < len; ++i)
        if (upper(id[i]) != upper((uint8_t)name[i])) return 0;
    return 1;
}

/* Looks name up in the directory at (lba, size); fills its extent and size. */
static int dir_find(uint32_t lba, uint32_t size, const char *name, uint32_t len, uint32_t *out_lba,
                    uint32_t *out_size, int *is_dir) {
    for (uint32_t off = 0; off < size; off += SECTOR) {
        if (cd_read(lba + off / SECTOR, 1, s_dir) != 1) FAIL(BOOT_FAIL_READ);
        uint32_t p = 0;
        while (p < SECTOR) {
            uint32_t rl = s_dir[p];
            if (rl == 0 || p + rl > SECTOR || rl < 34) break;
            if (name_matches(s_dir + p, name, len)) {
                *out_lba = le32(s_dir + p + 2);
                *out_size = le32(s_dir + p + 10);
                *is_dir = (s_dir[p + 25] & 2u) != 0;
                return 1;
            }
            p += rl;
        }
    }
    return 0;
}

/*
 * Reads the volume descriptor (sector 16). After power-on the drive first
 * spins the disc up; until it can read it answers with an error whose
 * status shows the motor off. The read is tried again once a frame while
 * the drive says so, for about five seconds: a drive that never gets
 * ready has no disc to boot.
 */
#define SPIN_UP_FRAMES 300u

static void cd_read_volume(void) {
    for (uint32_t frame = 0;; ++frame) {
        int read = cd_read(16, 1, s_sector);
        if (read == 1) return;
        if (read != CD_READ_NOT_READY || frame >= SPIN_UP_FRAMES) FAIL(BOOT_FAIL_NO_DISC);
        wait_vblank();
    }
}

/* Finds a path with '\' separators from the root; 0 when it is missing. */
static int path_find(const char *path, uint32_t *lba, uint32_t *size) {
    cd_read_volume();
    if (s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[2] != 'D' || s_sector[3] != '0' ||
        s_sector[4] != '0' || s_sector[5] != '1')
        FAIL(BOOT_FAIL_NOT_ISO);
    uint32_t dlba = le32(s_sector + 156 + 2), dsize = le32(s_sector + 156 + 10);
    int is_dir = 1;
    while (*path) {
        while (*path == '\\' || *path == '/') ++path;
        uint32_t len = 0;
        while (path[len] && path[len] != '\\' && path[len] != '/' && path[len] != ';') ++len;
        if (len == 0 || !is_dir) return 0;
        if (!dir_find(dlba, dsize, path, len, &dlba, &dsize, &is_dir)) return 0;
        path += len;
        if (*path == ';') break;
    }
    *lba = dlba;
    *size = dsize;
    return !is_dir;
}

/* ---- SYSTEM.CNF and the boot file --------------------------------------- */

static int is_space(uint8_t c) { return c == ' ' || c == '\t'; }

/* The path of the BOOT line without its "cdrom:" device, or 0. */
static char *boot_path(char *text) {
    char *p = text;
    while (*p) {
        while (is_space(*p) || *p == '\r' || *p == '\n') ++p;
        if (upper(p[0]) == 'B' && upper(p[1]) == 'O' && upper(p[2]) == 'O' && upper(p[3]) == 'T') {
            char *q = p + 4;
            while (is_space(*q)) ++q;
            if (*q == '=') {
                ++q;
                while (is_space(*q)) ++q;
                char *v = q;
                while (*q && *q != '\r' && *q != '\n') ++q;
                while (q > v && is_space(q[-1])) --q;
                *q = 0;
                if (upper(v[0]) == 'C' && upper(v[1]) == 'D' && upper(v[2]) == 'R' && upper(v[3]) == 'O' &&
                    upper(v[4]) == 'M') {
                    v += 5;
                    while (*v && *v != ':') ++v;
                    if (*v == ':') ++v;
                }
                return *v ? v : 0;
            }
        }
        while (*p && *p != '\n') ++p;
    }
    return 0;
}

static void boot_disc(void) {
    if (cd_command(0x01, 0, 0) == 0) FAIL(BOOT_FAIL_NO_DISC); /* GetStat */

    uint32_t lba, size;
    if (!path_find("SYSTEM.CNF", &lba, &size)) FAIL(BOOT_FAIL_NO_SYSTEM_CNF);
    if (size > SECTOR) size = SECTOR;
    if (cd_read(lba, 1, s_cnf) != 1) FAIL(BOOT_FAIL_READ);
    s_cnf[size] = 0;
    char *path = boot_path((char *)s_cnf);
    if (!path) FAIL(BOOT_FAIL_BAD_SYSTEM_CNF);
    if (!path_find(path, &lba, &size)) FAIL(BOOT_FAIL_NO_EXE);

    /* Header: "PS-X EXE", entry, gp, text address and size, bss, stack. */
    if (size < SECTOR || cd_read(lba, 1, s_sector) != 1) FAIL(BOOT_FAIL_BAD_EXE);
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; ++i)
        if (s_sector[i] != (uint8_t)magic[i]) FAIL(BOOT_FAIL_BAD_EXE);
    uint32_t pc = le32(s_sector + 0x10), gp = le32(s_sector + 0x14);
    uint32_t taddr = le32(s_sector + 0x18), tsize = le32(s_sector + 0x1C);
    uint32_t baddr = le32(s_sector + 0x28), bsize = le32(s_sector + 0x2C);
    uint32_t saddr = le32(s_sector + 0x30), ssize = le32(s_sector + 0x34);
    uint32_t tphys = taddr & 0x1FFFFFFFu;
    if ((taddr & 3u) || (tsize % SECTOR) != 0 || tsize == 0 || tsize > size - SECTOR ||
        tphys < BOOTROM_EXE_RAM_LO || tphys > BOOTROM_EXE_RAM_HI || tsize > BOOTROM_EXE_RAM_HI - tphys ||
        (pc & 3u))
        FAIL(BOOT_FAIL_BAD_EXE);
    /* The BSS is cleared like the text is loaded: word-aligned, inside the
     * program RAM, without wrapping, through KSEG0. */
    uint32_t bphys = baddr & 0x1FFFFFFFu;
    if (bsize != 0 && ((baddr & 3u) || bphys < BOOTROM_EXE_RAM_LO || bphys > BOOTROM_EXE_RAM_HI ||
                       bsize > BOOTROM_EXE_RAM_HI - bphys))
        FAIL(BOOT_FAIL_BAD_BSS);
    if (cd_read(lba + 1, tsize / SECTOR, (void *)(0x80000000u | tphys)) != 1) FAIL(BOOT_FAIL_READ);
    if (bsize != 0) {
        volatile uint32_t *b = (volatile uint32_t *)(0x80000000u | bphys);
        for (uint32_t i = 0; i < bsize / 4u; ++i) b[i] = 0;
    }
    uint32_t sp = saddr ? saddr + ssize : 0x801FFF00u;
    I_MASK = 0;
    I_STAT = 0;
    shell_exec(pc, gp, sp);
}

void shell_boot(void) __attribute__((noreturn));
void shell_boot(void) {
    reset_devices();
    kernel_install();
    /* Through a pointer, so the intro is entered as a call of its own. */
    int (*volatile intro)(void) = shell_intro;
    intro();
    boot_disc();
    for (;;) {
    }
}
