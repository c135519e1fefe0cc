// The background job record, its thread body and progress channel, the
// starters with their preconditions, the per-frame poll that turns a
// finished job into model state, and the toolchain and BIOS follow-up
// steps of the first-run setup.

#include "launcher_jobs.h"

#include <cstring>
#include <system_error>

#include "launcher_model_internal.h"

// Runs lengthy host callbacks on one background thread and turns their results into launcher
// state. A starter checks its preconditions, fills the shared record, marks the model busy and
// creates the thread, which works on the record alone. The repeated poll copies progress across
// and, once the job is done, joins the thread and applies the outcome, which may start a follow-up
// job. The model's prep_busy flag keeps jobs from overlapping, and the record's model pointer
// tells whose result is still waiting to be collected.
LauncherPrepJob g_prep_job{};
// Guards the progress fields, the done flag and the hand-over of the record. The thread writes ok,
// output and error without it; the poll reads them after seeing done under this lock, which makes
// those earlier writes visible.
std::mutex g_prep_lock;

namespace {

// The job thread, joined rather than detached; at exit a thread still
// running is waited for so that no host callback outlives the program.
struct PrepThread {
    std::thread thread;
    ~PrepThread() {
        // Destroying a std::thread that is still joinable calls std::terminate, so the join is
        // needed even when the thread body has already returned.
        if (thread.joinable()) thread.join();
    }
};
// Defined after the record and the mutex, hence destroyed before them: a job still running at exit
// can use both until the join returns.
PrepThread g_prep_thread;

const char* or_default(const char* text, const char* fallback) { return lm_empty(text) ? fallback : text; }

// Runs on the job thread and works from the record alone, without touching the model, so the model
// needs no lock. Callbacks report success with a non-zero result; a missing callback leaves ok at
// 0 and puts its own message in error.
void prep_thread_main(LauncherPrepJob* job) {
    job->output[0] = '\0';
    job->error[0] = '\0';
    job->ok = 0;
    int result = 0;
    const char* missing = nullptr;
    switch (job->kind) {
        case PREP_DISC:
            // The full job callback wins over the plain media one. The latter receives no progress
            // function, so the model's progress stays at -1 for the whole job.
            if (job->job_fn != nullptr) {
                result = job->job_fn(job->input_path, job->output, sizeof job->output, job->error,
                                     sizeof job->error, prep_progress_cb, job);
            } else if (job->media_fn != nullptr) {
                result = job->media_fn(job->input_path, job->output, sizeof job->output, job->error,
                                       sizeof job->error);
            } else {
                missing = "No prepare callback.";
            }
            break;
        case PREP_REBUILD:
        case PREP_PGO:
        case PREP_FMV_TIMING:
            if (job->job_fn != nullptr) {
                result = job->job_fn(job->input_path, job->output, sizeof job->output, job->error,
                                     sizeof job->error, prep_progress_cb, job);
            } else {
                missing = job->kind == PREP_REBUILD ? "No rebuild callback."
                          : job->kind == PREP_PGO   ? "No PGO optimize callback."
                                                    : "No FMV timing optimize callback.";
            }
            break;
        case PREP_TOOLCHAIN:
            if (job->toolchain_fn != nullptr) {
                // An empty archive path is passed on as null, so the callback can tell "no
                // archive" from a path.
                result = job->toolchain_fn(
                    job->toolchain_mode, job->toolchain_archive[0] != '\0' ? job->toolchain_archive : nullptr,
                    job->error, sizeof job->error, prep_progress_cb, job);
            } else {
                missing = "No toolchain ensure callback.";
            }
            break;
        case PREP_BIOS:
            if (job->bios_fn != nullptr) {
                result = job->bios_fn(job->input_path, job->error, sizeof job->error, prep_progress_cb, job);
            } else {
                missing = "No BIOS prepare callback.";
            }
            break;
        default:
            missing = "No prepare callback.";
            break;
    }
    // Host callbacks may leave the buffers unterminated when they fill them.
    job->output[sizeof job->output - 1] = '\0';
    job->error[sizeof job->error - 1] = '\0';
    if (missing != nullptr) {
        lm_copy(job->error, missing);
    } else {
        job->ok = result != 0 ? 1 : 0;
        // These two callbacks are given no output buffer, so a fixed text marks their success
        // there.
        if (job->ok != 0 && (job->kind == PREP_TOOLCHAIN || job->kind == PREP_BIOS))
            lm_copy(job->output, "ok");
    }
    // Setting done comes last: from then on the poll may read the results and release the record
    // for the next job.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->done = 1;
}

// Waits for the previous job thread; called only when no job is running
// or the caller must wait for it anyway.
void join_prep_thread() {
    // joinable() is false before the first job and after an earlier join, so repeated calls do
    // nothing.
    if (g_prep_thread.thread.joinable()) g_prep_thread.thread.join();
}

void set_busy_texts(LauncherModel* m, const char* title, const char* status) {
    m->prep_busy = true;
    m->prep_spinner = 0.0f;
    // A negative value means that no fraction is known yet; the poll overwrites it only with
    // fractions of 0 or more.
    m->prep_progress = -1.0f;
    m->prep_error[0] = '\0';
    lm_copy(m->prep_title, title);
    lm_copy(m->prep_status, status);
}

// Shared by every starter: fills the record, marks the model busy and
// creates the job thread.
void lm_start_prep_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status,
                       int toolchain_mode = TOOLCHAIN_ARCHIVE, const char* archive = nullptr) {
    // The previous job was consumed by the poll (no job runs while the
    // model is idle), so this join returns at once.
    join_prep_thread();
    // Has to follow the join, since the old thread could otherwise still be writing here. Zeroing
    // also clears done, ok and progress_updated, so the poll cannot mistake the previous result
    // for the new one.
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.model = m;
    g_prep_job.kind = kind;
    g_prep_job.progress = -1.0f;
    lm_copy(g_prep_job.input_path, input);
    // The callbacks are picked up from the model here, on the starter's side, which is what lets
    // the thread leave the model alone. Those not used by this kind stay null from the memset.
    if (kind == PREP_TOOLCHAIN) {
        g_prep_job.toolchain_mode = toolchain_mode;
        lm_copy(g_prep_job.toolchain_archive, archive);
        g_prep_job.toolchain_fn = m->ensure_toolchain;
    } else if (kind == PREP_BIOS) {
        g_prep_job.bios_fn = m->bios_prepare;
    } else if (kind == PREP_DISC) {
        g_prep_job.job_fn = m->prepare_generate;
        g_prep_job.media_fn = m->prepare_media;
    } else if (kind == PREP_REBUILD) {
        g_prep_job.job_fn = m->rebuild_game;
    } else if (kind == PREP_PGO) {
        g_prep_job.job_fn = m->pgo_optimize;
    } else if (kind == PREP_FMV_TIMING) {
        g_prep_job.job_fn = m->fmv_timing_optimize;
    }
    // The model is busy before the thread exists, so a job that finishes at once is still
    // collected by the next poll.
    set_busy_texts(m, title, status);
    try {
        g_prep_thread.thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (const std::system_error&) {
        // No thread was created, so done would stay 0 and the model would remain busy forever.
        // Detaching the record and clearing the flag allows another attempt.
        g_prep_job.model = nullptr;
        m->prep_busy = false;
        lm_copy(m->prep_error, "Failed to start prepare thread.");
        m->prep_status[0] = '\0';
    }
}

void start_disc_job(LauncherModel* m, const char* path) {
    lm_start_prep_job(m, PREP_DISC, path, "", or_default(m->generate_progress_text, "Preparing disc image…"));
}

void start_rebuild_job(LauncherModel* m) {
    lm_start_prep_job(m, PREP_REBUILD, m->rom_path, "",
                      or_default(m->rebuild_progress_text, "Building game…"));
}

void start_pgo_job(LauncherModel* m) {
    lm_start_prep_job(m, PREP_PGO, m->rom_path, "Optimize FMV Playback",
                      or_default(m->pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void start_fmv_timing_job(LauncherModel* m) {
    lm_start_prep_job(m, PREP_FMV_TIMING, m->rom_path, "Apply FMV Timing Opt",
                      or_default(m->fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
}

// Settles a confirmed BIOS change after a successful job.
void settle_pending_bios(LauncherModel* m) {
    // bios_previous_saved marks a BIOS change whose outcome is still open. Without it there is
    // nothing to settle, which makes the call harmless after jobs that involved no change.
    if (!m->bios_previous_saved) return;
    m->bios_pending_path[0] = '\0';
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Puts back the BIOS selected before a confirmed change.
void restore_previous_bios(LauncherModel* m) {
    if (!m->bios_previous_saved) return;
    // The path goes back first, because the status refresh and the persist call below have to see
    // the restored selection.
    lm_copy(m->settings.bios_path, m->bios_previous_path);
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Decides after a job whether the wizard returns at step 1, the BIOS and disc step. It does so
// when the job was started from the wizard or sources are still missing. The resume flag is
// cleared either way, so it counts for one job.
void wizard_rule(LauncherModel* m) {
    if (m->setup_resume_after_bios || m->sources_missing) {
        m->setup_open = true;
        m->setup_step = 1;
    }
    m->setup_resume_after_bios = false;
}

// Drops the progress text and prefers the job's own error. A callback that fails without writing a
// message ends up with the fallback.
void fail_job(LauncherModel* m, const char* error, const char* fallback) {
    m->prep_status[0] = '\0';
    lm_copy(m->prep_error, or_default(error, fallback));
}

const char* build_done_text(const LauncherModel* m, int kind) {
    if (kind == PREP_PGO) return or_default(m->pgo_exit_text, "FMV optimize complete.");
    if (kind == PREP_FMV_TIMING) return or_default(m->fmv_timing_exit_text, "FMV timing applied.");
    return or_default(m->rebuild_exit_text, "Build complete.");
}

const char* build_restart_text(int kind) {
    if (kind == PREP_PGO) return "FMV optimize complete — restarting…";
    if (kind == PREP_FMV_TIMING) return "FMV timing applied — restarting…";
    return "Build complete — restarting…";
}

const char* build_failure_text(int kind) {
    if (kind == PREP_PGO) return "FMV optimize failed.";
    if (kind == PREP_FMV_TIMING) return "FMV timing apply failed.";
    return "Rebuild failed.";
}

// The BIOS follow-up shared by the confirmation, the wizard's BIOS step
// and the play button's BIOS prompt.
void lm_continue_setup_after_bios(LauncherModel* m) {
    // The steps below are tried in order: compile the BIOS, make sure of the toolchain, prepare
    // the disc. The first one that applies ends the call. Without a code generation host none can
    // run, so a confirmed BIOS change is undone.
    if (!m->codegen_host_present) {
        restore_previous_bios(m);
        m->setup_resume_after_bios = false;
        return;
    }
    m->setup_open = false;
    m->bios_confirm_open = false;
    m->bios_play_prompt_open = false;
    // Once a BIOS compile starts, the chain stops here. The poll settles or restores the selection
    // and applies the wizard rule; it does not come back for the toolchain or the disc.
    if (m->bios_prepare != nullptr && m->settings.bios_path[0] != '\0') {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_offered) {
        // Asks again at this point, because the stored flag may predate an installation.
        if (m->toolchain_is_ready != nullptr && m->toolchain_is_ready() != 0) m->toolchain_present = true;
        if (!m->toolchain_present) {
            // On the wizard path the new BIOS stays selected and the previous one stays saved, so
            // a later job can still settle or undo the change. Outside the wizard nothing follows,
            // so it is undone at once.
            if (m->setup_resume_after_bios || m->sources_missing) {
                m->setup_open = true;
                m->setup_step = 0;
                m->setup_resume_after_bios = false;
            } else {
                restore_previous_bios(m);
            }
            return;
        }
    }
    if (m->rom_loaded && m->rom_path[0] != '\0' &&
        (m->prepare_generate != nullptr || m->prepare_media != nullptr)) {
        lm_persist_setup_sidecars(m);
        char path[sizeof m->rom_path];
        lm_copy(path, m->rom_path);
        launcher_model_start_prepare_disc(m, path);
        return;
    }
    // There is no disc to work on: the BIOS change is undone and the wizard opens at the step
    // where a disc can be chosen.
    restore_previous_bios(m);
    m->setup_resume_after_bios = false;
    m->setup_open = true;
    m->setup_step = 1;
}

}  // namespace

void prep_progress_cb(void* job, float fraction, const char* message) {
    if (job == nullptr) return;
    auto* j = static_cast<LauncherPrepJob*>(job);
    // Called from the job thread while the poll may be reading. Just the latest update is kept:
    // two calls between polls show the second fraction, and an empty message leaves the earlier
    // text standing.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->progress = fraction;
    if (!lm_empty(message)) lm_copy(j->progress_text, message);
    j->progress_updated = 1;
}

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path) {
    if (model == nullptr || model->prep_busy) return;
    if (model->prepare_generate == nullptr && model->prepare_media == nullptr) return;
    if (lm_empty(path)) return;
    // `path` may point into the model; keep a copy across the selection.
    char chosen[sizeof model->rom_path];
    lm_copy(chosen, path);
    // Selecting a ROM is skipped when the path is already the current one. Either way the
    // selection is persisted before the job starts, so it stays recorded even if the job fails.
    if (model->rom_path[0] == '\0' || std::strcmp(model->rom_path, chosen) != 0)
        launcher_model_set_rom(model, chosen);
    lm_persist_setup_sidecars(model);
    start_disc_job(model, chosen);
}

void launcher_model_start_rebuild(LauncherModel* model) {
    if (model == nullptr || model->prep_busy || model->rebuild_game == nullptr) return;
    // The ROM path is the callback's input. Unlike the silent returns above, this case is one the
    // user can correct, so it leaves a message.
    if (model->rom_path[0] == '\0') {
        lm_copy(model->prep_error, "Select a ROM before rebuilding.");
        return;
    }
    start_rebuild_job(model);
}

// Opens the question and starts nothing; the job begins in launcher_model_pgo_confirm_accept.
void launcher_model_request_pgo_optimize(LauncherModel* model) {
    if (model != nullptr && !model->prep_busy && model->pgo_optimize != nullptr)
        model->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* model) {
    if (model != nullptr) model->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* model) {
    // Checked again although the request did so, because a job may have started while the question
    // was open.
    if (model == nullptr || model->prep_busy || model->pgo_optimize == nullptr) return;
    model->pgo_confirm_open = false;
    if (model->rom_path[0] == '\0') {
        lm_copy(model->prep_error, "Select a disc image before optimizing FMV.");
        return;
    }
    start_pgo_job(model);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* model) {
    if (model != nullptr && !model->prep_busy && model->fmv_timing_optimize != nullptr)
        model->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model) {
    if (model != nullptr) model->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* model) {
    // Repeats the request's checks for the same reason as the PGO confirmation: the model can
    // change before the answer comes.
    if (model == nullptr || model->prep_busy || model->fmv_timing_optimize == nullptr) return;
    model->fmv_timing_confirm_open = false;
    if (model->rom_path[0] == '\0') {
        lm_copy(model->prep_error, "Select a disc image before applying FMV timing.");
        return;
    }
    start_fmv_timing_job(model);
}

// Compiles whatever settings.bios_path names at this moment, so a new selection must be stored
// there before the call. The outcome arrives through the poll.
void launcher_model_begin_bios_prepare(LauncherModel* model) {
    if (model == nullptr || model->prep_busy || model->bios_prepare == nullptr ||
        model->settings.bios_path[0] == '\0')
        return;
    char title[128];
    lm_copy(title, launcher_model_bios_prepare_title(model));
    lm_start_prep_job(model, PREP_BIOS, model->settings.bios_path, title,
                      or_default(model->bios_prepare_progress_text, "Compiling your BIOS for this build…"));
}

void launcher_model_start_ensure_toolchain(LauncherModel* model) {
    if (model == nullptr || model->prep_busy) return;
    LauncherModel* m = model;
    // Where no toolchain is offered, the step counts as fulfilled and the wizard moves on.
    if (!m->toolchain_offered) {
        m->toolchain_present = true;
        m->setup_step = 1;
        return;
    }
    // A pending update overrides "already present". With a toolchain installed and an update not
    // skipped, the shortcut below is passed over and an update job starts; after a skip, the same
    // model takes the shortcut.
    const bool update = m->toolchain_has_update && !m->toolchain_update_skipped;
    if (!update &&
        (m->toolchain_present || (m->toolchain_is_ready != nullptr && m->toolchain_is_ready() != 0))) {
        m->toolchain_present = true;
        m->setup_step = 1;
        m->prep_error[0] = '\0';
        lm_copy(m->prep_status, "Using existing portable toolchain.");
        return;
    }
    if (m->ensure_toolchain == nullptr) {
        lm_copy(m->prep_error, "Toolchain install is not available in this build.");
        return;
    }
    const char* title = update ? "Updating build tools…" : "Installing build tools…";
    // Automatic download wins over a chosen zip. In the zip branch an update keeps its update mode
    // and still hands the archive along.
    if (m->toolchain_auto_download) {
        lm_start_prep_job(m, PREP_TOOLCHAIN, "", title,
                          update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…",
                          update ? TOOLCHAIN_UPDATE : TOOLCHAIN_DOWNLOAD, nullptr);
    } else if (m->toolchain_zip_path[0] != '\0') {
        lm_start_prep_job(m, PREP_TOOLCHAIN, "", title, "Installing toolchain from zip…",
                          update ? TOOLCHAIN_UPDATE : TOOLCHAIN_ARCHIVE, m->toolchain_zip_path);
    } else {
        lm_copy(m->prep_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    }
}

void launcher_model_skip_toolchain_update(LauncherModel* model) {
    if (model == nullptr || !model->toolchain_offered || !model->toolchain_present ||
        !model->toolchain_has_update)
        return;
    // Switches off the pending-update test both here and in launcher_model_can_advance_toolchain.
    // A later successful install clears it, so the next update is offered again.
    model->toolchain_update_skipped = true;
    model->setup_step = 1;
    model->prep_error[0] = '\0';
    lm_copy(model->prep_status, "Keeping current toolchain — continue with BIOS and disc.");
}

bool launcher_model_can_advance_toolchain(const LauncherModel* model) {
    if (model == nullptr || !model->toolchain_offered) return true;
    if (model->prep_busy) return false;
    // With a toolchain present, an update pending, automatic download off and no zip chosen, the
    // answer is false. Skipping the update or choosing a zip makes it true.
    const bool update_pending = model->toolchain_has_update && !model->toolchain_update_skipped;
    if (model->toolchain_present && !update_pending) return true;
    return model->toolchain_auto_download || model->toolchain_zip_path[0] != '\0';
}

void launcher_model_bios_confirm_accept(LauncherModel* model) {
    if (model == nullptr || model->prep_busy) return;
    LauncherModel* m = model;
    m->bios_confirm_open = false;
    // The old path must be saved before the pending one overwrites it, as a failed job restores
    // from this copy.
    lm_copy(m->bios_previous_path, m->settings.bios_path);
    lm_copy(m->settings.bios_path, m->bios_pending_path);
    m->bios_previous_saved = true;
    launcher_model_refresh_bios_status(m);
    if (m->prep_busy) return;
    lm_continue_setup_after_bios(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* model) {
    if (model == nullptr) return;
    LauncherModel* m = model;
    if (!m->codegen_host_present || !m->bios_selectable || m->settings.bios_path[0] == '\0' ||
        !m->bios_needs_prepare || launcher_model_setup_bios_regen_blocker(m) != nullptr)
        return;
    // Must be recorded before the call below, which closes the wizard; the flag is how it gets
    // reopened once the job ends.
    if (m->setup_open) m->setup_resume_after_bios = true;
    if (!m->prep_busy) lm_continue_setup_after_bios(m);
}

// Saves no previous BIOS, so a failed compile leaves the selection as it is unless a confirmed
// change was already open.
void launcher_model_bios_play_generate(LauncherModel* model) {
    if (model == nullptr || model->prep_busy) return;
    model->bios_play_prompt_open = false;
    lm_continue_setup_after_bios(model);
}

void launcher_model_poll_prepare_disc(LauncherModel* model) {
    if (model == nullptr || !model->prep_busy) return;
    LauncherModel* m = model;
    // Advances 0.02 per poll and wraps after about 50 calls, so its speed follows the polling
    // rate.
    m->prep_spinner += 0.02f;
    if (m->prep_spinner > 1.0f) m->prep_spinner = 0.0f;

    int kind = 0;
    int ok = 0;
    char output[512];
    char error[256];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // The record belongs to another model or has been consumed, so it is left alone.
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_updated != 0) {
            if (g_prep_job.progress >= 0.0f) m->prep_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0] != '\0') lm_copy(m->prep_status, g_prep_job.progress_text);
            g_prep_job.progress_updated = 0;
        }
        if (g_prep_job.done == 0) return;
        kind = g_prep_job.kind;
        ok = g_prep_job.ok;
        // Results are copied out because a follow-up job started below wipes the record.
        lm_copy(output, g_prep_job.output);
        lm_copy(error, g_prep_job.error);
        // Marks the result as consumed; launcher_model_finish_prep_job then finds nothing to wait
        // for.
        g_prep_job.model = nullptr;
    }
    // The thread has set `done` as its last step; collect it.
    join_prep_thread();

    // Cleared before the switch, not after it: the disc case may start a rebuild that sets the
    // flag again, and clearing it later would hide that job from the poll.
    m->prep_busy = false;
    m->prep_progress = -1.0f;
    switch (kind) {
        case PREP_TOOLCHAIN:
            m->prep_title[0] = '\0';
            if (ok != 0) {
                m->toolchain_present = true;
                m->toolchain_has_update = false;
                m->toolchain_update_skipped = false;
                m->setup_step = 1;
                m->prep_error[0] = '\0';
                lm_copy(m->prep_status, "Build tools ready — continue with BIOS and disc.");
            } else {
                fail_job(m, error, "Toolchain install failed.");
            }
            return;
        case PREP_BIOS:
            m->prep_title[0] = '\0';
            if (ok != 0) {
                // Settling keeps the new BIOS by dropping the saved one, so a later failure can no
                // longer switch back to it.
                settle_pending_bios(m);
                launcher_model_refresh_bios_status(m);
                m->prep_error[0] = '\0';
                lm_copy(m->prep_status, or_default(m->bios_prepare_done_text, "BIOS ready."));
            } else {
                restore_previous_bios(m);
                fail_job(m, error, "BIOS prepare failed.");
            }
            // Applied after success too, so a wizard that was closed for the compile comes back
            // for the disc step.
            wizard_rule(m);
            return;
        case PREP_REBUILD:
        case PREP_PGO:
        case PREP_FMV_TIMING:
            // A build has to name its result: a callback that returns non-zero but leaves output
            // empty is treated as a failure.
            if (ok != 0 && output[0] != '\0') {
                lm_copy(m->relaunch_path, output);
                settle_pending_bios(m);
                m->setup_resume_after_bios = false;
                lm_persist_setup_sidecars(m);
                m->sources_generated = true;
                lm_copy(m->prep_status, build_done_text(m, kind));
                m->prep_error[0] = '\0';
                // With rebuild_confirm set, the restart text replaces the completion text and an
                // exit is requested. Otherwise the launcher stays open with relaunch_path filled
                // in.
                if (m->rebuild_confirm) {
                    lm_copy(m->prep_status, build_restart_text(kind));
                    m->exit_request = 3;
                }
            } else {
                restore_previous_bios(m);
                fail_job(m, error, build_failure_text(kind));
                wizard_rule(m);
            }
            return;
        default:
            if (ok != 0 && output[0] != '\0') {
                // The prepared file becomes the selected ROM, and so also the input of the rebuild
                // below.
                launcher_model_set_rom(m, output);
                m->prep_error[0] = '\0';
                // Returns without settling the BIOS change: it stays open until the rebuild ends,
                // which then keeps the new BIOS on success or restores the old one on failure.
                if (m->rebuild_offered && m->rebuild_game != nullptr) {
                    start_rebuild_job(m);
                    return;
                }
                settle_pending_bios(m);
                m->setup_resume_after_bios = false;
                m->sources_generated = true;
                lm_copy(m->prep_status, or_default(m->generate_done_text, "Disc ready."));
            } else {
                restore_previous_bios(m);
                fail_job(m, error, "Disc prepare failed.");
                wizard_rule(m);
            }
            return;
    }
}

// Blocks until the model's job has ended and discards its result. No outcome is applied, so an
// open BIOS change is neither settled nor restored here.
void launcher_model_finish_prep_job(LauncherModel* model) {
    if (model == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.model != model) return;
    }
    // The lock is released before this join because the thread needs it to set done; holding it
    // here would deadlock.
    join_prep_thread();
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
    model->prep_busy = false;
}
