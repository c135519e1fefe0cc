/*
 * Intro player: the stream's data handler puts each video sector's payload
 * at its place in one of two frame buffers; the frame loop decodes a
 * complete frame into the back movie buffer and shows it at the next
 * vertical blank.
 */
#include "movie.h"

#include "cd.h"
#include "game_assets.h"
#include "gpu.h"
#include "hw.h"
#include "mdec.h"
#include "pad.h"
#include "sys.h"

#define PAYLOAD_WORDS (MOVIE_VIDEO_PAYLOAD / 4)
#define FRAME_WORDS (MOVIE_MAX_FRAME_BYTES / 4 + PAYLOAD_WORDS)

uint32_t movie_frames_decoded;
uint32_t movie_sectors_lost;
int movie_shown_buffer = -1;

typedef struct Slot {
    uint32_t words[FRAME_WORDS];
    int frame;       /* frame being gathered or ready, -1 when free */
    int chunks;      /* chunks received */
    int chunk_count; /* chunks the frame has */
    uint32_t bytes;  /* code bytes of the frame */
    int ready;
} Slot;

static Slot s_slots[2];
static int s_filling;
static uint32_t s_header[MOVIE_VIDEO_HEADER / 4];
static int s_ended;

static void on_data(void) {
    CD_INDEX = 0;
    CD_REG3 = 0x80;
    cd_take(s_header, MOVIE_VIDEO_HEADER / 4);
    const uint32_t w0 = s_header[0], w1 = s_header[1];
    const int chunk = (int)(w0 >> 16), count = (int)(w1 & 0xFFFF), frame = (int)(w1 >> 16);
    Slot *s = &s_slots[s_filling];
    if ((w0 & 0xFFFF) != MOVIE_VIDEO_MAGIC || chunk >= count || count * PAYLOAD_WORDS > FRAME_WORDS) {
        cd_take_done();
        return;
    }
    if (s->frame != frame) {
        if (s->ready) { /* the player is behind: drop this sector */
            ++movie_sectors_lost;
            cd_take_done();
            return;
        }
        if (s->frame >= 0) ++movie_sectors_lost; /* a frame left incomplete */
        s->frame = frame;
        s->chunks = 0;
        s->chunk_count = count;
        s->bytes = s_header[2];
    }
    cd_take(&s->words[chunk * PAYLOAD_WORDS], PAYLOAD_WORDS);
    cd_take_done();
    if (++s->chunks == s->chunk_count) {
        s->ready = 1;
        s_filling ^= 1;
        Slot *n = &s_slots[s_filling];
        if (!n->ready) n->frame = -1;
    }
}

static void on_end(void) { s_ended = 1; }

static void service(void) { cd_service(); }

uint32_t movie_play(uint32_t (*pad_pressed)(void)) {
    CdFile f;
    if (!cd_find("MOVIE.STR", &f)) return 0;
    for (int i = 0; i < 2; ++i) {
        s_slots[i].frame = -1;
        s_slots[i].ready = 0;
    }
    s_filling = 0;
    s_ended = 0;
    static const CdStream stream = {on_data, on_end};
    const uint8_t mode = CD_MODE_DOUBLE | CD_MODE_XA | CD_MODE_FILTER;
    const uint8_t filter[2] = {1, 1};
    cd_command(CD_SETMODE, &mode, 1, 0);
    cd_command(CD_SETFILTER, filter, 2, 0);
    cd_setloc(f.lba);
    cd_stream(&stream);
    sys_idle_hook = service;
    cd_command(CD_READS, 0, 0, 0);

    int shown_buffer = -1, next = 0;
    uint32_t shown = 0, idle_frames = 0;
    gpu_wait_idle();
    gpu_display(0, 1);
    while (shown < MOVIE_FRAMES && idle_frames < 60) {
        sys_wait_vblank();
        if (pad_pressed() & PAD_START) break;
        Slot *s = &s_slots[next];
        if (!s->ready) {
            ++idle_frames;
            continue;
        }
        idle_frames = 0;
        const int back = shown_buffer == 1 ? 0 : 1;
        mdec_decode_to_vram(s->words, s->bytes / 4, 0, back ? 256 : 0, MOVIE_WIDTH, MOVIE_HEIGHT, 1);
        ++movie_frames_decoded;
        s->ready = 0;
        s->frame = -1;
        next ^= 1;
        gpu_wait_idle();
        sys_wait_vblank();
        gpu_display(back, 1);
        if (shown == 0) gpu_display_enable(1);
        shown_buffer = back;
        ++shown;
    }
    sys_idle_hook = 0;
    cd_stream(0);
    cd_command(CD_PAUSE, 0, 0, 1);
    movie_shown_buffer = shown_buffer;
    return shown;
}
