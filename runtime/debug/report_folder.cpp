// Where the run's reports go: a folder name kept in static storage, joined
// to a report's name without allocating (the crash report is written from
// signal handlers).

#include "debug/report_folder.h"

#include <string.h>

namespace {

char s_folder[1024];

}  // namespace

extern "C" int psx_report_folder_set(const char *dir) {
    const size_t n = dir ? strlen(dir) : 0;
    if (n >= sizeof s_folder) return 0;
    if (n) memcpy(s_folder, dir, n);
    s_folder[n] = '\0';
    return 1;
}

extern "C" int psx_report_path(const char *name, char *out, size_t size) {
    if (!name || !out || size == 0) return 0;
    const size_t folder = strlen(s_folder);
    const size_t len = strlen(name);
    const size_t sep = folder && s_folder[folder - 1] != '/' ? 1 : 0;
    if (folder + sep + len + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, s_folder, folder);
    if (sep) out[folder] = '/';
    memcpy(out + folder + sep, name, len + 1);
    return 1;
}
