// Memory-card files: load, blank-card creation, flush by atomic publication,
// the extension codec, import/export for netplay, rebinding and summaries.

#include "devices/memcard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "base/regular_file.h"
#include "devices/device_hooks.h"

namespace {

MemcardSlot s_cards[2];
MemcardExtensionCodecFn s_decoder = nullptr;
MemcardExtensionCodecFn s_encoder = nullptr;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

void drop_extension(MemcardSlot &c) {
    std::free(c.extension);
    c.extension = nullptr;
    c.extension_len = 0;
}

// Whether the player was told that a slot's card is read-only (once per
// binding), and that its last write failed (once until a write succeeds).
bool s_read_only_told[2];
bool s_publish_failure_told[2];

// A card path that is a symbolic link stands for the file it leads to: the
// link is followed once, here, and the card is read from and published
// beside its target, so the link stays a link and the target receives the
// saves. False with the reason when the link leads nowhere (its target is
// missing, or the links loop).
bool follow_card_link(const char *path, std::string &out, std::string &why) {
    std::filesystem::path target;
    const bool ok = psx::follow_file_link(path, target, why);
    out = ok ? target.string() : std::string(path);
    return ok;
}

// Binds a slot to a path (the target of a link); a path that does not fit
// the record is refused rather than cut short (a shortened path would name
// another file), and so is a link that leads nowhere.
bool bind_path(int slot, const char *path) {
    MemcardSlot &c = s_cards[slot];
    s_read_only_told[slot] = false;
    s_publish_failure_told[slot] = false;
    std::string target, why;
    if (!follow_card_link(path, target, why)) {
        psx_message(
            "memory card %d: %s %s, so the slot stays empty; point the link at a card file, or "
            "remove it to have a new card made there",
            slot + 1, path, why.c_str());
        c.path[0] = '\0';
        return false;
    }
    const size_t n = target.size();
    if (n >= MEMCARD_PATH_MAX) {
        psx_message("memory card %d: path too long (%zu bytes); card not bound", slot + 1, n);
        c.path[0] = '\0';
        return false;
    }
    std::memcpy(c.path, target.c_str(), n + 1);
    return true;
}

// Tells once per binding that the slot's card is not saved.
void tell_read_only(int slot) {
    if (s_read_only_told[slot]) return;
    s_read_only_told[slot] = true;
    const MemcardSlot &c = s_cards[slot];
    psx_message(
        "memory card %d: %s is read-only, so the game's saves to it are not kept; make the file "
        "writable to save on this card",
        slot + 1, c.path);
    char text[96];
    std::snprintf(text, sizeof text, "Memory card %d is read-only: saves are not kept", slot + 1);
    g_device_hooks.memcard_notice(text);
}

bool bind_in_dir(int slot, const char *dir) {
    char buf[MEMCARD_PATH_MAX + 32];
    std::snprintf(buf, sizeof buf, "%s/card%d.mcd", dir, slot + 1);
    return bind_path(slot, buf);
}

// Creates a folder and its parents; failures are left to the file operation
// that follows, which reports the real error.
void make_folder(const std::string &dir) {
    std::string p = dir.substr(0, MEMCARD_PATH_MAX - 1);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    for (char &ch : p)
        if (ch == '\\') ch = '/';
    if (p.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
}

void make_parent_folder(const char *path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) make_folder(parent.string());
}

// Writes the image and the extension bytes as one new file that replaces the
// card file in a single rename, so the file on disk is always complete. A
// slot's failures are told once until one of its writes succeeds again:
// a save writes many sectors, each flushed on its own.
int publish_card(const char *path, const uint8_t *image, const uint8_t *ext, uint32_t ext_len,
                 int slot = -1) {
    std::string bytes;
    bytes.reserve(MEMCARD_BYTES + ext_len);
    bytes.append(reinterpret_cast<const char *>(image), MEMCARD_BYTES);
    if (ext_len) bytes.append(reinterpret_cast<const char *>(ext), ext_len);
    // The rule every player file is replaced by: the card keeps its
    // permissions, and a read-only card or a link is never replaced.
    std::string error;
    if (psx::write_player_file(path, bytes, &error) != psx::PlayerFileWrite::kWritten) {
        if (slot < 0 || !s_publish_failure_told[slot]) {
            psx_message("memory card %s: %s; the card is not saved until it can be written", path,
                        error.c_str());
            // Where the player looks while the game saves, too.
            const std::size_t colon = error.rfind(": ");
            const std::string screen = "Memory card " + std::filesystem::path(path).filename().string() +
                                       " not saved: " + (colon == std::string::npos ? error : error.substr(colon + 2));
            psx::player_notice_show(screen.c_str());
        }
        if (slot >= 0) s_publish_failure_told[slot] = true;
        return -1;
    }
    if (slot >= 0) s_publish_failure_told[slot] = false;
    return 0;
}

// Reads a card file: the image, then any trailing extension bytes. Returns 0
// when the image was read (the card is usable), -1 otherwise.
int load_file(int slot, std::FILE *f) {
    MemcardSlot &c = s_cards[slot];
    drop_extension(c);
    c.read_error = 0;
    c.decode_rejected = 0;
    if (std::fread(c.image, 1, MEMCARD_BYTES, f) != MEMCARD_BYTES) return -1;
    const int first = std::fgetc(f);
    if (first == EOF) {
        if (std::ferror(f)) c.read_error = 1;
    } else {
        auto *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_BYTES + 1));
        if (!buf) {
            c.read_error = 1;
        } else {
            buf[0] = uint8_t(first);
            const size_t more = std::fread(buf + 1, 1, MEMCARD_BYTES, f);
            const size_t total = 1 + more;
            if (total > MEMCARD_BYTES || std::ferror(f)) {
                std::free(buf);
                c.read_error = 1;
            } else {
                c.extension = buf;
                c.extension_len = uint32_t(total);
            }
        }
    }
    if (s_decoder && s_encoder) {
        if (s_decoder(slot, c.image, reinterpret_cast<char *>(c.extension), c.extension_len) < 0)
            c.decode_rejected = 1;
    }
    return 0;
}

// Loads the bound file; 1 when the card is usable. Only a regular file is
// read: a FIFO or a device in its place is refused with one line (opening
// it would wait for a writer), and the slot stays empty.
bool load_bound(int slot) {
    MemcardSlot &c = s_cards[slot];
    std::string why;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    std::FILE *f = psx::fopen_regular_file(c.path, psx::kAnySize, &why, &refusal);
    if (!f) {
        if (refusal == psx::FileRefusal::kNotRegular) {
            psx_message("memory card %d: %s: %s; card not inserted", slot + 1, c.path, why.c_str());
        }
        return false;
    }
    const int r = load_file(slot, f);
    std::fclose(f);
    return r == 0;
}

void flush_slot(int slot) {
    MemcardSlot &c = s_cards[slot];
    if (c.read_error || c.decode_rejected) {
        c.last_flush = -2;
        return;
    }
    // A card file the player made read-only is never replaced: its saves
    // are refused.
    if (psx::player_file_read_only(c.path)) {
        tell_read_only(slot);
        c.last_flush = -2;
        return;
    }
    if (!(s_decoder && s_encoder)) {
        c.last_flush = publish_card(c.path, c.image, c.extension, c.extension_len, slot);
        if (c.last_flush == 0) c.dirty = 0;
        return;
    }
    auto *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_BYTES));
    if (!buf) {
        c.last_flush = -1;
        return;
    }
    const int n = s_encoder(slot, c.image, reinterpret_cast<char *>(buf), MEMCARD_BYTES);
    if (n < 0 || uint32_t(n) > MEMCARD_BYTES) {
        std::free(buf);
        c.last_flush = -2;
        return;
    }
    c.last_flush = publish_card(c.path, c.image, buf, uint32_t(n), slot);
    if (c.last_flush == 0) {
        drop_extension(c);
        c.extension = buf;
        c.extension_len = uint32_t(n);
        c.dirty = 0;
    } else {
        std::free(buf);
    }
}

// The size of a regular card file, for the player's message; -1 otherwise.
long long card_file_size(const char *path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return -1;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(n);
}

void set_up_slot(int slot) {
    MemcardSlot &c = s_cards[slot];
    // A flush cut short by a kill leaves its temporary beside the card.
    const std::filesystem::path card(c.path);
    psx::remove_stale_temporaries(card.parent_path(), card.filename().string());
    if (load_bound(slot)) {
        c.present = 1;
        if (psx::player_file_read_only(c.path)) tell_read_only(slot);
        // More trailing bytes than a card carries: usable, never saved.
        const long long n = card_file_size(c.path);
        if (c.read_error && n > 2LL * MEMCARD_BYTES)
            psx_message(
                "memory card %s is %lld bytes, more than a %u-byte card and its %u extension bytes; slot %d "
                "uses its card but never saves it",
                c.path, n, MEMCARD_BYTES, MEMCARD_BYTES, slot + 1);
        return;
    }
    // Only a card file that does not exist is created; one that exists but
    // could not be read (too short, not a file) is left as it is.
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(c.path, ec);
    if (ec ? ec != std::errc::no_such_file_or_directory : std::filesystem::exists(st)) {
        const long long n = card_file_size(c.path);
        if (n >= 0 && n < MEMCARD_BYTES)
            psx_message(
                "memory card %s is %lld bytes, shorter than a %u-byte card; slot %d is left empty and the "
                "file unchanged",
                c.path, n, MEMCARD_BYTES, slot + 1);
        return;
    }
    memcard_format(c.image);
    if (publish_card(c.path, c.image, nullptr, 0) != 0) return;
    c.present = 1;
    if (s_decoder && s_encoder && s_decoder(slot, c.image, nullptr, 0) < 0) c.decode_rejected = 1;
}

void fill_sector(uint8_t *s, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, bool ff_at_8) {
    std::memset(s, 0, MEMCARD_SECTOR_BYTES);
    s[0] = b0;
    s[1] = b1;
    s[2] = b2;
    s[3] = b3;
    if (ff_at_8) s[8] = s[9] = 0xFF;
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= s[i];
    s[127] = x;
}

}  // namespace

extern "C" {

int memcard_format(uint8_t *buffer) {
    if (!buffer) return -1;
    std::memset(buffer, 0xFF, MEMCARD_BYTES);
    fill_sector(buffer, 'M', 'C', 0, 0, false);
    for (int s = 1; s <= 15; ++s) fill_sector(buffer + s * 128, 0xA0, 0, 0, 0, true);
    for (int s = 16; s <= 35; ++s) fill_sector(buffer + s * 128, 0xFF, 0xFF, 0xFF, 0xFF, true);
    std::memset(buffer + 36 * 128, 0, 27 * 128);
    std::memcpy(buffer + 63 * 128, buffer, 128);
    return 0;
}

int memcard_format_file(const char *path) {
    if (!path || !path[0]) return -1;
    // A link is formatted where it leads, and a read-only card not at all.
    std::string target, why;
    if (!follow_card_link(path, target, why)) {
        psx_message("memory card %s %s; nothing was formatted", path, why.c_str());
        return -1;
    }
    if (psx::player_file_read_only(target)) {
        psx_message("memory card %s is read-only; make the file writable to format it", target.c_str());
        return -1;
    }
    path = target.c_str();
    auto *image = static_cast<uint8_t *>(std::malloc(MEMCARD_BYTES));
    if (!image) return -1;
    memcard_format(image);
    const int r = publish_card(path, image, nullptr, 0);
    std::free(image);
    return r;
}

int memcard_init_slots(const char *dir, const MemcardSlotConfig *slots) {
    for (int i = 0; i < 2; ++i) {
        drop_extension(s_cards[i]);
        std::memset(&s_cards[i], 0, sizeof s_cards[i]);
    }
    const bool have_dir = dir && dir[0];
    if (have_dir) make_folder(dir);
    for (int i = 0; i < 2; ++i) {
        if (slots && !slots[i].enabled) continue;
        bool bound = false;
        if (slots && slots[i].path && slots[i].path[0])
            bound = bind_path(i, slots[i].path);
        else if (dir)
            bound = bind_in_dir(i, dir);
        if (bound) set_up_slot(i);
    }
    return 0;
}

int memcard_init(const char *dir) { return memcard_init_slots(dir, nullptr); }

int memcard_is_present(int slot) { return valid_slot(slot) ? s_cards[slot].present : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_SECTOR_BYTES]) {
    if (!valid_slot(slot) || !s_cards[slot].present || sector >= MEMCARD_SECTORS || !out) return -1;
    std::memcpy(out, s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_SECTOR_BYTES]) {
    if (!valid_slot(slot) || !s_cards[slot].present || sector >= MEMCARD_SECTORS || !in) return -1;
    std::memcpy(s_cards[slot].image + sector * MEMCARD_SECTOR_BYTES, in, MEMCARD_SECTOR_BYTES);
    s_cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    const MemcardSlot &c = s_cards[slot];
    if (c.dirty && c.path[0]) flush_slot(slot);
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) { return valid_slot(slot) ? s_cards[slot].last_flush : -1; }

void memcard_set_extension_codec(MemcardExtensionCodecFn decoder, MemcardExtensionCodecFn encoder) {
    if (decoder && encoder) {
        s_decoder = decoder;
        s_encoder = encoder;
        for (auto &c : s_cards)
            if (c.present) c.decode_rejected = 1;
    } else {
        s_decoder = nullptr;
        s_encoder = nullptr;
        for (auto &c : s_cards) c.decode_rejected = 0;
    }
}

int memcard_extension_codec_active(void) { return s_decoder && s_encoder ? 1 : 0; }

int memcard_summary_path(const char *path, MemcardSummary *out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->entry_count = MEMCARD_DIR_ENTRIES;
    if (!path || !path[0]) return 0;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    std::FILE *f = psx::fopen_regular_file(path, psx::kAnySize, nullptr, &refusal);
    if (!f) {
        // Something other than a file is there: it exists, but is no card.
        if (refusal == psx::FileRefusal::kNotRegular) out->exists = 1;
        return 0;
    }
    out->exists = 1;
    auto *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_BYTES));
    size_t got = 0;
    if (buf) got = std::fread(buf, 1, MEMCARD_BYTES, f);
    std::fclose(f);
    if (buf && got == MEMCARD_BYTES && buf[0] == 'M' && buf[1] == 'C') {
        out->valid = 1;
        for (int e = 0; e < MEMCARD_DIR_ENTRIES; ++e) {
            const bool used = (buf[(e + 1) * 128] >> 4) == 5;
            out->used[e] = used ? 1 : 0;
            out->used_entries += used;
        }
    }
    std::free(buf);
    struct stat st {};
    if (::stat(path, &st) == 0) {
        out->mtime = int64_t(st.st_mtime);
        out->size = int64_t(st.st_size);
    } else {
        out->size = int64_t(got);
    }
    return 0;
}

int memcard_export_raw(int slot, uint8_t *out) {
    if (!valid_slot(slot) || !out || !s_cards[slot].present) return -1;
    std::memcpy(out, s_cards[slot].image, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t *in) {
    if (!valid_slot(slot) || !in || !s_cards[slot].path[0]) return -1;
    MemcardSlot &c = s_cards[slot];
    std::memcpy(c.image, in, MEMCARD_BYTES);
    drop_extension(c);
    c.read_error = 0;
    c.decode_rejected = 0;
    if (s_decoder && s_encoder && s_decoder(slot, c.image, nullptr, 0) < 0) c.decode_rejected = 1;
    c.present = 1;
    c.dirty = 1;
    flush_slot(slot);
    return c.last_flush;
}

int memcard_rebind_dir(const char *dir) {
    if (!dir || !dir[0]) return -1;
    make_folder(dir);
    for (int i = 0; i < 2; ++i) {
        MemcardSlot &c = s_cards[i];
        if (!c.present && !c.path[0]) continue;
        if (!bind_in_dir(i, dir)) continue;
        c.dirty = 1;
        flush_slot(i);
    }
    return 0;
}

int memcard_rebind_path(int slot, const char *path) {
    if (!valid_slot(slot)) return -1;
    MemcardSlot &c = s_cards[slot];
    if (!path || !path[0]) {
        c.path[0] = '\0';
        c.present = 0;
        c.dirty = 0;
        return 0;
    }
    if (bind_path(slot, path)) make_parent_folder(path);
    return 0;
}

int memcard_rebind_paths(const char *path0, const char *path1) {
    if (path0 && path0[0]) bind_path(0, path0);
    if (path1 && path1[0]) bind_path(1, path1);
    return 0;
}

int memcard_reload_bound(void) {
    for (int i = 0; i < 2; ++i) {
        MemcardSlot &c = s_cards[i];
        if (c.path[0] && load_bound(i)) {
            c.present = 1;
            c.dirty = 0;
            continue;
        }
        drop_extension(c);
        c.present = 0;
        c.dirty = 0;
        c.read_error = 0;
        c.decode_rejected = 0;
    }
    return 0;
}

int memcard_debug_info(int slot, const char **path, uint8_t first_two_bytes[2], int *present, int *dirty) {
    if (!valid_slot(slot)) return -1;
    const MemcardSlot &c = s_cards[slot];
    if (path) *path = c.path;
    if (first_two_bytes) {
        first_two_bytes[0] = c.image[0];
        first_two_bytes[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t *out) {
    if (!valid_slot(slot) || !s_cards[slot].present || !out || len == 0 || offset >= MEMCARD_BYTES) return 0;
    const uint32_t n = len < MEMCARD_BYTES - offset ? len : MEMCARD_BYTES - offset;
    std::memcpy(out, s_cards[slot].image + offset, n);
    return n;
}

}  // extern "C"
