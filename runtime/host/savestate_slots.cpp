// Save-state slot files: scoping by BIOS folder, game entry PC, disc and mod
// plan; naming; the legacy move into per-BIOS folders; thumbnails; and the
// plain reads and writes of slot files. Every file a slot keeps is published
// atomically (temporary name, then rename), so a failed or interrupted write
// leaves the previous file whole.

#include "host/savestate_slots.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "base/regular_file.h"
#include "gpu/core/gpu_display.h"
#include "host/savestate_blob.h"
#include "host/savestate_requests.h"

namespace {

int s_configured;
uint32_t s_bios_checksum;
uint32_t s_entry_pc;
char s_root[512];
char s_bios_token[32];
uint32_t s_openbios_wordsum;
char s_dir[512];
char s_disc_token[16];
char s_content_token[71];
int s_content_scope_valid = 1;

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Creates the folder and every parent; failures show up later as failed
// writes.
void ensure_dir(const char *path) {
    char p[512];
    copy_text(p, sizeof p, path);
    size_t n = strlen(p);
    while (n > 1 && is_sep(p[n - 1])) p[--n] = 0;
    if (n == 0) return;
    for (size_t i = 1; i < n; ++i) {
        if (!is_sep(p[i])) continue;
        if (i == 2 && p[1] == ':') {
            p[i] = '/';
            continue;
        }
        p[i] = 0;
        mkdir(p, 0777);
        p[i] = '/';
    }
    mkdir(p, 0777);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "state_", one to eight hex digits, "_slot", two digits, ".pst".
bool legacy_name(const char *name) {
    if (strncmp(name, "state_", 6) != 0) return false;
    const char *p = name + 6;
    int hex = 0;
    while (is_hex(*p) && hex < 9) ++p, ++hex;
    if (hex < 1 || hex > 8) return false;
    if (strncmp(p, "_slot", 5) != 0) return false;
    p += 5;
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return false;
    return strcmp(p + 2, ".pst") == 0;
}

bool matches_state_pst(const char *name) {
    size_t n = strlen(name);
    return n >= 10 && strncmp(name, "state_", 6) == 0 && strcmp(name + n - 4, ".pst") == 0;
}

void write_marker(const char *root, int moved, int skipped) {
    char text[128];
    snprintf(text, sizeof text, "tessary-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    std::string path = std::string(root) + "/" + SAVESTATE_MIGRATION_MARKER;
    psx::atomic_write_file(path, text);
}

// Moves older files without BIOS, disc or content scope into the "openbios"
// or "scph1001" folder under the root, once.
void migrate_legacy_pst_by_bios() {
    if (!s_root[0]) return;
    std::string marker = std::string(s_root) + "/" + SAVESTATE_MIGRATION_MARKER;
    struct stat st;
    if (stat(marker.c_str(), &st) == 0) return;
    ensure_dir(s_root);
    DIR *d = opendir(s_root);
    if (!d) return;
    int moved = 0, skipped = 0, matches = 0;
    while (struct dirent *e = readdir(d)) {
        if (!matches_state_pst(e->d_name)) continue;
        ++matches;
        std::string src = std::string(s_root) + "/" + e->d_name;
        if (stat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !legacy_name(e->d_name)) continue;
        unsigned char head[12] = {0};
        bool openbios = false;
        psx::RegularFile legacy;
        if (legacy.open(src)) {
            if (legacy.read_at(0, head, 12)) {
                uint32_t magic, version, bios;
                memcpy(&magic, head, 4);
                memcpy(&version, head + 4, 4);
                memcpy(&bios, head + 8, 4);
                // Every version ever written, older than the reader takes.
                openbios = magic == BOOT_STATE_MAGIC && version >= 7 &&
                           version <= BOOT_STATE_VERSION_MAX && s_openbios_wordsum != 0 &&
                           bios == s_openbios_wordsum;
            }
        }
        std::string dir = std::string(s_root) + "/" + (openbios ? "openbios" : "scph1001");
        ensure_dir(dir.c_str());
        std::string dst = dir + "/" + e->d_name;
        // Never replaces a file already in the folder.
        if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
            ++moved;
        else
            ++skipped;
    }
    closedir(d);
    write_marker(s_root, matches ? moved : 0, matches ? skipped : 0);
    if (moved || skipped)
        psx_message_out("savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s", moved,
                        skipped, s_root);
}

// Names files in the slot folder that predate per-disc naming.
void note_unscoped_legacy_states() {
    DIR *d = opendir(s_dir[0] ? s_dir : ".");
    if (!d) return;
    int count = 0;
    while (struct dirent *e = readdir(d)) {
        if (!matches_state_pst(e->d_name)) continue;
        const char *p = strstr(e->d_name, "_disc");
        if (p && p[5] >= '0' && p[5] <= '9') continue;
        ++count;
    }
    closedir(d);
    if (count > 0)
        psx_message_out(
            "%d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says which "
            "disc they were taken on, so rename with the disc token to use one.",
            count, s_dir);
}

bool slot_ok(int slot) {
    return slot >= 0 && slot < SAVESTATE_SLOT_COUNT && s_configured && s_content_scope_valid;
}

// A slot file of 1 to max bytes, read only when it is a regular file (a
// FIFO in its place would wait for a writer).
bool read_file(const char *path, std::string &out, size_t max) {
    return psx::read_regular_file(path, max, out) && !out.empty();
}

}  // namespace

extern "C" {

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum) {
    s_configured = 1;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    if (!root || !*root) {
        s_dir[0] = 0;
        return;
    }
    if (bios_token && *bios_token) {
        copy_text(s_root, sizeof s_root, root);
        size_t n = strlen(s_root);
        while (n > 1 && is_sep(s_root[n - 1])) s_root[--n] = 0;
        copy_text(s_bios_token, sizeof s_bios_token, bios_token);
        s_openbios_wordsum = openbios_wordsum;
        migrate_legacy_pst_by_bios();
        int w = snprintf(s_dir, sizeof s_dir, "%s/%s", s_root, s_bios_token);
        if (w < 0 || size_t(w) >= sizeof s_dir) copy_text(s_dir, sizeof s_dir, s_root);
        ensure_dir(s_dir);
        if (s_disc_token[0]) note_unscoped_legacy_states();
    } else {
        copy_text(s_dir, sizeof s_dir, root);
        if (s_dir[0]) ensure_dir(s_dir);
    }
    // Saves cut short by a kill leave their temporaries in the folder.
    psx::remove_stale_temporaries(s_dir[0] ? s_dir : ".", "state_");
}

void savestate_set_disc_scope(int disc) {
    if (disc > 0)
        snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
    else
        s_disc_token[0] = 0;
}

int savestate_set_content_scope(const char *plan_digest) {
    int valid = 1;
    char token[sizeof s_content_token] = "";
    if (plan_digest && *plan_digest) {
        bool ok = strlen(plan_digest) == 64;
        for (size_t i = 0; ok && i < 64; ++i) {
            char c = plan_digest[i];
            ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }
        if (ok)
            snprintf(token, sizeof token, "_mods_%s", plan_digest);
        else
            valid = 0;
    }
    if (valid != s_content_scope_valid || strcmp(token, s_content_token) != 0) {
        s_content_scope_valid = valid;
        copy_text(s_content_token, sizeof s_content_token, token);
        savestate_cancel_all_requests();
    }
    return valid;
}

int savestate_configured(void) { return s_configured; }
int savestate_content_scope_valid(void) { return s_content_scope_valid; }
const char *savestate_dir(void) { return s_dir; }
const char *savestate_root_dir(void) { return s_root; }
const char *savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t *bios_word, uint32_t *entry_word) {
    if (bios_word) *bios_word = s_bios_checksum;
    if (entry_word) *entry_word = s_entry_pc;
}

int savestate_slot_file_path(int slot, const char *ext, char *buf, size_t size) {
    if (buf && size) buf[0] = 0;
    if (!buf || !size || !slot_ok(slot) || !ext) return 0;
    char name[600];
    int n = snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "",
                     s_entry_pc, s_disc_token, s_content_token, slot, ext);
    if (n < 0 || size_t(n) >= sizeof name || size_t(n) >= size) return 0;
    memcpy(buf, name, size_t(n) + 1);
    return 1;
}

int savestate_slot_path(int slot, char *buf, size_t size) {
    return savestate_slot_file_path(slot, "pst", buf, size);
}

int savestate_slot_exists(int slot) {
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) return 0;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && access(path, R_OK) == 0;
}

int savestate_slot_mtime(int slot, time_t *mtime) {
    if (mtime) *mtime = 0;
    char path[600];
    if (!mtime || !savestate_slot_path(slot, path, sizeof path)) return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    *mtime = st.st_mtime;
    return 1;
}

void savestate_thumb_pixels(uint32_t *pixels, uint32_t disabled_argb) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = info.width > 0 ? info.width : 320;
    const int h = info.height > 0 ? info.height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x)
            *pixels++ = info.disabled ? disabled_argb
                                      : gpu_display_pixel_argb(&info, x * w / SAVESTATE_THUMB_W,
                                                               y * h / SAVESTATE_THUMB_H) |
                                            0xFF000000u;
}

int savestate_capture_thumb(int slot) {
    char path[600];
    if (!savestate_slot_file_path(slot, "thumb", path, sizeof path)) return 0;
    std::string bytes(SAVESTATE_THUMB_FILE_BYTES, '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(bytes.data());
    const uint32_t head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    memcpy(p, head, 12);
    static uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    savestate_thumb_pixels(pixels, 0xFF000000u);
    memcpy(p + 12, pixels, sizeof pixels);
    return psx::save_player_file(path, bytes, psx::kSaveStateThumbnailFile) == psx::PlayerFileWrite::kWritten ? 1
                                                                                                           : 0;
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    char path[600];
    if (!savestate_slot_file_path(slot, "thumb", path, sizeof path)) return 0;
    std::string bytes;
    if (!read_file(path, bytes, SAVESTATE_THUMB_FILE_BYTES) || bytes.size() != SAVESTATE_THUMB_FILE_BYTES)
        return 0;
    uint32_t head[3];
    memcpy(head, bytes.data(), 12);
    if (head[0] != SAVESTATE_THUMB_MAGIC || head[1] != SAVESTATE_THUMB_W || head[2] != SAVESTATE_THUMB_H)
        return 0;
    memcpy(pixels, bytes.data() + 12, 4u * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    return 1;
}

int savestate_read_slot(int slot, uint8_t **data, size_t *len) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    char path[600];
    if (!data || !len || !savestate_slot_path(slot, path, sizeof path)) return 0;
    std::string bytes;
    if (!read_file(path, bytes, SAVESTATE_READ_SLOT_MAX)) return 0;
    uint8_t *buf = static_cast<uint8_t *>(malloc(bytes.size()));
    if (!buf) return 0;
    memcpy(buf, bytes.data(), bytes.size());
    *data = buf;
    *len = bytes.size();
    return 1;
}

int savestate_write_slot(int slot, const uint8_t *data, size_t len) {
    if (!data || len == 0) return 0;
    char path[600];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        fprintf(stderr,
                "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                s_dir, s_configured);
        return 0;
    }
    if (s_dir[0]) ensure_dir(s_dir);
    // The blob is published whole under the rule of the player's files, so
    // a failed write leaves the slot's previous file as it was; the line
    // names the step that failed.
    std::string err;
    psx::AtomicWriteFault fault;
    const psx::PlayerFileWrite wrote = psx::save_player_file(
        path, std::string_view(reinterpret_cast<const char *>(data), len), psx::kSaveStateFile, &err, &fault);
    if (wrote == psx::PlayerFileWrite::kWritten) return 1;
    if (wrote == psx::PlayerFileWrite::kFailed) {
        const char *why = strerror(fault.err);
        switch (fault.step) {
            case psx::AtomicWriteFault::kWrite:
                fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, fault.written,
                        len, why);
                break;
            case psx::AtomicWriteFault::kFlush:
                fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, why);
                break;
            case psx::AtomicWriteFault::kReplace:
                fprintf(stderr, "savestate: write_slot rename('%s') failed: %s\n", path, why);
                break;
            default:
                fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path, why);
                break;
        }
    }
    return 0;
}

int savestate_slot_compatible(int slot, char *reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!s_configured) {
        if (reason && reason_size) snprintf(reason, reason_size, "%s", "not_configured");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &data, &len)) {
        if (reason && reason_size) snprintf(reason, reason_size, "%s", "missing");
        return 0;
    }
    int ok = boot_state_check_buffer(data, len, s_bios_checksum, s_entry_pc, reason, reason_size);
    free(data);
    return ok;
}

void savestate_slots_reset_for_tests(void) {
    s_configured = 0;
    s_bios_checksum = s_entry_pc = s_openbios_wordsum = 0;
    s_root[0] = s_bios_token[0] = s_dir[0] = s_disc_token[0] = s_content_token[0] = 0;
    s_content_scope_valid = 1;
}

}  // extern "C"
