#pragma once
// The background compiler: one configured compile command run in the
// background while the game plays, its announced modules published into the
// running loader one per frame, its result line deciding success, failures
// backing off, and broken configurations reported once as a degraded
// reason. The degraded reason itself is declared in overlay_loader_status.h.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#ifdef __cplusplus
extern "C" {
#endif

// Stores the command text (split into arguments: white space separates,
// double quotes group, nothing else is special) and the working folder, and
// checks that the program and the paths it names exist.
void autocompile_configure(const char *command, const char *working_dir);
void autocompile_set_cache_paths(const char *cache_dir, const char *captures_path);
int autocompile_configured(void);
int autocompile_busy(void);
// Starts a run; 1 when one was started.
int autocompile_request(void);
// Once per emulated frame on the emulation thread: commits at most one
// prepared module, then completes a finished run.
void autocompile_poll_main(void);
// Ends a running child (its whole process group) and joins the run's
// threads; returns the state it found (0 idle, 1 running, 2 done).
int autocompile_shutdown(void);
size_t autocompile_status_json(char *buffer, size_t size);
int autocompile_toolchain_available(void);
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t runtime_hash);

#ifdef __cplusplus
}
#endif

// The same as autocompile_configure with the arguments already apart (the
// worker's own command, whose paths are passed one argument each).
void autocompile_configure_argv(const std::vector<std::string> &argv, const char *working_dir);

// Splits a command text into arguments: spaces and tabs separate, a double
// quote starts or ends a quoted stretch (spaces inside it belong to the
// argument, the quotes themselves are dropped). False for an unclosed quote.
bool autocompile_split_command(const char *text, std::vector<std::string> *argv);
