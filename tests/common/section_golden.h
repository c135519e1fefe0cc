#pragma once
// Golden layout checks of the device state sections. A test lists a
// section's fields as the layout table gives them (offset, width, element
// count), each with a value and, where the test can reach it, the member of
// the device state it fills. The section is built from that list alone:
// the device must accept it, hold the values in those members, and write
// the same bytes back, so a field that moved or changed width shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace section_golden {

struct Field {
    const char *name;
    uint32_t offset;        // in the section
    uint32_t width;         // bytes per element in the section
    uint32_t count;         // elements
    uint64_t value;         // element k holds value + k
    uint8_t *member;        // first element in the device state; null when not reachable
    uint32_t member_bytes;  // bytes per element in memory
};

// A value for the field at `offset` whose low bytes differ from those of
// the fields around it.
inline uint64_t pattern(uint32_t offset) { return (uint64_t(offset) + 1) * 0x9E3779B97F4A7C15ull >> 9; }

// A field held by `member` (an integer, or an array of them in order).
template <typename T>
Field field(const char *name, uint32_t offset, uint32_t width, T &member, uint64_t value) {
    using E = std::remove_all_extents_t<T>;
    return {name,
            offset,
            width,
            uint32_t(sizeof(T) / sizeof(E)),
            value,
            reinterpret_cast<uint8_t *>(&member),
            uint32_t(sizeof(E))};
}
template <typename T>
Field field(const char *name, uint32_t offset, uint32_t width, T &member) {
    return field(name, offset, width, member, pattern(offset));
}

// Section bytes whose state the test does not reach directly.
inline Field bytes(const char *name, uint32_t offset, uint32_t width, uint64_t value, uint32_t count = 1) {
    return {name, offset, width, count, value, nullptr, 0};
}
inline Field bytes(const char *name, uint32_t offset, uint32_t width) {
    return bytes(name, offset, width, pattern(offset));
}
// n bytes that must be zero (reserved, or written as zero).
inline Field zeros(const char *name, uint32_t offset, uint32_t n) {
    return {name, offset, n, 1, 0, nullptr, 0};
}

inline uint64_t low_bytes(uint64_t v, uint32_t n) { return n >= 8 ? v : v & ((uint64_t(1) << (8 * n)) - 1); }

// The section the list describes, `size` bytes; every byte must belong to
// exactly one field.
inline std::vector<uint8_t> build(const std::vector<Field> &fields, uint32_t size) {
    std::vector<uint8_t> out(size, 0);
    std::vector<int> owners(size, 0);
    for (const Field &f : fields) {
        for (uint32_t k = 0; k < f.count; ++k) {
            for (uint32_t i = 0; i < f.width; ++i) {
                const uint32_t at = f.offset + k * f.width + i;
                if (at >= size) {
                    ADD_FAILURE() << f.name << " runs past the end of the section";
                    return out;
                }
                ++owners[at];
                out[at] = i < 8 ? uint8_t((f.value + k) >> (8 * i)) : 0;
            }
        }
    }
    for (uint32_t at = 0; at < size; ++at) EXPECT_EQ(owners[at], 1) << "fields owning section byte " << at;
    return out;
}

// Every reachable member holds its field's values (as many low bytes as
// the member has).
inline void expect_state(const std::vector<Field> &fields) {
    for (const Field &f : fields) {
        if (!f.member) continue;
        for (uint32_t k = 0; k < f.count; ++k) {
            uint64_t got = 0;
            std::memcpy(&got, f.member + k * f.member_bytes, f.member_bytes);  // little-endian host
            EXPECT_EQ(got, low_bytes(f.value + k, f.member_bytes)) << f.name << "[" << k << "]";
        }
    }
}

}  // namespace section_golden
