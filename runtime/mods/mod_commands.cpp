// Plugin debug commands (a small table under one mutex, since the debug
// server may register or run from its own thread), plugin counters (a
// fixed table bumped on the emulation thread without a lock, names copied
// so a plugin may pass any text) and the vsync-forced record.

#include "mods/mod_commands.h"

#include "base/fnv1a.h"
#include "base/messages.h"
#include "mods/mod_hooks_detail.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace TessaryV4;

struct ModCommand {
    char name[PSX_MOD_COMMAND_NAME_BYTES];
    PsxModCommandFn callback;
};

// Guards the command table and its count. It is held for a lookup or an insertion, not while a
// command runs.
std::mutex g_mod_commands_lock;
ModCommand g_mod_commands[PSX_MOD_COMMANDS_MAX];
int g_mod_command_count = 0;

struct ModCounter {
    uint32_t hash;  // FNV-1a of the stored name, checked before the text
    char name[PSX_MOD_COUNTER_NAME_BYTES];
    uint64_t count;
    uint64_t last_vblank;
};

ModCounter g_mod_counters[PSX_MOD_COUNTERS_MAX];
// Entries below this index are in use; a new entry is filled in before the count is raised to
// include it.
uint64_t g_mod_counter_count = 0;
// The sum of the increments that found no room, not the number of names turned away.
uint64_t g_mod_counter_overflow = 0;

// Built on first use, so it does not depend on the order in which globals are constructed. The key
// is "package/feature", and its presence is what counts, not the stored bool.
std::map<std::string, bool>& vsync_forced_features() {
    static std::map<std::string, bool> features;
    return features;
}

}  // namespace

namespace TessaryV4 {

bool mod_runtime_vsync_forced(const std::string& package_id, const std::string& feature_id) {
    return vsync_forced_features().count(package_id + "/" + feature_id) != 0;
}

}  // namespace TessaryV4

extern "C" {

int psx_mod_register_command(const char* name, PsxModCommandFn callback) {
    if (!name || !*name || !callback) return 0;
    const size_t len = strnlen(name, PSX_MOD_COMMAND_NAME_BYTES);
    // The longest accepted name has 63 bytes, leaving room for the NUL. A longer one is refused
    // rather than cut, unlike a counter name.
    if (len >= PSX_MOD_COMMAND_NAME_BYTES) return 0;
    std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    for (int i = 0; i < g_mod_command_count; ++i) {
        // The search comes before the test for a full table, so a known name can still get a new
        // callback when all 16 slots are taken.
        if (std::strcmp(g_mod_commands[i].name, name) == 0) {
            g_mod_commands[i].callback = callback;
            return 1;
        }
    }
    if (g_mod_command_count == PSX_MOD_COMMANDS_MAX) return 0;
    ModCommand& slot = g_mod_commands[g_mod_command_count++];
    std::memcpy(slot.name, name, len + 1);
    slot.callback = callback;
    return 1;
}

int psx_mod_run_command(const char* name, const char* args, char* reply, int reply_size) {
    if (!reply || reply_size <= 0) return -1;
    PsxModCommandFn callback = nullptr;
    if (name) {
        // The callback is copied out and the lock released at the end of this block. A command may
        // therefore register or run other commands; with the lock still held, that would block on
        // the same mutex.
        std::lock_guard<std::mutex> lock(g_mod_commands_lock);
        for (int i = 0; i < g_mod_command_count; ++i)
            if (std::strcmp(g_mod_commands[i].name, name) == 0) callback = g_mod_commands[i].callback;
    }
    reply[0] = '\0';
    if (!callback) return -1;
    const int result = callback(args ? args : "", reply, reply_size);
    // Whatever the callback wrote, the last byte of the buffer becomes NUL, so an overlong reply
    // is cut there.
    reply[reply_size - 1] = '\0';
    return result;
}

void psx_mod_counter_add(const char* name, uint32_t increment) {
    if (!name || !*name) return;
    // Stored names are cut to 63 bytes, so that much of the name counts.
    const size_t len = strnlen(name, PSX_MOD_COUNTER_NAME_BYTES - 1);
    const uint32_t hash = fnv1a32(name, len);
    const uint64_t used = g_mod_counter_count;
    for (uint64_t i = 0; i < used; ++i) {
        ModCounter& c = g_mod_counters[i];
        // The hash rejects most other names cheaply; the text comparison settles a collision. Both
        // look at no more than 63 bytes, so names that differ only after that share one counter.
        if (c.hash == hash && std::strncmp(c.name, name, PSX_MOD_COUNTER_NAME_BYTES - 1) == 0) {
            c.count += increment;
            c.last_vblank = mod_runtime_vblank_count();
            return;
        }
    }
    // Known names were handled above and keep counting in a full table. A new name adding 5 raises
    // the overflow sum by 5 and is not stored.
    if (used == PSX_MOD_COUNTERS_MAX) {
        g_mod_counter_overflow += increment;
        return;
    }
    ModCounter& c = g_mod_counters[used];
    c.hash = hash;
    std::memcpy(c.name, name, len);
    c.name[len] = '\0';
    c.count = increment;
    c.last_vblank = mod_runtime_vblank_count();
    g_mod_counter_count = used + 1;
}

// Returns the number in use, not the number copied: with 20 counters and a capacity of 8 it fills
// 8 entries and returns 20. Any output pointer may be null to skip that column.
uint64_t psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_vblanks,
                                   uint64_t capacity, uint64_t* overflow) {
    const uint64_t used = g_mod_counter_count;
    const uint64_t n = used < capacity ? used : capacity;
    for (uint64_t i = 0; i < n; ++i) {
        // Points into the table instead of copying, so a reset blanks the text behind names handed
        // out earlier.
        if (names) names[i] = g_mod_counters[i].name;
        if (counts) counts[i] = g_mod_counters[i].count;
        if (last_vblanks) last_vblanks[i] = g_mod_counters[i].last_vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return used;
}

void mod_runtime_reset_counters(void) {
    g_mod_counter_count = 0;
    g_mod_counter_overflow = 0;
    std::memset(g_mod_counters, 0, sizeof g_mod_counters);
}

void mod_runtime_note_vsync_forced_off(void) {
    const mod_hooks_detail::PlanPlugin* plugin = mod_hooks_detail::context().plugin;
    // Without a running plugin that has both ids there is no feature to charge this to, and
    // nothing is recorded.
    if (!plugin || plugin->package_id.empty() || plugin->feature_id.empty()) return;
    const std::string key = plugin->package_id + "/" + plugin->feature_id;
    // The insertion fails when the key is already there, which limits the message below to once
    // per feature and process.
    if (!vsync_forced_features().emplace(key, true).second) return;
    const ModPackage* package = mod_runtime_detail::state().store.selected_package(plugin->package_id);
    bool declared = false;
    // If the package is not found in the selection, declared stays false and the message is still
    // put out.
    if (package)
        for (const ModFeature& f : package->feature)
            if (f.id == plugin->feature_id) declared = f.vsync_off;
    if (declared) return;
    psx_message_out(
        "mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the launcher "
        "can show that only from now on, not before the first session",
        key.c_str());
}

}  // extern "C"
