/*
 * CD-ROM driver of the demo game: commands with their first and second
 * responses, sector reads by DMA, files found in the ISO 9660 root
 * directory, and the streams that play while the game runs (the intro's
 * interleaved sectors, XA music, CD-DA), all by polling the controller.
 */
#ifndef DEMOGAME_CD_H
#define DEMOGAME_CD_H

#include <stdint.h>

#define CD_GETSTAT 0x01
#define CD_SETLOC 0x02
#define CD_PLAY 0x03
#define CD_READN 0x06
#define CD_PAUSE 0x09
#define CD_MUTE 0x0B
#define CD_DEMUTE 0x0C
#define CD_SETFILTER 0x0D
#define CD_SETMODE 0x0E
#define CD_READS 0x1B

#define CD_MODE_CDDA 0x01
#define CD_MODE_AUTOPAUSE 0x02
#define CD_MODE_FILTER 0x08
#define CD_MODE_XA 0x40
#define CD_MODE_DOUBLE 0x80

typedef struct CdFile {
    uint32_t lba;
    uint32_t size;
} CdFile;

/* Errors seen (error responses, retried reads). */
extern uint32_t cd_errors;

void cd_init(void);
/* A command with its parameters; waits for its first response (and the
 * second one when `second`). Returns the status byte, or -1 on an error
 * response. */
int cd_command(uint8_t cmd, const uint8_t *params, int count, int second);
void cd_setloc(uint32_t lba);
/* Reads `count` 2048-byte sectors from lba into dst (word aligned). */
int cd_read(uint32_t lba, uint32_t count, void *dst);
/* Finds a file of the root directory ("NAME.EXT"); 0 when it is missing. */
int cd_find(const char *name, CdFile *out);
/* Loads a whole file; returns its size or 0. */
uint32_t cd_load(const char *name, void *dst, uint32_t max);

/* Streams: the drive keeps reading while the game polls cd_service().
 * Each data sector raises on_data (which must read it with cd_take); the
 * end of a file or track raises on_end. */
typedef struct CdStream {
    void (*on_data)(void);
    void (*on_end)(void);
} CdStream;
void cd_stream(const CdStream *handlers);
void cd_service(void);
/* Reads `words` words of the current sector into dst by DMA. */
void cd_take(void *dst, uint32_t words);
void cd_take_done(void);

#endif
