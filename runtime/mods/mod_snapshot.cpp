// The mod snapshot registry and its "MSNP" payload: providers, guards and
// observers kept sorted by name, the capture into one payload with its
// records in name order, the parse shared by validation and restore, the
// layout cookie and the loaded-state notification. Captures run on every
// rewind and rollback step, so they work in fixed arrays and a reused
// buffer and allocate nothing once the buffer has grown.

#include "mods/mod_snapshot.h"

#include "base/fnv1a.h"
#include "mods/mod_netplay.h"
#include "mods/mod_package.h"
#include "mods/mod_runtime_detail.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x504E534Du;  // "MSNP"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHeadBytes = 12;
constexpr uint32_t kMaxPayload = 16u * 1024u * 1024u;
constexpr int kMaxEntries = 64;
// psx_mod_snapshot_layout_cookie_matches tries each combination of tagged guards, so this cap
// bounds it at 2^8 = 256 cookies and keeps its shift in range.
constexpr int kMaxLegacyGuards = 8;
constexpr std::size_t kMaxName = 96;

struct ModSnapshotEntry {
    char name[104];
    uint32_t tag;
    uint32_t (*size)(void);
    int (*capture)(void *, uint32_t);
    int (*validate)(const void *, uint32_t);
    void (*read)(const void *, uint32_t);
    int (*ready)(void);
    // 1 for a guard, whose size, capture and read stay null; code that calls those must rule
    // guards out first.
    uint32_t is_guard;
};

struct ModSnapshotObserver {
    char name[104];
    void (*on_loaded)(const void *, uint32_t);
};

ModSnapshotEntry s_registry[kMaxEntries];
int s_registry_count = 0;
int s_legacy_guards = 0;
ModSnapshotObserver s_observers[kMaxEntries];
int s_observer_count = 0;

// One parsed record.
struct ParsedRecord {
    // An index into s_registry, good until the next registration, since insert_entry shifts later
    // entries up.
    int entry;
    const uint8_t *payload;
    uint32_t size;
};

// The active providers' registry positions, in registry order.
struct ActiveList {
    int index[kMaxEntries];
    uint32_t size[kMaxEntries];
    int count;
};

bool name_ok(const char *name) { return name && TessaryV4::valid_id(name); }

int find_entry(const char *name, std::size_t len) {
    for (int i = 0; i < s_registry_count; ++i)
        if (std::strlen(s_registry[i].name) == len && std::memcmp(s_registry[i].name, name, len) == 0) return i;
    return -1;
}

// Inserts a zeroed entry at the sorted position of `name`.
ModSnapshotEntry &insert_entry(const char *name) {
    int at = 0;
    while (at < s_registry_count && std::strcmp(s_registry[at].name, name) < 0) ++at;
    // Entries move from the top down so none is overwritten before it is copied. The order kept
    // here is the record order of a capture, the order parse_records demands and the order the
    // cookie hashes.
    for (int i = s_registry_count; i > at; --i) s_registry[i] = s_registry[i - 1];
    ++s_registry_count;
    ModSnapshotEntry &e = s_registry[at];
    // The slot may still hold the entry just moved up; clearing it leaves null the callbacks a
    // guard does not set.
    e = ModSnapshotEntry{};
    std::memcpy(e.name, name, std::strlen(name) + 1);
    return e;
}

bool active(const ModSnapshotEntry &e) { return mod_runtime_snapshot_package_active(e.name) != 0; }
bool active_provider(const ModSnapshotEntry &e) { return !e.is_guard && active(e); }

void list_active(ActiveList &out) {
    out.count = 0;
    for (int i = 0; i < s_registry_count; ++i)
        if (active_provider(s_registry[i])) out.index[out.count++] = i;
}

uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void wr32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Parses a payload into `out` (room for 64 records); the count, or -1.
int parse_records(const uint8_t *data, std::size_t len, ParsedRecord *out) {
    ActiveList act;
    list_active(act);
    // A length below the header is refused first, so len - at cannot wrap further down. The later
    // bounds compare a stated size with the bytes left instead of adding it to the position.
    if (!data || len < kHeaderBytes || len > kMaxPayload) return -1;
    if (rd32(data) != kMagic || rd32(data + 4) != kVersion || rd32(data + 12) != 0) return -1;
    const uint32_t count = rd32(data + 8);
    // Zero records are refused because a capture with no active provider returns length 0, not an
    // empty payload. More records than active providers are allowed: the extra ones may belong to
    // tagged guards.
    if (count == 0 || count > uint32_t(kMaxEntries) || count < uint32_t(act.count)) return -1;
    std::size_t at = kHeaderBytes;
    const char *previous = nullptr;
    std::size_t previous_len = 0;
    int providers = 0;
    for (uint32_t r = 0; r < count; ++r) {
        if (len - at < kRecordHeadBytes) return -1;
        const uint32_t tag = rd32(data + at), name_len = rd32(data + at + 4), size = rd32(data + at + 8);
        at += kRecordHeadBytes;
        if (name_len == 0 || name_len > kMaxName || name_len > len - at) return -1;
        const char *name = reinterpret_cast<const char *>(data + at);
        const int entry = find_entry(name, name_len);
        // The zero test matters for guards without a tag: their registry tag is 0 and would equal
        // a zero in the record.
        if (entry < 0 || tag == 0 || s_registry[entry].tag != tag) return -1;
        if (previous) {
            // Names must rise strictly. After "ab", "abc" passes, since the shared two bytes match
            // and 2 >= 3 is false; a second "abc" fails, since 3 >= 3 holds.
            const int c = std::memcmp(previous, name, previous_len < name_len ? previous_len : name_len);
            if (c > 0 || (c == 0 && previous_len >= name_len)) return -1;
        }
        previous = name;
        previous_len = name_len;
        if (!s_registry[entry].is_guard) {
            if (!active(s_registry[entry])) return -1;
            ++providers;
        }
        at += name_len;
        if (size > len - at) return -1;
        out[r] = ParsedRecord{entry, data + at, size};
        at += size;
    }
    // Names cannot repeat and an inactive provider has already been refused, so equal counts mean
    // each active provider has exactly one record. Bytes after the last record are refused too.
    if (providers != act.count || at != len) return -1;
    return int(count);
}

bool validate_payload(const uint8_t *data, std::size_t len) {
    ParsedRecord records[kMaxEntries];
    const int n = parse_records(data, len, records);
    if (n < 0) return false;
    for (int i = 0; i < n; ++i) {
        const ModSnapshotEntry &e = s_registry[records[i].entry];
        if (!e.validate || !e.validate(records[i].payload, records[i].size)) return false;
    }
    return true;
}

// Hashes the name and tag of the active providers and of the tagged guards picked by mask. Bit n
// stands for the nth tagged guard in name order, counted from 0, so registering another one can
// renumber the bits; guards without a tag take no bit.
uint32_t layout_cookie(uint32_t mask) {
    uint32_t h = kFnv1a32Offset;
    bool any = false;
    int guard_number = 0;
    for (int i = 0; i < s_registry_count; ++i) {
        const ModSnapshotEntry &e = s_registry[i];
        bool included;
        if (e.is_guard) {
            if (e.tag == 0) continue;
            included = (mask >> guard_number) & 1u;
            ++guard_number;
        } else {
            included = active(e);
        }
        if (!included) continue;
        any = true;
        h = fnv1a32_update(h, e.name, std::strlen(e.name) + 1);
        uint8_t tag[4];
        wr32(tag, e.tag);
        h = fnv1a32_update(h, tag, 4);
    }
    if (!any) return 0;
    // 0 is reserved for an empty layout, so a hash that comes out as 0 becomes 1.
    return h ? h : 1u;
}

// The capture shared by both forms: fills `buffer` (resized in place) and
// sets *len; 0 on any failure.
int capture_into(std::vector<uint8_t> &buffer, std::size_t *len) {
    *len = 0;
    if (s_registry_count == 0) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    ActiveList act;
    list_active(act);
    if (act.count == 0) return 1;
    // 64 bits wide, so adding a 32-bit size cannot wrap before the cap is checked. One provider
    // named "abc" with 20 bytes of state makes 16 + 12 + 3 + 20 = 51.
    uint64_t total = kHeaderBytes;
    for (int i = 0; i < act.count; ++i) {
        const ModSnapshotEntry &e = s_registry[act.index[i]];
        act.size[i] = e.size();
        total += kRecordHeadBytes + std::strlen(e.name) + uint64_t(act.size[i]);
        if (total > kMaxPayload) return 0;
    }
    buffer.resize(std::size_t(total));
    uint8_t *out = buffer.data();
    wr32(out, kMagic);
    wr32(out + 4, kVersion);
    wr32(out + 8, uint32_t(act.count));
    wr32(out + 12, 0);
    std::size_t at = kHeaderBytes;
    for (int i = 0; i < act.count; ++i) {
        const ModSnapshotEntry &e = s_registry[act.index[i]];
        const uint32_t size = e.size();
        // The buffer was sized from the first answer; a provider that now reports another size is
        // refused before it writes.
        if (size != act.size[i]) return 0;
        const uint32_t name_len = uint32_t(std::strlen(e.name));
        wr32(out + at, e.tag);
        wr32(out + at + 4, name_len);
        wr32(out + at + 8, size);
        at += kRecordHeadBytes;
        std::memcpy(out + at, e.name, name_len);
        at += name_len;
        if (!e.capture(out + at, size)) return 0;
        at += size;
    }
    if (at != total) return 0;
    // Nothing may have moved while the providers wrote.
    ActiveList again;
    list_active(again);
    if (again.count != act.count) return 0;
    for (int i = 0; i < act.count; ++i)
        if (again.index[i] != act.index[i] || s_registry[act.index[i]].size() != act.size[i]) return 0;
    // The finished payload must pass the same check as an incoming one, so a provider that rejects
    // its own bytes fails the capture now and not at a later load.
    if (!psx_mod_snapshot_ready() || !validate_payload(out, at)) return 0;
    *len = at;
    return 1;
}

std::vector<uint8_t> &reused_buffer() {
    // Both capture calls fill this one buffer, so psx_mod_snapshot_capture also ends the life of a
    // block handed out by psx_mod_snapshot_capture_reused.
    static std::vector<uint8_t> buffer;
    return buffer;
}

}  // namespace

extern "C" {

int mod_runtime_snapshot_package_active(const char *name) {
    if (!name) return 0;
    const auto &mods = TessaryV4::mod_runtime_detail::state();
    if (!mods.initialized || !mods.plan.ok || mods.own_features_only) return 0;
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    // In an active netplay session with a profile, the plan's package list is not consulted: only
    // the name equal to the profile's simulation_plugin is active.
    if (profile && psx_mod_netplay_is_active()) return std::strcmp(name, profile->simulation_plugin) == 0;
    for (const TessaryV4::ModPackage *p : mods.plan.packages)
        if (p && p->id == name) return 1;
    return 0;
}

int psx_mod_register_snapshot_provider(const char *name, const PSXModSnapshotProvider *provider) {
    if (!name_ok(name) || !provider || provider->tag == 0 || !provider->size || !provider->capture ||
        !provider->validate || !provider->read || s_registry_count == kMaxEntries ||
        find_entry(name, std::strlen(name)) >= 0)
        return 0;
    ModSnapshotEntry &e = insert_entry(name);
    e.tag = provider->tag;
    e.size = provider->size;
    e.capture = provider->capture;
    e.validate = provider->validate;
    e.read = provider->read;
    e.ready = provider->ready;
    e.is_guard = 0;
    return 1;
}

int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const void *, uint32_t)) {
    // Tag and validate must come together or not at all, so a guard whose records can be parsed
    // has a check for them. Only tagged guards count against kMaxLegacyGuards.
    if (!name_ok(name) || (tag != 0) != (validate != nullptr) || s_registry_count == kMaxEntries ||
        (tag != 0 && s_legacy_guards == kMaxLegacyGuards) || find_entry(name, std::strlen(name)) >= 0)
        return 0;
    ModSnapshotEntry &e = insert_entry(name);
    e.tag = tag;
    e.validate = validate;
    e.ready = ready;
    e.is_guard = 1;
    if (tag != 0) ++s_legacy_guards;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char *name, void (*on_loaded)(const void *, uint32_t)) {
    if (!name_ok(name) || !on_loaded || s_observer_count == kMaxEntries) return 0;
    for (int i = 0; i < s_observer_count; ++i)
        if (std::strcmp(s_observers[i].name, name) == 0) return 0;
    // Observers are appended, so they are notified in registration order. Their names are compared
    // among observers alone, so one may share its name with a provider or guard.
    ModSnapshotObserver &o = s_observers[s_observer_count++];
    std::memcpy(o.name, name, std::strlen(name) + 1);
    o.on_loaded = on_loaded;
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (int i = 0; i < s_registry_count; ++i) {
        const ModSnapshotEntry &e = s_registry[i];
        if (e.ready && active(e) && !e.ready()) return 0;
    }
    return 1;
}

int psx_mod_snapshot_capture(uint8_t **block, size_t *len) {
    if (!block || !len) return 0;
    *block = nullptr;
    *len = 0;
    std::vector<uint8_t> &buffer = reused_buffer();
    std::size_t n = 0;
    if (!capture_into(buffer, &n)) return 0;
    if (n == 0) return 1;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(n));
    if (!copy) return 0;
    std::memcpy(copy, buffer.data(), n);
    *block = copy;
    *len = n;
    return 1;
}

int psx_mod_snapshot_capture_reused(const uint8_t **block, size_t *len) {
    if (!block || !len) return 0;
    *block = nullptr;
    *len = 0;
    std::vector<uint8_t> &buffer = reused_buffer();
    std::size_t n = 0;
    if (!capture_into(buffer, &n)) return 0;
    // With no mod state the buffer may still hold an earlier capture, so the block stays null
    // instead of pointing at it.
    if (n != 0) {
        *block = buffer.data();
        *len = n;
    }
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return layout_cookie(0); }

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    // Mask 0 is the cookie of the current layout; the others add retired providers. With two
    // tagged guards the masks run 0, 1, 2, 3: neither, the first, the second, both.
    for (uint32_t mask = 0; mask < (1u << s_legacy_guards); ++mask)
        if (layout_cookie(mask) == cookie) return 1;
    return 0;
}

int psx_mod_snapshot_validate(const uint8_t *data, size_t len) { return validate_payload(data, len) ? 1 : 0; }

int psx_mod_snapshot_read(const uint8_t *data, size_t len) {
    ParsedRecord records[kMaxEntries];
    // The whole payload is parsed before the first read callback runs, so one with a broken record
    // restores nothing. Guard records are skipped below: a guard has no read callback.
    const int n = parse_records(data, len, records);
    if (n < 0) return 0;
    for (int i = 0; i < n; ++i) {
        const ModSnapshotEntry &e = s_registry[records[i].entry];
        if (!e.is_guard) e.read(records[i].payload, records[i].size);
    }
    return 1;
}

void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t len) {
    if (!blob || len == 0 || s_observer_count == 0) return;
    void (*called[kMaxEntries])(const void *, uint32_t);
    int called_count = 0;
    for (int i = 0; i < s_observer_count; ++i) {
        const ModSnapshotObserver &o = s_observers[i];
        if (!mod_runtime_snapshot_package_active(o.name)) continue;
        bool seen = false;
        // A callback registered under several active names runs once per load.
        for (int k = 0; k < called_count; ++k) seen = seen || called[k] == o.on_loaded;
        if (seen) continue;
        called[called_count++] = o.on_loaded;
        o.on_loaded(blob, uint32_t(len));
    }
}

}  // extern "C"

namespace TessaryV4 {
void mod_snapshot_reset_for_tests() {
    // Dropping the counts is enough: lookups stop at them, and a new registration overwrites its
    // slot.
    s_registry_count = 0;
    s_legacy_guards = 0;
    s_observer_count = 0;
}
}  // namespace TessaryV4
