// IPS and IPS32 patches (records of offset, size and bytes or a run, up to
// an end marker) and BPS patches (variable-length numbers driving copies
// from the source, the patch and the target, guarded by three CRC-32s).

#include "rom_patch.h"

#include <cstring>
#include <new>

#include "loomkit_digest.h"

namespace {

// A patched image above this size is refused rather than allocated.
constexpr std::uint64_t kMaxResultSize = std::uint64_t{1} << 30;

// The length test runs first, so a patch shorter than the magic is refused without reading past
// its end.
bool starts_with(const std::uint8_t* p, std::uint64_t n, const char* magic) {
    const std::size_t len = std::strlen(magic);
    return n >= len && std::memcmp(p, magic, len) == 0;
}

// Every pass moves the earlier bytes up by eight bits, so 01 02 03 reads as 0x010203. The caller
// has to check that `width` bytes remain.
std::uint64_t read_be(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads one BPS number at *pos, which must stay before `end`.
bool bps_number(const std::uint8_t* patch, std::uint64_t end, std::uint64_t* pos, std::uint64_t* out) {
    // Each byte carries seven bits, lowest group first, and a set high bit marks the last byte.
    // The new shift is also added after every continued byte, so no value has two spellings: 0x80
    // is 0, 0xFF is 127, and 00 80 is 128.
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    for (int count = 0;; ++count) {
        if (count == 10 || *pos >= end) return false;
        const std::uint8_t byte = patch[(*pos)++];
        const std::uint64_t part = byte & 0x7Fu;
        // Dividing tests the product before it is formed, since an unsigned overflow would wrap
        // unnoticed. A zero part is skipped because it would be the divisor.
        if (part != 0 && shift > UINT64_MAX / part) return false;
        if (value > UINT64_MAX - part * shift) return false;
        value += part * shift;
        if ((byte & 0x80u) != 0) break;
        if (shift > UINT64_MAX >> 7) return false;
        shift <<= 7;
        if (value > UINT64_MAX - shift) return false;
        value += shift;
    }
    *out = value;
    return true;
}

// Moves a relative copy offset by a signed BPS delta.
bool move_offset(std::uint64_t* offset, std::uint64_t delta) {
    // The lowest bit is the sign and the rest the distance: 4 moves forward by 2, 5 moves back by
    // 2. Only wrapping is refused here; the copy loops check the offset against their buffer.
    const std::uint64_t magnitude = delta >> 1;
    if ((delta & 1u) != 0) {
        if (magnitude > *offset) return false;
        *offset -= magnitude;
    } else {
        if (*offset > UINT64_MAX - magnitude) return false;
        *offset += magnitude;
    }
    return true;
}

int ips_apply_checked(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
                      std::uint64_t n, std::vector<std::uint8_t>* out) {
    const bool ips32 = starts_with(patch, n, "IPS32");
    if (!ips32 && !starts_with(patch, n, "PATCH")) return 0;
    // The two formats differ only in the width of a record's offset and in the end marker; sizes
    // and runs are read alike.
    const int width = ips32 ? 4 : 3;
    const char* marker = ips32 ? "EEOF" : "EOF";
    const std::uint64_t marker_len = ips32 ? 4 : 3;
    // Both headers are five bytes long. With this check `pos` starts inside the patch, and every
    // later advance is tested first, so `n - pos` cannot wrap.
    if (n < 5 + marker_len) return 0;

    // All records work on this copy, so a refusal halfway through leaves *out untouched.
    std::vector<std::uint8_t> result(source, source + source_size);
    std::uint64_t pos = 5;
    for (;;) {
        // The marker is tested before a record is read, so an offset of 0x454F46 in a plain IPS
        // patch counts as "EOF". Bytes after the marker are ignored.
        if (n - pos >= marker_len && std::memcmp(patch + pos, marker, marker_len) == 0) break;
        if (n - pos < static_cast<std::uint64_t>(width) + 2) return 0;
        const std::uint64_t offset = read_be(patch + pos, width);
        const std::uint64_t size = read_be(patch + pos + width, 2);
        pos += width + 2;
        std::uint64_t length = size;
        std::uint8_t run_value = 0;
        // A zero size announces a run: a two-byte count and the byte to repeat. After the offset,
        // 00 00 00 05 FF writes FF five times.
        if (size == 0) {
            if (n - pos < 3) return 0;
            length = read_be(patch + pos, 2);
            run_value = patch[pos + 2];
            pos += 3;
        } else if (n - pos < size) {
            return 0;
        }
        // The sum cannot overflow, as the offset has at most 32 bits and the length 16.
        const std::uint64_t end = offset + length;
        if (end > kMaxResultSize) return 0;
        // The image only grows, and a gap is filled with zeros: a record of 4 bytes at offset 20
        // on a 16-byte source gives 24 bytes, with 16 to 19 zero.
        if (end > result.size()) result.resize(end, 0);
        if (size != 0) {
            std::memcpy(result.data() + offset, patch + pos, size);
            pos += size;
        } else {
            std::memset(result.data() + offset, run_value, length);
        }
        if (n - pos < static_cast<std::uint64_t>(width)) break;  // a patch may end without its marker
    }
    out->swap(result);
    return 1;
}

int bps_apply_checked(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
                      std::uint64_t n, std::vector<std::uint8_t>* out) {
    // The smallest accepted patch has 19 bytes: four of header, three numbers of at least one
    // byte, and the footer of twelve.
    if (n <= 18 || !starts_with(patch, n, "BPS1")) return 0;
    // The footer holds the checksums of the source, the target and the patch, in that order. The
    // last one covers everything before itself.
    const std::uint64_t footer = n - 12;
    if (read_le32(patch + n - 4) != loomkit_crc32_compute(patch, n - 4)) return 0;
    if (read_le32(patch + footer) != loomkit_crc32_compute(source, source_size)) return 0;

    std::uint64_t pos = 4;
    std::uint64_t src_size = 0, target_size = 0, meta_size = 0;
    if (!bps_number(patch, footer, &pos, &src_size) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &meta_size))
        return 0;
    // The sizes are checked before the target is allocated, and the metadata is skipped unread.
    if (src_size != source_size || meta_size > footer - pos || target_size > kMaxResultSize) return 0;
    pos += meta_size;

    std::vector<std::uint8_t> target(target_size);
    std::uint64_t out_pos = 0, source_rel = 0, target_rel = 0;
    while (out_pos < target_size) {
        std::uint64_t command = 0;
        if (!bps_number(patch, footer, &pos, &command)) return 0;
        // The low two bits pick the action and the rest is the length less one: 13 is a TargetRead
        // of 4 bytes. A length is thus at least 1, so every pass makes progress.
        const std::uint64_t length = (command >> 2) + 1;
        if (length > target_size - out_pos) return 0;
        switch (command & 3u) {
            case 0:  // SourceRead
                // SourceRead copies from the same position as the output and leaves `source_rel`
                // alone.
                if (out_pos + length > source_size) return 0;
                std::memcpy(target.data() + out_pos, source + out_pos, length);
                out_pos += length;
                break;
            case 1:  // TargetRead
                if (length > footer - pos) return 0;
                std::memcpy(target.data() + out_pos, patch + pos, length);
                pos += length;
                out_pos += length;
                break;
            case 2: {  // SourceCopy
                std::uint64_t delta = 0;
                // The offset persists between commands, so each delta counts from where the
                // previous SourceCopy stopped.
                if (!bps_number(patch, footer, &pos, &delta) || !move_offset(&source_rel, delta)) return 0;
                for (std::uint64_t i = 0; i < length; ++i) {
                    if (source_rel >= source_size) return 0;
                    target[out_pos++] = source[source_rel++];
                }
                break;
            }
            default: {  // TargetCopy: overlapping runs repeat what was just written
                std::uint64_t delta = 0;
                if (!bps_number(patch, footer, &pos, &delta) || !move_offset(&target_rel, delta)) return 0;
                // This has to go byte by byte, because `out_pos` grows along with the read
                // position. Starting at `out_pos - 1` with length 4 repeats the last byte four
                // times, which a memcpy would not guarantee.
                for (std::uint64_t i = 0; i < length; ++i) {
                    if (target_rel >= out_pos) return 0;
                    target[out_pos++] = target[target_rel++];
                }
                break;
            }
        }
    }
    // The commands must end exactly at the footer; leftover bytes refuse the patch even when the
    // target is full.
    if (pos != footer) return 0;
    if (read_le32(patch + footer + 4) != loomkit_crc32_compute(target.data(), target.size())) return 0;
    out->swap(target);
    return 1;
}

// A null source is accepted only with size 0, which lets a patch build an image from nothing.
bool arguments_ok(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
                  std::vector<std::uint8_t>* out) {
    return out != nullptr && patch != nullptr && (source_size == 0 || source != nullptr);
}

}  // namespace

// Only the header is examined, so a nonzero answer does not promise that the applier will accept
// the patch.
int ips_detect_format(const std::uint8_t* patch, std::uint64_t patch_size) {
    if (patch == nullptr || patch_size < 4) return 0;
    if (starts_with(patch, patch_size, "BPS1")) return 3;
    if (starts_with(patch, patch_size, "PATCH")) return 1;
    if (starts_with(patch, patch_size, "IPS32")) return 2;
    return 0;
}

int ips_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
              std::uint64_t patch_size, std::vector<std::uint8_t>* out) {
    if (!arguments_ok(source, source_size, patch, out)) return 0;
    // Running out of memory counts as a refusal. The result is swapped into *out as the last step,
    // so *out is still unchanged here.
    try {
        return ips_apply_checked(source, source_size, patch, patch_size, out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int bps_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
              std::uint64_t patch_size, std::vector<std::uint8_t>* out) {
    if (!arguments_ok(source, source_size, patch, out)) return 0;
    try {
        return bps_apply_checked(source, source_size, patch, patch_size, out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int rom_patch_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
                    std::uint64_t patch_size, std::vector<std::uint8_t>* out) {
    // Anything without the BPS header goes to ips_apply, which itself refuses a null patch or an
    // unknown header.
    if (patch != nullptr && patch_size >= 4 && starts_with(patch, patch_size, "BPS1"))
        return bps_apply(source, source_size, patch, patch_size, out);
    return ips_apply(source, source_size, patch, patch_size, out);
}
