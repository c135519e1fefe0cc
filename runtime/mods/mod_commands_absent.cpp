// The mod runtime's debug services while its command registry, counters and
// resident packs are not part of this build: no command is registered, no
// counter counts, no pack is resident and no read is recorded. The mod
// runtime's command registry and resident packs replace this file.

#include <cstdio>

#include "mods/mod_commands.h"

extern "C" int psx_mod_run_command(const char *, const char *, char *reply, size_t reply_size) {
    if (reply && reply_size) reply[0] = '\0';
    return -1;
}

extern "C" int psx_mod_counters_snapshot(const char **, uint64_t *, uint64_t *, int, int *overflow) {
    if (overflow) *overflow = 0;
    return 0;
}

extern "C" int psx_resident_status_json(char *buf, size_t size) {
    if (!buf || size < 3) return 0;
    std::snprintf(buf, size, "[]");
    return 1;
}

extern "C" int psx_resident_events_json(char *buf, size_t size, int, int, int) {
    static const char kEmpty[] = "{\"total\":0,\"capacity\":8192,\"entries\":[]}";
    if (!buf || size < sizeof kEmpty) return 0;
    std::snprintf(buf, size, "%s", kEmpty);
    return 1;
}
