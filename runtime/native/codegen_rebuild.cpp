// The deferred rebuild: the rebuild and PGO jobs prepare the toolchain and
// Python and write a POSIX sh script into the build folder; after the
// program has exited the script runs the translator's rebuild command and
// starts the rebuilt program with --launcher. The script learns that the
// program has exited when the pipe it inherited as standard input reaches
// its end, since the program holds the only write end.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/host_paths.h"
#include "native/codegen_detail.h"

namespace fs = std::filesystem;

namespace codegen_detail {

namespace {

// A value the shell takes literally: in single quotes, each quote written
// as '\''.
std::string sh_quote(const std::string& value) {
    // Inside single quotes the shell expands nothing, so only the quote itself needs care: it
    // closes the string, adds an escaped quote and opens the string again. The value it's comes
    // out as 'it'\''s', and an empty value as ''.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Here cat blocks until the pipe on standard input reaches its end, which is the wait for the
// program to exit. Standard input is then switched to /dev/null so that later commands do not read
// the spent pipe. The toolchain's bin folder goes to the front of PATH before the translator
// checks the toolchain. The ${TC_BIN-} form yields empty text when the variable was not set.
constexpr const char* kWaitBlock =
    "echo \"Waiting for $GAME_NAME to exit...\"\n"
    "cat >/dev/null\n"
    "exec </dev/null\n"
    "echo \"Ensuring toolchain...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "if [ -n \"${TC_BIN-}\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"
    "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
    "  echo\n"
    "  echo \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
    "  echo \"ORVANE_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
    "  exit 1\n"
    "fi\n";

// The rebuild command has to stay the last command of this block, because kFinishBlock starts by
// testing its exit status through $?. The same holds for kPgoBlock.
constexpr const char* kBuildBlock =
    "echo \"Building...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates\n";

// Unlike the plain rebuild, this command passes DISC, which write_deferred_rebuild_helper sets
// only for a PGO run with a disc.
constexpr const char* kPgoBlock =
    "echo \"PGO optimize (instrument + train + rebuild)...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video\n";

// Must directly follow the build block, since any command in between would overwrite $?. The
// published program name is read again because the rebuild may have changed it; the case pattern
// applies the same rules as resolve_build_paths, and EXE stays the choice when the named file does
// not exist. The marker and program checks come before the last exec, which replaces the shell
// with the game.
constexpr const char* kFinishBlock =
    "if [ $? -ne 0 ]; then\n"
    "  echo\n"
    "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
    "  exit 1\n"
    "fi\n"
    "EXE_FINAL=$EXE\n"
    "PUBLISHED=\n"
    "if [ -f \"$BUILD_DIR/tessary_exe_name-$TARGET.txt\" ]; then\n"
    "  IFS= read -r PUBLISHED < \"$BUILD_DIR/tessary_exe_name-$TARGET.txt\" || true\n"
    "  PUBLISHED=$(printf '%s' \"$PUBLISHED\" | tr -d '\\r' | sed 's/[[:space:]]*$//')\n"
    "fi\n"
    "case $PUBLISHED in\n"
    "  ''|*/*|.|..) ;;\n"
    "  *) if [ -f \"$BUILD_DIR/$PUBLISHED\" ]; then EXE_FINAL=$BUILD_DIR/$PUBLISHED; fi ;;\n"
    "esac\n"
    "if [ -n \"${GEN_MARKER-}\" ] && [ ! -f \"$GEN_MARKER\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the generated game code is missing:\"\n"
    "  echo \"  $GEN_MARKER\"\n"
    "  echo \"Launching now would reopen setup in a loop. Please report\"\n"
    "  echo \"this to the port maintainer: the boot-EXE name in\"\n"
    "  echo \"game.toml disagrees with GEN_MARKER in CMakeLists.txt.\"\n"
    "  exit 1\n"
    "fi\n"
    "if [ ! -f \"$EXE_FINAL\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the game executable is missing:\"\n"
    "  echo \"  $EXE_FINAL\"\n"
    "  exit 1\n"
    "fi\n"
    "echo \"Starting $GAME_NAME...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "exec \"$EXE_FINAL\" --launcher\n";

}  // namespace

// Expects python, cli_path and the build paths to be in the state already, which is why
// prepare_build_tools runs before schedule. On failure it returns false with a message in err.
bool write_deferred_rebuild_helper(bool pgo, const std::string& disc, std::string* err) {
    HostState& s = state();
    s.helper_path = join(s.build_dir, "dodero_deferred_rebuild.sh");
    if (s.helper_path.size() >= 1100) {
        *err = "Failed to form helper path.";
        return false;
    }
    if (!mkdir_p(s.build_dir)) {
        *err = "Failed to create build dir: " + s.build_dir;
        return false;
    }
    std::string text = "#!/bin/sh\n# " + s.display + (pgo ? " - PGO optimize" : " - rebuilding") + "\n";
    // Every value goes through sh_quote, so spaces, dollar signs and quotes in paths reach the
    // script unchanged. The assignments have to precede the blocks that use them.
    auto set = [&](const char* name, const std::string& value) {
        text += std::string(name) + "=" + sh_quote(value) + "\n";
    };
    set("PYTHON", s.python);
    set("CLI", s.cli_path);
    set("ROOT", s.project_root);
    set("CONFIG", s.game_toml);
    set("BUILD_DIR", s.build_dir);
    set("TARGET", s.cmake_target);
    set("EXE_BASE", s.exe_basename);
    set("EXE", s.exe_path);
    set("GAME_NAME", s.display);
    const std::string marker = join(s.project_root, dispatch_marker());
    // GEN_MARKER, DISC and TC_BIN are written only when there is a value to use. For GEN_MARKER,
    // the finish block skips its check when the variable is empty.
    if (marker.size() < 1200) set("GEN_MARKER", marker);
    if (pgo && !disc.empty()) set("DISC", disc);
    if (!s.toolchain_bin.empty()) set("TC_BIN", s.toolchain_bin);
    text += kWaitBlock;
    text += pgo ? kPgoBlock : kBuildBlock;
    text += kFinishBlock;
    // The folder test turns a directory sitting at the script's path into an ordinary error
    // message. The atomic write puts the finished text there with mode 0755.
    if (is_dir(s.helper_path) || !psx::atomic_write_file_mode(s.helper_path, text, 0755)) {
        *err = "Failed to write rebuild helper: " + s.helper_path;
        return false;
    }
    return true;
}

namespace {

// The toolchain and Python every rebuild needs; false with the message.
bool prepare_build_tools(CodegenProgressFn progress, void* context, char* err, int err_size) {
    HostState& s = state();
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, context)) return false;
    // The pack may have just been installed, so its location is resolved again and its folders put
    // into child_env before Python is searched for. Its result is not tested here, because
    // find_python can still succeed without a pack.
    refresh_toolchain();
    if (!find_python()) {
        copy_out(
            err, err_size,
            "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
            "ORVANE_PYTHON.");
        return false;
    }
    (void)s;
    return true;
}

// Returns 1 with the script's path in out, or 0 with the reason in err. Nothing is built here: the
// work is only written down as a script to run after the program has gone.
int schedule(bool pgo, const char* disc, char* out, int out_size, char* err, int err_size,
             CodegenProgressFn progress, void* context) {
    HostState& s = state();
    report(
        progress, context, 0.40f,
        pgo ? "Scheduling PGO optimize after exit\xE2\x80\xA6" : "Scheduling rebuild after exit\xE2\x80\xA6");
    std::string why;
    if (!write_deferred_rebuild_helper(pgo, disc ? disc : "", &why)) {
        copy_out(err, err_size, why);
        return 0;
    }
    // Set only after the script is on disk, so the flag does not announce a helper that could not
    // be written.
    s.relaunch_is_helper = true;
    copy_out(out, out_size, s.helper_path);
    report(progress, context, 1.0f,
           pgo ? "Exiting so the PGO train + rebuild can run\xE2\x80\xA6"
               : "Exiting so the rebuild can run safely\xE2\x80\xA6");
    return 1;
}

}  // namespace

int host_rebuild_game(const char* disc, char* out, int out_size, char* err, int err_size,
                      CodegenProgressFn progress, void* context) {
    HostState& s = state();
    // Cleared before the checks, so a failed attempt does not leave the flag of an earlier
    // successful one standing. The error text is emptied for the same reason.
    s.relaunch_is_helper = false;
    copy_out(err, err_size, "");
    if (!s.ready || s.build_dir.empty()) {
        copy_out(err, err_size, "CMake build environment is not available.");
        return 0;
    }
    if (!prepare_build_tools(progress, context, err, err_size)) return 0;
    // The disc is passed along, but the script records it only for a PGO run.
    return schedule(false, disc, out, out_size, err, err_size, progress, context);
}

int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size,
                      CodegenProgressFn progress, void* context) {
    HostState& s = state();
    s.relaunch_is_helper = false;
    copy_out(err, err_size, "");
    if (!s.ready || s.build_dir.empty()) {
        copy_out(err, err_size, "CMake build environment is not available.");
        return 0;
    }
    // Root discovery runs only when no root is known yet, and the test for generated sources needs
    // one. If none can be found, this check is passed over.
    if ((!s.project_root.empty() || discover_project_root()) && sources_missing_for(dispatch_marker())) {
        copy_out(
            err, err_size,
            "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
        return 0;
    }
    // The PGO script hands the disc to the translator, so a missing image is refused now, while
    // there is still a window to show the message, and before any toolchain work starts.
    if (disc == nullptr || !is_file(disc)) {
        copy_out(err, err_size, "Select a playable disc image before optimizing FMV.");
        return 0;
    }
    if (!prepare_build_tools(progress, context, err, err_size)) return 0;
    return schedule(true, disc, out, out_size, err, err_size, progress, context);
}

int start_deferred_script(const std::string& script, int* hold_fd, std::string* error) {
    int fds[2];
    // Both ends are close-on-exec so that programs started by the host do not inherit them. A
    // stray copy of the write end in the script or another child would keep the pipe open, and cat
    // would wait on after the program had exited.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = "cannot make a pipe";
        return -1;
    }
    PlatDetachedOptions o;
    o.argv = {"/bin/sh", script};
    o.working_dir = state().project_root;
    // Passes the overrides in child_env along, so the script starts with the activated toolchain's
    // PATH and variables.
    o.env = child_environment();
    o.stdin_fd = fds[0];
    // After the spawn the parent gives up its read end whatever the outcome. On failure the write
    // end is closed too and hold_fd is left untouched; on success the caller owns hold_fd and must
    // keep it open until the program exits, since closing it starts the rebuild.
    const int pid = plat_spawn_detached_with(o, error);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return -1;
    }
    *hold_fd = fds[1];
    return pid;
}

}  // namespace codegen_detail
