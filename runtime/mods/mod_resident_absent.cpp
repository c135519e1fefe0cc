// The resident-pack answers while resident packs are not part of this
// build: no pack is resident and no read is recorded. The resident packs
// replace this file.

#include <cstdio>

#include "mods/mod_resident_status.h"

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
