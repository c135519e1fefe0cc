// The launcher's view of the mod catalogue: the plain records the mod
// provider's getters fill and the provider's function table. Plain C
// layout (usable from C), shared by the mod runtime that fills the table and
// the launcher that reads it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DoderoLauncherCModAuthorLink DoderoLauncherCModAuthorLink;
typedef struct DoderoLauncherCModPackage DoderoLauncherCModPackage;
typedef struct DoderoLauncherCModVersion DoderoLauncherCModVersion;
typedef struct DoderoLauncherCModFeature DoderoLauncherCModFeature;
typedef struct DoderoLauncherCModOption DoderoLauncherCModOption;
typedef struct DoderoLauncherCModChoice DoderoLauncherCModChoice;
typedef struct DoderoLauncherCModResource DoderoLauncherCModResource;
typedef struct DoderoLauncherCModDiagnostic DoderoLauncherCModDiagnostic;
typedef struct DoderoLauncherCModProvider DoderoLauncherCModProvider;

// Mod records, filled by the provider's getters (which zero them first).
struct DoderoLauncherCModAuthorLink {
    char label[64];
    char url[256];
};

struct DoderoLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    DoderoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char reserved_text[256];
    int32_t enabled;
    int32_t option_count;
    int32_t user_installed_idle;
    int32_t reserved_int;
};

struct DoderoLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t user_installed_idle;
};

struct DoderoLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    DoderoLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_controls;  // the feature takes live 3D camera input (the mod runtime leaves 0)
    int32_t hidden;
    int32_t channel;  // 0 stable, 1 experimental, 2 developer
    int32_t quick_visible;
    int32_t forces_vsync;
};

struct DoderoLauncherCModOption {
    char id[96];
    char label[128];
    char help[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;  // 0 boolean, 1 choice, 2 integer
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
};

struct DoderoLauncherCModChoice {
    char value[128];
    char label[128];
};

struct DoderoLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ready;
    char format[64];
};

struct DoderoLauncherCModDiagnostic {
    int32_t severity;  // 2 error
    char location[192];
    char message[512];
    char package_id[96];  // the other side of the pair the diagnostic concerns
    char feature_id[96];
};

// The mod catalogue provider: every function takes user_data first.
struct DoderoLauncherCModProvider {
    void* user_data;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, DoderoLauncherCModPackage* out);
    int (*option_get)(void* user, const char* pkg, int index, DoderoLauncherCModOption* out);
    int (*choice_get)(void* user, const char* pkg, const char* option, int index,
                      DoderoLauncherCModChoice* out);
    int (*version_count)(void* user, const char* pkg);
    int (*version_get)(void* user, const char* pkg, int index, DoderoLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* pkg, const char* version);
    int (*enable)(void* user, const char* pkg, int enabled);
    int (*select)(void* user, const char* pkg, const char* version);
    int (*set_option)(void* user, const char* pkg, const char* option, const char* value);
    int (*commit)(void* user, const char* media_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, DoderoLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* pkg, const char* feature, int index,
                              DoderoLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* pkg, const char* feature, const char* option, int index,
                              DoderoLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* pkg, const char* feature, int enabled);
    int (*feature_set_option)(void* user, const char* pkg, const char* feature, const char* option,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* pkg, const char* feature);
    int (*diagnostic_get)(void* user, const char* pkg, const char* feature, int index,
                          DoderoLauncherCModDiagnostic* out);
    const char* package_extension;         // null or empty: ".psxmod"
    const char* package_file_description;  // null or empty: the built-in description
    int (*commit_netplay)(void* user, const char* media_path);
    int (*feature_resource_count)(void* user, const char* pkg, const char* feature);
    int (*feature_resource_get)(void* user, const char* pkg, const char* feature, int index,
                                DoderoLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* pkg, const char* feature, const char* resource,
                                     const char* path);
    // Packages that could not be loaded, each as a diagnostic (location:
    // the package or path, message: the reason); the mod runtime has none.
    int (*load_error_count)(void* user);
    int (*load_error_get)(void* user, int index, DoderoLauncherCModDiagnostic* out);
    int32_t conceal_hidden;
    int32_t async_commit;
    int (*plan_ready)(void* user, const char* media_path);
    uint64_t (*revision)(void* user);
    int (*feature_set_quick)(void* user, const char* pkg, const char* feature, int shown);
    int (*commit_with_progress)(void* user, const char* media_path,
                                int (*progress)(void* user, float fraction, const char* text),
                                void* progress_user);
};

#ifdef __cplusplus
}
#endif
