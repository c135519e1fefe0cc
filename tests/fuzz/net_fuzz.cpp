// libFuzzer entry over the netplay wire decoder. Every input is decoded as
// it is (almost always stopped by the checksum) and again with its trailer
// recomputed, so the type layouts behind the checksum are reached. What
// decodes must keep the record's limits, and the types with an exact layout
// must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/znet_proto.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

uint32_t magic_of(const uint8_t* d) {
    return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
           (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

void decoded(const uint8_t* d, int len, uint32_t magic) {
    ZNetMsg m;
    if (znet_proto_decode(d, len, magic, &m) != 0) return;
    check(len >= 18 && len <= 65536 + 64);
    uint8_t out[4096];
    switch (m.type) {
        case kZNetInput: {
            check(m.frame_count >= 1 && m.frame_count <= kZNetMaxInputFrames);
            check(m.ack_count == 0 || (m.ack_count >= 3 && m.ack_count <= 8));
            for (int i = 0; i < m.frame_count; ++i) check(m.frames[i].len <= kZNetMaxPayload);
            int n;
            if (m.input_confirms) {
                // The confirmations riding it: the first, then the rest.
                check(m.confirm_count <= kZNetMaxConfirmWindow && m.commit_count <= kZNetMaxCarriedCommits);
                ZNetTickValue confirms[1 + kZNetMaxConfirmWindow];
                confirms[0] = ZNetTickValue{m.tick, m.check};
                for (int i = 0; i < m.confirm_count; ++i) confirms[1 + i] = m.confirms[i];
                n = znet_proto_encode_input_confirms(out, sizeof out, magic, m.session_id, m.seat, m.epoch,
                                                     m.ack_tick, m.frames, m.frame_count, m.acks, m.ack_count,
                                                     confirms, 1 + m.confirm_count, m.commits,
                                                     m.commit_count);
            } else if (m.ack_count) {
                n = znet_proto_encode_input_acks(out, sizeof out, magic, m.session_id, m.seat, m.epoch,
                                                 m.ack_tick, m.frames, m.frame_count, m.acks, m.ack_count);
            } else {
                n = znet_proto_encode_input(out, sizeof out, magic, m.session_id, m.seat, m.epoch, m.ack_tick,
                                            m.frames, m.frame_count);
            }
            check(n == len && memcmp(out, d, static_cast<size_t>(len)) == 0);
            break;
        }
        case kZNetStateChunk:
            check(m.chunk_len >= 1 && m.chunk_len <= kZNetMaxChunk);
            break;
        case kZNetRbSealRows:
            check(m.row_count <= kZNetMaxSealRows);
            break;
        case kZNetModset:
            check(m.text_len < kZNetModsetTextMax && m.text[m.text_len] == '\0');
            break;
        case kZNetModsetAck:
            check(m.text_len < kZNetModsetAckTextMax && m.text[m.text_len] == '\0');
            break;
        case kZNetRbResolved: {
            // Plain or tagged, the tag survives a re-tag of the plain form.
            const int n =
                znet_proto_encode_rb_resolved(out, sizeof out, magic, m.session_id, m.seat, m.resolved_tick);
            const int t = znet_proto_tag_rb_epoch(out, n, sizeof out, m.epoch_tag);
            ZNetMsg again;
            check(t == n + 2 && znet_proto_decode(out, t, magic, &again) == 0);
            check(again.epoch_tag == m.epoch_tag && again.resolved_tick == m.resolved_tick);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const int len = static_cast<int>(size);
    decoded(data, len, kZNetMagic);
    if (size < 10) return 0;
    std::vector<uint8_t> sealed(data, data + size);
    const uint32_t h = znet_proto_checksum(sealed.data(), size - 4);
    for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<uint8_t>(h >> (8 * i));
    decoded(sealed.data(), len, magic_of(sealed.data()));
    return 0;
}
