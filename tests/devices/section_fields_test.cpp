// The field-list facility behind the device state sections, on a small
// record of its own: the bytes it writes (worked out by hand), what a read
// puts back, and the first out-of-bounds value a check reports.

#include "devices/section_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Offsets in the section come from the order and widths in kRecFields, not from the member order
// or padding here.
struct Rec {
    uint8_t a;
    int16_t b;
    uint32_t c[3];
    int8_t d;
    uint32_t flagged;
    uint16_t count;
    uint16_t index;
};

struct Item {
    uint16_t x;
    uint8_t y;
};

// These values pick a record by its position in what Fixture::at() returns, so rec has to stay
// first there and items second.
enum : uint8_t { kRec, kItems };

// A stored width may exceed the member's: b takes 2 bytes in memory and 4 in the section, d takes
// 1 and 2. Each entry begins where the one before it ends: a 0, b 1, spare 5, c 7, d 19, flagged
// 21, count 25, index 27, with the list ending at 29. The upper bound of index is the count held
// in the same section, not a constant.
constexpr auto kRecFields = section_fields::list({
    SECTION_FIELD(kRec, Rec, a, 1),
    SECTION_FIELD(kRec, Rec, b, 4),  // widened with its sign
    section_fields::reserved("spare", 2),
    SECTION_FIELD(kRec, Rec, c, 4).range(0, 0xF0000000),
    SECTION_FIELD(kRec, Rec, d, 2).range(-1, 3),
    SECTION_FIELD(kRec, Rec, flagged, 4).as_flag(),
    SECTION_FIELD(kRec, Rec, count, 2).range(0, 4),
    SECTION_FIELD(kRec, Rec, index, 2).at_most("count"),
});
constexpr auto kItemFields = section_fields::list({
    SECTION_FIELD(kItems, Item, x, 2),
    SECTION_FIELD(kItems, Item, y, 1).range(0, 9),
});
// An item takes 3 bytes in the section but sizeof(Item) in memory, where padding makes it larger,
// so moving() gives the memory step separately. The three items start at bytes 29, 32 and 35.
constexpr section_fields::Group kLayout[] = {
    kRecFields,
    section_fields::Group(kItemFields).times(3).moving(kItems, sizeof(Item)),
};

// The record takes 1 + 4 + 2 + 12 + 2 + 4 + 2 + 2 = 29 bytes and the items 3 * 3 = 9.
static_assert(section_fields::bytes(kLayout) == 38);
static_assert(section_fields::offset_of(kLayout, "c") == 7);
static_assert(section_fields::offset_of(kLayout, "index") == 27);
// For a repeated group the answer is the field's place in the first repeat: 29, plus 2 for x.
static_assert(section_fields::offset_of(kLayout, "y") == 31);
static_assert(section_fields::offset_of(kLayout, "nothing") == UINT32_MAX);

// Rec {0xA1, -2, {0x01020304, 0xA0B0C0D0, 5}, -1, 7, 3, 2} and the items
// {0x1234, 9}, {0xFFFF, 0}, {2, 1}, laid out by hand.
const std::vector<uint8_t> kBytes = {
    0xA1,                                                                    // a
    0xFE, 0xFF, 0xFF, 0xFF,                                                  // b
    0x00, 0x00,                                                              // spare
    0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 0x05, 0x00, 0x00, 0x00,  // c
    0xFF, 0xFF,                                                              // d
    0x07, 0x00, 0x00, 0x00,                                                  // flagged
    0x03, 0x00,                                                              // count
    0x02, 0x00,                                                              // index
    0x34, 0x12, 0x09, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x01,                    // items
};

// at() hands out pointers into this object, so the Fixture must outlive the Records made from it.
struct Fixture {
    Rec rec{};
    Item items[3]{};
    section_fields::Records at() { return {&rec, items}; }
};

// flagged holds 7, which a write stores as it is; only a read turns it into 1.
Fixture filled() {
    Fixture r;
    r.rec = Rec{0xA1, -2, {0x01020304u, 0xA0B0C0D0u, 5}, -1, 7, 3, 2};
    r.items[0] = Item{0x1234, 9};
    r.items[1] = Item{0xFFFF, 0};
    r.items[2] = Item{2, 1};
    return r;
}

TEST(SectionFields, WritesEachFieldLittleEndianInListOrder) {
    Fixture r = filled();
    // The 0xEE fill exposes bytes that a write skips, and the one extra byte at the end shows a
    // write past byte 37.
    std::vector<uint8_t> out(kBytes.size() + 1, 0xEE);  // reserved bytes come out as zeros
    const uint8_t *end = section_fields::write(kLayout, r.at(), out.data());
    EXPECT_EQ(end, out.data() + kBytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), kBytes);
    EXPECT_EQ(out.back(), 0xEE);
}

TEST(SectionFields, ReadsNarrowingWidenedValuesAndNormalisingFlags) {
    std::vector<uint8_t> in = kBytes;
    in[5] = in[6] = 0x77;  // reserved: ignored
    // Bytes 21 to 24 become 00 01 00 00. The low byte is zero, so a read that looked at that byte
    // alone would give 0.
    in[21] = 0x00;
    in[22] = 0x01;  // flagged 0x100: any non-zero value reads as 1
    Fixture r;
    EXPECT_EQ(section_fields::read(kLayout, r.at(), in.data()), in.data() + in.size());
    const Fixture want = filled();
    EXPECT_EQ(r.rec.a, 0xA1);
    EXPECT_EQ(r.rec.b, -2);
    // memcmp is enough for c, an array of whole words without padding. Rec as a whole can't be
    // compared this way: it has padding, and flagged is now 1 against 7 in want.
    EXPECT_EQ(std::memcmp(r.rec.c, want.rec.c, sizeof r.rec.c), 0);
    EXPECT_EQ(r.rec.d, -1);
    EXPECT_EQ(r.rec.flagged, 1u);
    EXPECT_EQ(r.rec.count, 3);
    EXPECT_EQ(r.rec.index, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.items[i].x, want.items[i].x) << i;
        EXPECT_EQ(r.items[i].y, want.items[i].y) << i;
    }
}

TEST(SectionFields, CheckReportsTheFirstValueOutOfItsBounds) {
    EXPECT_FALSE(section_fields::first_fault(kLayout, kBytes.data()));
    // The bytes replace part of the valid kBytes at the given offset. c[2] lies at 7 + 2 * 4 = 15,
    // and 0xFFFE at 19 reads as -2, below the -1 that d allows. The second item's y lies at 29 + 3
    // + 2 = 34, where 10 exceeds 9.
    struct Case {
        const char *what;
        uint32_t offset;
        std::vector<uint8_t> bytes;
        const char *field;  // null: accepted
        uint32_t instance, element;
    } const cases[] = {
        {"reserved bytes are not checked", 5, {0x12, 0x34}, nullptr, 0, 0},
        {"array element above its range", 15, {0xFF, 0xFF, 0xFF, 0xFF}, "c", 0, 2},
        {"signed value below its range", 19, {0xFE, 0xFF}, "d", 0, 0},
        {"signed value above its range", 19, {0x04, 0x00}, "d", 0, 0},
        {"lowest signed value accepted", 19, {0xFF, 0xFF}, nullptr, 0, 0},
        {"count above its range", 25, {0x05, 0x00}, "count", 0, 0},
        {"index beyond its count", 27, {0x04, 0x00}, "index", 0, 0},
        {"index equal to its count", 27, {0x03, 0x00}, nullptr, 0, 0},
        {"second item's value", 34, {0x0A}, "y", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> in = kBytes;
        std::memcpy(in.data() + c.offset, c.bytes.data(), c.bytes.size());
        // The base of 100 only shifts the reported offset; the data is still read from its start.
        // An index fault at 27 comes back as 127.
        const section_fields::Fault f = section_fields::first_fault(kLayout, in.data(), 100);
        if (!c.field) {
            EXPECT_FALSE(f);
            continue;
        }
        // Must stop the test on failure, because the next line follows f.field.
        ASSERT_TRUE(f);
        EXPECT_STREQ(f.field->name, c.field);
        EXPECT_EQ(f.instance, c.instance);
        EXPECT_EQ(f.element, c.element);
        EXPECT_EQ(f.offset, 100 + c.offset);
    }
    // A count lowered below the index it bounds moves the fault to the index.
    std::vector<uint8_t> in = kBytes;
    // A count of 1 is itself within 0 to 4 and passes, which leaves index 2 above its bound.
    in[25] = 1;
    const section_fields::Fault f = section_fields::first_fault(kLayout, in.data());
    ASSERT_TRUE(f);
    EXPECT_STREQ(f.field->name, "index");
}

}  // namespace
