// The mod commit worker: setting up a commit, running it on its own thread
// with a cancellable progress channel, and the preparation request that
// skips the commit when the provider already holds a matching plan.

#include "launcher_mod_job.h"

#include <cmath>
#include <exception>

#include "launcher_model_internal.h"

namespace {

using launcher_mod_job_text::kModFailed;

// An exception's message, or the generic failure text when it is empty.
const char* message_or_default(const std::exception& e) {
    // The text belongs to the exception object, so callers copy it before their catch block ends.
    const char* what = e.what();
    return lm_empty(what) ? kModFailed : what;
}

}  // namespace

LauncherModCommitJob::~LauncherModCommitJob() {
    if (worker.joinable()) {
        // A commit without a progress channel never reads the flag, so the join below then waits
        // for it to run to its natural end.
        if (commit_with_progress != nullptr) cancel_requested.store(true, std::memory_order_release);
        worker.join();
    }
}

bool LauncherModCommitJob::set_up(CommitFn commit_fn, CommitWithProgressFn progress_fn, ErrorFn error_fn,
                                  void* user_ptr, const char* label_text) {
    try {
        // The string assignment is the one step here that can throw, so it comes first: on failure
        // the callbacks, busy and start_pending are still as they were. The job owns this copy, so
        // the worker does not depend on the caller's text.
        label = label_text != nullptr ? label_text : "";
    } catch (const std::exception& e) {
        lm_copy(error, message_or_default(e));
        return false;
    }
    commit = commit_fn;
    commit_with_progress = progress_fn;
    error_text = error_fn;
    user = user_ptr;
    cancel_requested.store(false, std::memory_order_release);
    {
        // Both fields are shared with report, which writes them from the commit under the same
        // lock.
        std::lock_guard<std::mutex> lock(progress_lock);
        progress_text[0] = '\0';
        progress = -1.0f;
    }
    error[0] = '\0';
    ok = false;
    finished.store(false, std::memory_order_release);
    // run does not clear busy; it raises finished instead. queue therefore keeps refusing new work
    // until the owner resets busy.
    busy = true;
    start_pending = true;
    return true;
}

bool LauncherModCommitJob::queue(CommitFn commit_fn, ErrorFn error_fn, void* user_ptr, const char* label_text,
                                 CommitWithProgressFn progress_fn) {
    if (busy || commit_fn == nullptr) return false;
    return set_up(commit_fn, progress_fn, error_fn, user_ptr, label_text);
}

void LauncherModCommitJob::start() {
    if (!start_pending) return;
    // Cleared before the thread exists, so a second start for the same job does nothing.
    start_pending = false;
    // Replacing a thread that was never joined would end the program.
    if (worker.joinable()) worker.join();
    worker = std::thread([this] { run(); });
}

void LauncherModCommitJob::run() {
    // An exception that left the thread function would end the program, so each one becomes a
    // failed result with a text.
    try {
        const int result =
            commit_with_progress != nullptr
                ? commit_with_progress(user, label.c_str(), &LauncherModCommitJob::report, this)
                : commit(user, label.c_str());
        ok = result != 0;
        if (!ok) {
            // The reason is fetched on the worker, straight after the failing call, and a null or
            // empty answer gets the generic text.
            const char* text = error_text != nullptr ? error_text(user) : nullptr;
            lm_copy(error, lm_empty(text) ? kModFailed : text);
        }
    } catch (const std::exception& e) {
        ok = false;
        lm_copy(error, message_or_default(e));
    } catch (...) {
        ok = false;
        lm_copy(error, "The mod operation raised an exception.");
    }
    // This has to stay the last write. The release store publishes ok and error to a thread that
    // reads finished with acquire.
    finished.store(true, std::memory_order_release);
}

int LauncherModCommitJob::report(void* job, float fraction, const char* message) {
    auto* self = static_cast<LauncherModCommitJob*>(job);
    // After a cancel the last progress stays on display, and the zero tells the commit to stop.
    if (self->cancel_requested.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(self->progress_lock);
    // NaN fails both comparisons and so reads as "no fraction known".
    self->progress = (fraction >= 0.0f && fraction <= 1.0f) ? fraction : -1.0f;
    lm_copy(self->progress_text, message);
    // The second read catches a cancel that arrived while the lock was awaited or the text copied.
    return self->cancel_requested.load(std::memory_order_acquire) ? 0 : 1;
}

bool LauncherModPreparation::observe(const DoderoLauncherCModProvider* provider, const char* label_text,
                                     std::uint64_t revision) {
    try {
        // Assigned first because it can throw; a failure leaves the previous observation whole.
        observed_label = label_text != nullptr ? label_text : "";
    } catch (const std::exception& e) {
        lm_copy(prepare_error, message_or_default(e));
        return false;
    }
    observed_provider = provider;
    observed_revision = revision;
    observed = true;
    failed = false;
    return true;
}

bool LauncherModPreparation::read_revision(const DoderoLauncherCModProvider* provider, std::uint64_t* revision) {
    try {
        if (provider != nullptr && provider->revision != nullptr) {
            *revision = provider->revision(provider->user_data);
            return true;
        }
        // A missing callback and both catch blocks meet at the failed flag below.
        lm_copy(prepare_error, kModFailed);
    } catch (const std::exception& e) {
        lm_copy(prepare_error, message_or_default(e));
    } catch (...) {
        lm_copy(prepare_error, "The mod preparation callback raised an exception.");
    }
    failed = true;
    return false;
}

int LauncherModPreparation::request(const DoderoLauncherCModProvider* provider, const char* media_path,
                                    bool launch) {
    prepare_error[0] = '\0';
    if (provider == nullptr || provider->plan_ready == nullptr) {
        lm_copy(prepare_error, kModFailed);
        failed = true;
        return 3;
    }
    try {
        const int r = provider->plan_ready(provider->user_data, media_path);
        // 1 needs no worker, 0 goes on to queue a commit, and other values are provider errors.
        if (r == 1) return 1;
        if (r != 0) {
            const char* text = provider->error != nullptr ? provider->error(provider->user_data) : nullptr;
            lm_copy(prepare_error, lm_empty(text) ? kModFailed : text);
            return 3;
        }
    } catch (const std::exception& e) {
        lm_copy(prepare_error, message_or_default(e));
        failed = true;
        return 3;
    } catch (...) {
        lm_copy(prepare_error, "The mod preparation callback raised an exception.");
        failed = true;
        return 3;
    }
    launch_when_done = launch;
    // This refusal leaves prepare_error empty, unlike the failures above.
    if (busy || provider->commit == nullptr) return 3;
    // The media path serves as the job's label. A result of 2 means only queued: start must still
    // be called to create the thread.
    return set_up(provider->commit, provider->commit_with_progress, provider->error, provider->user_data,
                  media_path)
               ? 2
               : 3;
}
