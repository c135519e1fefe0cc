/*
 * CD-ROM driver: the controller's index register and ports, commands and
 * interrupt acknowledgement, sector reads through the data FIFO and DMA
 * channel 3, the ISO 9660 root directory, and the polled streams.
 */
#include "cd.h"

#include "hw.h"
#include "sys.h"

/* An error response adds one in cd_command and a failed attempt adds one in cd_read, so a rejected
   READN counts twice. */
uint32_t cd_errors;
static const CdStream *s_stream;
static uint8_t s_response[16];
static int s_response_count;
static uint32_t s_root_lba, s_root_size;
static uint32_t s_sector[512];

/* Writing ones clears the controller's flags, while I_STAT clears the bits written as zero, so the
   other pending interrupts survive. The index stays at 1 afterwards. */
static void ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
}

/* The pending interrupt type (0 for none), with its response read. */
static int take_irq(void) {
    /* The interrupt is not acknowledged here: until the caller does so, the next call finds the
       same type again. */
    CD_INDEX = 1;
    const int type = CD_REG3 & 7;
    if (!type) return 0;
    s_response_count = 0;
    while ((CD_INDEX & 0x20) && s_response_count < 16) s_response[s_response_count++] = CD_REG1;
    return type;
}

/* Waits for an interrupt of type `want` or an error. Data and end
 * interrupts that come first go to the stream (or are dropped without
 * one); the end handlers only take note, so no command nests here. */
static int wait_irq(int want) {
    for (;;) {
        const int type = take_irq();
        if (!type) continue;
        /* Returned still pending; the caller acknowledges it. */
        if (type == want || type == 5) return type;
        if (type == 1 && s_stream && s_stream->on_data) {
            /* No ack() follows, because the handler's cd_take_done() gives it once the sector is
               out. */
            s_stream->on_data();
            continue;
        }
        ack();
        if (type == 4 && s_stream && s_stream->on_end) s_stream->on_end();
    }
}

void cd_init(void) {
    ack();
    CD_INDEX = 1;
    CD_REG2 = 0x1F; /* every interrupt type */
    /* The drive's audio straight to the sound processor's CD input. */
    CD_INDEX = 2;
    /* 0x80 is full volume for left to left and right to right; the crossed paths get zero. */
    CD_REG2 = 0x80;
    CD_REG3 = 0x00;
    CD_INDEX = 3;
    CD_REG1 = 0x80;
    CD_REG2 = 0x00;
    /* Bit 5 puts the four volumes into effect. */
    CD_REG3 = 0x20;
    cd_command(CD_GETSTAT, 0, 0, 0);
}

int cd_command(uint8_t cmd, const uint8_t *params, int count, int second) {
    while (CD_INDEX & 0x80) {
    }
    CD_INDEX = 0;
    /* Parameters go in first, since writing the command byte starts the command. */
    for (int i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    int type = wait_irq(3);
    ack();
    if (type == 5) {
        ++cd_errors;
        return -1;
    }
    /* Saved now, as waiting for the second response overwrites s_response. */
    const int status = s_response[0];
    if (second) {
        type = wait_irq(2);
        ack();
        if (type == 5) {
            ++cd_errors;
            return -1;
        }
    }
    return status;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

/* Disc addresses start two seconds (150 sectors) before sector 0: lba 16 gives 166, sent as
   00:02:16 in BCD. */
void cd_setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    const uint8_t msf[3] = {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
    cd_command(CD_SETLOC, msf, 3, 0);
}

/* The sector must already have been requested (0x80 to CD_REG3 at index 0). */
void cd_take(void *dst, uint32_t words) {
    DMA_MADR(DMA_CDROM) = (uint32_t)dst;
    DMA_BCR(DMA_CDROM) = words;
    DMA_CHCR(DMA_CDROM) = 0x11000000u;
    while (DMA_CHCR(DMA_CDROM) & (1u << 24)) {
    }
}

void cd_take_done(void) {
    CD_INDEX = 0;
    CD_REG3 = 0x00;
    ack();
}

/* Polls take_irq() itself, so the sectors awaited in this loop land in dst and not in the stream's
   handler. */
static int read_once(uint32_t lba, uint32_t count, uint8_t *dst) {
    const uint8_t mode = CD_MODE_DOUBLE;
    cd_command(CD_SETMODE, &mode, 1, 0);
    cd_setloc(lba);
    if (cd_command(CD_READN, 0, 0, 0) < 0) return 0;
    for (uint32_t n = 0; n < count;) {
        const int type = take_irq();
        if (!type) {
            sys_idle();
            continue;
        }
        if (type != 1) {
            ack();
            /* The drive is stopped before giving up, so that a new attempt can start again from
               lba. */
            cd_command(CD_PAUSE, 0, 0, 1);
            return 0;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        cd_take(dst + 2048 * n, 512);
        cd_take_done();
        ++n;
    }
    cd_command(CD_PAUSE, 0, 0, 1);
    return 1;
}

int cd_read(uint32_t lba, uint32_t count, void *dst) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (read_once(lba, count, dst)) return 1;
        ++cd_errors;
    }
    return 0;
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int cd_find(const char *name, CdFile *out) {
    const uint8_t *b = (const uint8_t *)s_sector;
    if (!s_root_lba) {
        /* Sector 16 holds the primary volume descriptor, with the root directory's record at byte
           156. */
        if (!cd_read(16, 1, s_sector) || b[0] != 1 || b[1] != 'C') return 0;
        s_root_lba = le32(b + 156 + 2);
        s_root_size = le32(b + 156 + 10);
    }
    int len = 0;
    while (name[len]) ++len;
    for (uint32_t s = 0; s * 2048 < s_root_size; ++s) {
        if (!cd_read(s_root_lba + s, 1, s_sector)) return 0;
        /* Records do not cross sectors; a zero length byte ends the sector's list. */
        for (uint32_t at = 0; at < 2048 && b[at];) {
            const uint8_t *rec = b + at;
            const int id_len = rec[32];
            /* The version suffix may be left out: "A.BIN" matches "A.BIN;1" but not "A.BINX". */
            if (id_len >= len && memcmp(rec + 33, name, (size_t)len) == 0 &&
                (id_len == len || rec[33 + len] == ';')) {
                out->lba = le32(rec + 2);
                out->size = le32(rec + 10);
                return 1;
            }
            at += rec[0];
        }
    }
    return 0;
}

uint32_t cd_load(const char *name, void *dst, uint32_t max) {
    CdFile f;
    /* Whole sectors are written, so a 2049-byte file needs max to be at least 4096. */
    if (!cd_find(name, &f) || ((f.size + 2047) & ~2047u) > max) return 0;
    return cd_read(f.lba, (f.size + 2047) / 2048, dst) ? f.size : 0;
}

/* Only the pointer is kept, so the handlers must outlive the stream; null turns it off. */
void cd_stream(const CdStream *handlers) { s_stream = handlers; }

/* Handles at most one interrupt per call. A data sector without on_data is acknowledged and
   dropped. */
void cd_service(void) {
    if (!s_stream) return;
    const int type = take_irq();
    if (type == 1 && s_stream->on_data) {
        s_stream->on_data();
    } else if (type == 4) {
        ack();
        if (s_stream->on_end) s_stream->on_end();
    } else if (type) {
        ack();
    }
}
