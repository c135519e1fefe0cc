// The launcher's background preparation jobs: one job thread at a time runs
// a host callback (disc preparation, rebuild, toolchain install, PGO
// rebuild, FMV-timing rebuild or BIOS preparation) while the launcher thread
// keeps drawing, polls the job once per frame and turns its result into
// model state. Also the model operations that start jobs and the toolchain
// and BIOS steps of the first-run setup.
#pragma once

#include <mutex>
#include <thread>

#include "launcher_model.h"

enum LauncherPrepKind : int {
    PREP_DISC = 0,
    PREP_REBUILD = 1,
    PREP_TOOLCHAIN = 2,
    PREP_PGO = 3,
    PREP_FMV_TIMING = 4,
    PREP_BIOS = 5,
};

enum LauncherToolchainMode : int {
    TOOLCHAIN_ARCHIVE = 0,
    TOOLCHAIN_DOWNLOAD = 1,
    TOOLCHAIN_UPDATE = 2,
};

// The one job record. The starter copies the callback it needs into the
// record, so the job thread reads nothing of the model. The thread is kept
// and joined (by the next starter once the poll consumed the job, or by
// launcher_model_finish_prep_job) rather than detached, so no host code
// runs after the launcher has returned.
struct LauncherPrepJob {
    LauncherModel* model;
    char input_path[512];
    char output[512];
    char error[256];
    char progress_text[256];
    char toolchain_archive[512];
    float progress;
    int kind;
    int toolchain_mode;
    int ok;
    int done;
    int progress_updated;

    // The callback of `kind`, copied from the model by the starter.
    DoderoLauncherCJobFn job_fn;
    DoderoLauncherCJobNoProgressFn media_fn;
    int (*toolchain_fn)(int mode, const char* archive_path, char* message, int message_size,
                        DoderoLauncherCProgressFn progress, void* progress_user);
    int (*bios_fn)(const char* bios_path, char* message, int message_size, DoderoLauncherCProgressFn progress,
                   void* progress_user);
};

extern LauncherPrepJob g_prep_job;
extern std::mutex g_prep_lock;

// The progress function handed to every callback; `job` is the job record.
void prep_progress_cb(void* job, float fraction, const char* message);

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
bool launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
// Once per frame while a job runs or the setup wizard is open.
void launcher_model_poll_prepare_disc(LauncherModel* model);
// Waits for a job that reports into `model` to end and forgets it; the
// launcher calls it before the model goes away. Jobs cannot be cancelled,
// so this waits for the host callback to return.
void launcher_model_finish_prep_job(LauncherModel* model);
