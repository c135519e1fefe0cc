// The movie decoder's registers, command handling and decode loop.

#include "devices/mdec.h"

#include <stdlib.h>
#include <string.h>

#include "devices/mdec_internal.h"
#include "psx_cycles.h"

// Takes command and parameter words from the data port or DMA, runs each command once its
// parameters are complete, and keeps decoded pixels until they are read. Every entry point works
// on the one global state, so a single write can change command progress, tables, output and
// counters together. A decode goes from run-length data through the inverse transform to pixel
// packing, using the quantisation tables and matrix that earlier commands loaded. The tables
// therefore have to be sent before the decode that needs them. Both buffers grow on demand and
// survive a reset through the control register.
MdecState mdec;
uint32_t g_mdec_decode_count;
uint64_t mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
MdecReallocFn g_mdec_realloc = realloc;

namespace {

constexpr uint32_t kInputStart = 256;    // halfwords
constexpr uint32_t kOutputStart = 4096;  // bytes

inline bool output_empty() { return mdec.output_pos >= mdec.output_size; }
// Holds from the arrival of the last parameter halfword until end_command clears busy.
inline bool params_complete() { return mdec.busy && mdec.input_count >= mdec.expected_halfwords; }

uint32_t status_word() {
    bool empty = output_empty();
    uint32_t s = 0;
    if (empty) s |= 1u << 31;
    if (!empty || params_complete()) s |= 1u << 30;
    if (mdec.busy || (!empty && mdec.output_size - mdec.output_pos > 128)) s |= 1u << 29;
    if (mdec.enable_dma_in && empty && !params_complete()) s |= 1u << 28;
    if (mdec.enable_dma_out && !empty) s |= 1u << 27;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.current_block & 7) << 16;
    // The low half holds the parameter words still due, minus one. With 64 halfwords expected and
    // none received this is (65 >> 1) - 1 = 31; with one word left it is 0, and with nothing due
    // the field reads 0xFFFF.
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
        s |= (((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1) & 0xFFFF;
    else
        s |= 0xFFFF;
    return s;
}

// The count is saved first because the event reports it, and the event is noted last so that it
// records the idle state.
void end_command() {
    const uint32_t halfwords = mdec.input_count;
    mdec.busy = 0;
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec_debug_note(MDEC_EVENT_CMD_DONE, halfwords);
}

// ---- Decoding ----------------------------------------------------------

struct Reader {
    // The position is carried from block to block by reference, so each block starts where the
    // previous one stopped reading.
    const uint16_t *in;
    uint32_t pos, end;
};

void decode_block(Reader &rd, const uint8_t q[64], int16_t block[64], const MdecIdctTable &table) {
    mdec.decode_blocks += 1;
    mdec_rle_block(rd.in, &rd.pos, rd.end, q, block);
    kMdecFastPaths.idct(block, &table);
}

// 8-bit channel value to its 5-bit field, rounded and saturated.
struct Channel5 {
    uint8_t v[256];
    constexpr Channel5() : v{} {
        // Adding 4 rounds to the nearest step: 3 becomes 0 and 4 becomes 1. From 252 up the sum
        // reaches 256, which would shift to 32 and spill into the next colour field, hence the
        // limit of 31.
        for (int u = 0; u < 256; ++u) v[u] = uint8_t((u + 4) >> 3 > 31 ? 31 : (u + 4) >> 3);
    }
};
constexpr Channel5 kC5Table;
constexpr const uint8_t *kC5 = kC5Table.v;

// Colour conversion of one macroblock (blocks Cr, Cb, Y1..Y4) into dst.
void emit_macroblock(const int16_t blocks[6][64], uint8_t *dst) {
    const bool sgn = mdec.output_signed != 0;
    const bool depth24 = mdec.output_depth == 2;
    // 0x4210 holds the top bit of each 5-bit field (bits 4, 9 and 14), so one XOR turns all three
    // channels to signed form. Packed colours leave bit 15 clear, so the same XOR sets it when
    // requested.
    uint16_t extra = uint16_t((sgn ? 0x4210 : 0) ^ (mdec.output_bit15 ? 0x8000 : 0));
    uint8_t row[24];
    for (int y = 0; y < 16; ++y) {
        for (int half = 0; half < 2; ++half) {
            // Each pixel row is written as a left and a right half from two neighbouring luma
            // blocks. For y = 9 and half = 1 this picks block 5, row 1, while chroma comes from
            // row 4, columns 4 to 7.
            const int16_t *yb = blocks[2 + (y >= 8 ? 2 : 0) + half] + 8 * (y & 7);
            const int16_t *cr = blocks[0] + 8 * (y >> 1) + 4 * half;
            const int16_t *cb = blocks[1] + 8 * (y >> 1) + 4 * half;
            if (depth24) {
                kMdecFastPaths.color_row(dst, yb, cr, cb, sgn);
                dst += 24;
            } else {
                // The row is requested unsigned even for signed output, because the 5-bit rounding
                // table expects 0..255; the sign flip follows on the packed pixel.
                kMdecFastPaths.color_row(row, yb, cr, cb, 0);
                for (int p = 0; p < 8; ++p) {
                    uint16_t px =
                        uint16_t(kC5[row[3 * p]] | kC5[row[3 * p + 1]] << 5 | kC5[row[3 * p + 2]] << 10);
                    px ^= extra;
                    dst[0] = uint8_t(px);
                    dst[1] = uint8_t(px >> 8);
                    dst += 2;
                }
            }
        }
    }
}

void decode_command() {
    g_mdec_decode_count += 1;
    // Output of an earlier decode that is still unread is dropped here, while the buffer itself is
    // kept for reuse.
    mdec.output_size = mdec.output_pos = 0;
    mdec.decode_input_end = mdec.input_count;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;

    MdecIdctTable table;
    mdec_idct_prepare(&table, mdec.scale);
    Reader rd{mdec.input, 0, mdec.input_count};
    alignas(16) int16_t blocks[6][64];

    if (mdec.output_depth < 2) {
        // 8-bit: one byte a pixel. 4-bit: the top nibble of that byte, two
        // pixels a byte with the first in the low nibble (the layout of a
        // 4-bit texture).
        const int bias = mdec.output_signed ? 0 : 128;
        const bool nibbles = mdec.output_depth == 0;
        const uint32_t block_bytes = nibbles ? 32 : 64;
        while (rd.pos < rd.end) {
            decode_block(rd, mdec.luma_quant, blocks[0], table);
            // If the buffer cannot grow, the block yields no pixels but its input is still
            // consumed and counted, so the loop goes on to the end of the data.
            if (mdec_grow_output(mdec.output_size + block_bytes)) {
                uint8_t *dst = mdec.output + mdec.output_size;
                if (nibbles) {
                    // With unsigned output, samples -128 and 127 become 0x00 and 0xFF and pack
                    // into the byte 0xF0.
                    for (int i = 0; i < 32; ++i)
                        dst[i] = uint8_t((uint8_t(blocks[0][2 * i] + bias) >> 4) |
                                         (uint8_t(blocks[0][2 * i + 1] + bias) & 0xF0));
                } else {
                    for (int i = 0; i < 64; ++i) dst[i] = uint8_t(blocks[0][i] + bias);
                }
                mdec.output_size += block_bytes;
            }
            mdec.decode_macroblocks += 1;
        }
        mdec.decode_stop_reason = 1;
        mdec.decode_input_pos = rd.pos;
        mdec_debug_note(MDEC_EVENT_DECODE_DONE, mdec.decode_macroblocks);
        return;
    }

    // A macroblock has 16 x 16 pixels: 256 x 3 bytes in 24-bit form, 256 x 2 in 15-bit form.
    const uint32_t mb_bytes = mdec.output_depth == 2 ? 768 : 512;
    while (rd.pos < rd.end) {
        int done = 0;
        for (; done < 6; ++done) {
            // The block decoder reads a header halfword unconditionally, so it must not be called
            // once the input is used up.
            if (done > 0 && rd.pos >= rd.end) break;
            decode_block(rd, done < 2 ? mdec.chroma_quant : mdec.luma_quant, blocks[done], table);
        }
        if (done < 6) {
            // A partial macroblock produces no pixels. The reason records how many of its blocks
            // were decoded: running out after three gives 5, while 1 means the data ended on a
            // macroblock boundary.
            mdec.decode_stop_reason = 2 + uint32_t(done);
            break;
        }
        if (mdec_grow_output(mdec.output_size + mb_bytes)) {
            emit_macroblock(blocks, mdec.output + mdec.output_size);
            mdec.output_size += mb_bytes;
        }
        mdec.decode_macroblocks += 1;
    }
    if (mdec.decode_stop_reason == 0) mdec.decode_stop_reason = 1;
    mdec.decode_input_pos = rd.pos;
    // Only colour decodes set this time; the 4-bit and 8-bit path returns earlier.
    mdec_last_color_decode_cycle = psx_get_cycle_count();
    mdec_debug_note(MDEC_EVENT_DECODE_DONE, mdec.decode_macroblocks);
}

void execute_command() {
    uint32_t op = mdec.command >> 29;
    if (op == 2) {
        for (int i = 0; i < 64; ++i) {
            // Table bytes arrive two to a halfword, low byte first: 0x0201 fills entries 0 and 1
            // with 1 and 2.
            uint16_t h = mdec.input[i / 2];
            mdec.luma_quant[i] = uint8_t((i & 1) ? h >> 8 : h);
        }
        // Bit 0 announces a second table in halfwords 32 to 63. Without it chroma takes over the
        // luma table, replacing any chroma table loaded before.
        if (mdec.command & 1) {
            for (int i = 0; i < 64; ++i) {
                uint16_t h = mdec.input[32 + i / 2];
                mdec.chroma_quant[i] = uint8_t((i & 1) ? h >> 8 : h);
            }
        } else {
            memcpy(mdec.chroma_quant, mdec.luma_quant, 64);
        }
    } else if (op == 3) {
        // Swaps rows and columns while storing: input 10 (row 1, column 2) lands at 8 * 2 + 1 =
        // 17. The signed cast before the shift keeps negative factors negative.
        for (int i = 0; i < 64; ++i)
            mdec.scale[8 * (i & 7) + (i >> 3)] = int16_t(int16_t(mdec.input[i]) >> 3);
    } else if (op == 1) {
        decode_command();
    }
    end_command();
}

// The output format bits are taken from every command word, table uploads included, so they always
// reflect the latest command.
void begin_command(uint32_t word) {
    mdec.command = word;
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.input_count = 0;
    mdec.output_bit15 = uint8_t((word >> 25) & 1);
    mdec.output_signed = uint8_t((word >> 26) & 1);
    mdec.output_depth = uint8_t((word >> 27) & 3);
    uint32_t expected = 0;
    switch (word >> 29) {
        case 1:
            // The decode length is given in 32-bit words, so 0x20 means 64 halfwords.
            expected = 2 * (word & 0xFFFF);
            break;
        case 2:
            expected = (word & 1) ? 64 : 32;
            break;
        case 3:
            expected = 64;
            break;
        default:
            break;
    }
    mdec.expected_halfwords = expected;
    mdec_debug_note(MDEC_EVENT_CMD_BEGIN, word);
    // Unknown commands and decodes of length 0 end here without reaching execute_command, so they
    // leave tables and output alone.
    if (expected == 0) {
        end_command();
        return;
    }
    if (!mdec_grow_input(expected)) end_command();  // no room for the parameters: the command is dropped
}

inline void append_param_word(uint32_t word) {
    mdec.input[mdec.input_count++] = uint16_t(word);
    // The test keeps the upper half of a word from going past the expected count if that count is
    // odd.
    if (mdec.input_count < mdec.expected_halfwords) mdec.input[mdec.input_count++] = uint16_t(word >> 16);
    if (mdec.input_count >= mdec.expected_halfwords) execute_command();
}

uint32_t read_output_word() {
    // Counted before the emptiness test, so reads that find no data count as words too.
    mdec.dma_out_words += 1;
    if (output_empty()) {
        mdec.dma_read_underflows += 1;
        mdec_debug_note(MDEC_EVENT_READ_UNDERFLOW, mdec.dma_read_underflows);
        return 0;
    }
    uint32_t left = mdec.output_size - mdec.output_pos;
    const uint8_t *p = mdec.output + mdec.output_pos;
    uint32_t w = 0;
    // A tail shorter than four bytes fills the low bytes of the word and leaves the rest zero.
    for (uint32_t i = 0; i < 4 && i < left; ++i) w |= uint32_t(p[i]) << (8 * i);
    mdec.output_pos += 4;
    if (mdec.output_pos >= mdec.output_size) {
        const uint32_t bytes = mdec.output_size;
        // The size is saved for the event before both fields return to 0, which is the empty state
        // that lets DMA input resume.
        mdec.output_pos = mdec.output_size = 0;
        mdec_debug_note(MDEC_EVENT_OUTPUT_DRAINED, bytes);
    }
    return w;
}

// Shifting up and back down spreads bit 9 over the upper bits: 0x3FF becomes -1 and 0x200 becomes
// -512.
inline int sign10(uint32_t h) { return int32_t((h & 0x3FF) << 22) >> 22; }
inline int32_t clamp_coef(int32_t v) { return v < -16384 ? -16384 : (v > 16383 ? 16383 : v); }

}  // namespace

// The first halfword carries the quantisation scale in its upper 6 bits and the DC value in the
// lower 10. Each later one carries a count of zero coefficients to skip and a value. A block ends
// at 0xFE00, at coefficient 63, or when the input runs out; the coefficients not reached stay
// zero.
void mdec_rle_block(const uint16_t *in, uint32_t *pos_io, uint32_t end, const uint8_t q[64],
                    int16_t block[64]) {
    memset(block, 0, 64 * sizeof(int16_t));
    uint32_t pos = *pos_io;
    while (pos + 1 < end && in[pos] == 0xFE00) ++pos;  // filler between blocks
    uint32_t h = in[pos++];
    int32_t qscale = int32_t(h >> 10);
    int32_t v = sign10(h);
    // The console keeps a block with quantisation scale 0 as it comes:
    // coefficient k at linear position k (row k / 8, column k % 8 of its
    // block, which this decoder holds transposed) without the zigzag
    // reorder, and every value, DC included, times 2 with no quantisation
    // table.
    const bool as_stored = qscale == 0;
    // The 8 pulls a nonzero result towards zero: value 10 with table entry 2 gives 320 - 8 = 312,
    // and -10 gives -312.
    int32_t dc = as_stored || q[0] == 0 ? v * 32 : v * q[0] * 16 + (v > 0 ? -8 : (v < 0 ? 8 : 0));
    block[0] = int16_t(clamp_coef(dc));
    uint32_t k = 0;
    while (pos < end) {
        h = in[pos++];
        if (h == 0xFE00) break;
        // A skip count of 2 from position 0 leads to position 3.
        k += (h >> 10) + 1;
        // A skip past the last position ends the block; that halfword is consumed and its value
        // dropped.
        if (k > 63) break;
        v = sign10(h);
        int32_t m = int32_t(q[k]) * qscale;
        // The shift rounds down before the step towards zero, so signs are not symmetric. With m =
        // 12, value 5 gives 7 * 16 - 8 = 104, but -5 gives -8 * 16 + 8 = -120.
        int32_t c = m == 0 ? v * 32 : ((v * m) >> 3) * 16 + (v > 0 ? -8 : (v < 0 ? 8 : 0));
        block[as_stored ? 8 * (k & 7) + (k >> 3) : zigzag_to_linear[k]] = int16_t(clamp_coef(c));
        if (k == 63) break;
    }
    *pos_io = pos;
}

int mdec_grow_input(uint32_t halfwords) {
    if (halfwords <= mdec.input_capacity && mdec.input) return 1;
    // Doubling in 64 bits cannot wrap. A request for 1000 halfwords on an empty buffer goes 256,
    // 512, 1024.
    uint64_t cap = mdec.input_capacity ? mdec.input_capacity : kInputStart;
    while (cap < halfwords) cap *= 2;
    void *p = g_mdec_realloc(mdec.input, size_t(cap) * sizeof(uint16_t));
    if (!p) return 0;
    mdec.input = static_cast<uint16_t *>(p);
    mdec.input_capacity = uint32_t(cap);
    return 1;
}

int mdec_grow_output(uint32_t bytes) {
    if (bytes <= mdec.output_capacity && mdec.output) return 1;
    uint64_t cap = mdec.output_capacity ? mdec.output_capacity : kOutputStart;
    while (cap < bytes) cap *= 2;
    // Growing in the middle of a decode relies on realloc keeping the macroblocks already written.
    // The old pointer stays in place until success, since a failed realloc leaves its block
    // allocated.
    void *p = g_mdec_realloc(mdec.output, size_t(cap));
    if (!p) return 0;
    mdec.output = static_cast<uint8_t *>(p);
    mdec.output_capacity = uint32_t(cap);
    return 1;
}

extern "C" {

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0) {
        mdec_dma_write_word(value);
        return;
    }
    if (value & (1u << 31)) {
        // The copy saves the buffer pointers, capacities and tables from the memset. A
        // half-received command, unread output and the counters are lost.
        MdecState keep = mdec;
        memset(&mdec, 0, sizeof mdec);
        mdec.input = keep.input;
        mdec.input_capacity = keep.input_capacity;
        mdec.output = keep.output;
        mdec.output_capacity = keep.output_capacity;
        memcpy(mdec.luma_quant, keep.luma_quant, 64);
        memcpy(mdec.chroma_quant, keep.chroma_quant, 64);
        memcpy(mdec.scale, keep.scale, sizeof mdec.scale);
        mdec.output_depth = 3;
        mdec.current_block = 4;
        mdec_debug_note(MDEC_EVENT_RESET, value);
    }
    // Set after the reset has cleared the state, so a single write can both reset and enable DMA.
    mdec.enable_dma_in = uint8_t((value >> 30) & 1);
    mdec.enable_dma_out = uint8_t((value >> 29) & 1);
    mdec_debug_note(MDEC_EVENT_CTRL_WRITE, value);
}

uint32_t mdec_read(uint32_t address) {
    if ((address & 7) == 0) return read_output_word();
    mdec.last_status = status_word();
    return mdec.last_status;
}

int mdec_dma_write_ready(void) {
    return output_empty() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords) ? 1 : 0;
}

int mdec_dma_read_ready(void) { return output_empty() ? 0 : 1; }

// Unlike the multi-word form, this accepts a word while output is still unread.
void mdec_dma_write_word(uint32_t word) {
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
        append_param_word(word);
    else
        begin_command(word);
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n) {
    uint32_t taken = 0;
    while (taken < n) {
        // A decode that finishes inside the batch leaves output behind and stops the transfer. The
        // caller learns from the return value how many words were taken and has to offer the rest
        // later.
        if (!output_empty()) break;
        if (!mdec.busy) {
            begin_command(words[taken++]);
            continue;
        }
        if (mdec.input_count >= mdec.expected_halfwords) break;
        // Rounds up to whole words: 64 expected and 10 received leave 27.
        uint32_t want = (mdec.expected_halfwords + 1 - mdec.input_count) / 2;
        uint32_t take = n - taken < want ? n - taken : want;
        // All but the last word fill two halfwords each without completing.
        for (uint32_t i = 0; i + 1 < take; ++i) {
            uint32_t w = words[taken + i];
            mdec.input[mdec.input_count] = uint16_t(w);
            mdec.input[mdec.input_count + 1] = uint16_t(w >> 16);
            mdec.input_count += 2;
        }
        // The last word goes through the normal path, which checks for completion and runs the
        // command.
        if (take > 0) append_param_word(words[taken + take - 1]);
        taken += take;
    }
    return taken;
}

uint32_t mdec_dma_read_word(void) { return read_output_word(); }

uint32_t mdec_dma_read_words(uint32_t *words, uint32_t n) {
    if (n == 0 || output_empty()) return 0;
    // Every word that leaves a byte behind is a plain copy (words are
    // little-endian, as the host's); the one that drains the buffer goes
    // through the single-word read.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "output words are copied as host words");
    // Subtracting 1 leaves the draining word out of the copy: with 8 bytes left one word is
    // copied, and the second is read singly so that the buffer is reset and the event noted.
    uint32_t i = (mdec.output_size - mdec.output_pos - 1) / 4;
    if (i > n) i = n;
    memcpy(words, mdec.output + mdec.output_pos, size_t(i) * 4);
    mdec.output_pos += i * 4;
    mdec.dma_out_words += i;
    while (i < n && !output_empty()) words[i++] = read_output_word();
    return i;
}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

int64_t mdec_color_age_cycles(void) {
    if (mdec_last_color_decode_cycle == MDEC_NEVER_DECODED) return -1;
    uint64_t now = psx_get_cycle_count();
    if (now < mdec_last_color_decode_cycle) return -1;
    return int64_t(now - mdec_last_color_decode_cycle);
}

int mdec_recently_active(uint32_t n) {
    int64_t age = mdec_color_age_cycles();
    if (age < 0) return 0;
    // For n = 3 the limit is 3 * 338688 + 169344 = 1185408 cycles. The product is formed in 64
    // bits, so a large n cannot wrap.
    return uint64_t(age) <= uint64_t(n) * 338688u + 169344u ? 1 : 0;
}

void mdec_init(void) {
    // Buffers are released with free, so a replacement for g_mdec_realloc has to return memory
    // that free accepts. The memset afterwards clears the stale pointers and capacities, making
    // repeated initialisation possible. The running decode count is not reset.
    free(mdec.input);
    free(mdec.output);
    memset(&mdec, 0, sizeof mdec);
    mdec_debug_clear();
    mdec.output_depth = 3;
    mdec.current_block = 4;
    memset(mdec.luma_quant, 1, 64);
    memset(mdec.chroma_quant, 1, 64);
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    mdec_selfcheck_or_halt(&kMdecFastPaths);
    memset(mdec.scale, 0, sizeof mdec.scale);
    mdec.output_signed = 0;
    mdec.output_depth = 3;
}

}  // extern "C"
