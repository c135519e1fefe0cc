// The launcher's background jobs against scripted host callbacks that run
// on the job thread and wait for the test between steps: progress hand-over,
// chaining a rebuild after disc preparation, build results, the toolchain
// step, BIOS restore on failure and waiting for a job at close.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

namespace fs = std::filesystem;

namespace {

// One host callback in progress: the test hands it steps one at a time and
// waits until each has run on the job thread.
struct Script {
    // Guards the queue, the counters and the arguments that run records. A test that has seen the
    // call count under this lock may then read input, mode and the progress pointers without it,
    // because they were written before the count became visible.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<bool()>> steps;  // true ends the callback
    // Running total over every callback of the test. It is not reset between jobs, so step works
    // out its target relative to the current value.
    int performed = 0;
    int calls = 0;
    DoderoLauncherCProgressFn progress = nullptr;
    void* progress_user = nullptr;
    int result = 1;
    std::string output;
    std::string error;
    std::string input;
    int mode = -1;
    bool archive_null = false;
    // Raised as the last act of run. It is atomic because the test thread and the fixture's
    // destructor read it without taking m.
    std::atomic<bool> returned{false};

    // Runs on the job thread.
    int run(const char* in, char* out, int out_size, char* err, int err_size, DoderoLauncherCProgressFn fn,
            void* user) {
        {
            // Count, input and progress pointers change under one lock, so whoever sees the new
            // count also sees the arguments that belong to it.
            std::lock_guard<std::mutex> lock(m);
            ++calls;
            input = in != nullptr ? in : "";
            progress = fn;
            progress_user = user;
        }
        for (;;) {
            std::function<bool()> step;
            {
                std::unique_lock<std::mutex> lock(m);
                // There is no timeout here: a started job stays in this wait until the test, or
                // failing that the fixture's destructor, queues an ending step.
                cv.wait(lock, [&] { return !steps.empty(); });
                step = std::move(steps.front());
                steps.pop_front();
            }
            // The step runs with m released, so a progress call into the launcher is made without
            // holding the script's lock.
            const bool end = step();
            {
                // Counted after the step has run, not when it is taken from the queue, so a caller
                // released by this count can rely on the step's effects.
                std::lock_guard<std::mutex> lock(m);
                ++performed;
            }
            cv.notify_all();
            if (end) break;
        }
        // The toolchain and BIOS callbacks produce no path and pass a null buffer. They report
        // through the result and the error text alone.
        if (out != nullptr) lm_copy(out, static_cast<std::size_t>(out_size), output.c_str());
        lm_copy(err, static_cast<std::size_t>(err_size), error.c_str());
        // The result is copied out before the flag goes up, so nothing in the script is touched
        // after the test can see that the callback returned.
        const int r = result;
        returned = true;
        return r;
    }

    // Queues one step and blocks the calling thread until the job thread has run it. If the
    // callback has not been entered yet, the step waits in the queue for it.
    void step(std::function<bool()> fn) {
        int target;
        {
            std::lock_guard<std::mutex> lock(m);
            steps.push_back(std::move(fn));
            // With 3 steps performed and an empty queue, the push makes the size 1 and the target
            // 4. The sum holds because callers hand over one step at a time and wait, so no
            // earlier step is taken but still uncounted.
            target = performed + static_cast<int>(steps.size());
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return performed >= target; });
    }
    // The text is captured as a bare pointer. That is enough because step does not return before
    // the job thread has used it.
    void report(float fraction, const char* text) {
        step([this, fraction, text] {
            progress(progress_user, fraction, text);
            return false;
        });
    }
    // The three values are written before the ending step is queued, and the queue's lock makes
    // them visible to the job thread. On return the ending step has run, but the callback may
    // still be copying its output, so tests poll or join before they look at the model.
    void finish(int r, std::string out, std::string err = "") {
        result = r;
        output = std::move(out);
        error = std::move(err);
        step([] { return true; });
    }
};

// The host callbacks are plain function pointers, and their user argument belongs to the progress
// function, so they find the script of the running test through this global. It has to stay set
// for as long as a job thread may enter a callback.
Script* g_script = nullptr;

// Serves both as disc preparation and as game rebuild, since the two share a signature. In a
// chained run the script's call count therefore covers both.
int job_cb(const char* in, char* out, int out_size, char* err, int err_size, DoderoLauncherCProgressFn fn,
           void* user) {
    return g_script->run(in, out, out_size, err, err_size, fn, user);
}
int toolchain_cb(int mode, const char* archive, char* err, int err_size, DoderoLauncherCProgressFn fn,
                 void* user) {
    // Mode and the null check are stored before run takes the lock and counts the call, so they
    // are readable once wait_calls returns. The null check is needed separately because run
    // records a null input as an empty string.
    g_script->mode = mode;
    g_script->archive_null = archive == nullptr;
    return g_script->run(archive, nullptr, 0, err, err_size, fn, user);
}
int bios_cb(const char* bios, char* err, int err_size, DoderoLauncherCProgressFn fn, void* user) {
    return g_script->run(bios, nullptr, 0, err, err_size, fn, user);
}
// Accepts whatever path it is asked about, so the one-word files written by touch can stand for
// BIOS images.
int bios_verify_cb(const char*, DoderoLauncherCBiosVerify* out) {
    out->accepted = 1;
    return 1;
}

// Runs the launcher model inside a temporary directory with a scripted host. Host callbacks are
// left unset here; a test fills in those it needs and then calls init.
class LauncherJobsTest : public ::testing::Test {
protected:
    LauncherJobsTest() : dir_("launcher-jobs") {
        old_cwd_ = fs::current_path();
        // Relative paths now resolve inside the temporary directory. The destructor body switches
        // back before dir_ is destroyed, so the directory is not removed while it is still the
        // current one.
        fs::current_path(dir_.path());
        fs::create_directories(dir_.path() / "exe");
        // Points the launcher's program directory at an empty folder of this test, so files beside
        // a real program play no part. The destructor clears it again.
        g_launcher_exe_dir = (dir_.path() / "exe").string();
        g_script = &script;
        info.title = "Skyrend";
        info.system_name = "PLAYSTATION";
        info.player_count = 2;
        info.codegen_host_present = 1;
        info.bios_selectable = 1;
        info.bios_verify = bios_verify_cb;
        model = std::make_unique<LauncherModel>();
    }
    ~LauncherJobsTest() override {
        // A job still waiting for a step is released before it is joined.
        if (model->prep_busy && !script.returned) script.finish(0, "");
        // The job has to be joined before g_script is cleared below, otherwise a callback still on
        // the job thread would go through a null pointer.
        launcher_model_finish_prep_job(model.get());
        fs::current_path(old_cwd_);
        g_launcher_exe_dir.clear();
        g_script = nullptr;
    }
    // Several tests call this again after changing info, so that the model starts over with the
    // new callbacks and texts.
    void init() { launcher_model_init(model.get(), &settings, &info, nullptr); }
    fs::path touch(const char* name) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is handed out.
        std::ofstream(dir_.path() / name) << "image";
        return dir_.path() / name;
    }
    // Polls like the UI until the current job has been consumed.
    void poll_until_idle() {
        // At least 5000 sleeps of 1 ms bound the wait to a little over five seconds, so a job that
        // does not end shows up as a failure instead of a hang.
        for (int i = 0; i < 5000 && model->prep_busy; ++i) {
            launcher_model_poll_prepare_disc(model.get());
            if (model->prep_busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal assertion inside a helper leaves the helper alone; the calling test goes on
        // after it.
        ASSERT_FALSE(model->prep_busy);
    }
    // Polls until the running job's callback has been called `calls` times.
    void wait_calls(int calls) {
        // The model is not polled here. A chained job must therefore have been started by an
        // earlier poll, or its call will not come.
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard<std::mutex> lock(script.m);
                if (script.calls >= calls) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "callback not called";
    }

    test_common::TempDir dir_;
    fs::path old_cwd_;
    Script script;
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
    // Declared last and so destroyed first: info, settings and the script, which the model and its
    // job refer to, outlive it.
    std::unique_ptr<LauncherModel> model;
};

TEST_F(LauncherJobsTest, ProgressHandOverAndSpinner) {
    info.prepare_generate = job_cb;
    init();
    const fs::path disc = touch("game.cue");
    launcher_model_start_prepare_disc(model.get(), disc.c_str());
    ASSERT_TRUE(model->prep_busy);
    EXPECT_EQ(std::string(model->prep_status), "Preparing disc image…");
    // The chosen disc becomes the ROM path at once. When the job ends, the path it reports takes
    // its place.
    EXPECT_EQ(std::string(model->rom_path), disc.string());
    wait_calls(1);
    EXPECT_EQ(script.input, disc.string());

    // Only negative reports: no fraction known, the spinner turns and wraps.
    script.report(-1.0f, "Checking disc");
    // The spinner has to come back to exactly 0 within 52 polls without passing 1. A 0 at the
    // first poll is not counted, since it would not show a wrap.
    float highest = 0.0f;
    bool wrapped = false;
    for (int i = 0; i < 52 && !wrapped; ++i) {
        launcher_model_poll_prepare_disc(model.get());
        highest = std::max(highest, model->prep_spinner);
        wrapped = i > 0 && model->prep_spinner == 0.0f;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_LE(highest, 1.0f);
    EXPECT_EQ(model->prep_progress, -1.0f);
    EXPECT_EQ(std::string(model->prep_status), "Checking disc");

    // A first known fraction replaces the -1 that stands for unknown. 0.25 has an exact float
    // value, so comparing for equality holds.
    script.report(0.25f, "");
    launcher_model_poll_prepare_disc(model.get());
    EXPECT_EQ(model->prep_progress, 0.25f);
    EXPECT_EQ(std::string(model->prep_status), "Checking disc");  // empty text keeps the last one
    // Once a fraction is known, a negative report no longer takes it back, but its text is still
    // accepted, as the last status check before the finish shows.
    script.report(-1.0f, "Still going");
    launcher_model_poll_prepare_disc(model.get());
    EXPECT_EQ(model->prep_progress, 0.25f);
    // Not-a-number with a null text must change neither value: the fraction stays 0.25 and the
    // status stays that of the report before.
    script.report(std::nanf(""), nullptr);
    launcher_model_poll_prepare_disc(model.get());
    EXPECT_EQ(model->prep_progress, 0.25f);
    EXPECT_EQ(std::string(model->prep_status), "Still going");

    const fs::path prepared = touch("prepared.bin");
    script.finish(1, prepared.string());
    poll_until_idle();
    // The fraction goes back to unknown with the end of the job, so the next job does not begin
    // with a stale bar.
    EXPECT_EQ(model->prep_progress, -1.0f);
    EXPECT_EQ(std::string(model->rom_path), prepared.string());
    EXPECT_EQ(std::string(model->prep_status), "Disc ready.");
    EXPECT_TRUE(model->sources_generated);
}

// With a rebuild on offer, a successful disc job is only half of the work. The model stays busy,
// and the saved BIOS path and sources_generated are settled by the build that follows.
TEST_F(LauncherJobsTest, DiscPreparationChainsRebuildAndEmptyBuildOutputFails) {
    info.prepare_generate = job_cb;
    info.rebuild_game = job_cb;
    info.rebuild_offered = 1;
    init();
    // A confirmed BIOS change waits on these jobs; a failure puts it back.
    lm_copy(model->settings.bios_path, "new.bin");
    // These fields put the model in the state that follows an accepted BIOS change, without
    // running the dialog. The saved flag is what lets a failure restore the old path.
    lm_copy(model->bios_previous_path, "old.bin");
    model->bios_previous_saved = true;

    const fs::path disc = touch("game.cue");
    const fs::path prepared = touch("prepared.bin");
    launcher_model_start_prepare_disc(model.get(), disc.c_str());
    wait_calls(1);
    script.finish(1, prepared.string());
    // poll_until_idle would not do here: the build starts in the same poll that ends the disc job,
    // so the busy flag is not seen to drop while the second callback waits for its step.
    for (int i = 0; i < 5000; ++i) {
        launcher_model_poll_prepare_disc(model.get());
        if (model->prep_status == std::string("Building game…")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Chained within the poll that consumed the disc job.
    EXPECT_TRUE(model->prep_busy);
    EXPECT_EQ(std::string(model->prep_status), "Building game…");
    EXPECT_EQ(std::string(model->prep_title), "");
    // In the test without a rebuild the disc job alone sets this flag. Here it waits for the
    // build.
    EXPECT_FALSE(model->sources_generated);
    EXPECT_TRUE(model->bios_previous_saved);
    // Counts are cumulative, so 2 means the build callback was entered. Its input is the disc
    // job's output, not the file the player picked.
    wait_calls(2);
    EXPECT_EQ(script.input, prepared.string());

    script.finish(1, "");  // success claimed, but nothing to run
    poll_until_idle();
    // The host gave no error text, so the launcher supplies its own.
    EXPECT_EQ(std::string(model->prep_error), "Rebuild failed.");
    EXPECT_EQ(std::string(model->prep_status), "");
    EXPECT_EQ(model->exit_request, 0);
    EXPECT_EQ(std::string(model->settings.bios_path), "old.bin");
    EXPECT_FALSE(model->bios_previous_saved);
    EXPECT_EQ(std::string(model->bios_previous_path), "");
}

// Runs three builds on one model and compares what each leaves behind. The confirm flag decides
// between asking for a restart, exit request 3, and showing the game's own closing text with
// request 0.
TEST_F(LauncherJobsTest, BuildResults) {
    struct Case {
        const char* name;
        bool confirm;
        int result;
        const char* output;
        const char* error;
        const char* status;
        const char* prep_error;
        int exit_request;
    };
    const Case cases[] = {
        {"restart", true, 1, "/tmp/run-after-exit.sh", "", "Build complete — restarting…", "", 3},
        {"no restart", false, 1, "/tmp/run-after-exit.sh", "", "Custom done.", "", 0},
        {"host error", true, 0, "", "CMake build environment is not available.", "",
         "CMake build environment is not available.", 0},
    };
    info.rebuild_game = job_cb;
    init();
    // Without a ROM the request is turned down with a message before any job starts, so no
    // scripted step is needed.
    launcher_model_start_rebuild(model.get());
    EXPECT_EQ(std::string(model->prep_error), "Select a ROM before rebuilding.");
    EXPECT_FALSE(model->prep_busy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info.rebuild_confirm = c.confirm ? 1 : 0;
        info.rebuild_exit_text = "Custom done.";
        init();
        {
            // Left at the previous case's value, the count would let wait_calls(1) return before
            // this case's callback had been entered.
            std::lock_guard<std::mutex> lock(script.m);
            script.calls = 0;
        }
        // The destructor releases a waiting job only while this flag is down, so it has to be
        // lowered again for each new job.
        script.returned = false;
        // The path returned by touch is a temporary that lives until the end of the statement, so
        // the pointer is valid during the call.
        launcher_model_set_rom(model.get(), touch("game.cue").c_str());
        launcher_model_start_rebuild(model.get());
        ASSERT_TRUE(model->prep_busy);
        wait_calls(1);
        script.finish(c.result, c.output, c.error);
        poll_until_idle();
        EXPECT_EQ(std::string(model->prep_status), c.status);
        EXPECT_EQ(std::string(model->prep_error), c.prep_error);
        EXPECT_EQ(model->exit_request, c.exit_request);
        EXPECT_EQ(model->sources_generated, c.result != 0);
        // The build's output is remembered even when no restart was asked for. A failed build
        // leaves the path empty.
        EXPECT_EQ(std::string(model->relaunch_path), c.result != 0 ? c.output : "");
    }
}

// Walks through the refusals first and then one download that succeeds. Both refusals happen
// before a job exists, so the model is not busy after them.
TEST_F(LauncherJobsTest, ToolchainStep) {
    info.toolchain_offered = 1;
    init();
    ASSERT_FALSE(model->toolchain_present);
    // The step is offered but no callback is set, which the launcher reports differently from a
    // missing archive.
    launcher_model_start_ensure_toolchain(model.get());
    EXPECT_EQ(std::string(model->prep_error), "Toolchain install is not available in this build.");
    EXPECT_FALSE(model->prep_busy);

    info.ensure_toolchain = toolchain_cb;
    init();
    // With the download switched off and no archive chosen there is no source to install from, so
    // the step can neither start nor be passed.
    model->toolchain_auto_download = false;
    EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()));
    launcher_model_start_ensure_toolchain(model.get());
    EXPECT_EQ(std::string(model->prep_error),
              "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");

    model->toolchain_auto_download = true;
    launcher_model_start_ensure_toolchain(model.get());
    ASSERT_TRUE(model->prep_busy);
    EXPECT_EQ(std::string(model->prep_title), "Installing build tools…");
    EXPECT_EQ(std::string(model->prep_status), "Downloading portable cmake/clang…");
    EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()));
    wait_calls(1);
    EXPECT_EQ(script.mode, TOOLCHAIN_DOWNLOAD);
    // The download is requested with a null archive, not with an empty string.
    EXPECT_TRUE(script.archive_null);
    script.finish(1, "");  // a toolchain job succeeds on its result alone
    poll_until_idle();
    EXPECT_TRUE(model->toolchain_present);
    // Success also moves the setup on to its next step, where the BIOS and the disc are chosen.
    EXPECT_EQ(model->setup_step, 1);
    EXPECT_EQ(std::string(model->prep_title), "");
    EXPECT_EQ(std::string(model->prep_status), "Build tools ready — continue with BIOS and disc.");
    EXPECT_TRUE(launcher_model_can_advance_toolchain(model.get()));
}

TEST_F(LauncherJobsTest, FailedBiosPreparationRestoresThePreviousBios) {
    info.bios_prepare = bios_cb;
    // Longer than the model's title field, to show that the text is cut and still terminated: of
    // 200 characters the first 127 remain.
    const std::string long_title(200, 'T');
    info.bios_prepare_title = long_title.c_str();
    init();
    const fs::path old_bios = touch("old.bin");
    const fs::path new_bios = touch("new.bin");
    // Sets up the open confirmation by hand: the old file is in use, the new one is pending.
    // Accepting makes the new path current and keeps the old one for a failure.
    lm_copy(model->settings.bios_path, old_bios.c_str());
    lm_copy(model->bios_pending_path, new_bios.c_str());
    model->bios_confirm_open = true;

    launcher_model_bios_confirm_accept(model.get());
    ASSERT_TRUE(model->prep_busy);
    EXPECT_FALSE(model->bios_confirm_open);
    EXPECT_EQ(std::string(model->prep_title), long_title.substr(0, 127));
    EXPECT_EQ(std::string(model->prep_status), "Compiling your BIOS for this build…");
    wait_calls(1);
    EXPECT_EQ(script.input, new_bios.string());
    // 300 characters of error text are also more than fits; 255 of them reach the model.
    script.finish(0, "", std::string(300, 'e'));
    poll_until_idle();
    // The failed preparation has put the old file back and used up the saved copy, so a later
    // failure has nothing left to restore.
    EXPECT_EQ(std::string(model->settings.bios_path), old_bios.string());
    EXPECT_FALSE(model->bios_previous_saved);
    EXPECT_EQ(std::string(model->bios_pending_path), "");
    EXPECT_EQ(std::string(model->prep_error), std::string(255, 'e'));
    EXPECT_EQ(std::string(model->prep_title), "");
}

TEST_F(LauncherJobsTest, ClosingWaitsForTheRunningJob) {
    info.prepare_generate = job_cb;
    init();
    launcher_model_start_prepare_disc(model.get(), touch("game.cue").c_str());
    wait_calls(1);
    // The test thread is about to block in the close, so the ending step has to come from another
    // thread, or both sides would wait for each other. The 20 ms make it likely that the close is
    // already waiting; the checks hold in either order.
    auto release = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        script.finish(1, "out.bin");
    });
    launcher_model_finish_prep_job(model.get());
    // The host callback has returned before the model may go away.
    EXPECT_TRUE(script.returned);
    EXPECT_FALSE(model->prep_busy);
    // The helper may still be inside finish when the job has been joined. Waiting for it keeps the
    // script alive until it has left.
    release.get();
    // A later poll finds nothing of this job.
    launcher_model_poll_prepare_disc(model.get());
    // The result of a job ended by closing is dropped: its output does not become the ROM path,
    // although the callback reported success.
    EXPECT_EQ(std::string(model->rom_path).find("out.bin"), std::string::npos);
}

}  // namespace
