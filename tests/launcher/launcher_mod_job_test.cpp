// The mod commit job and preparation request against a fake provider: the
// progress channel and its cancel answer, the prepared-plan shortcut,
// refusal while busy, failure texts and cancelling a running commit.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/launcher_mod_job.h"

namespace {

// Handed to every fake as the user pointer. The worker thread writes commits and last_error, and
// the tests read those after the join, so only committing, which is polled while the worker runs,
// has to be atomic.
struct FakeMods {
    int plan_ready = 0;
    int commit_result = 1;
    int commits = 0;
    std::string last_error;
    bool throw_in_commit = false;
    std::atomic<bool> committing{false};
};

int fake_plan_ready(void* user, const char*) { return static_cast<FakeMods*>(user)->plan_ready; }
// Points into last_error's own buffer, so the text is good only until that string is next changed.
const char* fake_error(void* user) { return static_cast<FakeMods*>(user)->last_error.c_str(); }
int fake_commit(void* user, const char*) {
    auto* f = static_cast<FakeMods*>(user);
    // Counted before the throw below, so a commit that throws still counts as an attempt.
    ++f->commits;
    if (f->throw_in_commit) throw std::runtime_error("disc hash failed");
    return f->commit_result;
}
// Reports until told to stop, then fails the way the mod runtime does.
int fake_commit_with_progress(void* user, const char*, int (*progress)(void*, float, const char*), void* pu) {
    auto* f = static_cast<FakeMods*>(user);
    // Set before the first progress call, so a test that sees it knows the commit is under way and
    // can cancel it.
    f->committing = true;
    while (progress(pu, 0.5f, "Hashing disc") != 0) std::this_thread::yield();
    f->last_error = "Preparation canceled.";
    return 0;
}

// Leaves the members not named here zeroed. plan_ready decides what a request does: with 0 it has
// to queue fake_commit, with 1 it needs no job.
DoderoLauncherCModProvider provider_for(FakeMods* f) {
    DoderoLauncherCModProvider p{};
    p.user_data = f;
    p.plan_ready = fake_plan_ready;
    p.commit = fake_commit;
    p.error = fake_error;
    p.async_commit = 1;
    return p;
}

void wait_finished(LauncherModCommitJob& job) {
    while (!job.finished.load(std::memory_order_acquire)) std::this_thread::yield();
    // The join makes the worker's plain writes visible here. Clearing busy afterwards lets the
    // same job be queued again, as CommitFailures does.
    job.worker.join();
    job.busy = false;
}

TEST(LauncherModJob, ReportStoresOnlyFractionsInRange) {
    LauncherModCommitJob job;
    const struct {
        float in;
        float stored;
    } cases[] = {{1.5f, -1.0f}, {-0.5f, -1.0f}, {std::nanf(""), -1.0f},
                 {0.0f, 0.0f},  {1.0f, 1.0f},   {0.3f, 0.3f}};
    // Both ends of 0 to 1 are stored as they are, while 1.5, -0.5 and NaN become -1. NaN never
    // equals itself, so storing it would fail the comparison.
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.in, "step"), 1);
        EXPECT_EQ(job.progress, c.stored) << c.in;
    }
    const std::string long_text(2000, 'x');
    LauncherModCommitJob::report(&job, 0.5f, long_text.c_str());
    // 2000 letters are cut to 1023 and still terminated, which building a std::string from the
    // buffer relies on.
    EXPECT_EQ(std::string(job.progress_text), long_text.substr(0, 1023));

    job.cancel_requested = true;
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.9f, "later"), 0);
    EXPECT_EQ(job.progress, 0.5f);
    EXPECT_EQ(std::string(job.progress_text), long_text.substr(0, 1023));
}

TEST(LauncherModJob, RequestAnswers) {
    FakeMods mods;
    const DoderoLauncherCModProvider p = provider_for(&mods);

    LauncherModPreparation ready;
    mods.plan_ready = 1;
    EXPECT_EQ(ready.request(&p, "/discs/game.cue", true), 1);
    EXPECT_FALSE(ready.busy);
    EXPECT_FALSE(ready.start_pending);

    LauncherModPreparation broken;
    // Neither 0 nor 1, so the request takes it as a failure and answers 3. The host's empty error
    // text is replaced by a general one.
    mods.plan_ready = 7;
    mods.last_error = "";
    EXPECT_EQ(broken.request(&p, "/discs/game.cue", true), 3);
    EXPECT_EQ(std::string(broken.prepare_error), "The mod operation failed.");
    EXPECT_FALSE(broken.busy);

    LauncherModPreparation prep;
    mods.plan_ready = 0;
    EXPECT_EQ(prep.request(&p, "/discs/game.cue", true), 2);
    EXPECT_TRUE(prep.busy);
    EXPECT_TRUE(prep.launch_when_done);
    EXPECT_EQ(prep.label, "/discs/game.cue");
    // Busy: neither a second request nor a queue replaces the job.
    EXPECT_EQ(prep.request(&p, "/discs/other.cue", false), 3);
    EXPECT_FALSE(prep.queue(fake_commit, fake_error, &mods, "/discs/other.cue", nullptr));
    EXPECT_EQ(prep.label, "/discs/game.cue");
    // Queuing alone runs nothing: the count stays at 0 until start() launches the worker.
    EXPECT_EQ(mods.commits, 0);

    prep.start();
    wait_finished(prep);
    EXPECT_TRUE(prep.ok);
    EXPECT_EQ(mods.commits, 1);
}

TEST(LauncherModJob, CommitFailures) {
    FakeMods mods;
    LauncherModCommitJob job;
    EXPECT_FALSE(job.queue(nullptr, fake_error, &mods, "x", nullptr));

    mods.commit_result = 0;
    mods.last_error = "Missing donor disc.";
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &mods, "x", nullptr));
    job.start();
    wait_finished(job);
    EXPECT_FALSE(job.ok);
    EXPECT_EQ(std::string(job.error), "Missing donor disc.");

    mods.throw_in_commit = true;
    // Without an error callback the exception's own text must reach the job. last_error still
    // holds the donor message, so a mix-up would show.
    ASSERT_TRUE(job.queue(fake_commit, nullptr, &mods, "x", nullptr));
    job.start();
    wait_finished(job);
    EXPECT_FALSE(job.ok);
    EXPECT_EQ(std::string(job.error), "disc hash failed");
}

TEST(LauncherModJob, CancelStopsARunningCommit) {
    FakeMods mods;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(fake_commit, fake_error, &mods, "/discs/game.cue", fake_commit_with_progress));
    job.start();
    while (!mods.committing) std::this_thread::yield();
    job.cancel_requested.store(true, std::memory_order_release);
    wait_finished(job);
    EXPECT_FALSE(job.ok);
    EXPECT_EQ(std::string(job.error), "Preparation canceled.");
    EXPECT_EQ(mods.commits, 0);  // the progress-capable commit is preferred
}

TEST(LauncherModJob, DestroyingCancelsAndJoinsARunningCommit) {
    FakeMods mods;
    {
        // The inner scope ends with the commit still looping. The destructor has to request the
        // cancel before joining, or the fake would report forever. mods is declared outside
        // because the worker uses it until that join.
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(fake_commit, fake_error, &mods, "/discs/game.cue", fake_commit_with_progress));
        job.start();
        while (!mods.committing) std::this_thread::yield();
    }
    // The worker has returned: the provider saw the cancel and failed.
    EXPECT_EQ(mods.last_error, "Preparation canceled.");
}

}  // namespace
