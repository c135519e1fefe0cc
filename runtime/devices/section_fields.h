#pragma once
// A device's save-state section described once, as a list of fields, and
// the three walks that one list drives: writing the device state into a
// section, checking a section's values against their bounds without
// touching anything, and reading a checked section back into the state.
//
// A field says where its value lives (one of the records handed to the
// walk, and the offset in it), how wide the value is in memory and in the
// section (little-endian, 1, 2, 4 or 8 bytes), how many elements it has,
// and which values a section may hold: a range, "at most the value of
// another field of the same list", or both. A group repeats a list once
// per voice, channel or slot, moving each record by its own stride.
// Whatever fits no list (variable-length data, values computed on the way
// in or out, rules that span parts) stays a small step in the device code.
//
// The walks allocate nothing and take no locks: rewind and netplay write
// every device section every frame. Lists are built at compile time, and
// runs of fields that memory and section hold alike move as one block.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace section_fields {

// Records a walk can reach; a field names one by its slot number.
inline constexpr int kSlots = 8;
// The slot of reserved bytes: written as zeros, skipped when read.
inline constexpr uint8_t kReservedSlot = 0xFF;

struct Field {
    const char *name;
    uint8_t slot;       // record the value lives in
    uint8_t wire;       // bytes per element in the section: 1, 2, 4 or 8
    uint8_t mem;        // bytes per element in memory: 1, 2, 4 or 8
    bool is_signed;     // two's complement: widened with its sign, bounds compared signed
    bool flag;          // read back as 1 when the section holds any non-zero value
    bool ranged;        // only values lo..hi are accepted
    bool bounded;       // the range or the limit applies
    const char *limit;  // name of a field of the same list this one may not exceed, or null
    uint32_t at;        // offset of the first element in its record
    uint32_t count;     // elements, in order in the section
    uint32_t step;      // bytes between elements in memory
    int64_t lo, hi;     // values a section may hold

    // Filled in by list(): the field's offset in one instance of its list,
    // the index of its limit field (-1 none) and of the next bounded field,
    // and the block of fields starting here that memory and section hold
    // alike (run fields, run_bytes bytes; 0 when this field starts none).
    uint32_t offset;
    int16_t not_above;
    uint16_t next_bounded;
    uint16_t run;
    uint32_t run_bytes;

    // The accepted values (for an unsigned field both must be >= 0).
    constexpr Field range(int64_t min, int64_t max) const {
        Field f = *this;
        f.ranged = f.bounded = true;
        f.lo = min;
        f.hi = max;
        return f;
    }
    // Each element may not exceed the value of the field called `name` of
    // the same list, in the same group instance (an index within a count).
    constexpr Field at_most(const char *name) const {
        Field f = *this;
        f.bounded = true;
        f.limit = name;
        return f;
    }
    // The memory value is 1 for any non-zero section value.
    constexpr Field as_flag() const {
        Field f = *this;
        f.flag = true;
        return f;
    }
    // n elements `stride` bytes apart in memory (a member of every record of
    // an array, such as one register of each counter).
    constexpr Field elements(uint32_t n, uint32_t stride) const {
        Field f = *this;
        f.count = n;
        f.step = stride;
        return f;
    }
    constexpr uint32_t bytes() const { return uint32_t(wire) * count; }
    // Memory holds the section's bytes as they are: a block copy moves it.
    constexpr bool plain() const {
        return std::endian::native == std::endian::little && slot != kReservedSlot && wire == mem &&
               step == mem && !flag;
    }
};

namespace detail {

// Reached only while building a table at compile time, where it stops the
// build: a width the section cannot hold, a type that is no integer, a
// limit name that is not in the list.
inline void bad_field() { std::abort(); }

constexpr bool width_ok(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }

// Works out the offsets, limits, bounded chain and blocks of a list.
template <size_t N>
constexpr std::array<Field, N> resolve(std::array<Field, N> out) {
    uint32_t offset = 0;
    for (size_t k = 0; k < N; ++k) {
        Field &f = out[k];
        f.offset = offset;
        offset += f.bytes();
        f.not_above = -1;
        if (f.limit) {
            for (size_t j = 0; j < N; ++j)
                if (std::string_view(out[j].name) == f.limit) f.not_above = int16_t(j);
            if (f.not_above < 0) bad_field();
        }
    }
    uint16_t next = uint16_t(N);
    for (size_t k = N; k-- > 0;) {
        out[k].next_bounded = next;
        if (out[k].bounded) next = uint16_t(k);
    }
    for (size_t k = 0; k < N; ++k) {
        Field &f = out[k];
        f.run = 0;
        f.run_bytes = 0;
        if (!f.plain()) continue;
        size_t end = k + 1;
        while (end < N && out[end].plain() && out[end].slot == f.slot &&
               out[end].at == out[end - 1].at + out[end - 1].bytes())
            ++end;
        f.run = uint16_t(end - k);
        for (size_t j = k; j < end; ++j) f.run_bytes += out[j].bytes();
    }
    return out;
}

// Index of the first bounded field of a list, or its length.
constexpr uint32_t first_bounded(const Field *fields, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        if (fields[k].bounded) return k;
    return n;
}

}  // namespace detail

// A field of type T (an integer or an array of integers, rows in order)
// `at` bytes into the record of `slot`, `wire` bytes per element in the
// section.
template <typename T>
constexpr Field value(const char *name, uint8_t slot, size_t at, uint8_t wire) {
    using E = std::remove_cv_t<std::remove_all_extents_t<T>>;
    if (!std::is_integral_v<E> || !detail::width_ok(wire) || !detail::width_ok(sizeof(E)))
        detail::bad_field();
    Field f{};
    f.name = name;
    f.slot = slot;
    f.wire = wire;
    f.mem = uint8_t(sizeof(E));
    f.is_signed = std::is_signed_v<E>;
    f.at = uint32_t(at);
    f.count = uint32_t(sizeof(T) / sizeof(E));
    f.step = uint32_t(sizeof(E));
    f.lo = std::numeric_limits<int64_t>::min();
    f.hi = std::numeric_limits<int64_t>::max();
    f.not_above = -1;
    return f;
}

// `bytes` reserved bytes: written as zeros, ignored when read.
constexpr Field reserved(const char *name, uint32_t bytes) {
    Field f = value<uint8_t>(name, 0, 0, 1);
    f.slot = kReservedSlot;
    f.count = bytes;
    return f;
}

// The field of member `m` of record type `R` held in slot `slot`; `m` may
// name a nested member or an element (`fifo.data`, `hist[1]`). Its width,
// signedness and element count come from the member's type.
#define SECTION_FIELD(slot, R, m, wire) \
    ::section_fields::value<decltype(::std::declval<R &>().m)>(#m, (slot), offsetof(R, m), (wire))

// A section's list of fields, in section order, with every limit named by
// at_most() found in it (a name that is not there stops the build).
template <size_t N>
constexpr std::array<Field, N> list(const Field (&fields)[N]) {
    std::array<Field, N> out{};
    for (size_t k = 0; k < N; ++k) out[k] = fields[k];
    return detail::resolve(out);
}

// The fields of `a`, then those of `b`, as one list.
template <size_t N, size_t M>
constexpr std::array<Field, N + M> join(const std::array<Field, N> &a, const std::array<Field, M> &b) {
    std::array<Field, N + M> out{};
    for (size_t k = 0; k < N; ++k) out[k] = a[k];
    for (size_t k = 0; k < M; ++k) out[N + k] = b[k];
    return detail::resolve(out);
}

// A list of fields repeated `repeat` times one after another in the
// section; instance i finds the record of slot s at
// record + first[s] + i * stride[s].
struct Group {
    const Field *fields;
    uint32_t nfields;
    uint32_t size;           // bytes of one instance
    uint32_t first_bounded;  // index of the first bounded field, or nfields
    uint32_t repeat = 1;
    uint32_t first[kSlots] = {};
    uint32_t stride[kSlots] = {};

    template <size_t N>
    constexpr Group(const std::array<Field, N> &list)
        : fields(list.data()),
          nfields(uint32_t(N)),
          size(N ? list[N - 1].offset + list[N - 1].bytes() : 0),
          first_bounded(detail::first_bounded(list.data(), uint32_t(N))) {}

    constexpr Group times(uint32_t n) const {
        Group g = *this;
        g.repeat = n;
        return g;
    }
    // The record of `slot` moves `step` bytes per instance, starting `start`
    // bytes into it.
    constexpr Group moving(uint8_t slot, uint32_t step, uint32_t start = 0) const {
        Group g = *this;
        g.stride[slot] = step;
        g.first[slot] = start;
        return g;
    }
};

using Layout = std::span<const Group>;

// The records of a walk, by slot.
struct Records {
    void *at[kSlots];
};

// Bytes the groups take in a section.
constexpr uint32_t bytes(Layout layout) {
    uint32_t n = 0;
    for (const Group &g : layout) n += g.repeat * g.size;
    return n;
}

// Offset in the section of the first occurrence of the field called
// `name`, or UINT32_MAX when there is none.
constexpr uint32_t offset_of(Layout layout, std::string_view name) {
    uint32_t base = 0;
    for (const Group &g : layout) {
        for (uint32_t k = 0; k < g.nfields; ++k)
            if (name == g.fields[k].name) return base + g.fields[k].offset;
        base += g.repeat * g.size;
    }
    return UINT32_MAX;
}

namespace detail {

inline uint64_t load(const uint8_t *p, uint32_t width, bool is_signed) {
    switch (width) {
        case 1: {
            uint8_t v;
            std::memcpy(&v, p, 1);
            return is_signed ? uint64_t(int64_t(int8_t(v))) : v;
        }
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return is_signed ? uint64_t(int64_t(int16_t(v))) : v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return is_signed ? uint64_t(int64_t(int32_t(v))) : v;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

inline void store(uint8_t *p, uint32_t width, uint64_t v) {
    switch (width) {
        case 1: {
            const uint8_t x = uint8_t(v);
            std::memcpy(p, &x, 1);
            break;
        }
        case 2: {
            const uint16_t x = uint16_t(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case 4: {
            const uint32_t x = uint32_t(v);
            std::memcpy(p, &x, 4);
            break;
        }
        default:
            std::memcpy(p, &v, 8);
            break;
    }
}

// A block of n bytes; the short ones (a single value) without a call.
inline void copy(uint8_t *dst, const uint8_t *src, uint32_t n) {
    switch (n) {
        case 1:
            std::memcpy(dst, src, 1);
            break;
        case 2:
            std::memcpy(dst, src, 2);
            break;
        case 4:
            std::memcpy(dst, src, 4);
            break;
        case 8:
            std::memcpy(dst, src, 8);
            break;
        default:
            std::memcpy(dst, src, n);
            break;
    }
}

// Little-endian section values, whatever the host's order.
inline void put_le(uint8_t *p, uint32_t width, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        store(p, width, v);
    } else {
        for (uint32_t i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
    }
}

inline uint64_t get_le(const uint8_t *p, uint32_t width, bool is_signed) {
    if constexpr (std::endian::native == std::endian::little) {
        return load(p, width, is_signed);
    } else {
        uint64_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
        if (is_signed && width < 8) {
            const uint64_t sign = uint64_t(1) << (8 * width - 1);
            v = (v ^ sign) - sign;
        }
        return v;
    }
}

inline bool within(const Field &f, uint64_t v) {
    if (!f.ranged) return true;
    if (f.is_signed) return int64_t(v) >= f.lo && int64_t(v) <= f.hi;
    return v >= uint64_t(f.lo) && v <= uint64_t(f.hi);
}

inline bool not_above(const Field &f, uint64_t v, const Field &limit, uint64_t lim) {
    if (f.is_signed || limit.is_signed) return int64_t(v) <= int64_t(lim);
    return v <= lim;
}

// Where instance i of group g keeps field f.
inline uint8_t *place(const Group &g, const Records &rec, const Field &f, uint32_t i) {
    return static_cast<uint8_t *>(rec.at[f.slot]) + g.first[f.slot] + i * g.stride[f.slot] + f.at;
}

}  // namespace detail

// Writes the fields of `layout` from `rec` into `out`; returns the end of
// what was written (out + bytes(layout)). Only reads the records.
inline uint8_t *write(Layout layout, const Records &rec, uint8_t *out) {
    for (const Group &g : layout) {
        for (uint32_t i = 0; i < g.repeat; ++i) {
            for (uint32_t k = 0; k < g.nfields;) {
                const Field &f = g.fields[k];
                if (f.run) {
                    detail::copy(out, detail::place(g, rec, f, i), f.run_bytes);
                    out += f.run_bytes;
                    k += f.run;
                    continue;
                }
                if (f.slot == kReservedSlot) {
                    std::memset(out, 0, f.bytes());
                } else {
                    const uint8_t *src = detail::place(g, rec, f, i);
                    for (uint32_t e = 0; e < f.count; ++e) {
                        const uint64_t v = detail::load(src + e * f.step, f.mem, f.is_signed);
                        detail::put_le(out + e * f.wire, f.wire, v);
                    }
                }
                out += f.bytes();
                ++k;
            }
        }
    }
    return out;
}

// Reads the fields of `layout` from `in` into `rec`; returns the end of
// what was read. The caller has checked the section (first_fault) and its
// length, so nothing here can fail: a refused section is refused before
// any record is touched.
inline const uint8_t *read(Layout layout, const Records &rec, const uint8_t *in) {
    for (const Group &g : layout) {
        for (uint32_t i = 0; i < g.repeat; ++i) {
            for (uint32_t k = 0; k < g.nfields;) {
                const Field &f = g.fields[k];
                if (f.run) {
                    detail::copy(detail::place(g, rec, f, i), in, f.run_bytes);
                    in += f.run_bytes;
                    k += f.run;
                    continue;
                }
                if (f.slot != kReservedSlot) {
                    uint8_t *dst = detail::place(g, rec, f, i);
                    for (uint32_t e = 0; e < f.count; ++e) {
                        uint64_t v = detail::get_le(in + e * f.wire, f.wire, f.is_signed);
                        if (f.flag) v = v != 0;
                        detail::store(dst + e * f.step, f.mem, v);
                    }
                }
                in += f.bytes();
                ++k;
            }
        }
    }
    return in;
}

// The first value of a section that breaks its field's rule.
struct Fault {
    const Field *field = nullptr;  // null when every value keeps its rule
    uint32_t instance = 0;         // repetition of the field's group
    uint32_t element = 0;          // element of an array field
    uint32_t offset = 0;           // where the value sits in the section
    explicit operator bool() const { return field != nullptr; }
};

// Checks every bounded field of `layout` in the section part at `in`, which
// holds at least bytes(layout) bytes; `base` is the offset of `in` in the
// section, for the report. Touches nothing.
inline Fault first_fault(Layout layout, const uint8_t *in, uint32_t base = 0) {
    uint32_t pos = 0;
    for (const Group &g : layout) {
        if (g.first_bounded == g.nfields) {
            pos += g.repeat * g.size;
            continue;
        }
        for (uint32_t i = 0; i < g.repeat; ++i, pos += g.size) {
            for (uint32_t k = g.first_bounded; k < g.nfields; k = g.fields[k].next_bounded) {
                const Field &f = g.fields[k];
                const Field *limit = f.not_above >= 0 ? &g.fields[f.not_above] : nullptr;
                const uint64_t lim =
                    limit ? detail::get_le(in + pos + limit->offset, limit->wire, limit->is_signed) : 0;
                for (uint32_t e = 0; e < f.count; ++e) {
                    const uint32_t at = pos + f.offset + e * f.wire;
                    const uint64_t v = detail::get_le(in + at, f.wire, f.is_signed);
                    if (!detail::within(f, v) || (limit && !detail::not_above(f, v, *limit, lim)))
                        return Fault{&f, i, e, base + at};
                }
            }
        }
    }
    return Fault{};
}

}  // namespace section_fields
