// What the two halves of the launcher's mod provider share: the read-side
// slots (counts and getters) that the table in the edit half points to.
#pragma once

#include "mods/mod_launcher_records.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace TessaryV4::mod_provider_detail {

// Copies `text` into a fixed field, cut to its capacity less one byte.
template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

int package_count(void*);
int package_get(void*, int index, DoderoLauncherCModPackage* out);
int option_get(void*, const char* package, int index, DoderoLauncherCModOption* out);
int choice_get(void*, const char* package, const char* option, int index, DoderoLauncherCModChoice* out);
int version_count(void*, const char* package);
int version_get(void*, const char* package, int index, DoderoLauncherCModVersion* out);
int feature_count(void*);
int feature_get(void*, int index, DoderoLauncherCModFeature* out);
int feature_option_get(void*, const char* package, const char* feature, int index,
                       DoderoLauncherCModOption* out);
int feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                       DoderoLauncherCModChoice* out);
int diagnostic_count(void*, const char* package, const char* feature);
int diagnostic_get(void*, const char* package, const char* feature, int index,
                   DoderoLauncherCModDiagnostic* out);
int feature_resource_count(void*, const char* package, const char* feature);
int feature_resource_get(void*, const char* package, const char* feature, int index,
                         DoderoLauncherCModResource* out);

}  // namespace TessaryV4::mod_provider_detail
