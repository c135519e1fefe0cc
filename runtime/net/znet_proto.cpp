// Encoders and the decoder of the netplay wire format: a 10-byte header
// (magic, type, session id), the type's fields and an FNV-1a 32 trailer over
// everything before it; rollback control types may carry a resync epoch tag.

#include "net/znet_proto.h"

#include <cstring>

#include "base/fnv1a.h"

namespace {

// Multi-byte fields go out low byte first, a byte at a time, so the format does not depend on the
// machine's byte order and fields may sit at odd offsets.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// 0x12345678 is written as 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t* p) {
    // The bytes are widened before the shift; a byte promoted to int and shifted by 24 could reach
    // the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Clears len bytes and writes the header.
void begin(uint8_t* out, int len, uint32_t magic, uint16_t type, uint32_t sid) {
    // Bytes that a type leaves unused go out as zero. Without this they would carry whatever the
    // buffer held before and change the checksum.
    memset(out, 0, static_cast<size_t>(len));
    put32(out, magic);
    put16(out + 4, type);
    put32(out + 6, sid);
}

// Writes the trailer over the first len - 4 bytes and returns len.
int finish(uint8_t* out, int len) {
    // The checksum covers the header and the fields, so this comes after the last write to them; a
    // field changed later makes the decoder refuse the datagram.
    put32(out + len - 4, znet_proto_checksum(out, static_cast<size_t>(len - 4)));
    return len;
}

// The smallest valid length of each type (its fixed length; the variable
// types their least), 0 for a type that does not exist.
int min_length(uint16_t type) {
    // These lengths let the decoder read the fixed fields without a check for each. They include
    // the 10-byte header and the 4-byte trailer, so 26 leaves 12 bytes of fields at offsets 10 to
    // 21. A new type needs an entry here as well as a case in znet_proto_decode.
    switch (type) {
        case kZNetHello:
        case kZNetReady:
        case kZNetStart:
        case kZNetBye:
        case kZNetModset:
        case kZNetModsetAck:
            return 18;
        case kZNetInput:
        case kZNetDelaySync:
            // An input has 18 fixed bytes and the trailer here, without a frame; decode_input goes
            // on to require at least one.
            return 22;
        case kZNetInputConfirm:
        case kZNetStateAck:
        case kZNetStateProbe:
        case kZNetStateProbeReply:
        case kZNetStateProbeDone:
            return 26;
        case kZNetStateBegin:
        case kZNetStateChunk:
            // A chunk has 26 fixed bytes and the trailer, no data counted; a chunk without data
            // passes this test and is refused by its own case in the decoder.
            return 30;
        case kZNetSioMultiXfer:
        case kZNetRbFrameCommit:
            return 24;
        case kZNetRbSync:
        case kZNetRbSealRows:
            return 34;
        case kZNetRbBaseline:
            return 40;
        case kZNetRbPost:
            return 32;
        case kZNetRbResolved:
            return 20;
        default:
            return 0;
    }
}

// After the fixed part of a rollback control datagram either the trailer
// follows at once or exactly the two bytes of the epoch tag.
bool read_epoch_tag(const uint8_t* d, int len, int fixed_end, ZNetMsg* m) {
    // A sync has its fixed fields up to offset 30: at length 34 the rest is 0 and there is no tag,
    // at 36 it is 2 and the tag is read. Other lengths are refused, so unlike most fixed types
    // these tolerate no extra bytes. Without a tag epoch_tag keeps the zero of the decoder's
    // clearing.
    const int rest = len - 4 - fixed_end;
    if (rest == 0) return true;
    if (rest != 2) return false;
    m->epoch_tag = get16(d + fixed_end);
    return true;
}

// Reads the frames, then an optional list of acknowledgements, then an optional block of
// confirmations, in that order, and accepts the datagram only when the last part ends exactly at
// the trailer. Fields are stored along the way, so after a refusal the message is partly filled
// and must not be used.
bool decode_input(const uint8_t* d, int len, ZNetMsg* m) {
    m->seat = d[10];
    m->frame_count = d[11];
    m->epoch = get16(d + 12);
    m->ack_tick = get32(d + 14);
    // Checked before the loop because the count indexes the fixed array of frames.
    if (m->frame_count < 1 || m->frame_count > kZNetMaxInputFrames) return false;
    const int end = len - 4;
    int pos = 18;
    for (int i = 0; i < m->frame_count; ++i) {
        // The frame's 6 bytes of tick and length must lie before the trailer before they are read;
        // the payload gets its own check once its length is known. Two frames with 8 bytes each
        // move the position from 18 to 32 and then 46.
        if (pos + 6 > end) return false;
        const uint16_t plen = get16(d + pos + 4);
        if (plen > kZNetMaxPayload || pos + 6 + plen > end) return false;
        ZNetWireFrame& f = m->frames[i];
        f.tick = get32(d + pos);
        f.len = plen;
        memcpy(f.payload, d + pos + 6, plen);
        f.valid = 1;
        pos += 6 + plen;
    }
    if (pos == end) return true;
    // One byte tells the two optional parts apart: the tag opens the confirmations, and any other
    // value must be a count of acknowledgements. The tag must therefore stay outside 3 to 8, or a
    // list of that count would be taken for confirmations.
    if (d[pos] != kZNetInputConfirmTag) {
        const int n = d[pos];
        // A list takes its count byte and four bytes an entry: three entries take 13 bytes.
        if (n < 3 || n > 8 || pos + 1 + 4 * n > end) return false;
        m->ack_count = static_cast<uint8_t>(n);
        for (int k = 0; k < n; ++k) m->acks[k] = get32(d + pos + 1 + 4 * k);
        pos += 1 + 4 * n;
        if (pos == end) return true;
        if (d[pos] != kZNetInputConfirmTag) return false;
    }
    // The confirmations riding the input: the tag, a count (1..25) of
    // tick and check pairs, a count (0..4) of frame commits.
    if (pos + 2 > end) return false;
    const int nc = d[pos + 1];
    if (nc < 1 || nc > 1 + kZNetMaxConfirmWindow) return false;
    // With the tag at offset 46 and two confirmations the pairs fill 48 to 63 and the commit count
    // is at 64. One commit then fills 65 to 72, so the trailer must begin at 73.
    const int at_commits = pos + 2 + 8 * nc;
    if (at_commits + 1 > end) return false;
    const int nm = d[at_commits];
    if (nm > kZNetMaxCarriedCommits || at_commits + 1 + 8 * nm != end) return false;
    // The first pair goes to tick and check, the same fields a separate confirmation fills; the
    // others go to the confirms array from index 0. That is why confirm_count is one less than the
    // count on the wire.
    m->tick = get32(d + pos + 2);
    m->check = get32(d + pos + 6);
    for (int i = 1; i < nc; ++i)
        m->confirms[i - 1] = ZNetTickValue{get32(d + pos + 2 + 8 * i), get32(d + pos + 6 + 8 * i)};
    for (int i = 0; i < nm; ++i)
        m->commits[i] = ZNetTickValue{get32(d + at_commits + 1 + 8 * i), get32(d + at_commits + 5 + 8 * i)};
    // Tells an input that carried confirmations from one that did not, whose tick and check are
    // merely zero.
    m->input_confirms = 1;
    m->confirm_count = static_cast<uint8_t>(nc - 1);
    m->commit_count = static_cast<uint8_t>(nm);
    return true;
}

}  // namespace

// Both the encoders and the decoder take the trailer from here, so a change of the function alters
// the format on both sides at once and shuts out peers without the change.
uint32_t znet_proto_checksum(const void* data, size_t len) { return fnv1a32(data, len); }

uint32_t znet_checksum(const void* data, size_t len) { return znet_proto_checksum(data, len); }

// A range test: it holds as long as the rollback control types are numbered together between these
// two, so a new type placed there has to accept an epoch tag in the decoder.
bool znet_proto_is_rb_control(int type) { return type >= kZNetRbSync && type <= kZNetRbResolved; }

// Works on a finished datagram in place: the tag replaces the old trailer and a new trailer
// follows. A 34-byte sync gets its tag at 30 and its trailer at 32 and becomes 36 bytes long. The
// type is not checked here; a second tag would leave 4 bytes after the fixed part, which the
// decoder refuses.
int znet_proto_tag_rb_epoch(uint8_t* buf, int len, int cap, uint16_t epoch) {
    if (!buf || len < 14 || cap < len + 2) return -1;
    put16(buf + len - 4, epoch);
    return finish(buf, len + 2);
}

int znet_proto_encode_hello(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                            uint8_t seat_count, uint8_t delay) {
    if (!out || cap < 20) return -1;
    begin(out, 18, magic, kZNetHello, sid);
    out[10] = seat;
    out[11] = seat_count;
    out[12] = delay;
    // The version travels in the hello alone; the decoder stores it without comparing it, so the
    // judgement is left to whoever handles the message.
    out[13] = kZNetWireVersion;
    return finish(out, 18);
}

int znet_proto_encode_ready(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat) {
    if (!out || cap < 18) return -1;
    begin(out, 18, magic, kZNetReady, sid);
    out[10] = seat;
    return finish(out, 18);
}

int znet_proto_encode_start(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint32_t start_tick) {
    if (!out || cap < 20) return -1;
    begin(out, 18, magic, kZNetStart, sid);
    // The tick takes the bytes from 10 on, so this type has no seat.
    put32(out + 10, start_tick);
    return finish(out, 18);
}

// Writes the frames one after another behind 18 fixed bytes, each as tick, length and payload. Two
// frames with 8 bytes each give 18 + 14 + 14 + 4 = 50. A failure midway leaves the buffer partly
// written and without a valid trailer, so the result must be checked before sending.
int znet_proto_encode_input(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat, uint16_t epoch,
                            uint32_t ack_tick, const ZNetWireFrame* frames, int count) {
    if (!out || cap < 32 || !frames || count < 1 || count > kZNetMaxInputFrames) return -1;
    // Clearing the fixed part is enough, since the bytes after it are all written by the loop and
    // the trailer.
    begin(out, 18, magic, kZNetInput, sid);
    out[10] = seat;
    out[11] = static_cast<uint8_t>(count);
    put16(out + 12, epoch);
    put32(out + 14, ack_tick);
    int pos = 18;
    for (int i = 0; i < count; ++i) {
        const ZNetWireFrame& f = frames[i];
        // The trailer's 4 bytes are counted with every frame, so there is still room for it after
        // the last one.
        if (f.len > kZNetMaxPayload || pos + 6 + f.len + 4 > cap) return -1;
        put32(out + pos, f.tick);
        put16(out + pos + 4, f.len);
        memcpy(out + pos + 6, f.payload, f.len);
        pos += 6 + f.len;
    }
    return finish(out, pos + 4);
}

// Builds the plain input first and then extends it. The decoder needs the count to be 3 to 8 to
// recognise the list, so other counts are refused here and not sent.
int znet_proto_encode_input_acks(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                 uint16_t epoch, uint32_t ack_tick, const ZNetWireFrame* frames, int count,
                                 const uint32_t* acks, int ack_count) {
    if (!acks || ack_count < 3 || ack_count > 8) return -1;
    const int plain = znet_proto_encode_input(out, cap, magic, sid, seat, epoch, ack_tick, frames, count);
    if (plain < 0 || plain + 1 + 4 * ack_count > cap) return -1;
    // The list starts over the plain trailer. From a 50-byte input with three entries, the count
    // goes to 46, the entries to 47 to 58 and the new trailer to 59, for 63 bytes in all.
    int pos = plain - 4;
    out[pos++] = static_cast<uint8_t>(ack_count);
    for (int k = 0; k < ack_count; ++k, pos += 4) put32(out + pos, acks[k]);
    return finish(out, pos + 4);
}

namespace {

// A count byte, then each (tick, value) pair as two words; returns the byte
// after the last pair.
uint8_t* put_tick_values(uint8_t* p, const ZNetTickValue* list, int count) {
    *p++ = static_cast<uint8_t>(count);
    // The count byte is already written, so an empty list is a single zero byte that the decoder
    // can still step over. Neither the count nor the room is checked here; the callers do both
    // first.
    for (int i = 0; i < count; ++i, p += 8) {
        put32(p, list[i].tick);
        put32(p + 4, list[i].value);
    }
    return p;
}

}  // namespace

// Appends the confirmation block to an input with or without acknowledgements. The first entry of
// confirms is the main one, which the decoder puts in tick and check, so at least one is required
// and the limit is one above the window. An ack_count of 0 leaves the acknowledgement list out
// altogether.
int znet_proto_encode_input_confirms(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint16_t epoch, uint32_t ack_tick, const ZNetWireFrame* frames,
                                     int count, const uint32_t* acks, int ack_count,
                                     const ZNetTickValue* confirms, int confirm_count,
                                     const ZNetTickValue* commits, int commit_count) {
    if (confirm_count < 1 || confirm_count > 1 + kZNetMaxConfirmWindow || !confirms || commit_count < 0 ||
        commit_count > kZNetMaxCarriedCommits || (commit_count && !commits))
        return -1;
    const int plain =
        ack_count ? znet_proto_encode_input_acks(out, cap, magic, sid, seat, epoch, ack_tick, frames, count,
                                                 acks, ack_count)
                  : znet_proto_encode_input(out, cap, magic, sid, seat, epoch, ack_tick, frames, count);
    // The tag and the two count bytes make 3, each pair 8: two confirmations and one commit add 27
    // bytes, so a 50-byte input becomes 77. The old trailer is overwritten and written again at
    // the end, which is why its 4 bytes are not counted twice.
    const int block = 3 + 8 * (confirm_count + commit_count);
    if (plain < 0 || plain + block > cap) return -1;
    uint8_t* p = out + plain - 4;
    *p++ = kZNetInputConfirmTag;
    p = put_tick_values(p, confirms, confirm_count);
    put_tick_values(p, commits, commit_count);
    return finish(out, plain + block);
}

// Offset 10 holds the new delay where most types have the seat; the bytes 11 to 13 stay zero.
int znet_proto_encode_delay_sync(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t new_delay,
                                 uint32_t apply_tick) {
    if (!out || cap < 24) return -1;
    begin(out, 22, magic, kZNetDelaySync, sid);
    out[10] = new_delay;
    put32(out + 14, apply_tick);
    return finish(out, 22);
}

int znet_proto_encode_input_confirm(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                    uint16_t epoch, uint32_t tick, uint32_t check) {
    if (!out || cap < 28) return -1;
    begin(out, 26, magic, kZNetInputConfirm, sid);
    out[10] = seat;
    // The epoch sits at the odd offset 11 here, while an input has it at 12; the decoder follows
    // both, so the two layouts cannot share code that assumes one place.
    put16(out + 11, epoch);
    put32(out + 14, tick);
    put32(out + 18, check);
    return finish(out, 26);
}

// Adds two counted lists behind the fixed fields of a confirmation. Here the main pair is passed
// as tick and check and confirms holds just the further ones, unlike
// znet_proto_encode_input_confirms, where the main pair is the first entry.
int znet_proto_encode_input_confirm_window(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                           uint16_t epoch, uint32_t tick, uint32_t check,
                                           const ZNetTickValue* confirms, int confirm_count,
                                           const ZNetTickValue* commits, int commit_count) {
    if (confirm_count < 0 || confirm_count > kZNetMaxConfirmWindow || commit_count < 0 ||
        commit_count > kZNetMaxCarriedCommits || (confirm_count && !confirms) || (commit_count && !commits))
        return -1;
    // With nothing to add the short 26-byte form goes out, without the two zero counts.
    if (confirm_count == 0 && commit_count == 0)
        return znet_proto_encode_input_confirm(out, cap, magic, sid, seat, epoch, tick, check);
    // Two confirmations and one commit make 26 + 2 + 24 = 52 bytes. The first count is at 22,
    // where the short form has its trailer, and the decoder tells the forms apart by the length.
    const int len = 26 + 2 + 8 * (confirm_count + commit_count);
    if (!out || cap < len) return -1;
    begin(out, len, magic, kZNetInputConfirm, sid);
    out[10] = seat;
    put16(out + 11, epoch);
    put32(out + 14, tick);
    put32(out + 18, check);
    uint8_t* p = out + 22;
    p = put_tick_values(p, confirms, confirm_count);
    put_tick_values(p, commits, commit_count);
    return finish(out, len);
}

int znet_proto_encode_bye(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat) {
    if (!out || cap < 18) return -1;
    begin(out, 18, magic, kZNetBye, sid);
    out[10] = seat;
    return finish(out, 18);
}

// Announces a transfer: its identifier, its total size and a check value. The chunks and
// acknowledgements that follow repeat the identifier at the same offset 14, but not the size or
// the check value.
int znet_proto_encode_state_begin(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint8_t operation, uint8_t slot, uint32_t transfer_id, uint32_t size,
                                  uint32_t blob_check) {
    if (!out || cap < 32) return -1;
    begin(out, 30, magic, kZNetStateBegin, sid);
    out[10] = seat;
    out[11] = operation;
    out[12] = slot;
    put32(out + 14, transfer_id);
    put32(out + 18, size);
    put32(out + 22, blob_check);
    return finish(out, 30);
}

int znet_proto_encode_state_chunk(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t transfer_id, uint32_t offset, const uint8_t* data, int n) {
    // An empty chunk is refused because the decoder does not accept one. The room needed is 26
    // fixed bytes, the data and the trailer: 1000 bytes of data need 1030.
    if (!out || !data || n < 1 || n > kZNetMaxChunk || cap < n + 30) return -1;
    begin(out, 26, magic, kZNetStateChunk, sid);
    out[10] = seat;
    put32(out + 14, transfer_id);
    put32(out + 18, offset);
    put16(out + 22, static_cast<uint16_t>(n));
    memcpy(out + 26, data, static_cast<size_t>(n));
    return finish(out, 30 + n);
}

// The form without a status, sent with the plain one; on the wire it has the same 26 bytes as the
// form below.
int znet_proto_encode_state_ack(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                uint32_t transfer_id, uint32_t received) {
    return znet_proto_encode_state_ack_status(out, cap, magic, sid, seat, transfer_id, received,
                                              kZNetAckPlain);
}

int znet_proto_encode_state_ack_status(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                       uint32_t transfer_id, uint32_t received, uint8_t status) {
    if (!out || cap < 26) return -1;
    begin(out, 26, magic, kZNetStateAck, sid);
    out[10] = seat;
    // The status uses offset 11, which holds the operation in a begin or a probe.
    out[11] = status;
    put32(out + 14, transfer_id);
    put32(out + 18, received);
    return finish(out, 26);
}

namespace {

// The probe, its reply and its end share this layout and differ in type and in offset 13: zero for
// a plain probe and the end, the mask for an extended probe, the answer for a reply. The decoder
// stores that byte as flag13, so its meaning has to be read together with the type.
int encode_probe_like(uint8_t* out, int cap, uint16_t type, uint32_t magic, uint32_t sid, uint8_t seat,
                      uint8_t operation, uint8_t slot, uint8_t b13, uint32_t size, uint32_t sim_tick) {
    if (!out || cap < 28) return -1;
    begin(out, 26, magic, type, sid);
    out[10] = seat;
    out[11] = operation;
    out[12] = slot;
    out[13] = b13;
    put32(out + 14, size);
    put32(out + 18, sim_tick);
    return finish(out, 26);
}

}  // namespace

int znet_proto_encode_state_probe(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint8_t operation, uint8_t slot, uint32_t size, uint32_t sim_tick) {
    return encode_probe_like(out, cap, kZNetStateProbe, magic, sid, seat, operation, slot, 0, size, sim_tick);
}

int znet_proto_encode_state_probe_ex(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint8_t operation, uint8_t slot, uint8_t exclude_mask, uint32_t size,
                                     uint32_t sim_tick) {
    return encode_probe_like(out, cap, kZNetStateProbe, magic, sid, seat, operation, slot, exclude_mask, size,
                             sim_tick);
}

int znet_proto_encode_state_probe_reply(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                        uint8_t operation, uint8_t slot, int can, uint32_t size,
                                        uint32_t sim_tick) {
    // A nonzero answer is reduced to 1, so a value such as 256 does not turn into 0 when it is cut
    // to a byte.
    return encode_probe_like(out, cap, kZNetStateProbeReply, magic, sid, seat, operation, slot, can ? 1 : 0,
                             size, sim_tick);
}

int znet_proto_encode_state_probe_done(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                       uint8_t operation, uint8_t slot, uint32_t size, uint32_t sim_tick) {
    return encode_probe_like(out, cap, kZNetStateProbeDone, magic, sid, seat, operation, slot, 0, size,
                             sim_tick);
}

// The value starts at offset 12, not 14 as in the transfer types, and no byte of the 24 is left
// unused.
int znet_proto_encode_sio_multi_xfer(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint8_t tag, uint32_t value, uint16_t word0, uint16_t word1) {
    if (!out || cap < 24) return -1;
    begin(out, 24, magic, kZNetSioMultiXfer, sid);
    out[10] = seat;
    out[11] = tag;
    put32(out + 12, value);
    put16(out + 16, word0);
    put16(out + 18, word1);
    return finish(out, 24);
}

// The full 32-bit epoch identifier is one of the fixed fields; the optional 16-bit tag that
// znet_proto_tag_rb_epoch adds is separate and comes after them.
int znet_proto_encode_rb_sync(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                              uint8_t corrected_seat, uint8_t kind, uint8_t flags, uint32_t epoch_id,
                              uint32_t mismatch_tick, uint32_t load_tick, uint32_t target_tick) {
    if (!out || cap < 36) return -1;
    begin(out, 34, magic, kZNetRbSync, sid);
    out[10] = seat;
    out[11] = corrected_seat;
    out[12] = kind;
    out[13] = flags;
    put32(out + 14, epoch_id);
    put32(out + 18, mismatch_tick);
    put32(out + 22, load_tick);
    put32(out + 26, target_tick);
    return finish(out, 34);
}

int znet_proto_encode_rb_seal_rows(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                   uint8_t row_seat, uint32_t epoch_id, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint32_t first_row_tick, const uint8_t (*rows)[9],
                                   int r) {
    if (r < 0) return -1;
    // Rows beyond the limit are left out without an error, and the count sent is the reduced one.
    // The returned length shows how many went: (length - 34) / 9, so 61 bytes mean three rows. A
    // caller with more rows has to send the others itself.
    if (r > kZNetMaxSealRows) r = kZNetMaxSealRows;
    if (!out || (r > 0 && !rows) || cap < 34 + 9 * r) return -1;
    const int len = 34 + 9 * r;
    // The cut comes before the size is worked out, so the room asked for matches what is written.
    begin(out, len, magic, kZNetRbSealRows, sid);
    out[10] = seat;
    out[11] = row_seat;
    out[12] = static_cast<uint8_t>(r);
    put32(out + 14, epoch_id);
    put32(out + 18, seal_base_tick);
    put32(out + 22, target_tick);
    put32(out + 26, first_row_tick);
    for (int i = 0; i < r; ++i) memcpy(out + 30 + 9 * i, rows[i], 9);
    return finish(out, len);
}

int znet_proto_encode_rb_baseline(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t epoch_id, uint32_t baseline_tick, uint32_t value0, uint32_t ready,
                                  uint32_t value1, uint32_t value2) {
    // A ready value other than 0 or 1 is an error here and not reduced to 1, unlike the flag of
    // znet_proto_encode_rb_post.
    if (!out || cap < 40 || ready > 1) return -1;
    begin(out, 40, magic, kZNetRbBaseline, sid);
    out[10] = seat;
    put32(out + 12, epoch_id);
    put32(out + 16, baseline_tick);
    put32(out + 20, value0);
    // The ready word lies between the first and the second value, so the three values are not
    // contiguous on the wire although the decoder gathers them in one array.
    put32(out + 24, ready);
    put32(out + 28, value1);
    put32(out + 32, value2);
    return finish(out, 40);
}

int znet_proto_encode_rb_post(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat, int flag,
                              uint32_t epoch_id, uint32_t tip_tick, uint32_t value0, uint32_t value1) {
    if (!out || cap < 32) return -1;
    begin(out, 32, magic, kZNetRbPost, sid);
    out[10] = seat;
    // The flag is an int cut to one byte, so it is reduced to 0 or 1 first.
    out[11] = flag ? 1 : 0;
    put32(out + 12, epoch_id);
    put32(out + 16, tip_tick);
    put32(out + 20, value0);
    put32(out + 24, value1);
    return finish(out, 32);
}

// Carries one tick and its digest in a datagram of its own; inputs and confirmations can carry
// such pairs in their commit lists too. The decoder puts this one in commit_tick and digest, and
// those in the commits array.
int znet_proto_encode_rb_frame_commit(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                      uint32_t tick, uint32_t digest) {
    if (!out || cap < 24) return -1;
    begin(out, 24, magic, kZNetRbFrameCommit, sid);
    out[10] = seat;
    put32(out + 12, tick);
    put32(out + 16, digest);
    return finish(out, 24);
}

int znet_proto_encode_rb_resolved(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t resolved_tick) {
    if (!out || cap < 20) return -1;
    begin(out, 20, magic, kZNetRbResolved, sid);
    out[10] = seat;
    put32(out + 12, resolved_tick);
    return finish(out, 20);
}

int znet_proto_encode_modset(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                             const char* text) {
    // A null text counts as an empty one, which gives the minimum of 18 bytes; any other text must
    // be terminated.
    size_t n = text ? strlen(text) : 0;
    if (n > static_cast<size_t>(kZNetModsetTextMax)) n = kZNetModsetTextMax;
    const int len = 18 + static_cast<int>(n);
    if (!out || cap < len) return -1;
    begin(out, len, magic, kZNetModset, sid);
    out[10] = seat;
    // The text length is written as 16 bits at offset 12 and the text starts at 14, without a
    // terminator.
    put16(out + 12, static_cast<uint16_t>(n));
    if (n) memcpy(out + 14, text, n);
    return finish(out, len);
}

int znet_proto_encode_modset_ack(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                 uint8_t status, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n > static_cast<size_t>(kZNetModsetAckTextMax)) n = kZNetModsetAckTextMax;
    const int len = 18 + static_cast<int>(n);
    if (!out || cap < len) return -1;
    begin(out, len, magic, kZNetModsetAck, sid);
    out[10] = seat;
    out[11] = status;
    // The length has a single byte here, since the status takes offset 11, so the limit on this
    // text must fit in 8 bits. The byte at 13 stays zero and the text starts at 14 as in a modset.
    out[12] = static_cast<uint8_t>(n);
    if (n) memcpy(out + 14, text, n);
    return finish(out, len);
}

// Checks the magic, the checksum and the least length of the type, in that order, and then reads
// the type's fields. The result is 0 or -1; after -1 the message may be partly filled, so its
// fields are not to be used.
int znet_proto_decode(const uint8_t* d, int len, uint32_t magic, ZNetMsg* m) {
    // Ten bytes are needed to read the header and to keep len - 4 from going negative; shorter
    // datagrams never get as far as those reads.
    if (!d || !m || len <= 9) return -1;
    // Optional parts that are absent read as zero, such as the counts of carried lists and the
    // epoch tag, and nothing is left over from the message decoded before.
    memset(m, 0, sizeof *m);
    if (get32(d) != magic) return -1;
    m->type = get16(d + 4);
    m->session_id = get32(d + 6);
    if (get32(d + len - 4) != znet_proto_checksum(d, static_cast<size_t>(len - 4))) return -1;
    const int min = min_length(m->type);
    // From here on the fixed fields of the type are known to be inside the datagram. Counts and
    // lengths read from it still need their own checks against the end.
    if (min == 0 || len < min) return -1;
    // The offset of the trailer: the variable parts have to stop at or before it, so checksum
    // bytes are not taken for data.
    const int end = len - 4;

    // For the types without a variable part or an epoch tag, bytes beyond the fixed fields are
    // ignored; the rollback types and the input must match their length exactly.
    switch (m->type) {
        case kZNetHello:
            m->seat = d[10];
            m->seat_count = d[11];
            m->delay = d[12];
            m->version = d[13];
            return 0;
        case kZNetReady:
        case kZNetBye:
            m->seat = d[10];
            return 0;
        case kZNetStart:
            m->start_tick = get32(d + 10);
            return 0;
        case kZNetInput:
            // The fixed fields are read in the helper as well, since its walk over the frames
            // depends on the count among them.
            return decode_input(d, len, m) ? 0 : -1;
        case kZNetDelaySync:
            m->new_delay = d[10];
            m->apply_tick = get32(d + 14);
            return 0;
        case kZNetInputConfirm: {
            m->seat = d[10];
            m->epoch = get16(d + 11);
            m->tick = get32(d + 14);
            m->check = get32(d + 18);
            // What it carries beyond its fixed fields is read only when the
            // bytes are exactly two counted lists; other extra bytes are
            // ignored.
            if (end <= 22) return 0;
            const int nc = d[22];
            const int at_commits = 23 + 8 * nc;
            // The commit count must lie before the trailer before it is read. Returning 0 here
            // still delivers the main tick and check, with both counts left at zero.
            if (nc > kZNetMaxConfirmWindow || at_commits >= end) return 0;
            const int nm = d[at_commits];
            // For two confirmations the commit count is at 23 + 16 = 39; with one commit the lists
            // end at 48, which must be the trailer's offset in a datagram of 52 bytes.
            if (nm > kZNetMaxCarriedCommits || at_commits + 1 + 8 * nm != end) return 0;
            for (int i = 0; i < nc; ++i)
                m->confirms[i] = ZNetTickValue{get32(d + 23 + 8 * i), get32(d + 27 + 8 * i)};
            for (int i = 0; i < nm; ++i)
                m->commits[i] =
                    ZNetTickValue{get32(d + at_commits + 1 + 8 * i), get32(d + at_commits + 5 + 8 * i)};
            // The counts are stored after the pairs passed the checks, so a nonzero count goes
            // with filled entries.
            m->confirm_count = static_cast<uint8_t>(nc);
            m->commit_count = static_cast<uint8_t>(nm);
            return 0;
        }
        case kZNetStateBegin:
            m->seat = d[10];
            m->operation = d[11];
            m->slot = d[12];
            m->transfer_id = get32(d + 14);
            m->size = get32(d + 18);
            m->blob_check = get32(d + 22);
            return 0;
        case kZNetStateChunk: {
            m->seat = d[10];
            m->transfer_id = get32(d + 14);
            m->offset = get32(d + 18);
            const int n = get16(d + 22);
            // The length field is checked against both the chunk buffer and the datagram before
            // the copy. The offset is passed on as received: whether offset and length fit the
            // announced size is for the receiver of the message to check.
            if (n < 1 || n > kZNetMaxChunk || 26 + n > end) return -1;
            m->chunk_len = static_cast<uint16_t>(n);
            memcpy(m->chunk, d + 26, static_cast<size_t>(n));
            return 0;
        }
        case kZNetStateAck:
            m->seat = d[10];
            m->transfer_id = get32(d + 14);
            m->received = get32(d + 18);
            m->ack_status = d[11];
            return 0;
        case kZNetStateProbe:
        case kZNetStateProbeReply:
        case kZNetStateProbeDone:
            m->seat = d[10];
            m->operation = d[11];
            m->slot = d[12];
            // Holds the exclusion mask of a probe or the yes-or-no answer of a reply, according to
            // the type.
            m->flag13 = d[13];
            m->size = get32(d + 14);
            m->sim_tick = get32(d + 18);
            return 0;
        case kZNetSioMultiXfer:
            m->seat = d[10];
            m->sio_tag = d[11];
            m->sio_value = get32(d + 12);
            m->sio_word0 = get16(d + 16);
            m->sio_word1 = get16(d + 18);
            return 0;
        case kZNetRbSync:
            m->seat = d[10];
            m->corrected_seat = d[11];
            m->kind = d[12];
            m->flags = d[13];
            m->epoch_id = get32(d + 14);
            m->mismatch_tick = get32(d + 18);
            m->load_tick = get32(d + 22);
            m->target_tick = get32(d + 26);
            // The second number is where the fixed fields end: it must follow a change of the
            // layout, or tagged and untagged datagrams would both be refused.
            return read_epoch_tag(d, len, 30, m) ? 0 : -1;
        case kZNetRbSealRows: {
            m->seat = d[10];
            m->row_seat = d[11];
            const int r = d[12];
            // The row count is bounded before anything is copied, so a false count cannot read
            // into the trailer or write past the rows array.
            if (r > kZNetMaxSealRows || 30 + 9 * r > end) return -1;
            m->row_count = static_cast<uint8_t>(r);
            m->epoch_id = get32(d + 14);
            m->seal_base_tick = get32(d + 18);
            m->target_tick = get32(d + 22);
            m->first_row_tick = get32(d + 26);
            for (int i = 0; i < r; ++i) memcpy(m->rows[i], d + 30 + 9 * i, 9);
            // The end of the rows depends on the count: three rows end at 57, so lengths 61 and 63
            // are accepted, the second with a tag. A count lower than the rows really present is
            // refused as well.
            return read_epoch_tag(d, len, 30 + 9 * r, m) ? 0 : -1;
        }
        case kZNetRbBaseline:
            m->seat = d[10];
            m->epoch_id = get32(d + 12);
            m->baseline_tick = get32(d + 16);
            // The array index follows the order of the encoder's values, not the offsets, which
            // step over the ready word at 24.
            m->values[0] = get32(d + 20);
            m->ready = get32(d + 24);
            m->values[1] = get32(d + 28);
            m->values[2] = get32(d + 32);
            return read_epoch_tag(d, len, 36, m) ? 0 : -1;
        case kZNetRbPost:
            m->seat = d[10];
            m->post_flag = d[11];
            m->epoch_id = get32(d + 12);
            m->tip_tick = get32(d + 16);
            // A post fills the first two values; the third stays zero.
            m->values[0] = get32(d + 20);
            m->values[1] = get32(d + 24);
            return read_epoch_tag(d, len, 28, m) ? 0 : -1;
        case kZNetRbFrameCommit:
            m->seat = d[10];
            m->commit_tick = get32(d + 12);
            m->digest = get32(d + 16);
            return read_epoch_tag(d, len, 20, m) ? 0 : -1;
        case kZNetRbResolved:
            m->seat = d[10];
            m->resolved_tick = get32(d + 12);
            return read_epoch_tag(d, len, 16, m) ? 0 : -1;
        case kZNetModset: {
            m->seat = d[10];
            const int n = get16(d + 12);
            if (n >= kZNetModsetTextMax || 14 + n > end) return -1;
            m->text_len = static_cast<uint16_t>(n);
            memcpy(m->text, d + 14, static_cast<size_t>(n));
            // The text travels without a terminator, so one is added here for readers that take it
            // as a C string; text_len is the length to use if the text can contain zero bytes.
            m->text[n] = '\0';
            return 0;
        }
        case kZNetModsetAck: {
            m->seat = d[10];
            m->status = d[11];
            // A single byte, in contrast to the 16-bit length that a modset has at the same
            // offset.
            const int n = d[12];
            if (n >= kZNetModsetAckTextMax || 14 + n > end) return -1;
            m->text_len = static_cast<uint16_t>(n);
            memcpy(m->text, d + 14, static_cast<size_t>(n));
            m->text[n] = '\0';
            return 0;
        }
        default:
            // Unknown types were already turned away by their zero length, so this catches a type
            // that has an entry in min_length but no case here.
            return -1;
    }
}
