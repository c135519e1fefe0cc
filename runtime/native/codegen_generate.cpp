// The generate job: runs the translator's command line on the player's
// disc (and BIOS) to regenerate the translated sources in the project,
// turning its JSON progress lines into the launcher's progress display;
// the checks that tell whether the generated sources are complete; and the
// note that warns against generating again when a recent generation did
// not produce what the build expects.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "native/codegen_detail.h"

namespace fs = std::filesystem;

namespace codegen_detail {

namespace {

// The number after `"pct":` and optional blanks; false when there is none.
bool json_get_pct(const std::string& text, double* out) {
    // The literal `"pct":` is six characters long, so adding 6 to the match lands just behind the
    // colon.
    const std::size_t key = text.find("\"pct\":");
    if (key == std::string::npos) return false;
    const char* p = text.c_str() + key + 6;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves `end` at `p` when nothing converts, as with `"pct":"x"`. The function then
    // returns false and `*out` keeps its old value.
    if (end == p) return false;
    *out = v;
    return true;
}

// Two fragments leave off the first letter to cover both capitalisations: "rror" matches "Error"
// and "error", "ailed" matches "Failed" and "failed". Only the all-capitals form needs an entry of
// its own.
bool has_error_word(const std::string& line) {
    for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (line.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

// Looks for the first `"key":"` with no blank between colon and quote, so `"phase": "x"` is not
// found, although json_get_pct does accept blanks there. `out` is emptied first and stays empty
// when the key is absent. An empty value still returns true, so callers that need text must test
// `out` as well.
bool json_get_string(const std::string& text, const char* key, std::string* out, std::size_t keep) {
    out->clear();
    const std::string needle = std::string("\"") + key + "\":\"";
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) return false;
    for (std::size_t i = at + needle.size(); i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') break;
        // An escaped character is taken without its backslash, so `\"` yields a quote and does not
        // end the value.
        if (c == '\\' && i + 1 < text.size()) c = text[++i];
        // `keep` limits the stored bytes, not the scan: a longer value is cut and the call still
        // succeeds.
        if (out->size() < keep) out->push_back(c);
    }
    return true;
}

// Acts on JSON lines only. Plain output is skipped here but still reaches cli_tail_note, which
// run_translator calls with the same line.
void handle_progress_line(const std::string& line, CodegenProgressFn progress, void* context) {
    if (line.empty() || line[0] != '{') return;
    std::string event;
    json_get_string(line, "event", &event);
    // The result event is handled before the test for a null progress function, so the reported
    // toolchain is recorded even when nobody watches the progress. A path that is empty or not an
    // existing folder changes nothing.
    if (event == "result") {
        std::string bin;
        if (json_get_string(line, "toolchain_bin", &bin, 1399) && !bin.empty() && is_dir(bin)) {
            state().cli_toolchain_bin = bin;
            state().child_env["TESSARY_TOOLCHAIN_DIR"] = dirname_of(bin);
        }
        return;
    }
    if (progress == nullptr) return;
    std::string message;
    json_get_string(line, "message", &message, 239);
    if (event == "phase") {
        // -1 stands for "no fraction known" and is also what log and error messages send. The text
        // prefers `message` over `phase`: `{"event":"phase","pct":0.4,"phase":"emit"}` calls
        // progress with 0.4 and "emit". With neither present the text is null, so a progress
        // function must accept null.
        double pct = -1.0;
        if (!json_get_pct(line, &pct)) pct = -1.0;
        std::string phase;
        json_get_string(line, "phase", &phase, 63);
        const char* text = !message.empty() ? message.c_str() : !phase.empty() ? phase.c_str() : nullptr;
        progress(context, static_cast<float>(pct), text);
    } else if ((event == "log" || event == "error") && !message.empty()) {
        progress(context, -1.0f, message.c_str());
    }
}

// Keeps the last message and the last one that looked like an error. host_prepare_generate builds
// its failure text from them, preferring the error, because a tool may print harmless lines after
// the one that explains the failure.
void cli_tail_note(CliTail* tail, const std::string& line) {
    auto keep = [](const std::string& t) { return t.substr(0, 479); };
    if (!line.empty() && line[0] == '{') {
        std::string message;
        json_get_string(line, "message", &message, 479);
        // A JSON line without a message says nothing a player could read, so it must not displace
        // an earlier useful line.
        if (message.empty()) return;
        tail->last_line = message;
        // JSON lines count as errors by their event, not by their wording. A log message such as
        // "0 errors" therefore updates `last_line` only, while the same words in a plain line
        // would pass has_error_word.
        if (line.find("\"event\":\"error\"") != std::string::npos) tail->last_error = message;
        return;
    }
    if (line.empty()) return;
    tail->last_line = keep(line);
    if (has_error_word(line)) tail->last_error = keep(line);
}

// Both files must exist, and the dispatch file must also mention the backend symbol. A dispatch
// file that is present without that name, or that cannot be opened, counts as missing.
bool bios_backends_missing() {
    const std::string dir = join(state().project_root, "tessary/generated");
    if (!is_file(join(dir, "OpenBIOS_full.c"))) return true;
    std::ifstream in(join(dir, "OpenBIOS_dispatch.c"));
    if (!in) return true;
    std::string line;
    while (std::getline(in, line))
        if (line.find("OpenBIOS_psx_bios_backend") != std::string::npos) return false;
    return true;
}

bool sources_missing_for(const char* marker) {
    const std::string rel = marker && *marker ? marker : "generated/SLUS_926.05_dispatch.c";
    const std::string p = join(state().project_root, rel);
    // A path of 1100 bytes or more is reported as missing without looking at the disk. The BIOS
    // backends are examined only once the game's dispatch file has been found.
    if (p.size() > 1099 || !is_file(p)) return true;
    return bios_backends_missing();
}

// Returns null unless a generation finished within the last six hours and files are still missing.
// The returned text lives in the host state: the next call clears it, and so does a state reset,
// so a caller must not hold the pointer beyond either.
const char* host_loop_breaker_note() {
    HostState& s = state();
    s.loop_breaker_note.clear();
    const std::string stamp = read_line_file(join(s.project_root, ".tessary_last_generate"));
    if (stamp.empty()) return nullptr;
    char* end = nullptr;
    const long long when = std::strtoll(stamp.c_str(), &end, 10);
    const long long now = static_cast<long long>(std::time(nullptr));
    // Text without a leading number parses as 0 and is rejected, as is a stamp later than the
    // present clock. The limit of 21600 seconds is six hours: a stamp exactly that old still
    // counts, one a second older does not.
    if (when <= 0 || when > now || now - when > 21600) return nullptr;
    const bool marker_missing = !is_file(join(s.project_root, dispatch_marker()));
    const bool backend_missing = bios_backends_missing();
    if (!marker_missing && !backend_missing) return nullptr;
    std::string list;
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code forms keep a missing or unreadable generated/ from throwing. The loop ends
    // instead, and with no names collected the list falls back to the "no *_dispatch.c at all"
    // wording.
    for (fs::directory_iterator it(join(s.project_root, "generated"), ec), e; !ec && it != e;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // "_dispatch.c" is 11 characters, and a name must be longer than that, so a file called
        // just "_dispatch.c" is not listed.
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
    }
    // Directory order is unspecified; sorting makes the note read the same on each start.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        // Names after the first cost two more bytes for the ", " separator. The list stops at the
        // first name that would take it past 511 bytes, even if a shorter one follows.
        const std::size_t add = n.size() + (list.empty() ? 0 : 2);
        if (list.size() + add > 511) break;
        list += (list.empty() ? "" : ", ") + n;
    }
    if (list.empty()) list = "no *_dispatch.c at all";
    const std::string backends = "the BIOS backends under tessary/generated/";
    std::string what, advice;
    // A missing game dispatch file decides the advice even when the backends are missing too,
    // since selecting a BIOS would not make the expected file name appear.
    if (marker_missing) {
        what = std::string(dispatch_marker()) + (backend_missing ? " and " + backends : "");
        advice = "please report this to the port maintainer: the project's boot-EXE names disagree";
    } else {
        what = backends;
        advice =
            "Generate produced the game code but no BIOS backend, which normally means it had no retail BIOS "
            "to "
            "work from. Select the PlayStation BIOS dump this port requires (named in the README; it must be "
            "exactly 512 KB) in the launcher, then run Generate again";
    }
    s.loop_breaker_note = "A Generate completed here recently, yet the launcher still cannot find " + what +
                          ". generated/ contains: " + list +
                          ". Running Generate again will very likely loop \xE2\x80\x94 " + advice + ".";
    if (s.loop_breaker_note.size() > 1023) s.loop_breaker_note.resize(1023);
    psx_line_err("tessary-codegen: %s", s.loop_breaker_note.c_str());
    return s.loop_breaker_note.c_str();
}

namespace {

// Runs the translator, feeding each output line to the progress and the
// tail. False with the reason when it could not start, or when it stayed
// silent past the limit (it is then ended with everything it started).
bool run_translator(const std::vector<std::string>& argv, CodegenProgressFn progress, void* context,
                    CliTail* tail, int* status, std::string* why) {
    HostState& s = state();
    PlatChildOptions o;
    o.argv = argv;
    o.working_dir = s.project_root;
    o.env = child_environment();
    PlatChild child;
    if (!plat_child_start(o, &child, why)) return false;
    std::string line;
    bool dropped = false, silent = false;
    // Ends one line for both readers, then empties the buffer for the next. The progress display
    // sees the line before the tail does.
    auto finish_line = [&] {
        handle_progress_line(line, progress, context);
        cli_tail_note(tail, line);
        line.clear();
        dropped = false;
    };
    char buf[512];
    for (;;) {
        pollfd pfd{child.output_fd, POLLIN, 0};
        // The timeout starts afresh with each poll, so it limits the silence between two pieces of
        // output and not the whole run. A long generation that keeps printing is never stopped by
        // it.
        const int ready = ::poll(&pfd, 1, s.child_silence_ms);
        // A signal that interrupts the wait is not silence, so the poll is repeated with the full
        // limit.
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            silent = true;
            break;
        }
        const long got = plat_child_read(&child, buf, sizeof buf);
        // End of output and a read error both end the loop; the exit status collected below then
        // tells whether the run succeeded.
        if (got <= 0) break;
        for (long i = 0; i < got; ++i) {
            const char c = buf[i];
            // Dropping carriage returns makes CRLF output end lines exactly as LF output does.
            if (c == '\r') continue;
            if (c == '\n') {
                finish_line();
            } else if (line.size() < 16383) {
                // A line keeps its first 16383 bytes. Later bytes are still read, up to the
                // newline, so the pipe keeps draining and the child does not block on a full one.
                line.push_back(c);
            } else {
                dropped = true;
            }
        }
    }
    // The last output may lack a newline, for instance when the child dies in the middle of a
    // message; without this step that text would miss the tail.
    if (!line.empty()) finish_line();
    (void)dropped;
    // A silent child is still running, so its group is killed before the wait, which would
    // otherwise last as long as the child does. On a normal end the wait comes first and the kill
    // afterwards catches leftovers. The status is collected last on both paths.
    if (silent) plat_child_kill_group(&child);
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    if (!silent) plat_child_kill_group(&child);  // helpers it left running
    *status = plat_child_collect(&child);
    // The limit is rounded up to whole seconds, so 1500 ms reads as 2 s and a limit below one
    // second never reads as 0.
    if (silent) {
        *why = "tessary generate printed nothing for " + std::to_string((s.child_silence_ms + 999) / 1000) +
               " s and was stopped.";
        return false;
    }
    return true;
}

}  // namespace

// The cheap checks come first (host ready, disc given, folder usable), then Python, the disc set
// and the BIOS, and only then the translator. Returns 1 with the disc path in `out`, or 0 with a
// reason in `err`, which is cleared at the start so no old text remains.
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          CodegenProgressFn progress, void* context) {
    HostState& s = state();
    copy_out(err, err_size, "");
    if (!s.ready) {
        copy_out(err, err_size, "Local codegen tools are not available.");
        return 0;
    }
    if (disc == nullptr || *disc == '\0') {
        copy_out(err, err_size, "No disc selected.");
        return 0;
    }
    const std::string tmp = temp_root();
    // An empty temp_root() means no temporary folder is known, and the check is skipped.
    if (!tmp.empty() && path_is_under_dir(s.project_root, tmp)) {
        copy_out(
            err, err_size,
            "This game is running from a temporary folder (" + s.project_root +
                "), usually because the downloaded ZIP was opened without extracting it. Extract the whole "
                "ZIP to a normal folder, then run the game from there.");
        return 0;
    }
    {
        // Tries a real write, since the translator will have to create files under this root. A
        // folder that already has the probe's name counts as failure. The probe is removed again,
        // and an error in removing it is ignored.
        const std::string probe = join(s.project_root, ".tessary_write_probe");
        std::error_code ec;
        if (is_dir(probe) || !psx::atomic_write_file(probe, "")) {
            copy_out(err, err_size,
                     "The install folder is not writable: " + s.project_root +
                         ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                         "permissions, then retry.");
            return 0;
        }
        fs::remove(probe, ec);
    }
    refresh_toolchain();
    // The toolchain step runs only when no Python is found, since it can supply one. The toolchain
    // is then refreshed and the search repeated before giving up.
    if (!find_python()) {
        char tc_err[256] = {};
        if (!host_ensure_toolchain_with_progress(1, nullptr, tc_err, sizeof tc_err, progress, context)) {
            copy_out(err, err_size, tc_err);
            return 0;
        }
        refresh_toolchain();
        if (!find_python()) {
            copy_out(
                err, err_size,
                "No usable Python. Install the portable toolchain step (includes CPython under python/), or "
                "set ORVANE_PYTHON.");
            return 0;
        }
    }
    report(progress, context, 0.02f, "Starting tessary generate\xE2\x80\xA6");

    // A disc set chosen in the wizard is recorded in the description first.
    if (s.wizard_disc_count > 1 && !s.python.empty() && !s.cli_path.empty() && !s.game_toml.empty()) {
        const std::string script =
            join(dirname_of(s.cli_path), "tools/new_project_layout/update_disc_set.py");
        // A missing script or an empty disc slot skips the recording without a message. A script
        // that runs and fails is reported, but generation goes on with the boot disc.
        bool complete = is_file(script);
        std::vector<std::string> argv{s.python, script, "--game-toml", s.game_toml};
        for (int i = 0; complete && i < s.wizard_disc_count; ++i) {
            if (s.wizard_discs[i].empty()) complete = false;
            argv.push_back(s.wizard_discs[i]);
        }
        if (complete) {
            report(progress, context, 0.03f, "Recording the disc set\xE2\x80\xA6");
            PlatProcessResult r;
            if (!run_child(argv, s.project_root, 120000, &r))
                report(progress, context, 0.03f,
                       "Could not record every disc \xE2\x80\x94 continuing with the boot disc.");
        }
    }

    // A BIOS chosen earlier must still exist, or the job fails. With no explicit choice, bios.cfg
    // is looked for in the project root, beside the program and in the current folder, and the
    // first that names an existing file wins. An explicit choice of none skips the search, so
    // `--bios` is not passed.
    if (!s.wizard_bios.empty()) {
        const std::string full = absolutize_existing_file(s.wizard_bios);
        if (full.empty()) {
            copy_out(err, err_size, "Staged BIOS not found: " + s.wizard_bios);
            return 0;
        }
        s.wizard_bios = full;
    } else if (!s.wizard_bios_explicit) {
        std::vector<std::string> places;
        if (!s.project_root.empty()) places.push_back(join(s.project_root, "bios.cfg"));
        if (!s.exe_path.empty()) places.push_back(join(dirname_of(s.exe_path), "bios.cfg"));
        places.push_back("bios.cfg");
        for (const std::string& p : places) {
            const std::string full = absolutize_existing_file(read_line_file(p));
            if (!read_line_file(p).empty() && !full.empty()) {
                s.wizard_bios = full;
                break;
            }
        }
    }
    // Done before the translator starts, so the disc and BIOS are handed over for saving even if
    // the generation then fails.
    host_persist_setup(nullptr, disc, s.wizard_bios.c_str());
    const std::string bios = s.wizard_bios.empty() ? std::string() : absolutize_existing_file(s.wizard_bios);
    psx_line_err("tessary-codegen: generate disc=%s bios=%s", disc,
                 bios.empty() ? "(OpenBIOS)" : bios.c_str());

    std::vector<std::string> argv{s.python,         s.cli_path,     "generate",
                                  "--project-root", s.project_root, "--config",
                                  s.game_toml,      "--disc",       disc};
    if (!bios.empty()) {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    // Only the file name is passed, without its folder: "generated/SLUS_926.05_dispatch.c" becomes
    // "SLUS_926.05_dispatch.c".
    argv.push_back("--gen-marker");
    argv.push_back(basename_of(dispatch_marker()));
    argv.push_back("--json-progress");

    CliTail tail;
    int status = 1;
    std::string why;
    if (!run_translator(argv, progress, context, &tail, &status, &why)) {
        // Only the silence message, recognised by its opening words, is shown as it stands. Any
        // other reason becomes the general text about a failed start.
        copy_out(err, err_size,
                 why.rfind("tessary generate", 0) == 0 ? why : "Failed to spawn tessary generate.");
        return 0;
    }
    if (status != 0) {
        const std::string& detail = !tail.last_error.empty() ? tail.last_error : tail.last_line;
        // Exit status 3 is worded as a failed disc check. Other codes show their number: status 2
        // with the last error "bad config" gives "tessary generate failed (exit 2): bad config".
        if (status == 3) {
            copy_out(err, err_size,
                     detail.empty() ? "Disc verification failed (wrong dump)."
                                    : "Disc verification failed: " + detail);
        } else {
            const std::string head = "tessary generate failed (exit " + std::to_string(status) + ")";
            copy_out(err, err_size, detail.empty() ? head + "." : head + ": " + detail);
        }
        return 0;
    }
    // Written only after a successful run, as seconds since 1970. host_loop_breaker_note reads it
    // on a later start to notice that this run did not yield the expected files.
    write_line_file(join(s.project_root, ".tessary_last_generate"),
                    std::to_string(static_cast<long long>(std::time(nullptr))));
    copy_out(out, out_size, disc);
    report(progress, context, 1.0f, "Generate complete");
    return 1;
}

// Zero or a negative value restores the default of 600000 ms, so the limit cannot be switched off.
void codegen_set_child_silence_limit_impl(int ms) { state().child_silence_ms = ms > 0 ? ms : 600000; }

}  // namespace codegen_detail

void codegen_set_child_silence_limit_ms(int ms) { codegen_detail::codegen_set_child_silence_limit_impl(ms); }
