// The movie decoder's state section: registers, tables, pending parameters
// and unread output, with the time since the last colour decode so movie
// detection survives a load.

#include <string.h>

#include "devices/mdec.h"
#include "devices/mdec_internal.h"
#include "devices/section_fields.h"
#include "psx_cycles.h"

namespace {

constexpr uint32_t kVersion = 2;

// Header values that are not decoder fields.
struct Head {
    uint32_t version;
    int64_t color_age;  // guest cycles since the last colour decode, -1 for none
};

enum : uint8_t { kMdec, kHead };

// The 340-byte header; the parameter halfwords and output bytes it counts
// follow it. Version 1 differs only in what its colour age means.
constexpr auto kHeaderFields = section_fields::list({
    SECTION_FIELD(kHead, Head, version, 4).range(1, 2),
    SECTION_FIELD(kMdec, MdecState, command, 4),
    SECTION_FIELD(kMdec, MdecState, expected_halfwords, 4),
    SECTION_FIELD(kMdec, MdecState, last_status, 4),
    SECTION_FIELD(kMdec, MdecState, decode_macroblocks, 4),
    SECTION_FIELD(kMdec, MdecState, decode_blocks, 4),
    SECTION_FIELD(kMdec, MdecState, decode_stop_reason, 4),
    SECTION_FIELD(kMdec, MdecState, decode_input_pos, 4),
    SECTION_FIELD(kMdec, MdecState, decode_input_end, 4),
    SECTION_FIELD(kMdec, MdecState, dma_in_words, 4),
    SECTION_FIELD(kMdec, MdecState, dma_out_words, 4),
    SECTION_FIELD(kMdec, MdecState, dma_read_underflows, 4),
    SECTION_FIELD(kMdec, MdecState, output_pos, 4).at_most("output_size"),
    section_fields::reserved("reserved", 8),
    SECTION_FIELD(kMdec, MdecState, output_bit15, 1),
    SECTION_FIELD(kMdec, MdecState, output_signed, 1),
    SECTION_FIELD(kMdec, MdecState, output_depth, 1),
    SECTION_FIELD(kMdec, MdecState, current_block, 1),
    SECTION_FIELD(kMdec, MdecState, busy, 1),
    SECTION_FIELD(kMdec, MdecState, input_full, 1),
    SECTION_FIELD(kMdec, MdecState, enable_dma_in, 1),
    SECTION_FIELD(kMdec, MdecState, enable_dma_out, 1),
    SECTION_FIELD(kMdec, MdecState, luma_quant, 1),
    SECTION_FIELD(kMdec, MdecState, chroma_quant, 1),
    SECTION_FIELD(kMdec, MdecState, scale, 2),
    SECTION_FIELD(kMdec, MdecState, input_count, 4).range(0, 0x400000),
    SECTION_FIELD(kMdec, MdecState, output_size, 4).range(0, 0x800000),
    SECTION_FIELD(kHead, Head, color_age, 8),
});
constexpr section_fields::Group kHeader[] = {kHeaderFields};
constexpr uint32_t kHeaderBytes = section_fields::bytes(kHeader);
static_assert(kHeaderBytes == 340);

constexpr uint32_t kOffExpected = section_fields::offset_of(kHeader, "expected_halfwords");
constexpr uint32_t kOffBusy = section_fields::offset_of(kHeader, "busy");
constexpr uint32_t kOffInputs = section_fields::offset_of(kHeader, "input_count");
constexpr uint32_t kOffOutputs = section_fields::offset_of(kHeader, "output_size");

inline uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" {

uint32_t mdec_snapshot_bytes(void) {
    uint64_t n = uint64_t(kHeaderBytes) + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

void mdec_snapshot_write(uint8_t *dst) {
    if (!dst) return;
    Head head{kVersion, mdec_color_age_cycles()};
    uint8_t *p = section_fields::write(kHeader, {&mdec, &head}, dst);
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        p[2 * i] = uint8_t(mdec.input[i]);
        p[2 * i + 1] = uint8_t(mdec.input[i] >> 8);
    }
    if (mdec.output_size) memcpy(p + 2 * mdec.input_count, mdec.output, mdec.output_size);
}

int mdec_snapshot_validate(const uint8_t *src, uint32_t size) {
    if (!src || size < kHeaderBytes) return 0;
    if (section_fields::first_fault(kHeader, src)) return 0;
    // A command still collecting parameters appends them to the parameter
    // buffer, which must hold all it expects; no command expects more than
    // 2 * 0xFFFF halfwords.
    if (src[kOffBusy] && get32(src + kOffExpected) > 0x1FFFEu) return 0;
    // The parameters and output the header counts must follow it.
    const uint32_t n = get32(src + kOffInputs), m = get32(src + kOffOutputs);
    return uint64_t(size - kHeaderBytes) >= 2ull * n + m ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t *src, uint32_t size) {
    if (!mdec_snapshot_validate(src, size)) return 0;
    const uint32_t n = get32(src + kOffInputs), m = get32(src + kOffOutputs);
    // Make room first, so that a failed allocation leaves the decoder as it was.
    const uint32_t expected = get32(src + kOffExpected);
    const uint32_t need = src[kOffBusy] && expected > n ? expected : n;
    if (need && !mdec_grow_input(need)) return 0;
    if (m && !mdec_grow_output(m)) return 0;

    Head head{};
    const uint8_t *p = section_fields::read(kHeader, {&mdec, &head}, src);
    for (uint32_t i = 0; i < n; ++i) mdec.input[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    if (m) memcpy(mdec.output, p + 2 * n, m);

    const int64_t age = head.color_age;
    const uint64_t now = psx_get_cycle_count();
    if (age < 0 || uint64_t(age) > now || (head.version == 1 && age == 1000))
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    else
        mdec_last_color_decode_cycle = now - uint64_t(age);
    return 1;
}

}  // extern "C"
