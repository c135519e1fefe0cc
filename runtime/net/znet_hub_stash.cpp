// A single-producer, single-consumer ring of datagrams.
#include "net/znet_hub_stash.h"

#include <atomic>
#include <cstring>
#include <new>

#include "net/znet_proto.h"

namespace {

// About four seconds of two guests' traffic: more than a silent owner is
// spoken for before its peers take it for gone.
constexpr uint32_t kSlots = 1024;

struct Slot {
    uint16_t len;
    int8_t seat;
    uint8_t relayed;
    uint8_t src_present;
    sockaddr_in src;
    uint8_t data[kZNetMaxDatagram];
};

}  // namespace

// head and tail only count up and are reduced to a slot index on use; tail - head is the fill,
// right even across the 32-bit wrap since 1024 divides 2^32. With tail 1030 and head 10, 1020 are
// waiting and the next put uses slot 6.
struct ZNetHubStash {
    Slot slots[kSlots];
    std::atomic<uint32_t> head{0};  // next to take (the owner's)
    std::atomic<uint32_t> tail{0};  // next to put (the putting thread's)
};

ZNetHubStash* znet_hub_stash_create() { return new (std::nothrow) ZNetHubStash; }

void znet_hub_stash_destroy(ZNetHubStash* stash) { delete stash; }

// Once the putting thread sees room, it keeps it until it puts: the owner can only free more slots
// meanwhile.
int znet_hub_stash_room(const ZNetHubStash* stash) {
    if (!stash) return 0;
    const uint32_t tail = stash->tail.load(std::memory_order_relaxed);
    return tail - stash->head.load(std::memory_order_acquire) < kSlots ? 1 : 0;
}

int znet_hub_stash_put(ZNetHubStash* stash, const void* data, int len, const sockaddr_in* src, int seat,
                       int relayed) {
    if (!stash || !data || len <= 0 || len > kZNetMaxDatagram || !znet_hub_stash_room(stash)) return 0;
    const uint32_t tail = stash->tail.load(std::memory_order_relaxed);
    Slot& s = stash->slots[tail % kSlots];
    s.len = static_cast<uint16_t>(len);
    s.seat = static_cast<int8_t>(seat >= 0 && seat <= 7 ? seat : -1);
    s.relayed = relayed ? 1 : 0;
    s.src_present = src ? 1 : 0;
    s.src = src ? *src : sockaddr_in{};
    std::memcpy(s.data, data, static_cast<size_t>(len));
    // Stored last, with release, so an owner that sees the new tail also sees the filled slot.
    stash->tail.store(tail + 1, std::memory_order_release);
    return 1;
}

int znet_hub_stash_take(ZNetHubStash* stash, void* buf, int cap, sockaddr_in* src, int* src_present,
                        int* seat, int* relayed) {
    if (!stash || !buf) return 0;
    // Loops so that a datagram too long for buf is skipped and the next one tried; it does not end
    // the reading with a 0.
    for (;;) {
        const uint32_t head = stash->head.load(std::memory_order_relaxed);
        if (head == stash->tail.load(std::memory_order_acquire)) return 0;
        const Slot& s = stash->slots[head % kSlots];
        const int len = s.len;
        const bool fits = len <= cap;
        if (fits) {
            std::memcpy(buf, s.data, static_cast<size_t>(len));
            if (src) *src = s.src;
            if (src_present) *src_present = s.src_present;
            if (seat) *seat = s.seat;
            if (relayed) *relayed = s.relayed;
        }
        // Only after the copy, because this gives the slot back to the putting thread.
        stash->head.store(head + 1, std::memory_order_release);
        if (fits) return len;
    }
}
