#pragma once
// Inside the native BIOS module builder: the build output's line splitter
// and line reporter, the log line writer and the build runner, shared by the
// module loader and the builder's files.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bios_module {

// Longest line the splitter hands on; the byte after a full line ends it
// and is consumed like a line feed.
constexpr size_t kMaxLine = 1023;

// Splits build output into lines: a line feed ends a line and is consumed,
// a line already holding kMaxLine bytes is ended by its next byte, which is
// consumed as well. finish() hands on the last unterminated line.
class LineSplitter {
public:
    template <class F>
    void feed(const char *data, size_t n, F &&emit) {
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == '\n' || line_.size() >= kMaxLine) {
                emit(line_);
                line_.clear();
                continue;
            }
            line_.push_back(data[i]);
        }
    }
    template <class F>
    void finish(F &&emit) {
        if (!line_.empty()) emit(line_);
        line_.clear();
    }

private:
    std::string line_;
};

// Hands one line of build output to the progress callback (dropping empty
// lines and those mentioning "opcode 0x2F").
void report_line(const std::string &line);

// Writes "psx_bios_module: <text>" to stdout and flushes it; with
// remember set the text also becomes the last message.
void log_line(bool remember, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reports progress when a callback is installed.
void progress(float fraction, const char *text);

struct BuildOutcome {
    int exit_code = -1;  // -1 when it could not start or a signal ended it
    bool timed_out = false;
};

// Runs the build command (argument vector, no shell) with its output
// echoed to stdout and fed line by line to report_line; kills the whole
// process group after timeout_s seconds.
BuildOutcome run_build(const std::vector<std::string> &argv, int timeout_s);

}  // namespace bios_module
