#pragma once
// The overlay worker: everything native overlays need at start-up, set up
// on its own thread while the main thread goes on: the capture store and
// its history, the overlay loader and its native blocklist, the compiler
// back end, the background compiler's command and autocapture.

#include <stdint.h>

#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

struct OverlayWorkerInputs {
    std::filesystem::path exe_dir;       // folder of the running program
    std::filesystem::path state_dir;     // where the run may write (empty: exe_dir)
    std::filesystem::path project_root;  // of the loaded game description
    std::string game_id;
    bool capture_history = false;
    std::string persist_dir;  // project-relative, empty for none
    uint32_t codegen_config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend_name;                  // empty for none
    std::string game_description_path;         // empty for none
    std::string compile_cmd, compile_cmd_tcc;  // empty when not configured
};

// The toolchain folder beside the program and what it holds.
struct OverlayToolchain {
    std::filesystem::path dir, interpreter, script, translator, include, tcc;
    std::string gcc_path;  // from "compiler.txt", empty when none
};
OverlayToolchain overlay_worker_toolchain(const std::filesystem::path &exe_dir);

// The capture store path before its folder is created: the environment
// (PSX_OVERLAY_CAPTURES, then PSX_OVERLAY_CAPTURE_ROOT), else the
// environment files, else "overlay_captures.json" in the folder the run
// writes its state to (beside the program when that can be written).
std::filesystem::path overlay_worker_store_path(const OverlayWorkerInputs &in);

// The compile command the worker builds for compiler "gcc" or "tcc", one
// path per argument.
std::vector<std::string> overlay_worker_built_command(const OverlayWorkerInputs &in,
                                                      const OverlayToolchain &tc,
                                                      const std::filesystem::path &store,
                                                      const char *compiler);

// All steps, in order, on the calling thread; throws std::runtime_error when
// no capture store path is accepted.
void overlay_worker_run(const OverlayWorkerInputs &in);

// The worker thread: `body` runs on it (the host wraps overlay_worker_run
// with its timing); an exception it throws is kept for the joiner.
class OverlayWorker {
public:
    OverlayWorker() = default;
    OverlayWorker(const OverlayWorker&) = delete;
    OverlayWorker& operator=(const OverlayWorker&) = delete;
    // A process that ends before the worker was joined (a signal while the
    // launcher is open) waits for it rather than abort.
    ~OverlayWorker() {
        if (thread_.joinable()) thread_.join();
    }
    template <class Body>
    void start(Body body) {
        thread_ = std::thread([this, body]() mutable {
            try {
                body();
            } catch (...) {
                error_ = std::current_exception();
            }
        });
    }
    bool running() const { return thread_.joinable(); }
    // Waits for the thread (when it runs) and returns what it threw, if
    // anything; the slot is cleared.
    std::exception_ptr join() {
        if (thread_.joinable()) thread_.join();
        std::exception_ptr e = error_;
        error_ = nullptr;
        return e;
    }

private:
    std::thread thread_;
    std::exception_ptr error_;
};
