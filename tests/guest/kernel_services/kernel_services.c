/*
 * The boot ROM's console services the way SDK-built programs use them at
 * start-up and every frame: printf and putchar on the TTY, calls the kernel
 * does not have, interrupt handlers hooked into the kernel's chains, the
 * change-clear switches and the pad service with its auto-updated button
 * word. Run from a disc with pad 1 holding Cross.
 *
 * TTY lines, in this order:
 *   d=42 i=-7 u=3000000000 min=-2147483648
 *   x=beef X=BEEF p=80010000 o=17 #x=0xff #o=017
 *   [   42][42   ][00042][+42][ 42][-0042][0x002a]
 *   [T][Tessary][    boot][rom     ][ker][     7][7     ]%
 *   <NULL>
 *   putchar A and B
 *   puts line
 *   300 letters 'a'..'z' repeated: one line of the first 256, one of the
 *   other 44
 *   tessary: boot ROM: unimplemented A(70h)       (asked twice)
 *   tessary: boot ROM: unimplemented A(1FFh)
 *   tessary: boot ROM: unimplemented B(4Fh)
 *   tessary: boot ROM: unimplemented C(1Fh)
 *   done
 *
 * Result block:
 *   [0]  0x5E41CE5D once done
 *   [1]  printf's count for the first line              39
 *   [2]  the unknown calls' results ORed                 0
 *   [3]  ChangeClearRCnt(3, 0), then [4] the same again  1, 0
 *   [5]  ChangeClearPad(0)                               1
 *   [6]  SysEnqIntRP of both elements (1 each, summed)    2
 *   [7]  vblanks counted by the acknowledging handler, first to last
 *        wait: 60; [8] scanlines (timer 1 on hblank) over those 60
 *   [9]  calls of the second function of the other element so far
 *        (non-zero); [10] the value it was given    0x1234
 *   [11] InitPad then StartPad: vblanks until buf1[0] left 55h (1 or 2)
 *   [12] buf1 bytes 0..3 (status, ID, buttons lo, hi) little-endian
 *   [13] PadInitAndStart with type 0 (refused)            0
 *   [14] PadInitAndStart(20000001h, &word)               2
 *   [15] vblanks until the word left its starting value (1 or 2)
 *   [16] the word; [17] PadButtons' result               equal
 *   [18] the word 3 vblanks after StopPad was called and it was zeroed: 0
 *   [19] SysDeqIntRP of the acknowledging element: 1; [20] again: 0
 *   [21] its calls over the 3 vblanks after it left its chain: 0
 *   [22] the other element's calls over those 3 vblanks: 3
 */
#include "guest.h"

int k_putchar(int c);
int k_printf(const char *fmt, ...);
uint32_t k_a_unknown(void);
uint32_t k_a_beyond(void);
int k_b_putchar(int c);
int k_b_puts(const char *s);
uint32_t k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
uint32_t k_start_pad(void);
uint32_t k_stop_pad(void);
uint32_t k_pad_init_and_start(uint32_t type, volatile uint32_t *word, uint32_t unused1, uint32_t unused2);
uint32_t k_pad_buttons(void);
uint32_t k_change_clear_pad(uint32_t flag);
uint32_t k_b_unknown(void);
uint32_t k_c_unknown(void);
void k_exit_critical(void);

typedef struct IntrElement {
    struct IntrElement *next;
    uint32_t (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t unused;
} IntrElement;

uint32_t k_enqueue_intr(uint32_t priority, IntrElement *e);
uint32_t k_dequeue_intr(uint32_t priority, IntrElement *e);
uint32_t k_change_clear_rcnt(uint32_t t, uint32_t flag);

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define T1_COUNT GUEST_REG32(0x1F801110)
#define T1_MODE GUEST_REG32(0x1F801114)

static volatile uint32_t s_vblanks;      /* the acknowledging handler's count */
static volatile uint32_t s_second_calls; /* the other element's second function */
static volatile uint32_t s_second_value;

/* Counts and acknowledges the vblank (the kernel is told not to). */
static uint32_t vblank_first(void) {
    if (I_STAT & 1u) {
        ++s_vblanks;
        I_STAT = ~1u;
    }
    return 0;
}

/* Enqueued after the first element, so it runs before it and still sees
 * the vblank pending. */
static uint32_t peek_first(void) { return (I_STAT & 1u) ? 0x1234u : 0; }
static uint32_t peek_second(uint32_t v) {
    ++s_second_calls;
    s_second_value = v;
    return 0;
}

static IntrElement s_ack_element = {0, 0, vblank_first, 0};
static IntrElement s_peek_element = {0, peek_second, peek_first, 0};

/* Waits until the second function has run n more times (one per vblank). */
static void wait_vblanks(uint32_t n) {
    uint32_t start = s_second_calls;
    for (uint32_t i = 0; i < 100000000u && s_second_calls - start < n; ++i) {
    }
}

static volatile uint8_t s_buf1[34], s_buf2[34]; /* filled by the kernel */
static volatile uint32_t s_word;

int main(void) {
    /* ---- TTY ---- */
    result[1] = (uint32_t)k_printf("d=%d i=%i u=%u min=%d\n", 42, -7, 3000000000u, (int)0x80000000u);
    k_printf("x=%x X=%X p=%p o=%o #x=%#x #o=%#o\n", 0xBEEFu, 0xBEEFu, 0x80010000u, 15u, 255u, 15u);
    k_printf("[%5d][%-5d][%05d][%+d][% d][%05d][%#06x]\n", 42, 42, 42, 42, 42, -42, 42);
    k_printf("[%c][%s][%8s][%-8s][%.3s][%*d][%-*d]%%\n", 'T', "Tessary", "boot", "rom", "kernel", 6, 7, 6, 7);
    k_printf("%s\n", (const char *)0);
    for (const char *p = "putchar A"; *p; ++p) k_putchar(*p);
    k_putchar(' ');
    for (const char *p = "and B\r\n"; *p; ++p) k_b_putchar(*p);
    k_b_puts("puts line");
    for (int i = 0; i < 300; ++i) k_putchar('a' + i % 26);
    k_putchar('\n');
    result[2] = k_a_unknown() | k_a_unknown() | k_a_beyond() | k_b_unknown() | k_c_unknown();

    /* ---- Interrupt chains ---- */
    result[3] = k_change_clear_rcnt(3, 0);
    result[4] = k_change_clear_rcnt(3, 0);
    result[5] = k_change_clear_pad(0);
    result[6] = k_enqueue_intr(0, &s_ack_element) + k_enqueue_intr(0, &s_peek_element);
    T1_MODE = 0x0100; /* counts scanlines */
    I_STAT = ~1u;
    I_MASK = I_MASK | 1u;
    k_exit_critical();
    for (uint32_t i = 0; i < 100000000u && s_vblanks < 1; ++i) {
    }
    uint32_t lines0 = T1_COUNT;
    for (uint32_t i = 0; i < 100000000u && s_vblanks < 61; ++i) {
    }
    result[8] = (T1_COUNT - lines0) & 0xFFFFu;
    result[7] = s_vblanks - 1;
    result[9] = s_second_calls;
    result[10] = s_second_value;

    /* ---- Pads ---- */
    k_init_pad((uint8_t *)s_buf1, sizeof s_buf1, (uint8_t *)s_buf2, sizeof s_buf2);
    s_buf1[0] = 0x55;
    k_start_pad();
    uint32_t start = s_second_calls;
    for (uint32_t i = 0; i < 100000000u && s_buf1[0] == 0x55; ++i) {
    }
    result[11] = s_second_calls - start;
    result[12] = s_buf1[0] | (uint32_t)s_buf1[1] << 8 | (uint32_t)s_buf1[2] << 16 | (uint32_t)s_buf1[3] << 24;

    result[13] = k_pad_init_and_start(0, &s_word, 0, 0);
    s_word = 0x12345678u;
    result[14] = k_pad_init_and_start(0x20000001u, &s_word, 0, 0);
    start = s_second_calls;
    for (uint32_t i = 0; i < 100000000u && s_word == 0x12345678u; ++i) {
    }
    result[15] = s_second_calls - start;
    result[16] = s_word;
    result[17] = k_pad_buttons();
    k_stop_pad();
    s_word = 0;
    wait_vblanks(3);
    result[18] = s_word;

    /* ---- Leaving a chain ---- */
    k_change_clear_rcnt(3, 1); /* the kernel acknowledges the vblank again */
    result[19] = k_dequeue_intr(0, &s_ack_element);
    result[20] = k_dequeue_intr(0, &s_ack_element);
    uint32_t left_at = s_vblanks, calls = s_second_calls;
    wait_vblanks(3);
    result[21] = s_vblanks - left_at;
    result[22] = s_second_calls - calls;

    k_printf("done\n");
    result[0] = 0x5E41CE5Du;
    for (;;) {
    }
    return 0;
}
