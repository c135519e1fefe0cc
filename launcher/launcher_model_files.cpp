// The launcher model's small file helpers: truncating copies, whole-file
// reads, full paths, the executable's folder and the one-line sidecar files
// published whole beside the program.

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "launcher_model_internal.h"
#include "platform/paths.h"

// Copies and joins bounded C strings, resolves paths, reads whole files and publishes or deletes
// one-line sidecar files. The path helpers end in lm_copy or snprintf, so a non-zero buffer always
// comes back terminated. The string below is shared state: while it is non-empty, lm_exe_dir
// returns it instead of asking the platform.
std::string g_launcher_exe_dir;

void lm_copy(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    if (src == nullptr) src = "";
    std::size_t n = std::strlen(src);
    // The early return keeps size - 1 from wrapping; with size 4, "abcdef" becomes "abc" and the
    // terminator.
    if (n > size - 1) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

bool lm_empty(const char* s) { return s == nullptr || *s == '\0'; }

void lm_appendf(char* buffer, std::size_t size, const char* format, ...) {
    const std::size_t used = std::strlen(buffer);
    // Needs room for at least one character: 7 characters used of size 8 leaves the text
    // unchanged.
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer + used, size - used, format, ap);
    va_end(ap);
}

bool lm_file_opens(const char* path) {
    if (lm_empty(path)) return false;
    psx::RegularFile f;
    return f.open(path);
}

bool lm_read_whole_file(const char* path, std::string* out, std::size_t max_size) {
    if (lm_empty(path)) return false;
    psx::RegularFile f;
    if (!f.open(path, max_size)) return false;
    // Replaces the old content before reading, so a failed read loses it, while a failed open
    // leaves it alone.
    out->assign(static_cast<std::size_t>(f.size()), '\0');
    return f.size() == 0 || f.read_at(0, out->data(), out->size());
}

void lm_full_path(const char* path, char* out, std::size_t size) {
    if (lm_empty(path)) {
        lm_copy(out, size, "");
        return;
    }
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    const std::string text = full.string();
    if (!ec && !text.empty() && text.size() <= 259) {
        lm_copy(out, size, text.c_str());
    } else {
        lm_copy(out, size, path);
    }
}

std::string lm_exe_dir() {
    if (!g_launcher_exe_dir.empty()) return g_launcher_exe_dir;
    return plat_executable_dir();
}

void lm_cache_candidate_path(const char* dir, const char* name, char* out, std::size_t size) {
    if (lm_empty(dir)) {
        lm_copy(out, size, name);
        return;
    }
    const std::size_t n = std::strlen(dir);
    const bool sep = dir[n - 1] == '/' || dir[n - 1] == '\\';
    std::snprintf(out, size, "%s%s%s", dir, sep ? "" : "/", name ? name : "");
}

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value) {
    if (lm_empty(name)) return;
    char path[1100];
    if (lm_empty(dir)) {
        lm_copy(path, name);
    } else {
        // The 2 covers the separator and terminator: 1098 characters of folder and name still fit,
        // and a longer pair writes nothing rather than a cut path.
        if (std::strlen(dir) + std::strlen(name) + 2 > sizeof path) return;
        lm_cache_candidate_path(dir, name, path, sizeof path);
    }
    // Removing a file that does not exist is no error, so clearing twice is harmless.
    if (lm_empty(value)) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    std::string text(value);
    text += '\n';
    psx::atomic_write_file(path, text);
}
