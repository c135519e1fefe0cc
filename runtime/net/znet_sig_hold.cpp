// The hold table of the host ICE hub: signals kept per peer name until the
// peer's entry exists, with a cap per name and per table and an age limit.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_host_ice.h"

namespace {

// A slot is in use exactly when its held pointer is set, so the names of free slots are not
// compared. The result is null when nothing is kept for the name.
ZNetSigHold::Slot* find(ZNetSigHold* h, const char* name) {
    for (auto& s : h->slots)
        if (s.held && std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Zeroing the slot also resets held to null, which is what find and push read as free. An empty
// slot may be passed too, since freeing null does nothing.
void free_slot(ZNetSigHold::Slot& s) {
    std::free(s.held);
    std::memset(&s, 0, sizeof s);
}

}  // namespace

int znet_sig_hold_push(ZNetSigHold* h, const char* name, int32_t seat, const ZNetSignal* signal,
                       uint64_t now) {
    if (!h || !name || !name[0] || !signal) return -1;
    ZNetSigHold::Slot* s = find(h, name);
    if (!s) {
        for (auto& f : h->slots)
            if (!f.held) {
                s = &f;
                break;
            }
        if (!s) {
            ++h->overflow;
            return -1;
        }
        s->held = static_cast<ZNetHeldSignal*>(std::calloc(kZNetSigHoldPerName, sizeof(ZNetHeldSignal)));
        if (!s->held) return -1;
        std::snprintf(s->name, sizeof s->name, "%s", name);
        s->count = 0;
        // The age runs from the first signal of a name. Later pushes leave it alone, so a name
        // expires as a whole, recent signals included.
        s->first_ms = now;
    }
    if (s->count >= kZNetSigHoldPerName) {
        ++h->overflow;
        return -1;
    }
    s->held[s->count].signal = *signal;
    s->held[s->count].seat = seat;
    ++s->count;
    return 0;
}

int znet_sig_hold_count(const ZNetSigHold* h, const char* name) {
    if (!h || !name) return 0;
    const ZNetSigHold::Slot* s = find(const_cast<ZNetSigHold*>(h), name);
    return s ? s->count : 0;
}

// The pointer leads into the slot's own array: it dangles once that name is dropped, cleared or
// expired.
const ZNetHeldSignal* znet_sig_hold_get(const ZNetSigHold* h, const char* name, int index) {
    if (!h || !name) return nullptr;
    const ZNetSigHold::Slot* s = find(const_cast<ZNetSigHold*>(h), name);
    return s && index >= 0 && index < s->count ? &s->held[index] : nullptr;
}

void znet_sig_hold_drop(ZNetSigHold* h, const char* name) {
    if (!h || !name) return;
    if (ZNetSigHold::Slot* s = find(h, name)) free_slot(*s);
}

void znet_sig_hold_clear(ZNetSigHold* h) {
    if (!h) return;
    for (auto& s : h->slots) free_slot(s);
}

void znet_sig_hold_expire(ZNetSigHold* h, uint64_t now, uint64_t max_age) {
    if (!h) return;
    // Testing now against first_ms first keeps the unsigned difference from wrapping when now is
    // the earlier one. With first_ms 1000 and max_age 5000 the slot stays at 6000 and goes at
    // 6001.
    for (auto& s : h->slots)
        if (s.held && now > s.first_ms && now - s.first_ms > max_age) free_slot(s);
}
