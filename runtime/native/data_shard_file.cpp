// The "PDS1" shard file: writing a record's bytes and reading them back
// with every count, range and total checked before anything is allocated,
// since replay writes guest memory at the offsets the file names.

#include <stdlib.h>
#include <string.h>

#include "native/data_shard_record.h"

namespace {

// Stored lowest byte first, so the file begins with the characters P, D, S, 1 in that order.
constexpr uint32_t kMagic = 0x31534450u;  // "PDS1"
// Eight words fill bytes 0 to 31, the four args end at 48, and the registers take the other 76
// bytes, which is 19 words.
constexpr uint64_t kHeaderBytes = 124;

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter. Range
// tables can start at odd offsets, as they may follow an odd number of data bytes.
uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// Ranges must lie inside the tracked space, ascend and not overlap, and
// add up to total.
bool ranges_ok(const uint8_t *p, uint32_t n, uint32_t total) {
    uint64_t sum = 0, prev_end = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t off = rd32(p + 8 * i), len = rd32(p + 8 * i + 4);
        // The sum is made in 64 bits, since an offset near the 32-bit limit plus a length would
        // wrap to a small value and pass.
        if (len == 0 || uint64_t(off) + len > DS_TRACK_BYTES) return false;
        // Ranges may touch: {0,4} then {4,8} passes with total 12, while {0,4} then {2,4} is
        // refused. No ranges at all are valid only with a total of 0.
        if (i > 0 && off < prev_end) return false;
        prev_end = uint64_t(off) + len;
        sum += len;
    }
    return sum == total;
}

}  // namespace

// One zeroed block holds the record, both range tables and then the bytes, so a single free()
// releases everything. The tables come before the bytes because an odd byte count would misalign
// them. Returns null when memory runs out; the counts are the caller's to check.
DsRecord *ds_record_alloc(uint32_t nread, uint32_t read_total, uint32_t nwrite, uint32_t write_total) {
    size_t bytes = sizeof(DsRecord) + (size_t(nread) + nwrite) * sizeof(DsRange) + read_total + write_total;
    auto *mem = static_cast<uint8_t *>(calloc(1, bytes));
    if (!mem) return nullptr;
    auto *r = reinterpret_cast<DsRecord *>(mem);
    auto *ranges = reinterpret_cast<DsRange *>(mem + sizeof(DsRecord));
    r->nread = nread;
    r->nwrite = nwrite;
    r->read_ranges = ranges;
    r->write_ranges = ranges + nread;
    r->read_bytes = reinterpret_cast<uint8_t *>(ranges + nread + nwrite);
    r->write_bytes = r->read_bytes + read_total;
    r->read_total = read_total;
    r->write_total = write_total;
    return r;
}

// The field order here must match the fixed offsets in ds_file_parse(). Unlike in memory, the
// write ranges follow the read bytes.
std::string ds_file_bytes(const DsRecord *r) {
    std::string s;
    s.reserve(kHeaderBytes + 8 * (r->nread + r->nwrite) + r->read_total + r->write_total);
    put32(s, kMagic);
    put32(s, r->key);
    put32(s, uint32_t(r->cycles));
    put32(s, uint32_t(r->cycles >> 32));
    put32(s, r->nread);
    put32(s, r->nwrite);
    put32(s, r->read_total);
    put32(s, r->write_total);
    for (uint32_t a : r->args) put32(s, a);
    for (uint32_t v : r->regs) put32(s, v);
    for (uint32_t i = 0; i < r->nread; ++i) {
        put32(s, r->read_ranges[i].offset);
        put32(s, r->read_ranges[i].length);
    }
    s.append(reinterpret_cast<const char *>(r->read_bytes), r->read_total);
    for (uint32_t i = 0; i < r->nwrite; ++i) {
        put32(s, r->write_ranges[i].offset);
        put32(s, r->write_ranges[i].length);
    }
    s.append(reinterpret_cast<const char *>(r->write_bytes), r->write_total);
    return s;
}

DsRecord *ds_file_parse(const uint8_t *data, uint64_t size, uint32_t key) {
    // The size test comes first, so all header reads stay inside the data.
    if (size < kHeaderBytes || rd32(data) != kMagic || rd32(data + 4) != key) return nullptr;
    uint32_t nread = rd32(data + 16), nwrite = rd32(data + 20);
    uint32_t read_total = rd32(data + 24), write_total = rd32(data + 28);
    if (read_total > DS_TRACK_BYTES || write_total > DS_TRACK_BYTES) return nullptr;
    // Each range covers at least one byte, so there can be no more ranges than bytes. This also
    // bounds the counts before they are multiplied.
    if (nread > read_total || nwrite > write_total) return nullptr;
    uint64_t read_ranges_at = kHeaderBytes;
    uint64_t read_bytes_at = read_ranges_at + 8ull * nread;
    uint64_t write_ranges_at = read_bytes_at + read_total;
    uint64_t write_bytes_at = write_ranges_at + 8ull * nwrite;
    // With 2 read ranges of 10 bytes and 1 write range of 4, the parts start at 124, 140, 150 and
    // 158, and size must be exactly 162. Short files and trailing bytes are both refused.
    if (write_bytes_at + write_total != size) return nullptr;
    if (!ranges_ok(data + read_ranges_at, nread, read_total) ||
        !ranges_ok(data + write_ranges_at, nwrite, write_total))
        return nullptr;
    DsRecord *r = ds_record_alloc(nread, read_total, nwrite, write_total);
    if (!r) return nullptr;
    r->key = key;
    r->cycles = uint64_t(rd32(data + 8)) | uint64_t(rd32(data + 12)) << 32;
    for (int i = 0; i < 4; ++i) r->args[i] = rd32(data + 32 + 4 * i);
    for (int i = 0; i < DS_REG_WORDS; ++i) r->regs[i] = rd32(data + 48 + 4 * i);
    // The record exposes these arrays as const, but they lie in the block just allocated, so
    // filling them here is allowed.
    auto *rr = const_cast<DsRange *>(r->read_ranges);
    for (uint32_t i = 0; i < nread; ++i)
        rr[i] = {rd32(data + read_ranges_at + 8 * i), rd32(data + read_ranges_at + 8 * i + 4)};
    auto *wr = const_cast<DsRange *>(r->write_ranges);
    for (uint32_t i = 0; i < nwrite; ++i)
        wr[i] = {rd32(data + write_ranges_at + 8 * i), rd32(data + write_ranges_at + 8 * i + 4)};
    memcpy(const_cast<uint8_t *>(r->read_bytes), data + read_bytes_at, read_total);
    memcpy(const_cast<uint8_t *>(r->write_bytes), data + write_bytes_at, write_total);
    return r;
}
