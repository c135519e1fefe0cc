// The title's compiled-in mods as a whole: whether their static
// registrations all succeeded.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int psx_ironveil_plugins_registered(void);

#ifdef __cplusplus
}
#endif
