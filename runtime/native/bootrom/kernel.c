/*
 * The resident kernel: the services of the call tables (A0, B0, C0), the
 * event control blocks with their functions, the interrupt handler chains,
 * the pad service and the TTY. Everything here is copied into low RAM at
 * reset and runs from there; it uses no data outside the kernel window and
 * the kernel variables.
 *
 * Services (function numbers in t1, arguments in a0-a3 and on the stack):
 *   A(1Bh) strlen, A(2Ah) memcpy, A(2Bh) memset
 *   A(3Ch) / B(3Dh) putchar, A(3Eh) / B(3Fh) puts: characters go to the
 *       debug serial port's transmit register (0x1F802023), the guest TTY
 *   A(3Fh) printf: %d %i %u %o %x %X %p %c %s %%, with the flags - 0 + space
 *       and #, a width (digits or *), a precision for %s, and h/l/L
 *       accepted and ignored (every argument is 32-bit); %p is %x, a null
 *       %s prints "<NULL>"; returns the number of characters written
 *   B(07h) DeliverEvent, B(08h) OpenEvent, B(09h) CloseEvent,
 *       B(0Bh) TestEvent, B(0Ch) EnableEvent, B(0Dh) DisableEvent
 *   B(12h) InitPad(buf1, size1, buf2, size2): resets the serial port,
 *       zero-fills both buffers and has the pad service fill them (status
 *       00h or FFh, the pad's ID, then its data, at most 34 bytes)
 *   B(13h) StartPad: starts the pad service, enables the vblank interrupt
 *       (I_MASK bit 0) and interrupts (SR IEc and IM2)
 *   B(14h) StopPad: stops the pad service
 *   B(15h) PadInitAndStart(type, word): with type 20000000h or 20000001h,
 *       InitPad on the kernel's own buffers (first filled with FFh), StartPad
 *       and from then on the button word below stored at `word` every vblank;
 *       returns 2, or 0 for any other type
 *   B(16h) PadButtons: the button word: pad 1 in bits 0-15 and pad 2 in bits
 *       16-31, each the two button bytes as the pad sent them (active low)
 *       with the first byte in bits 8-15, and FFFFh for a port whose pad is
 *       missing or is not a pad that sends its buttons first (digital 41h,
 *       analog 73h or 53h; the console's own kernel takes only 41h, but the
 *       runtime's pads answer in analog mode); also stored at the word given
 *       to B(15h) when there is one
 *   B(5Bh) ChangeClearPad(flag): whether the pad service acknowledges the
 *       vblank interrupt; returns the previous setting (initially 1)
 *   C(02h) SysEnqIntRP(priority, element): puts an interrupt handler element
 *       at the head of chain priority 0..3; C(03h) SysDeqIntRP(priority,
 *       element) takes it out of its chain wherever it is. An element is
 *       {next, second, first, unused}; on every interrupt the chains run
 *       from priority 0 to 3, each element's first function is called and,
 *       when it returns non-zero and there is a second function, the second
 *       one with that value. Both return 1, or 0 for a priority above 3 (or
 *       an element not in its chain).
 *   C(0Ah) ChangeClearRCnt(t, flag): whether the kernel acknowledges the
 *       interrupt of timer t (0..2) or of the vblank (t = 3); returns the
 *       previous setting (initially 1 for all), 0 for t above 3
 * Any other call prints "tessary: boot ROM: unimplemented A(%02Xh)" (or B,
 * C) once per function number on the TTY and returns 0.
 *
 * Interrupts: the exception handler saves the interrupted registers in the
 * thread record, runs kernel_interrupt on the kernel's own stack and puts
 * the registers back. kernel_interrupt notes the pending sources, runs the
 * handler chains, reads the pads on a vblank while the pad service runs,
 * and then acknowledges, of the sources pending on entry: the vblank when
 * ChangeClearRCnt(3) is set or the pad service runs with ChangeClearPad
 * set; a timer when its ChangeClearRCnt is set; every other source only
 * while no handler element is installed (a program that installs handlers
 * acknowledges its own sources).
 *
 * Event control block (28 bytes): class, status, spec, mode, handler and
 * two unused words. A handle is 0xF1000000 | index.
 *
 * Thread record (192 bytes): the registers r0-r31 from byte 8 on, then EPC,
 * hi, lo, SR and Cause (bytes 0x88-0x98) of the interrupted code.
 */
#include <stdarg.h>
#include <stdint.h>

#include "bootrom.h"
#include "hw.h"
#include "kernel.h"

#define KTEXT __attribute__((section(".kernel.text"), used))
#define KVAR __attribute__((section(".kernel.bss")))
#define KCONST __attribute__((section(".kernel.rodata")))

typedef struct EventBlock {
    uint32_t cls, status, spec, mode, handler, unused[2];
} EventBlock;

typedef struct IntrElement {
    struct IntrElement *next;
    uint32_t (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t unused;
} IntrElement;

#define PAD_BUFFER_BYTES 34u
#define INTR_PRIORITIES 4u

static KVAR EventBlock s_events[EVENT_BLOCKS];
KVAR uint32_t kernel_thread_record[48];
static KVAR uint32_t s_current_thread;
KVAR uint32_t kernel_exception_stack[1024];

static KVAR IntrElement *s_chains[INTR_PRIORITIES];
static KVAR uint32_t s_clear_rcnt[4];
static KVAR uint32_t s_clear_pad;
static KVAR uint32_t s_pad_started;
static KVAR uint8_t *s_pad_buf[2];
static KVAR uint8_t s_pad_own[2][PAD_BUFFER_BYTES];
static KVAR volatile uint32_t *s_pad_word;
static KVAR uint32_t s_unimplemented_seen[3][8];

/* ---- TTY ---------------------------------------------------------------- */

static KTEXT int k_putchar(int c) {
    TTY_TX = (uint8_t)c;
    return c;
}

static KTEXT int k_puts(const char *s) {
    while (*s) k_putchar(*s++);
    k_putchar('\n');
    return 1;
}

static KTEXT uint32_t k_strlen(const char *s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

static KCONST const char k_null_text[] = "<NULL>";

/* Writes c n times; returns n (0 for a negative n). */
static KTEXT int put_repeat(int c, int n) {
    int i = 0;
    for (; i < n; ++i) k_putchar(c);
    return i;
}

/* Writes the digits of u in the given base just before end; returns where
 * they start. */
static KTEXT char *put_digits(char *end, uint32_t u, uint32_t base, int upper) {
    char *p = end;
    do {
        uint32_t d = u % base;
        *--p = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        u /= base;
    } while (u);
    return p;
}

static KTEXT int k_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int written = 0;
    while (*fmt) {
        char c = *fmt++;
        if (c != '%') {
            k_putchar(c);
            ++written;
            continue;
        }
        int left = 0, zero = 0, plus = 0, space = 0, alt = 0;
        for (;; ++fmt) {
            if (*fmt == '-')
                left = 1;
            else if (*fmt == '0')
                zero = 1;
            else if (*fmt == '+')
                plus = 1;
            else if (*fmt == ' ')
                space = 1;
            else if (*fmt == '#')
                alt = 1;
            else
                break;
        }
        int width = 0;
        if (*fmt == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = 1;
                width = -width;
            }
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        }
        int precision = -1;
        if (*fmt == '.') {
            ++fmt;
            precision = 0;
            if (*fmt == '*') {
                precision = va_arg(ap, int);
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9') precision = precision * 10 + (*fmt++ - '0');
            }
        }
        while (*fmt == 'h' || *fmt == 'l' || *fmt == 'L') ++fmt;
        c = *fmt;
        if (!c) break;
        ++fmt;

        char digits[12];
        char *const end = digits + sizeof digits;
        char *num = end;
        const char *text = 0;
        int len = 0, numeric = 1;
        char sign = 0, prefix = 0; /* prefix: 'x' or 'X' for "0x" / "0X" */
        switch (c) {
            case 'd':
            case 'i':
            case 'D': {
                int32_t v = va_arg(ap, int32_t);
                uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                sign = v < 0 ? '-' : (plus ? '+' : (space ? ' ' : 0));
                num = put_digits(end, u, 10, 0);
                break;
            }
            case 'u':
            case 'U':
                num = put_digits(end, va_arg(ap, uint32_t), 10, 0);
                break;
            case 'o':
            case 'O':
                num = put_digits(end, va_arg(ap, uint32_t), 8, 0);
                if (alt && *num != '0') *--num = '0';
                break;
            case 'x':
            case 'X':
            case 'p': {
                uint32_t u = va_arg(ap, uint32_t);
                num = put_digits(end, u, 16, c == 'X');
                if (alt && u) prefix = c == 'X' ? 'X' : 'x';
                break;
            }
            case 'c':
                *--num = (char)va_arg(ap, int);
                numeric = 0;
                break;
            case 's':
                text = va_arg(ap, const char *);
                if (!text) text = k_null_text;
                len = (int)k_strlen(text);
                if (precision >= 0 && precision < len) len = precision;
                numeric = 0;
                break;
            default: /* "%%" and anything unknown: the character itself */
                *--num = c;
                numeric = 0;
                break;
        }
        if (!text) {
            text = num;
            len = (int)(end - num);
        }
        int pad = width - len - (prefix ? 2 : 0) - (sign ? 1 : 0);
        if (!left && !(zero && numeric)) written += put_repeat(' ', pad);
        if (sign) written += put_repeat(sign, 1);
        if (prefix) {
            written += put_repeat('0', 1);
            written += put_repeat(prefix, 1);
        }
        if (!left && zero && numeric) written += put_repeat('0', pad);
        for (int i = 0; i < len; ++i) k_putchar(text[i]);
        written += len;
        if (left) written += put_repeat(' ', pad);
    }
    va_end(ap);
    return written;
}

static KCONST const char k_unimplemented_text[] = "tessary: boot ROM: unimplemented %c(%02Xh)\n";

/*
 * Reached from the call-table dispatchers for a function without an entry
 * (kernel_entry.S), with the caller's return address: one line per table
 * and function number (numbers from FFh up share one), and 0 as the result.
 */
KTEXT uint32_t kernel_unimplemented(uint32_t table, uint32_t number) {
    uint32_t bit = number < 0xFFu ? number : 0xFFu;
    uint32_t *seen = &s_unimplemented_seen[table - 'A'][bit >> 5];
    if (!(*seen & (1u << (bit & 31)))) {
        *seen |= 1u << (bit & 31);
        k_printf(k_unimplemented_text, (int)table, number);
    }
    return 0;
}

static KTEXT void *k_memcpy(void *dst, const void *src, uint32_t n) {
    uint8_t *d = dst;
    const uint8_t *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

static KTEXT void *k_memset(void *dst, int v, uint32_t n) {
    uint8_t *d = dst;
    while (n--) *d++ = (uint8_t)v;
    return dst;
}

static KTEXT EventBlock *event_of(uint32_t handle) {
    uint32_t i = handle & 0xFFFFu;
    return i < EVENT_BLOCKS ? &s_events[i] : 0;
}

/* B(0x07): marks matching enabled events ready, or calls their handler. */
static KTEXT int k_deliver_event(uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < EVENT_BLOCKS; ++i) {
        EventBlock *e = &s_events[i];
        if (e->status != EV_STATUS_ENABLED || e->cls != cls || e->spec != spec) continue;
        if (e->mode == EV_MODE_READY) {
            e->status = EV_STATUS_READY;
        } else if (e->mode == EV_MODE_CALL && e->handler != 0) {
            kernel_call_event_handler(e->handler);
        }
    }
    return 0;
}

/* B(0x08): the first free block, disabled; -1 when none is free. */
static KTEXT uint32_t k_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler) {
    for (uint32_t i = 0; i < EVENT_BLOCKS; ++i) {
        EventBlock *e = &s_events[i];
        if (e->status != EV_STATUS_FREE) continue;
        e->cls = cls;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_STATUS_DISABLED;
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

static KTEXT int k_close_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e) e->status = EV_STATUS_FREE;
    return 1;
}

static KTEXT int k_test_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (!e || e->status != EV_STATUS_READY) return 0;
    e->status = EV_STATUS_ENABLED;
    return 1;
}

static KTEXT int k_enable_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e && e->status != EV_STATUS_FREE) e->status = EV_STATUS_ENABLED;
    return 1;
}

static KTEXT int k_disable_event(uint32_t h) {
    EventBlock *e = event_of(h);
    if (e && e->status != EV_STATUS_FREE) e->status = EV_STATUS_DISABLED;
    return 1;
}

/* ---- Pads --------------------------------------------------------------- */

/*
 * One byte each way on the serial port. Writing JOY_DATA starts the
 * exchange; while the byte shifts, the /ACK of the byte before (JOY_STAT
 * bit 7) is over. The pad's answer arrives in the receive FIFO (bit 1). A
 * pad with more to send then pulls /ACK low once it is ready for the next
 * byte, which is not sent before; the last byte of a transfer gets no
 * /ACK. The poll runs in the interrupt handler, so the level is watched
 * directly and the ACK interrupt stays off. 0 when nothing comes back, or
 * no /ACK where one is due.
 */
#define PAD_BYTE_POLLS 2000u /* a byte takes about 1100 cycles */
#define PAD_ACK_POLLS 500u   /* no /ACK within about 100 us: nothing more */

static KTEXT int pad_exchange(uint8_t out, uint8_t *in, int last) {
    JOY_DATA = out;
    uint32_t i = 0;
    while ((JOY_STAT & 0x80u) && ++i < PAD_ACK_POLLS) {
    }
    for (i = 0; !(JOY_STAT & 2u);)
        if (++i == PAD_BYTE_POLLS) return 0;
    *in = JOY_DATA;
    if (last) return 1;
    for (i = 0; !(JOY_STAT & 0x80u);)
        if (++i == PAD_ACK_POLLS) return 0;
    return 1;
}

/*
 * Polls the pad on port (0 or 1) into buf: status 00h and the ID byte
 * followed by the pad's data, or status FFh when no pad answers. The ACK
 * interrupt stays off, so the poll leaves the interrupt status alone.
 */
static KTEXT void pad_poll(uint32_t port, uint8_t *buf) {
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = (uint16_t)(0x0003u | (port << 13));
    for (volatile int i = 0; i < 100; ++i) {
    }
    /* Bytes left in the receive FIFO (it keeps them across selections)
     * would be taken for this poll's answers. */
    for (int i = 0; i < 8 && (JOY_STAT & 2u); ++i) (void)JOY_DATA;
    uint8_t id = 0, mark = 0, dummy;
    int ok = pad_exchange(0x01, &dummy, 0) && pad_exchange(0x42, &id, 0) && pad_exchange(0x00, &mark, 0) &&
             mark == 0x5A;
    if (ok) {
        uint32_t n = (id & 0x0Fu) ? (id & 0x0Fu) * 2u : 32u;
        if (n > PAD_BUFFER_BYTES - 2u) n = PAD_BUFFER_BYTES - 2u;
        for (uint32_t i = 0; i < n && ok; ++i) ok = pad_exchange(0x00, &buf[2 + i], i + 1 == n);
    }
    JOY_CTRL = 0;
    buf[0] = ok ? 0x00 : 0xFF;
    if (ok) buf[1] = id;
}

/* B(0x16): both pads' buttons as one word (see the list above). */
static KTEXT uint32_t k_pad_buttons(void) {
    uint32_t word = 0;
    for (uint32_t port = 0; port < 2; ++port) {
        const uint8_t *b = s_pad_own[port];
        const int buttons_first = b[1] == 0x41 || b[1] == 0x73 || b[1] == 0x53;
        uint32_t half = (b[0] == 0x00 && buttons_first) ? ((uint32_t)b[2] << 8 | b[3]) : 0xFFFFu;
        word |= half << (16 * port);
    }
    if (s_pad_word) *s_pad_word = word;
    return word;
}

/* From power-on until it is reset (JOY_CTRL bit 6), the serial port's
 * receiver is in no defined state: it may hold bytes its status does not
 * show and keep none of the answers. After the reset one read of the data
 * register takes away a byte the status may still not show. The polls set
 * the mode and baud rate again each time. */
static KTEXT int k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2) {
    JOY_CTRL = 0x0040;
    (void)JOY_DATA;
    for (uint32_t i = 0; i < size1; ++i) buf1[i] = 0;
    for (uint32_t i = 0; i < size2; ++i) buf2[i] = 0;
    s_pad_buf[0] = buf1;
    s_pad_buf[1] = buf2;
    return 1;
}

static KTEXT int k_start_pad(void) {
    s_pad_started = 1;
    I_MASK = I_MASK | IRQ_VBLANK;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x0401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr));
    return 1;
}

static KTEXT int k_stop_pad(void) {
    s_pad_started = 0;
    return 1;
}

static KTEXT uint32_t k_pad_init_and_start(uint32_t type, volatile uint32_t *word) {
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    for (uint32_t port = 0; port < 2; ++port)
        for (uint32_t i = 0; i < PAD_BUFFER_BYTES; ++i) s_pad_own[port][i] = 0xFF;
    k_init_pad(s_pad_own[0], PAD_BUFFER_BYTES, s_pad_own[1], PAD_BUFFER_BYTES);
    k_start_pad();
    s_pad_word = word;
    return 2;
}

static KTEXT uint32_t k_change_clear_pad(uint32_t flag) {
    uint32_t old = s_clear_pad;
    s_clear_pad = flag != 0;
    return old;
}

/* ---- Interrupts ---------------------------------------------------------- */

static KTEXT uint32_t k_enqueue_intr(uint32_t priority, IntrElement *e) {
    if (priority >= INTR_PRIORITIES) return 0;
    e->next = s_chains[priority];
    s_chains[priority] = e;
    return 1;
}

static KTEXT uint32_t k_dequeue_intr(uint32_t priority, IntrElement *e) {
    if (priority >= INTR_PRIORITIES) return 0;
    for (IntrElement **link = &s_chains[priority]; *link; link = &(*link)->next)
        if (*link == e) {
            *link = e->next;
            return 1;
        }
    return 0;
}

static KTEXT uint32_t k_change_clear_rcnt(uint32_t t, uint32_t flag) {
    if (t > 3) return 0;
    uint32_t old = s_clear_rcnt[t];
    s_clear_rcnt[t] = flag != 0;
    return old;
}

/* The interrupt part of the exception handler (kernel_entry.S). */
KTEXT void kernel_interrupt(void) {
    const uint32_t pending = I_STAT & I_MASK & 0x7FFu;
    uint32_t installed = 0;
    for (uint32_t p = 0; p < INTR_PRIORITIES; ++p) {
        for (IntrElement *e = s_chains[p]; e;) {
            IntrElement *next = e->next; /* a handler may take itself out */
            installed = 1;
            if (e->first) {
                uint32_t v = e->first();
                if (v && e->second) e->second(v);
            }
            e = next;
        }
    }
    uint32_t ack = 0;
    if (pending & IRQ_VBLANK) {
        if (s_pad_started) {
            for (uint32_t port = 0; port < 2; ++port)
                if (s_pad_buf[port]) pad_poll(port, s_pad_buf[port]);
            if (s_pad_word) k_pad_buttons();
        }
        if (s_clear_rcnt[3] || (s_pad_started && s_clear_pad)) ack |= IRQ_VBLANK;
    }
    for (uint32_t t = 0; t < 3; ++t)
        if ((pending & (0x10u << t)) && s_clear_rcnt[t]) ack |= 0x10u << t;
    if (!installed) ack |= pending & ~(IRQ_VBLANK | 0x70u);
    if (ack) I_STAT = ~ack;
}

/* ---- Call tables --------------------------------------------------------- */

#define KTABLE __attribute__((section(".kernel.rodata"), used))

KTABLE const void *const kernel_table_a0[0x40] = {
    [0x1B] = (const void *)k_strlen,  [0x2A] = (const void *)k_memcpy, [0x2B] = (const void *)k_memset,
    [0x3C] = (const void *)k_putchar, [0x3E] = (const void *)k_puts,   [0x3F] = (const void *)k_printf,
};

KTABLE const void *const kernel_table_b0[0x60] = {
    [0x07] = (const void *)k_deliver_event, [0x08] = (const void *)k_open_event,
    [0x09] = (const void *)k_close_event,   [0x0B] = (const void *)k_test_event,
    [0x0C] = (const void *)k_enable_event,  [0x0D] = (const void *)k_disable_event,
    [0x12] = (const void *)k_init_pad,      [0x13] = (const void *)k_start_pad,
    [0x14] = (const void *)k_stop_pad,      [0x15] = (const void *)k_pad_init_and_start,
    [0x16] = (const void *)k_pad_buttons,   [0x3D] = (const void *)k_putchar,
    [0x3F] = (const void *)k_puts,          [0x5B] = (const void *)k_change_clear_pad,
};

KTABLE const void *const kernel_table_c0[0x20] = {
    [0x02] = (const void *)k_enqueue_intr,
    [0x03] = (const void *)k_dequeue_intr,
    [0x0A] = (const void *)k_change_clear_rcnt,
};

/* "lui rt, hi; addiu rt, rt, lo; jr rt; nop" at a vector. */
static void write_jump_stub(uint32_t vector, uint32_t target, uint32_t rt) {
    volatile uint32_t *v = (volatile uint32_t *)vector;
    v[0] = 0x3C000000u | (rt << 16) | ((target + 0x8000u) >> 16);
    v[1] = 0x24000000u | (rt << 21) | (rt << 16) | (target & 0xFFFFu);
    v[2] = 0x00000008u | (rt << 21);
    v[3] = 0;
}

void kernel_install(void) {
    write_jump_stub(0x80000080u, (uint32_t)kernel_exception, 26); /* k0 */
    write_jump_stub(0x800000A0u, (uint32_t)kernel_call_a0, 8);    /* t0 */
    write_jump_stub(0x800000B0u, (uint32_t)kernel_call_b0, 8);
    write_jump_stub(0x800000C0u, (uint32_t)kernel_call_c0, 8);
    s_current_thread = (uint32_t)kernel_thread_record;
    for (uint32_t t = 0; t < 4; ++t) s_clear_rcnt[t] = 1;
    s_clear_pad = 1;
    *(volatile uint32_t *)KWORD_TCB_POINTER = (uint32_t)&s_current_thread;
    *(volatile uint32_t *)KWORD_EVENT_TABLE = (uint32_t)s_events;
    *(volatile uint32_t *)KWORD_EVENT_SIZE = sizeof s_events;
}
