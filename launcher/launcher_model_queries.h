// Small questions the launcher's files ask of the model (its profile, disc
// system, media noun and netplay table), the lobby status line they set,
// and the toggles and value lists of its settings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher_model.h"
#include "launcher_services.h"

namespace launcher_model_queries {

// A null or empty text.
inline bool empty(const char* s) { return s == nullptr || *s == '\0'; }

// The profile's id, "" without one.
inline const char* profile_id(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->id != nullptr ? m->profile->id : "";
}
inline bool is_profile(const LauncherModel* m, const char* id) { return std::strcmp(profile_id(m), id) == 0; }
inline bool psx_profile(const LauncherModel* m) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, "psx") == 0;
}

inline bool disc_system(const LauncherModel* m) { return m->profile != nullptr && m->profile->disc_system; }

// What the profile calls its media, "ROM" when it names none.
inline const char* noun_of(const LauncherModel* m) { return empty(m->media_noun) ? "ROM" : m->media_noun; }

// The host's netplay table when netplay is available, else null.
inline const DoderoLauncherCNetplayCallbacks* netplay_of(const LauncherModel* m) {
    return m->netplay_available ? m->netplay : nullptr;
}
// The same for a model that may be null.
inline const DoderoLauncherCNetplayCallbacks* netplay_of_nullable(const LauncherModel* m) {
    return m != nullptr && m->netplay_available ? m->netplay : nullptr;
}

// The lobby status line, translated.
inline void set_lobby_status(LauncherModel* m, const char* text) {
    std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s", launcher_i18n_text(text));
}

// A setting toggled: 0 becomes 1, anything else 0.
inline int flip(int v) { return v != 0 ? 0 : 1; }

inline bool one_of(int v, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

}  // namespace launcher_model_queries
