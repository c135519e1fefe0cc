// Text translation's debug report while translation is not part of this
// build: nothing to report. Text translation replaces this file.

#include "text/text_xlate_debug.h"

extern "C" int text_xlate_debug_json(const char *, char *out, int n) {
    if (out && n > 0) out[0] = '\0';
    return -1;
}
