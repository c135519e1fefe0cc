// The netplay wire format: one checksummed little-endian datagram layout per
// message type, an encoder for each and one validating decoder.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Datagrams never exceed this; senders and receivers use buffers this big.
inline constexpr int kZNetMaxDatagram = 1200;
// The magic the emulator uses; on the wire the bytes 54 45 4E 5A.
inline constexpr uint32_t kZNetMagic = 0x5A4E4554u;
// 3: an input datagram may carry the sender's input confirmations.
inline constexpr uint8_t kZNetWireVersion = 3;
inline constexpr int kZNetMaxPayload = 32;
inline constexpr int kZNetMaxInputFrames = 21;
inline constexpr int kZNetMaxChunk = 1120;
inline constexpr int kZNetMaxSealRows = 24;
inline constexpr int kZNetModsetTextMax = 1024;   // decoders take fewer
inline constexpr int kZNetModsetAckTextMax = 96;  // decoders take fewer
// An input confirmation may carry the sender's other recent confirmations
// and frame commits after its fixed fields (a decoder that does not know
// them ignores the bytes, as it does for every fixed-length type).
inline constexpr int kZNetMaxConfirmWindow = 24;
inline constexpr int kZNetMaxCarriedCommits = 4;
// An input datagram carries confirmations after its frames (and its ack
// block) behind this byte, which no ack count can be.
inline constexpr uint8_t kZNetInputConfirmTag = 0xC5;

enum ZNetMsgType : uint16_t {
    kZNetHello = 1,
    kZNetReady = 2,
    kZNetStart = 3,
    kZNetInput = 4,
    kZNetDelaySync = 5,
    kZNetInputConfirm = 6,
    kZNetBye = 7,
    kZNetStateBegin = 8,
    kZNetStateChunk = 9,
    kZNetStateAck = 10,
    kZNetStateProbe = 11,
    kZNetStateProbeReply = 12,
    kZNetSioMultiXfer = 13,
    kZNetStateProbeDone = 14,
    kZNetRbSync = 20,
    kZNetRbSealRows = 21,
    kZNetRbBaseline = 22,
    kZNetRbPost = 23,
    kZNetRbFrameCommit = 24,
    kZNetRbResolved = 25,
    kZNetModset = 26,
    kZNetModsetAck = 27,
};

// A tick and a 32-bit value: a confirmation's input check, or a frame
// commit's state digest.
struct ZNetTickValue {
    uint32_t tick;
    uint32_t value;
};

// One seat's input for one tick, as the session keeps and sends it.
struct ZNetWireFrame {
    uint32_t tick;
    uint16_t len;  // payload bytes, 0..32
    uint8_t payload[kZNetMaxPayload];
    uint8_t valid;
};

// A decoded datagram. Only the members of the decoded type are set; the
// record is cleared before every decode.
struct ZNetMsg {
    uint16_t type;
    uint32_t session_id;
    uint8_t seat;  // sender's wire seat (types that carry one)

    // HELLO
    uint8_t seat_count;
    uint8_t delay;
    uint8_t version;
    // START
    uint32_t start_tick;
    // INPUT (epoch also INPUT_CONFIRM)
    uint8_t frame_count;
    uint16_t epoch;
    uint32_t ack_tick;
    ZNetWireFrame frames[kZNetMaxInputFrames];
    uint8_t ack_count;  // 0 without an ack block
    uint32_t acks[8];
    // DELAY_SYNC
    uint8_t new_delay;
    uint32_t apply_tick;
    // INPUT_CONFIRM, with the confirmations and frame commits it carries;
    // an INPUT that carries confirmations sets input_confirms and these
    uint8_t input_confirms;
    uint32_t tick;
    uint32_t check;
    uint8_t confirm_count;
    ZNetTickValue confirms[kZNetMaxConfirmWindow];
    uint8_t commit_count;
    ZNetTickValue commits[kZNetMaxCarriedCommits];
    // state transfers and probes
    uint8_t operation;
    uint8_t slot;
    uint8_t flag13;  // probe: exclude mask; reply: answer
    uint32_t transfer_id;
    uint32_t size;
    uint32_t blob_check;
    uint32_t offset;
    uint32_t received;
    uint8_t ack_status;  // STATE_ACK byte 11 (kZNetAck*)
    uint32_t sim_tick;
    uint16_t chunk_len;
    uint8_t chunk[kZNetMaxChunk];
    // SIO_MULTI_XFER
    uint8_t sio_tag;
    uint32_t sio_value;
    uint16_t sio_word0;
    uint16_t sio_word1;
    // rollback control
    uint32_t epoch_id;
    uint8_t corrected_seat;
    uint8_t kind;
    uint8_t flags;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    uint8_t row_seat;
    uint8_t row_count;
    uint32_t seal_base_tick;
    uint32_t first_row_tick;
    uint8_t rows[kZNetMaxSealRows][9];
    uint32_t baseline_tick;
    uint32_t values[3];  // RB_BASELINE: three; RB_POST: first two
    uint32_t ready;
    uint8_t post_flag;
    uint32_t tip_tick;
    uint32_t commit_tick;
    uint32_t digest;
    uint32_t resolved_tick;
    uint16_t epoch_tag;  // 0 when absent
    // MODSET and MODSET_ACK
    uint8_t status;
    uint16_t text_len;
    char text[kZNetModsetTextMax];
};

// FNV-1a 32 of the bytes; znet_checksum is the same for other callers.
uint32_t znet_proto_checksum(const void* data, size_t len);
uint32_t znet_checksum(const void* data, size_t len);
bool znet_proto_is_rb_control(int type);
// Inserts the u16 resync epoch before the trailer of a rollback control
// datagram and re-checksums it: the new length (len + 2) or -1.
int znet_proto_tag_rb_epoch(uint8_t* buf, int len, int cap, uint16_t epoch);

// Encoders: the encoded length, or -1 when cap is too small or a field is out
// of range (the buffer may then be partly written).
int znet_proto_encode_hello(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                            uint8_t seat_count, uint8_t delay);
int znet_proto_encode_ready(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat);
int znet_proto_encode_start(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint32_t start_tick);
int znet_proto_encode_input(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat, uint16_t epoch,
                            uint32_t ack_tick, const ZNetWireFrame* frames, int count);
int znet_proto_encode_input_acks(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                 uint16_t epoch, uint32_t ack_tick, const ZNetWireFrame* frames, int count,
                                 const uint32_t* acks, int ack_count);
// An input datagram (with its ack block when ack_count is 3..8, none when
// 0) carrying confirmations (1..25 tick and check pairs, the newest
// first) and frame commits (0..4): after the frames and the ack block, the
// byte kZNetInputConfirmTag, a u8 count and its pairs for each.
int znet_proto_encode_input_confirms(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint16_t epoch, uint32_t ack_tick, const ZNetWireFrame* frames,
                                     int count, const uint32_t* acks, int ack_count,
                                     const ZNetTickValue* confirms, int confirm_count,
                                     const ZNetTickValue* commits, int commit_count);
int znet_proto_encode_delay_sync(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t new_delay,
                                 uint32_t apply_tick);
int znet_proto_encode_input_confirm(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                    uint16_t epoch, uint32_t tick, uint32_t check);
// The same confirmation carrying further confirmations (0..24, tick and
// check) and frame commits (0..4, tick and digest): after the fixed fields
// a u8 count and its pairs for each; 26 bytes when both counts are 0.
int znet_proto_encode_input_confirm_window(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                           uint16_t epoch, uint32_t tick, uint32_t check,
                                           const ZNetTickValue* confirms, int confirm_count,
                                           const ZNetTickValue* commits, int commit_count);
int znet_proto_encode_bye(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat);
int znet_proto_encode_state_begin(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint8_t operation, uint8_t slot, uint32_t transfer_id, uint32_t size,
                                  uint32_t blob_check);
int znet_proto_encode_state_chunk(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t transfer_id, uint32_t offset, const uint8_t* data, int n);
int znet_proto_encode_state_ack(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                uint32_t transfer_id, uint32_t received);
// STATE_ACK's byte 11: 0 a plain acknowledgement; the receiver's news of a
// whole blob whose checksum failed, or of storing a finished blob.
enum ZNetAckStatus : uint8_t {
    kZNetAckPlain = 0,
    kZNetAckBadChecksum = 1,
    kZNetAckStoreFailed = 2,
    kZNetAckStored = 3,
};
int znet_proto_encode_state_ack_status(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                       uint32_t transfer_id, uint32_t received, uint8_t status);
int znet_proto_encode_state_probe(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint8_t operation, uint8_t slot, uint32_t size, uint32_t sim_tick);
int znet_proto_encode_state_probe_ex(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint8_t operation, uint8_t slot, uint8_t exclude_mask, uint32_t size,
                                     uint32_t sim_tick);
int znet_proto_encode_state_probe_reply(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                        uint8_t operation, uint8_t slot, int can, uint32_t size,
                                        uint32_t sim_tick);
int znet_proto_encode_state_probe_done(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                       uint8_t operation, uint8_t slot, uint32_t size, uint32_t sim_tick);
int znet_proto_encode_sio_multi_xfer(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                     uint8_t tag, uint32_t value, uint16_t word0, uint16_t word1);
int znet_proto_encode_rb_sync(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                              uint8_t corrected_seat, uint8_t kind, uint8_t flags, uint32_t epoch_id,
                              uint32_t mismatch_tick, uint32_t load_tick, uint32_t target_tick);
// rows: r rows of nine bytes each (r is cut to 24; rows needed when r > 0).
int znet_proto_encode_rb_seal_rows(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                   uint8_t row_seat, uint32_t epoch_id, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint32_t first_row_tick, const uint8_t (*rows)[9],
                                   int r);
int znet_proto_encode_rb_baseline(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t epoch_id, uint32_t baseline_tick, uint32_t value0, uint32_t ready,
                                  uint32_t value1, uint32_t value2);
int znet_proto_encode_rb_post(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat, int flag,
                              uint32_t epoch_id, uint32_t tip_tick, uint32_t value0, uint32_t value1);
int znet_proto_encode_rb_frame_commit(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                      uint32_t tick, uint32_t digest);
int znet_proto_encode_rb_resolved(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                  uint32_t resolved_tick);
// text may be null (length 0); it is cut to 1024 bytes.
int znet_proto_encode_modset(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                             const char* text);
// text is cut to 96 bytes.
int znet_proto_encode_modset_ack(uint8_t* out, int cap, uint32_t magic, uint32_t sid, uint8_t seat,
                                 uint8_t status, const char* text);

// 0 when the datagram is valid under the magic (the session id is returned,
// not checked), -1 otherwise.
int znet_proto_decode(const uint8_t* data, int len, uint32_t magic, ZNetMsg* out);
