// The wire format: exact bytes of a HELLO, the lengths and limits of the
// variable types, the epoch tag of rollback control types, and a decoder
// that refuses damaged, foreign and malformed datagrams.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "net/znet_proto.h"

namespace {

// The four bytes all differ, so a session id that is read in the wrong byte order or from a
// shifted offset decodes to another value.
constexpr uint32_t kSid = 0xA1B2C3D4u;

// Ticks count up from first_tick and payload byte b of frame i is i * 7 + b, so neighbouring
// frames differ. In frame 20 the first payload byte is 140, which lets a comparison of the last
// frame catch a wrong stride.
std::vector<ZNetWireFrame> frames(int count, int payload_len, uint32_t first_tick = 100) {
    std::vector<ZNetWireFrame> f(count);
    for (int i = 0; i < count; ++i) {
        f[i] = ZNetWireFrame{};
        f[i].tick = first_tick + i;
        f[i].len = static_cast<uint16_t>(payload_len);
        // The fill stops at 32 bytes, the largest payload, while len keeps the requested value.
        for (int b = 0; b < payload_len && b < 32; ++b) f[i].payload[b] = static_cast<uint8_t>(i * 7 + b);
        f[i].valid = 1;
    }
    return f;
}

// Takes a copy because the tests encode one message after another into the same buffer. len must
// be the result of a successful encode: a -1 would put the end of the range before its start.
std::vector<uint8_t> encoded(int len, const uint8_t* buf) { return std::vector<uint8_t>(buf, buf + len); }

// Writes a matching trailer after a test has edited the bytes: the checksum of all but the last
// four bytes, low byte first, so 0x5A3EDA5A becomes 5A DA 3E 5A. Without it the edited datagram
// would already fail on its trailer, and a -1 would say nothing about the length or count check
// under test. The vector must hold at least four bytes, or size() - 4 wraps around.
void reseal(std::vector<uint8_t>& d) {
    const uint32_t h = znet_proto_checksum(d.data(), d.size() - 4);
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = static_cast<uint8_t>(h >> (8 * i));
}

// The type is a 16-bit value at offset 4, low byte first. It is used here only to label failures.
int type_of_bytes(const std::vector<uint8_t>& d) { return d[4] | (d[5] << 8); }

// The last argument stands in for a receiver that expects another magic, while the bytes
// themselves stay unchanged.
int decode(const std::vector<uint8_t>& d, ZNetMsg* m, uint32_t magic = kZNetMagic) {
    return znet_proto_decode(d.data(), static_cast<int>(d.size()), magic, m);
}

TEST(ZNetProto, HelloBytesAndTrailer) {
    uint8_t buf[kZNetMaxDatagram];
    // The expected bytes are the magic at 0..3, the type at 4..5, the session id 1 at 6..9, the
    // arguments 0, 2 and 3 at 10..12, the version at 13 and the trailer at 14..17. Changing any of
    // these offsets breaks peers that speak the present format.
    const int n = znet_proto_encode_hello(buf, sizeof buf, kZNetMagic, 1, 0, 2, 3);
    // The trailer was computed with a separate FNV-1a 32 written in Python
    // over bytes 0..13.
    const std::vector<uint8_t> expect = {0x54, 0x45, 0x4E, 0x5A, 0x01, 0x00, 0x01, 0x00, 0x00,
                                         0x00, 0x00, 0x02, 0x03, 0x03, 0x5A, 0xDA, 0x3E, 0x5A};
    ASSERT_EQ(n, 18);
    EXPECT_EQ(encoded(n, buf), expect);
    ZNetMsg m;
    // Decodes the literal bytes and not the encoder's output, so a mistake made the same way in
    // both directions still shows up.
    ASSERT_EQ(decode(expect, &m), 0);
    EXPECT_EQ(m.type, kZNetHello);
    EXPECT_EQ(m.session_id, 1u);
    EXPECT_EQ(m.seat_count, 2);
    EXPECT_EQ(m.delay, 3);
    EXPECT_EQ(m.version, 3);
    // The encoder asks for a 20-byte buffer.
    EXPECT_EQ(znet_proto_encode_hello(buf, 19, kZNetMagic, 1, 0, 2, 3), -1);
}

TEST(ZNetProto, FixedLengthsOfEveryType) {
    // Every lambda in the table writes into this one buffer, so a message has to be decoded before
    // the next one is encoded.
    uint8_t b[kZNetMaxDatagram];
    const int cap = sizeof b;
    const uint8_t chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The rows mirror each other, which makes a decoder that reads row 0 twice visible. Two rows
    // of 9 bytes take 18 of the 52 bytes expected below.
    const uint8_t rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}};
    // One frame without payload gives the smallest INPUT: 18 bytes before the frames, 4 for the
    // tick, 2 for the length and 4 for the trailer make 28.
    const auto f = frames(1, 0);
    // The encode call is stored and not run while the table is built, since all entries share the
    // buffer. Two entries expect kZNetStateProbe, because the plain and the extended probe are one
    // type on the wire.
    struct Case {
        const char* name;
        std::function<int()> encode;
        int expect;
        uint16_t type;
    } cases[] = {
        {"hello", [&] { return znet_proto_encode_hello(b, cap, kZNetMagic, kSid, 1, 2, 3); }, 18, kZNetHello},
        {"ready", [&] { return znet_proto_encode_ready(b, cap, kZNetMagic, kSid, 1); }, 18, kZNetReady},
        {"start", [&] { return znet_proto_encode_start(b, cap, kZNetMagic, kSid, 0); }, 18, kZNetStart},
        {"input", [&] { return znet_proto_encode_input(b, cap, kZNetMagic, kSid, 1, 0, 0, f.data(), 1); }, 28,
         kZNetInput},
        {"delay_sync", [&] { return znet_proto_encode_delay_sync(b, cap, kZNetMagic, kSid, 4, 99); }, 22,
         kZNetDelaySync},
        {"input_confirm",
         [&] { return znet_proto_encode_input_confirm(b, cap, kZNetMagic, kSid, 1, 2, 3, 4); }, 26,
         kZNetInputConfirm},
        {"bye", [&] { return znet_proto_encode_bye(b, cap, kZNetMagic, kSid, 1); }, 18, kZNetBye},
        {"state_begin",
         [&] { return znet_proto_encode_state_begin(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5, 6); }, 30,
         kZNetStateBegin},
        {"state_chunk",
         [&] { return znet_proto_encode_state_chunk(b, cap, kZNetMagic, kSid, 1, 2, 3, chunk, 8); }, 38,
         kZNetStateChunk},
        {"state_ack", [&] { return znet_proto_encode_state_ack(b, cap, kZNetMagic, kSid, 1, 2, 3); }, 26,
         kZNetStateAck},
        {"state_probe",
         [&] { return znet_proto_encode_state_probe(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5); }, 26,
         kZNetStateProbe},
        {"state_probe_ex",
         [&] { return znet_proto_encode_state_probe_ex(b, cap, kZNetMagic, kSid, 1, 2, 3, 0x06, 4, 5); }, 26,
         kZNetStateProbe},
        {"state_probe_reply",
         [&] { return znet_proto_encode_state_probe_reply(b, cap, kZNetMagic, kSid, 1, 2, 3, 7, 4, 5); }, 26,
         kZNetStateProbeReply},
        {"sio_multi_xfer",
         [&] { return znet_proto_encode_sio_multi_xfer(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5); }, 24,
         kZNetSioMultiXfer},
        {"state_probe_done",
         [&] { return znet_proto_encode_state_probe_done(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5); }, 26,
         kZNetStateProbeDone},
        {"rb_sync",
         [&] { return znet_proto_encode_rb_sync(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5, 6, 7, 8); }, 34,
         kZNetRbSync},
        {"rb_seal_rows",
         [&] { return znet_proto_encode_rb_seal_rows(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5, 6, rows, 2); },
         52, kZNetRbSealRows},
        {"rb_baseline",
         [&] { return znet_proto_encode_rb_baseline(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 1, 5, 6); }, 40,
         kZNetRbBaseline},
        {"rb_post", [&] { return znet_proto_encode_rb_post(b, cap, kZNetMagic, kSid, 1, 1, 2, 3, 4, 5); }, 32,
         kZNetRbPost},
        {"rb_frame_commit",
         [&] { return znet_proto_encode_rb_frame_commit(b, cap, kZNetMagic, kSid, 1, 2, 3); }, 24,
         kZNetRbFrameCommit},
        {"rb_resolved", [&] { return znet_proto_encode_rb_resolved(b, cap, kZNetMagic, kSid, 1, 2); }, 20,
         kZNetRbResolved},
        {"modset", [&] { return znet_proto_encode_modset(b, cap, kZNetMagic, kSid, 1, "abc"); }, 21,
         kZNetModset},
        {"modset_ack", [&] { return znet_proto_encode_modset_ack(b, cap, kZNetMagic, kSid, 1, 0, "ok"); }, 20,
         kZNetModsetAck},
    };
    for (const Case& c : cases) {
        const int n = c.encode();
        // EXPECT lets the remaining types run after a wrong length.
        EXPECT_EQ(n, c.expect) << c.name;
        // A refused encode has no bytes to look at, and its negative length would make a broken
        // range for the copy below.
        if (n <= 0) continue;
        ZNetMsg m;
        ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0) << c.name;
        EXPECT_EQ(m.type, c.type) << c.name;
        EXPECT_EQ(m.session_id, kSid) << c.name;
        // Fixed layouts accept extra bytes before the trailer; rollback
        // control types take exactly two (the epoch tag).
        std::vector<uint8_t> longer(b, b + n);
        // The bytes go in front of the trailer, and resealing then makes the trailer cover them.
        // Appended at the end they would be read as part of the trailer instead.
        longer.insert(longer.end() - 4, {0xEE, 0xEE, 0xEE});
        reseal(longer);
        // INPUT and STATE_CHUNK carry counts that settle their length, and rollback control has
        // its own rule, so nothing is asserted for them here. The MODSET types do take part: three
        // more bytes keep their texts far below the limits.
        const bool fixed =
            c.type != kZNetInput && c.type != kZNetStateChunk && !znet_proto_is_rb_control(c.type);
        if (fixed) EXPECT_EQ(decode(longer, &m), 0) << c.name;
    }
    // Fields land where the layout puts them.
    ZNetMsg m;
    int n = znet_proto_encode_state_probe_reply(b, cap, kZNetMagic, kSid, 3, 9, 2, 7, 1000, 55);
    ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.flag13, 1);  // the answer is written as 0 or 1
    EXPECT_EQ(m.size, 1000u);
    EXPECT_EQ(m.sim_tick, 55u);
    // Unlike the reply, whose 7 arrived as 1, the extended probe carries its flag byte through
    // unchanged.
    n = znet_proto_encode_state_probe_ex(b, cap, kZNetMagic, kSid, 3, 9, 2, 0x06, 1000, 55);
    ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.flag13, 0x06);
    n = znet_proto_encode_rb_seal_rows(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5, 6, rows, 2);
    ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.row_count, 2);
    EXPECT_EQ(m.first_row_tick, 6u);
    // Comparing the second row proves the 9-byte stride as well as the start of the rows.
    EXPECT_EQ(0, memcmp(m.rows[1], rows[1], 9));
    n = znet_proto_encode_delay_sync(b, cap, kZNetMagic, kSid, 6, 1016);
    ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.new_delay, 6);
    EXPECT_EQ(m.apply_tick, 1016u);
    // The epoch 0x0102 would come back as 0x0201 if its two bytes were swapped.
    n = znet_proto_encode_input_confirm(b, cap, kZNetMagic, kSid, 2, 0x0102, 77, 0xDEADBEEF);
    ASSERT_EQ(znet_proto_decode(b, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.seat, 2);
    EXPECT_EQ(m.epoch, 0x0102);
    EXPECT_EQ(m.tick, 77u);
    EXPECT_EQ(m.check, 0xDEADBEEFu);
}

TEST(ZNetProto, InputLimits) {
    uint8_t buf[kZNetMaxDatagram];
    const auto f21 = frames(21, 32);
    uint32_t acks[8];
    for (int i = 0; i < 8; ++i) acks[i] = 100u + i;
    // The largest 32-bit value has to pass through as an ordinary ack entry, without shortening
    // the list or being refused.
    acks[5] = 0xFFFFFFFFu;

    const int n =
        znet_proto_encode_input_acks(buf, sizeof buf, kZNetMagic, kSid, 2, 7, 99, f21.data(), 21, acks, 8);
    // The largest INPUT tried here: 18 + 21 * (4 + 2 + 32) = 816, then one count byte and 8 * 4
    // bytes of acks make 849, and the trailer makes 853.
    ASSERT_EQ(n, 853);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.frame_count, 21);
    EXPECT_EQ(m.epoch, 7);
    EXPECT_EQ(m.ack_tick, 99u);
    EXPECT_EQ(m.ack_count, 8);
    EXPECT_EQ(m.acks[5], 0xFFFFFFFFu);
    EXPECT_EQ(m.frames[20].tick, 120u);
    EXPECT_EQ(0, memcmp(m.frames[20].payload, f21[20].payload, 32));

    // One frame over the limit of 21 is refused outright and not cut down to 21, so a caller with
    // more frames has to split them itself.
    const auto f22 = frames(22, 32);
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kZNetMagic, kSid, 0, 0, 0, f22.data(), 22), -1);
    auto long_payload = frames(1, 0);
    // Only len is raised, the payload array stays at 32 bytes. The encoder has to refuse on len
    // before it copies anything, or it would read past the payload.
    long_payload[0].len = 33;
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kZNetMagic, kSid, 0, 0, 0, long_payload.data(), 1),
              -1);
    // An ack block of two entries is refused, while blocks of 3, 4 and 8 are accepted in these
    // tests.
    EXPECT_EQ(
        znet_proto_encode_input_acks(buf, sizeof buf, kZNetMagic, kSid, 0, 0, 0, f21.data(), 1, acks, 2), -1);
    // Room for the plain message but not the ack block.
    EXPECT_EQ(znet_proto_encode_input_acks(buf, 849, kZNetMagic, kSid, 2, 7, 99, f21.data(), 21, acks, 8),
              -1);

    // Malformed INPUTs built by hand from a valid one.
    const auto f2 = frames(2, 4);
    // Offsets for the edits below: the frame count is at 11, the frames at 18..37 with 10 bytes
    // each, the ack count at 38, the three acks at 39..50 and the trailer at 51..54.
    const int base =
        znet_proto_encode_input_acks(buf, sizeof buf, kZNetMagic, kSid, 1, 0, 0, f2.data(), 2, acks, 3);
    ASSERT_EQ(base, 18 + 2 * 10 + 1 + 12 + 4);
    const std::vector<uint8_t> good(buf, buf + base);
    ASSERT_EQ(decode(good, &m), 0);
    {
        auto d = good;  // ack count 2
        d[38] = 2;
        // Removes the last ack, bytes 47..50, so that the length agrees with the new count. What
        // remains wrong is the count of 2 itself.
        d.erase(d.end() - 8, d.end() - 4);
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1);
    }
    {
        auto d = good;  // ack block one byte short
        // Removes byte 50, the end of the last ack. The count still says 3 but only 11 of the 12
        // bytes follow.
        d.erase(d.end() - 5);
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1);
    }
    {
        auto d = good;  // first payload length 33
        // Byte 22 is the low byte of the first frame's length, after its 4-byte tick at 18..21. A
        // length of 33 would overrun the 32-byte payload if it were copied.
        d[22] = 33;
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1);
    }
    {
        auto d = good;  // frame count 0
        // An INPUT without frames is not a valid message, even though the rest of it is intact.
        d[11] = 0;
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1);
    }
}

// An input carrying confirmations (and frame commits), with and without an
// ack block: the block after the frames is the tag byte, a count of tick
// and check pairs (1..25) and a count of commits (0..4); any other length
// or count is refused, and a plain input stays as it was.
TEST(ZNetProto, InputCarriesConfirmations) {
    uint8_t buf[kZNetMaxDatagram];
    const auto f2 = frames(2, 4);
    const uint32_t acks[3] = {7, 8, 9};
    // Both arrays hold one entry more than the limit, so the refused calls with 26 and 5 entries
    // still point at real data.
    ZNetTickValue confirms[26], commits[5];
    // Confirmations run down from tick 40 and commits run up from tick 30, and their values differ
    // in the top byte. Entries that land in the wrong list or in reverse order are therefore
    // noticed.
    for (int i = 0; i < 26; ++i) confirms[i] = ZNetTickValue{uint32_t(40 - i), 0xC0000000u + uint32_t(i)};
    for (int i = 0; i < 5; ++i) commits[i] = ZNetTickValue{uint32_t(30 + i), 0xD0000000u + uint32_t(i)};
    // The lengths add up as 18 before the frames, 20 for two frames, 3 for the tag and the two
    // counts, 8 for each pair and 4 for the trailer. An ack block of three adds 13, so the case 3,
    // 2, 1 comes to 82.
    struct Case {
        int ack_count, confirm_count, commit_count, length;  // -1: refused
    } const cases[] = {{0, 1, 0, 18 + 20 + 3 + 8 + 4},
                       {0, 25, 4, 18 + 20 + 3 + 8 * 29 + 4},
                       {3, 2, 1, 18 + 20 + 13 + 3 + 24 + 4},
                       {0, 0, 0, -1},
                       {0, 26, 0, -1},
                       {0, 1, 5, -1}};
    for (const Case& c : cases) {
        // Packs the three counts into one number for failure messages: 0, 25, 4 prints as 254.
        SCOPED_TRACE(c.ack_count * 100 + c.confirm_count * 10 + c.commit_count);
        const int n =
            znet_proto_encode_input_confirms(buf, sizeof buf, kZNetMagic, kSid, 1, 5, 33, f2.data(), 2, acks,
                                             c.ack_count, confirms, c.confirm_count, commits, c.commit_count);
        ASSERT_EQ(n, c.length);
        if (n < 0) continue;
        ZNetMsg m;
        ASSERT_EQ(znet_proto_decode(buf, n, kZNetMagic, &m), 0);
        EXPECT_EQ(m.type, kZNetInput);
        EXPECT_EQ(m.frame_count, 2);
        EXPECT_EQ(m.epoch, 5);
        EXPECT_EQ(m.ack_count, c.ack_count);
        EXPECT_EQ(m.input_confirms, 1);
        // The first confirmation lands in tick and check, the same fields that INPUT_CONFIRM
        // fills. Only the others go into confirms, which is why the count below is one smaller and
        // the index is shifted by one.
        EXPECT_EQ(m.tick, 40u);
        EXPECT_EQ(m.check, 0xC0000000u);
        ASSERT_EQ(m.confirm_count, c.confirm_count - 1);
        for (int i = 1; i < c.confirm_count; ++i) EXPECT_EQ(m.confirms[i - 1].tick, uint32_t(40 - i));
        ASSERT_EQ(m.commit_count, c.commit_count);
        for (int i = 0; i < c.commit_count; ++i) EXPECT_EQ(m.commits[i].value, 0xD0000000u + uint32_t(i));
    }
    // Damaged blocks, from a valid one with an ack block (tag at 51).
    const int base = znet_proto_encode_input_confirms(buf, sizeof buf, kZNetMagic, kSid, 1, 5, 33, f2.data(),
                                                      2, acks, 3, confirms, 2, commits, 1);
    // In these 82 bytes the tag is at 51, the confirmation count at 52, two pairs at 53..68, the
    // commit count at 69, one commit at 70..77 and the trailer at 78..81.
    const std::vector<uint8_t> good(buf, buf + base);
    ZNetMsg m;
    ASSERT_EQ(decode(good, &m), 0);
    ASSERT_EQ(good[51], kZNetInputConfirmTag);
    // Each entry changes one thing in a fresh copy. A count of 3 is within the limit but does not
    // fit the data: the commit count would then be looked for at 53 + 3 * 8 = 77, inside the only
    // commit.
    struct Damage {
        const char* what;
        int at, value;  // value -1: the byte is removed
    } const damages[] = {{"another tag", 51, 0xC4},    {"no confirmation", 52, 0},
                         {"26 confirmations", 52, 26}, {"one confirmation more than sent", 52, 3},
                         {"five commits", 69, 5},      {"a byte short", 70, -1}};
    for (const Damage& g : damages) {
        auto d = good;
        if (g.value < 0)
            d.erase(d.begin() + g.at);
        else
            d[size_t(g.at)] = uint8_t(g.value);
        // With a matching trailer again, the refusal has to come from the check of the block.
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1) << g.what;
    }
    // A plain input carries none.
    const int plain = znet_proto_encode_input(buf, sizeof buf, kZNetMagic, kSid, 1, 5, 33, f2.data(), 2);
    ASSERT_EQ(znet_proto_decode(buf, plain, kZNetMagic, &m), 0);
    // The last message that decoded into m did carry confirmations, so the decoder has to write
    // this zero itself and may not leave an old value standing.
    EXPECT_EQ(m.input_confirms, 0);
}

TEST(ZNetProto, StateChunkLengths) {
    // One byte more than the largest chunk, so the refused call with 1121 still has a real source
    // behind it.
    std::vector<uint8_t> data(1121, 0xAB);
    uint8_t buf[kZNetMaxDatagram + 64];
    const int n =
        znet_proto_encode_state_chunk(buf, sizeof buf, kZNetMagic, kSid, 1, 9, 4096, data.data(), 1120);
    // 26 bytes before the data, 1120 of data and 4 of trailer.
    ASSERT_EQ(n, 1150);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.chunk_len, 1120);
    EXPECT_EQ(m.offset, 4096u);
    EXPECT_EQ(m.chunk[1119], 0xAB);
    EXPECT_EQ(znet_proto_encode_state_chunk(buf, sizeof buf, kZNetMagic, kSid, 1, 9, 0, data.data(), 0), -1);
    EXPECT_EQ(znet_proto_encode_state_chunk(buf, sizeof buf, kZNetMagic, kSid, 1, 9, 0, data.data(), 1121),
              -1);

    // Lengths 0 and 1121 written by hand are refused by the decoder.
    for (int bad : {0, 1121}) {
        // The vector is sized to match the bad length, 1151 bytes for 1121, so that a mismatch
        // between length and size cannot be the reason for the refusal.
        std::vector<uint8_t> d(26 + (bad ? bad : 0) + 4, 0);
        std::memcpy(d.data(), buf, 26);
        // The chunk length is at 22..23, low byte first: 1121 is 0x0461 and is written as 61 04.
        d[22] = static_cast<uint8_t>(bad);
        d[23] = static_cast<uint8_t>(bad >> 8);
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1) << bad;
    }
}

TEST(ZNetProto, RollbackEpochTag) {
    uint8_t buf[64];
    const int n = znet_proto_encode_rb_resolved(buf, sizeof buf, kZNetMagic, kSid, 3, 777);
    ASSERT_EQ(n, 20);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kZNetMagic, &m), 0);
    // A message without a tag reports 0 here and not an error, so plain messages stay readable.
    EXPECT_EQ(m.epoch_tag, 0);
    EXPECT_EQ(m.resolved_tick, 777u);

    uint8_t tagged[64];
    std::memcpy(tagged, buf, n);
    // The tag needs 22 bytes and only 21 are offered. The refused call must leave the message
    // intact, because the next call tags the same bytes.
    EXPECT_EQ(znet_proto_tag_rb_epoch(tagged, n, n + 1, 0x1234), -1);  // no room
    const int t = znet_proto_tag_rb_epoch(tagged, n, sizeof tagged, 0x1234);
    // The two tag bytes go between the body and the trailer, and the trailer is computed anew,
    // otherwise the decode below would fail. The result is the new length, which is the one to
    // send.
    ASSERT_EQ(t, 22);
    ASSERT_EQ(znet_proto_decode(tagged, t, kZNetMagic, &m), 0);
    EXPECT_EQ(m.epoch_tag, 0x1234);
    EXPECT_EQ(m.resolved_tick, 777u);

    // 21 and 23 bytes with a good trailer: neither plain nor tagged.
    for (int len : {21, 23}) {
        // Keeps the 16 body bytes and the 2 tag bytes, then grows to the odd length. The last four
        // bytes are overwritten by the new trailer.
        std::vector<uint8_t> d(tagged, tagged + 18);
        d.resize(len, 0);
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1) << len;
    }
    // The rollback control types are the closed range 20..25, checked on both sides of each end.
    // Only these accept the epoch tag.
    EXPECT_TRUE(znet_proto_is_rb_control(20));
    EXPECT_TRUE(znet_proto_is_rb_control(25));
    EXPECT_FALSE(znet_proto_is_rb_control(19));
    EXPECT_FALSE(znet_proto_is_rb_control(26));
}

TEST(ZNetProto, ModsetTextLimits) {
    std::vector<uint8_t> buf(2048);
    ZNetMsg m;
    const std::string ok(1023, 'x');
    int n = znet_proto_encode_modset(buf.data(), 2048, kZNetMagic, kSid, 1, ok.c_str());
    ASSERT_EQ(n, 18 + 1023);
    ASSERT_EQ(znet_proto_decode(buf.data(), n, kZNetMagic, &m), 0);
    // Building a string from m.text relies on the decoder ending the text with a zero byte, also
    // at the full 1023 characters.
    EXPECT_EQ(std::string(m.text), ok);
    const std::string too_long(1024, 'y');
    n = znet_proto_encode_modset(buf.data(), 2048, kZNetMagic, kSid, 1, too_long.c_str());
    // The encoder still writes 1024 characters but the decoder refuses them. A positive length
    // from the encoder is therefore no proof that the peer will accept the text.
    ASSERT_EQ(n, 18 + 1024);
    EXPECT_EQ(znet_proto_decode(buf.data(), n, kZNetMagic, &m), -1);
    // A null text is encoded like an empty one, leaving the 18 bytes around it.
    EXPECT_EQ(znet_proto_encode_modset(buf.data(), 2048, kZNetMagic, kSid, 1, nullptr), 18);

    // The temporary string lives until the end of the full expression, long enough for the encoder
    // to read it.
    n = znet_proto_encode_modset_ack(buf.data(), 2048, kZNetMagic, kSid, 1, 3, std::string(95, 'a').c_str());
    ASSERT_EQ(znet_proto_decode(buf.data(), n, kZNetMagic, &m), 0);
    EXPECT_EQ(m.status, 3);
    EXPECT_EQ(m.text_len, 95);
    n = znet_proto_encode_modset_ack(buf.data(), 2048, kZNetMagic, kSid, 1, 3, std::string(200, 'a').c_str());
    // The ack text is cut to 96 characters, one more than the decoder takes. Callers have to keep
    // it to 95 themselves.
    EXPECT_EQ(n, 18 + 96);
    EXPECT_EQ(znet_proto_decode(buf.data(), n, kZNetMagic, &m), -1);
}

TEST(ZNetProto, ShortDatagramsFailOnTheirTypeMinimum) {
    ZNetMsg m;
    // Ten bytes is the shortest length that keeps the type readable: 4 of magic, 2 of type and 4
    // of trailer. Any shorter and reseal would write over the type, so the refusal would no longer
    // be about HELLO's own minimum.
    for (int len = 10; len <= 13; ++len) {
        std::vector<uint8_t> d(len, 0);
        d[0] = 0x54, d[1] = 0x45, d[2] = 0x4E, d[3] = 0x5A;
        d[4] = kZNetHello;
        reseal(d);
        EXPECT_EQ(decode(d, &m), -1) << len;
    }
    std::vector<uint8_t> nine(9, 0);
    EXPECT_EQ(decode(nine, &m), -1);
    // The length is plausible on purpose, so the null pointer itself has to be noticed.
    EXPECT_EQ(znet_proto_decode(nullptr, 18, kZNetMagic, &m), -1);
    // A type that does not exist, with a good trailer.
    uint8_t buf[32];
    const int n = znet_proto_encode_bye(buf, sizeof buf, kZNetMagic, kSid, 1);
    std::vector<uint8_t> d(buf, buf + n);
    d[4] = 17;
    reseal(d);
    EXPECT_EQ(decode(d, &m), -1);
}

// Every valid datagram of the table, damaged in every way: a single flipped
// byte anywhere, another magic, and random mutations.
TEST(ZNetProto, DamagedDatagramsNeverDecode) {
    std::vector<std::vector<uint8_t>> valid;
    uint8_t b[kZNetMaxDatagram];
    const int cap = sizeof b;
    const auto f = frames(5, 8);
    uint32_t acks[4] = {1, 2, 3, 0xFFFFFFFFu};
    const uint8_t chunk[40] = {7};
    valid.push_back(encoded(znet_proto_encode_hello(b, cap, kZNetMagic, kSid, 1, 2, 3), b));
    valid.push_back(encoded(znet_proto_encode_input(b, cap, kZNetMagic, kSid, 1, 4, 5, f.data(), 5), b));
    valid.push_back(
        encoded(znet_proto_encode_input_acks(b, cap, kZNetMagic, kSid, 1, 4, 5, f.data(), 5, acks, 4), b));
    valid.push_back(encoded(znet_proto_encode_input_confirm(b, cap, kZNetMagic, kSid, 1, 2, 3, 4), b));
    valid.push_back(encoded(znet_proto_encode_state_chunk(b, cap, kZNetMagic, kSid, 1, 2, 3, chunk, 40), b));
    valid.push_back(encoded(znet_proto_encode_rb_sync(b, cap, kZNetMagic, kSid, 1, 2, 3, 4, 5, 6, 7, 8), b));
    valid.push_back(encoded(znet_proto_encode_modset(b, cap, kZNetMagic, kSid, 1, "mods"), b));

    ZNetMsg m;
    for (const auto& v : valid) {
        // Every sample must decode before it is damaged, or the refusals below would prove
        // nothing.
        ASSERT_EQ(decode(v, &m), 0);
        EXPECT_EQ(decode(v, &m, kZNetMagic ^ 1), -1);
        for (size_t i = 0; i < v.size(); ++i) {
            auto d = v;
            // The trailer is left as it was. FNV-1a mixes each byte by an xor and a multiplication
            // with an odd number, both reversible, so a single changed byte cannot give the same
            // hash. A flip inside the trailer simply no longer matches.
            d[i] ^= 0x01;
            EXPECT_EQ(decode(d, &m), -1) << "type " << type_of_bytes(v) << " byte " << i;
        }
    }

    // With a fixed seed the standard generator gives the same sequence on every run, so a failing
    // mutation number can be reproduced. Adding a sample to valid changes which mutations are
    // drawn.
    std::mt19937 rng(20240611u);
    int mutated = 0;
    while (mutated < 200) {
        auto d = valid[rng() % valid.size()];
        const auto original = d;
        switch (rng() % 4) {
            case 0:  // a random byte
                d[rng() % d.size()] = static_cast<uint8_t>(rng());
                break;
            case 1:  // cut the tail
                // The new size is below the old one and can be 0, which covers the empty datagram
                // too.
                d.resize(rng() % d.size());
                break;
            case 2:  // grow the tail
                d.push_back(static_cast<uint8_t>(rng()));
                break;
            default:  // several bits at once
                for (int k = 0; k < 4; ++k) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
        }
        // A random byte can equal the old one, and two flips of the same bit cancel out. Such a
        // copy is still valid and would decode, so it is neither checked nor counted towards the
        // 200.
        if (d == original) continue;
        ++mutated;
        EXPECT_EQ(decode(d, &m), -1) << "mutation " << mutated;
    }
}

}  // namespace
