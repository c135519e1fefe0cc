// Starts the overlay worker when the game description's `overlay_cache` is
// on, joins it (timed) and reports what it threw, and runs the overlay
// shutdown steps in their order.

#include "host/host_overlay_worker.h"

#include <exception>

#include "base/messages.h"
#include "config/game_config.h"
#include "host/host_globals.h"
#include "host/host_launch_timing.h"
#include "host/host_runtime_files.h"
#include "native/autocompile.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_capture.h"
#include "native/overlay_worker.h"

namespace {

// Read by the worker until the join.
OverlayWorkerInputs s_inputs;
// Declared after s_inputs, so at program exit it is destroyed before the inputs its thread reads.
OverlayWorker s_worker;

}  // namespace

void host_start_overlay_worker(const HostConfig& cfg, const std::filesystem::path& exe_dir) {
    if (!cfg.has_game || !cfg.game.runtime.overlay_cache) return;
    const TessaryV4::RuntimeConfig& rt = cfg.game.runtime;
    // Starts from defaults because the two compiler commands below are assigned only when the
    // description has them; without this, a command from an earlier start would remain.
    s_inputs = OverlayWorkerInputs{};
    s_inputs.exe_dir = exe_dir;
    // The capture store belongs with the run's other writable state.
    s_inputs.state_dir = host_player_files_folder_in(exe_dir);
    s_inputs.project_root = cfg.game.project_root;
    s_inputs.game_id = cfg.game.id;
    s_inputs.capture_history = rt.overlay_capture_history;
    s_inputs.persist_dir = rt.overlay_capture_persist_dir;
    s_inputs.codegen_config_hash = TessaryV4::overlay_codegen_config_hash(cfg.game);
    s_inputs.native_block = rt.overlay_native_block;
    s_inputs.backend_name = rt.overlay_backend;
    s_inputs.game_description_path = g_active_config_path;
    if (rt.has_overlay_autocompile_cmd) s_inputs.compile_cmd = rt.overlay_autocompile_cmd;
    if (rt.has_overlay_autocompile_cmd_tcc) s_inputs.compile_cmd_tcc = rt.overlay_autocompile_cmd_tcc;
    // The lambda captures nothing and reads s_inputs directly, so each input has to be in place
    // before this call and stay unchanged until the join. If overlay_worker_run throws, mark_ok is
    // skipped and the stage is not marked as succeeded.
    s_worker.start([] {
        TessaryV4::HostLaunchTimingScope timing(TessaryV4::HostLaunchStage::overlay_worker, "overlay_worker",
                                                "");
        overlay_worker_run(s_inputs);
        timing.mark_ok();
    });
}

bool host_join_overlay_worker() {
    if (!s_worker.running()) return true;
    std::exception_ptr error;
    {
        TessaryV4::HostLaunchTimingScope timing(TessaryV4::HostLaunchStage::overlay_join, "overlay_join", "");
        // The error comes back as a value, so this stage is marked ok once the wait ends, even
        // when the worker itself failed.
        error = s_worker.join();
        timing.mark_ok();
    }
    if (!error) return true;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        psx_message("overlay cache init failed: %s", e.what());
    } catch (...) {
        psx_message("overlay cache init failed: %s", "unknown error");
    }
    return false;
}

void host_overlay_shutdown() {
    // The result is ignored: a failure has been reported by the join, and the steps below must
    // still run. Pending capture writes are waited for before the closing JSON is written.
    host_join_overlay_worker();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
}
