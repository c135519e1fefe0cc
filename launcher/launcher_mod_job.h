// The mod commit job: one commit of the player's mod selection on a worker
// thread with progress and cancel, and the preparation record that asks the
// mod provider whether a prepared plan already matches the disc and
// remembers what it last prepared for. Driven by the launcher UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher_records.h"

// The text shown when a mod operation fails without saying why.
namespace launcher_mod_job_text {
inline constexpr char kModFailed[] = "The mod operation failed.";
}  // namespace launcher_mod_job_text

struct LauncherModCommitJob {
    using CommitFn = int (*)(void* user, const char* label);
    using ProgressFn = int (*)(void* user, float fraction, const char* text);
    using CommitWithProgressFn = int (*)(void* user, const char* label, ProgressFn progress,
                                         void* progress_user);
    using ErrorFn = const char* (*)(void* user);

    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    // Asks a running commit to stop (when it can report progress) and waits
    // for the thread, so no provider code runs after the owner is gone.
    ~LauncherModCommitJob();

    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel_requested{false};
    std::mutex progress_lock;
    float progress = -1.0f;
    char progress_text[1024] = {};
    bool busy = false;
    bool start_pending = false;
    bool ok = false;
    CommitFn commit = nullptr;
    CommitWithProgressFn commit_with_progress = nullptr;
    ErrorFn error_text = nullptr;
    void* user = nullptr;
    std::string label;
    char error[1024] = {};

    // Prepares a job whose thread `start` creates; false when busy or
    // `commit` is null.
    bool queue(CommitFn commit, ErrorFn error_text, void* user, const char* label,
               CommitWithProgressFn commit_with_progress);
    // Creates the worker for a queued job; the previous worker must have
    // been joined.
    void start();
    // The progress function handed to the provider: non-zero to go on.
    static int report(void* job, float fraction, const char* message);

protected:
    bool set_up(CommitFn commit, CommitWithProgressFn commit_with_progress, ErrorFn error_text, void* user,
                const char* label);

private:
    void run();
};

struct LauncherModPreparation : LauncherModCommitJob {
    const DoderoLauncherCModProvider* observed_provider = nullptr;
    std::string observed_label;
    std::uint64_t observed_revision = 0;
    bool observed = false;
    bool launch_when_done = false;
    bool failed = false;
    char prepare_error[1024] = {};
    // What the last failure report put into the Mods status line.
    char reported[256] = {};
    bool close_when_done = false;

    bool observe(const DoderoLauncherCModProvider* provider, const char* label, std::uint64_t revision);
    // The provider's revision of the mod selection; false with the reason in
    // prepare_error and `failed` set when the provider fails or throws.
    bool read_revision(const DoderoLauncherCModProvider* provider, std::uint64_t* revision);
    // 1 a prepared plan already matches, 2 a commit was queued, 3 error or
    // refusal.
    int request(const DoderoLauncherCModProvider* provider, const char* media_path, bool launch_when_done);
};
