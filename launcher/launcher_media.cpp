// Choosing the medium: selecting a disc or cartridge file, judging it (the
// host's disc verifier, or the model's own digests for a cartridge), the
// discs of a multi-disc set, and the one-line sidecar files that bring the
// same medium and BIOS back on the next run.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ascii_text.h"
#include "base/regular_file.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"
#include "loomkit_digest.h"

namespace {

// Longest multi-disc "disc.cfg" text before its last line feed.
constexpr std::size_t kMaxDiscText = 4158;

// Accepts both separators, so "a/b\c.bin" gives "c.bin" on any platform. The result points into
// the given path, lives no longer than it does, and is empty when the path ends in a separator.
const char* base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

const char* noun(const LauncherModel* m) { return lm_empty(m->media_noun) ? "ROM" : m->media_noun; }

using launcher_model_queries::disc_system;

// Covers the single expected digests; the table of accepted dumps is a separate source, checked by
// any_accepted_dump.
bool expects_identity(const LauncherModel* m) {
    return m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
}

bool any_accepted_dump(const LauncherModel* m) {
    for (int i = 0; i < m->accepted_media_count; ++i)
        if (m->accepted_media[i].accepted != 0) return true;
    return false;
}

// Recognises an archive by its leading bytes, not by its extension. Each length test comes before
// the bytes it protects, so short files are not read past their end; nullptr means no known
// archive.
const char* archive_kind(const std::uint8_t* d, std::size_t n) {
    if (n > 3 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    if (n > 5) {
        static const std::uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
        static const std::uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
        if (std::memcmp(d, k7z, 6) == 0) return "7-Zip";
        if (std::memcmp(d, kRar, 6) == 0) return "RAR";
    }
    if (n > 1 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

// Not recognised, unless the file is an archive.
void archive_or_unknown(LauncherModel* m, const std::uint8_t* d, std::size_t n, const std::uint8_t* body,
                        std::size_t body_len, bool with_message) {
    // Looks at the whole file rather than the body, since a skipped header would hide the
    // signature at the front.
    if (const char* kind = archive_kind(d, n)) {
        m->rom_status = kRomStatusArchive;
        std::snprintf(
            m->rom_message, sizeof m->rom_message,
            "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
            kind, noun(m), noun(m));
        return;
    }
    m->rom_status = kRomStatusNotRecognised;
    if (!with_message) return;
    char req[640];
    lm_rom_requirement(m, req);
    const char* title = lm_empty(m->title) ? "This game" : m->title;
    char hint[256] = "";
    // The hint replaces the general explanation only when the callback answers non-zero with some
    // text. It gets the body without its header, the same bytes the digests cover.
    if (m->dump_hint != nullptr && m->dump_hint(m->dump_hint_user, body, body_len, hint, sizeof hint) != 0 &&
        hint[0] != '\0') {
        // The callback fills this buffer, so the end is terminated here before the text is
        // printed.
        hint[sizeof hint - 1] = '\0';
        std::snprintf(m->rom_message, sizeof m->rom_message,
                      "This file matches no known dump. %s %s needs %s.", hint, title, req);
    } else {
        std::snprintf(m->rom_message, sizeof m->rom_message,
                      "This file matches no known dump: it may be another revision or region, a hack, a "
                      "translation or a bad dump. %s needs %s.",
                      title, req);
    }
    if (!lm_empty(m->requirement_note))
        lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->requirement_note);
}

// Computes the digests, looks the file up among the known dumps, then sets one status with its
// message. launcher_model_set_rom must have cleared the match flags first, because the digest
// loops here only ever raise them.
void judge_cartridge(LauncherModel* m, const std::string& file) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::size_t n = file.size();
    std::size_t skip = 0;
    // Skips a copier or iNES header so that the same game gives the same digests with or without
    // it. A file of 1049088 bytes leaves 512 after division by 1024, so hashing starts at byte
    // 512. This test goes first; the 16-byte header is checked only when it fails.
    if (n % 1024 == 512) {
        skip = 512;
    } else if (n > 16 && d[0] == 'N' && d[1] == 'E' && d[2] == 'S' && d[3] == 0x1A) {
        skip = 16;
    }
    const std::uint8_t* body = d + skip;
    const std::size_t len = n - skip;
    const std::uint32_t crc = loomkit_crc32_compute(body, len);
    std::uint8_t sha256[32];
    std::uint8_t sha1[20];
    loomkit_sha256_compute(body, len, sha256);
    loomkit_sha1_compute(body, len, sha1);
    // Every step writes two digits and a terminator that the next step overwrites, so the buffer
    // needs 65 bytes.
    for (int i = 0; i < 32; ++i) std::snprintf(m->rom_sha256 + 2 * i, 3, "%02x", sha256[i]);
    std::snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);
    loomkit_sha1_hex(sha1, m->rom_sha1);

    m->rom_crc_match = m->has_expected_crc32 && m->expected_crc32 == crc;
    for (std::uint64_t i = 0; i < m->expected_sha256_count; ++i)
        if (std::memcmp(m->expected_sha256[i], sha256, 32) == 0) m->rom_sha256_match = true;
    for (std::uint64_t i = 0; i < m->expected_sha1_count; ++i)
        if (m->expected_sha1[i] != nullptr && psx::ascii_iequal(m->expected_sha1[i], m->rom_sha1))
            m->rom_sha1_match = true;

    const DoderoLauncherCAcceptedMedia* dump = nullptr;
    for (int i = 0; i < m->accepted_media_count; ++i) {
        const DoderoLauncherCAcceptedMedia& e = m->accepted_media[i];
        // An entry without any digest is skipped, because the tests below would let it match every
        // file.
        const bool any = !lm_empty(e.sha256_hex) || !lm_empty(e.sha1_hex) || !lm_empty(e.crc32_hex);
        if (!any) continue;
        // Every digest that an entry states must agree; those it leaves out are not held against
        // it.
        if (!lm_empty(e.sha256_hex) && !psx::ascii_iequal(e.sha256_hex, m->rom_sha256)) continue;
        if (!lm_empty(e.sha1_hex) && !psx::ascii_iequal(e.sha1_hex, m->rom_sha1)) continue;
        if (!lm_empty(e.crc32_hex) && !psx::ascii_iequal(e.crc32_hex, m->rom_crc32)) continue;
        // The first match is kept, but a later accepted entry may replace one that is not
        // accepted. The order of the table therefore cannot turn a good dump into a wrong one.
        if (dump == nullptr || (dump->accepted == 0 && e.accepted != 0)) dump = &e;
    }
    if (dump != nullptr) lm_copy(m->rom_identified_as, dump->name);

    // Names the recognised dump when there is one and states what is needed; the dump's own note
    // precedes the general note.
    auto wrong = [&]() {
        m->rom_status = kRomStatusWrongMedium;
        char req[640];
        lm_rom_requirement(m, req);
        std::snprintf(m->rom_message, sizeof m->rom_message, "This is %s. %s needs %s.",
                      (dump == nullptr || lm_empty(dump->name)) ? "a different ROM" : dump->name,
                      lm_empty(m->title) ? "This game" : m->title, req);
        if (dump != nullptr && !lm_empty(dump->note))
            lm_appendf(m->rom_message, sizeof m->rom_message, " %s", dump->note);
        if (!lm_empty(m->requirement_note))
            lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->requirement_note);
    };
    // Reads dump without a test, so it may be called only after a match was found.
    auto by_dump = [&]() {
        if (dump->accepted != 0) {
            m->rom_status = kRomStatusVerified;
        } else {
            wrong();
        }
    };

    const bool lists = m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
    // The branches run from the most specific knowledge to none. A known dump whose CRC differs
    // from the single expected one is judged by its table entry, ahead of the digest lists, so an
    // accepted alternative dump still passes.
    if (dump != nullptr && m->has_expected_crc32 && !m->rom_crc_match) {
        by_dump();
    } else if (lists) {
        // If both lists are filled, the file must match in both; an empty list counts as passed.
        const bool pass = (m->expected_sha256_count == 0 || m->rom_sha256_match) &&
                          (m->expected_sha1_count == 0 || m->rom_sha1_match);
        if (pass) {
            m->rom_status = kRomStatusVerified;
        } else if (dump != nullptr) {
            by_dump();
        } else {
            archive_or_unknown(m, d, n, body, len, true);
        }
    } else if (m->has_expected_crc32) {
        if (m->rom_crc_match) {
            m->rom_status = kRomStatusVerified;
        } else {
            archive_or_unknown(m, d, n, body, len, true);
        }
    } else if (dump != nullptr) {
        // Here the table is the only source. A match that is not accepted is called wrong only if
        // some other dump would be accepted; otherwise there is nothing to ask for and the file is
        // just not verified.
        if (dump->accepted != 0) {
            m->rom_status = kRomStatusVerified;
        } else if (any_accepted_dump(m)) {
            wrong();
        } else {
            m->rom_status = kRomStatusNotVerified;
        }
    } else if (any_accepted_dump(m)) {
        // The table names at least one dump that would do, and this file is none of its entries.
        archive_or_unknown(m, d, n, body, len, true);
    } else if (archive_kind(d, n) != nullptr) {
        // There is nothing to compare with, yet an archive is still reported, since it has to be
        // extracted in any case.
        archive_or_unknown(m, d, n, body, len, false);
    } else {
        m->rom_status = kRomStatusNotVerified;
    }
}

// Clears the old result before anything else, so unloading a disc also removes its verdict. A
// non-zero answer from the callback means it has filled in the record.
void verify_disc(LauncherModel* m) {
    std::memset(&m->disc_check, 0, sizeof m->disc_check);
    if (!m->rom_loaded) return;
    DoderoLauncherCDiscVerify answer{};
    if (m->disc_verify != nullptr && m->disc_verify(m->rom_path, &answer) != 0) {
        DoderoLauncherCDiscVerify& c = m->disc_check;
        lm_copy(c.serial, answer.serial);
        lm_copy(c.region, answer.region);
        c.recognised = answer.recognised;
        c.verdict = answer.verdict;
        c.track_count = answer.track_count;
        c.netplay_ok = answer.netplay_ok;
        // The text comes from a callback, so its last byte is set to zero before it is copied as a
        // string.
        answer.fingerprint[sizeof answer.fingerprint - 1] = '\0';
        lm_copy(c.fingerprint, answer.fingerprint);
        answer.message[sizeof answer.message - 1] = '\0';
        lm_copy(c.message, answer.message);
        c.regional_handoff = answer.regional_handoff;
        // A regional handoff also raises an exit request, so choosing such a disc does more than
        // update the display.
        if (answer.regional_handoff != 0) {
            m->regional_handoff = true;
            m->exit_request = 2;
        }
        return;
    }
    // No verifier answered: a placeholder identity for the loaded disc.
    DoderoLauncherCDiscVerify& c = m->disc_check;
    lm_copy(c.serial, "SLUS-00000");
    char region[8];
    lm_copy(region, lm_empty(m->subtitle) ? "NTSC-U" : m->subtitle);
    lm_copy(c.region, region);
    c.recognised = 1;
    c.verdict = 1;
}

// The selected disc follows the chosen path.
void track_disc(LauncherModel* m) {
    // With no disc set, -1 marks that nothing is selected, and the saved disc number is left
    // alone.
    if (m->disc_count <= 0) {
        m->disc_selected = -1;
        return;
    }
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
    if (m->rom_path[0] != '\0') {
        char stem[128];
        lm_path_stem(m->rom_path, stem);
        // Looks for the first entry with the same path or the same lower-case name without
        // extension. If none fits, the chosen file becomes the path of the currently selected
        // disc.
        int found = -1;
        for (int i = 0; i < m->disc_count && found < 0; ++i) {
            const char* p = lm_disc_entry_path(m, i);
            char s[128];
            lm_path_stem(p, s);
            // Comparing stems lets "Game.cue" stand for an entry "game.bin", even in another
            // folder. Entries without a path are kept out, as they name no file.
            if (std::strcmp(p, m->rom_path) == 0 || (p[0] != '\0' && std::strcmp(s, stem) == 0)) found = i;
        }
        if (found >= 0) {
            m->disc_selected = found;
        } else {
            lm_copy(m->disc_paths[m->disc_selected], m->rom_path);
        }
    }
    // The settings keep the disc's number rather than its index, and the two can differ when the
    // list gives its own numbers.
    m->settings.selected_disc = launcher_model_disc_number(m, m->disc_selected);
}

// Carriage returns are stripped so that a file with Windows line ends gives a usable path. Text
// without a line feed is taken whole.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// Accepts a remembered path only if it fits the 1024-byte output and the file still opens. On
// failure the output is left untouched, so the caller can try another place.
bool try_cached_in(const char* path, char out[1024]) {
    std::string text;
    if (!lm_read_whole_file(path, &text, 64 * 1024)) return false;
    const std::string line = first_line(text);
    if (line.empty() || line.size() > 1023 || !lm_file_opens(line.c_str())) return false;
    lm_copy(out, 1024, line.c_str());
    return true;
}

}  // namespace

// A path chosen by the user goes before the one from the disc list, and a missing path becomes an
// empty string, not null. The index is not checked here, so callers must do it.
const char* lm_disc_entry_path(const LauncherModel* m, int index) {
    if (m->disc_paths[index][0] != '\0') return m->disc_paths[index];
    if (m->discs != nullptr && m->discs[index].path != nullptr) return m->discs[index].path;
    return "";
}

// The "--" text is what launcher_model_set_rom stores when it could not size the file, so a path
// that failed to open does not count as ready.
bool lm_media_ready(const LauncherModel* m) {
    return m->rom_loaded && m->rom_path[0] != '\0' && std::strcmp(m->rom_size_text, "--") != 0;
}

// Reduces a path to a key for comparing: "dir/Game.CUE" becomes "game". A dot in first place is
// kept, so ".bin" does not turn into an empty name. Only ASCII letters are lowered.
void lm_path_stem(const char* path, char out[128]) {
    const char* b = base_name(path != nullptr ? path : "");
    std::string s(b);
    const std::size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot != 0) s.resize(dot);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    lm_copy(out, 128, s.c_str());
}

// Compares the file names and ignores the folders and ASCII case. Two empty names do not count as
// the same.
bool lm_same_cache_name(const char* a, const char* b) {
    return !lm_empty(a) && !lm_empty(b) && psx::ascii_iequal(base_name(a), base_name(b));
}

// Tries the name as given first and the program's folder second, the two places where
// lm_persist_cart_rom writes a plain name.
bool lm_try_cached_rom_name(const char* name, char out[1024]) {
    if (lm_empty(name)) return false;
    if (try_cached_in(name, out)) return true;
    const std::string dir = lm_exe_dir();
    if (dir.empty()) return false;
    char path[1100];
    lm_cache_candidate_path(dir.c_str(), name, path, sizeof path);
    return try_cached_in(path, out);
}

// Lists the accepted dumps joined by "or", each with one digest, SHA-256 before SHA-1 before
// CRC32. The single expected digests are used only when the table accepts none. The text stays
// empty if nothing is known, and launcher_model_rom_report then omits its line.
void lm_rom_requirement(const LauncherModel* m, char out[640]) {
    out[0] = '\0';
    bool any = false;
    for (int i = 0; i < m->accepted_media_count; ++i) {
        const DoderoLauncherCAcceptedMedia& e = m->accepted_media[i];
        if (e.accepted == 0) continue;
        if (any) lm_appendf(out, 640, " or ");
        any = true;
        lm_appendf(out, 640, "%s", lm_empty(e.name) ? "the supported ROM" : e.name);
        if (!lm_empty(e.sha256_hex)) {
            lm_appendf(out, 640, " (SHA-256 %s)", e.sha256_hex);
        } else if (!lm_empty(e.sha1_hex)) {
            lm_appendf(out, 640, " (SHA-1 %s)", e.sha1_hex);
        } else if (!lm_empty(e.crc32_hex)) {
            lm_appendf(out, 640, " (CRC32 %s)", e.crc32_hex);
        }
    }
    if (any) return;
    if (m->expected_sha256_count > 0) {
        lm_appendf(out, 640, "the ROM it was built from (SHA-256 ");
        for (int i = 0; i < 32; ++i) lm_appendf(out, 640, "%02x", m->expected_sha256[0][i]);
        lm_appendf(out, 640, ")");
    } else if (m->expected_sha1_count > 0 && m->expected_sha1[0] != nullptr) {
        lm_appendf(out, 640, "the ROM it was built from (SHA-1 %s)", m->expected_sha1[0]);
    } else if (m->has_expected_crc32) {
        lm_appendf(out, 640, "the ROM it was built from (CRC32 %08X)", m->expected_crc32);
    }
}

// The entry point for a change of medium: it clears all that belonged to the old file, judges the
// new one, then updates the disc set, the patch offer and the BIOS state. A null or empty path
// unloads the medium.
void launcher_model_set_rom(LauncherModel* model, const char* path) {
    if (model == nullptr) return;
    LauncherModel* m = model;
    // A locked medium still accepts its own path again, which judges the same file afresh.
    if (m->media_locked && (path == nullptr || std::strcmp(path, m->rom_path) != 0)) return;
    m->prep_error[0] = '\0';
    m->rom_loaded = !lm_empty(path);
    lm_copy(m->rom_path, path);
    m->rom_sha1[0] = '\0';
    m->prepared_rom_path[0] = '\0';
    m->patch_output_path[0] = '\0';
    lm_copy(m->rom_file_name, m->rom_loaded ? base_name(m->rom_path) : "(none)");
    m->rom_size_text[0] = '\0';
    // These must be cleared before judging, because judge_cartridge raises the list matches but
    // does not lower them, and an unreadable file is not judged at all.
    m->rom_crc_match = m->rom_sha256_match = m->rom_sha1_match = false;
    m->rom_status = kRomStatusNone;
    m->rom_sha256[0] = '\0';
    m->rom_crc32[0] = '\0';
    m->rom_identified_as[0] = '\0';
    m->rom_message[0] = '\0';

    if (m->rom_loaded) {
        psx::RegularFile f;
        const bool disc = disc_system(m);
        if (!f.open(m->rom_path)) {
            // Disc systems get no message here; their verdict comes from verify_disc further down.
            if (!disc) {
                m->rom_status = kRomStatusUnreadable;
                lm_copy(m->rom_message, "This file could not be opened. It may have been moved or deleted.");
            }
        } else if (f.size() == 0 || f.size() > 0x7FFFFFFFu) {
            if (!disc) {
                m->rom_status = kRomStatusUnreadable;
                lm_copy(m->rom_message, "This file is empty.");
            }
        } else {
            // The size test above keeps the value inside a 32-bit long, the width this type has on
            // Windows.
            const long size = static_cast<long>(f.size());
            // One Mbit is 131072 bytes, so a file of 1048576 bytes reads "1.00 MB (8 Mbit)".
            std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)", size / 1048576.0,
                          size / 131072);
            if (!disc) {
                std::string data;
                // The size is tested before reading so that an oversized file is not loaded into
                // memory; the read carries the same limit.
                if (f.size() > kMaxCartridgeBytes ||
                    !lm_read_whole_file(m->rom_path, &data, kMaxCartridgeBytes)) {
                    m->rom_status = kRomStatusUnreadable;
                    lm_copy(m->rom_message, "This file could not be read.");
                } else {
                    judge_cartridge(m, data);
                }
            }
        }
    }
    // Marks a medium whose size is unknown; lm_media_ready tests for exactly this text.
    if (m->rom_size_text[0] == '\0') lm_copy(m->rom_size_text, "--");

    // Runs after the new path is stored, because it matches that path against the disc entries. It
    // also runs on unloading, to keep the selection within the set.
    track_disc(m);
    // The offer depends on the CRC match just computed, and a file that fails it raises none. Once
    // handled, the offer is not raised again by choosing the file anew.
    if (m->msu1_offered && !lm_empty(m->msu1_patch_path) && m->rom_loaded && m->rom_crc_match &&
        !m->msu1_offer_handled)
        m->msu1_offer_pending = true;
    // Called for an unloaded disc as well, since that is what clears the previous check.
    if (disc_system(m)) verify_disc(m);
    if (lm_bios_applies(m) && m->bios_check != nullptr) launcher_model_refresh_bios_status(m);
}

// ---- Disc set ----

int launcher_model_disc_count(const LauncherModel* model) { return model != nullptr ? model->disc_count : 0; }

// Limits the answer without changing the model, so a caller gets a usable index even before
// track_disc has corrected the stored one.
int launcher_model_disc_selected(const LauncherModel* model) {
    if (model == nullptr || model->disc_count <= 0) return -1;
    return std::clamp(model->disc_selected, 0, model->disc_count - 1);
}

static bool disc_index_ok(const LauncherModel* m, int index) {
    return m != nullptr && index >= 0 && index < m->disc_count;
}

// Takes the number from the disc list when it is positive and counts from the index otherwise:
// index 1 without a number is disc 2. Zero is returned for a bad index.
int launcher_model_disc_number(const LauncherModel* model, int index) {
    if (!disc_index_ok(model, index)) return 0;
    const int n = model->discs != nullptr ? model->discs[index].number : 0;
    return n > 0 ? n : index + 1;
}

// A made-up label is written into the model's buffer for that disc, so the pointer stays valid
// after the call and labels of different discs do not overwrite each other.
const char* launcher_model_disc_label(LauncherModel* model, int index) {
    if (!disc_index_ok(model, index)) return "";
    if (model->discs != nullptr && !lm_empty(model->discs[index].label)) return model->discs[index].label;
    std::snprintf(model->disc_labels[index], sizeof model->disc_labels[index], "Disc %d",
                  launcher_model_disc_number(model, index));
    return model->disc_labels[index];
}

const char* launcher_model_disc_path(const LauncherModel* model, int index) {
    return disc_index_ok(model, index) ? lm_disc_entry_path(model, index) : "";
}

// Gives the file name from the disc list and ignores the user's own path, so it can tell the user
// which file to look for.
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index) {
    if (!disc_index_ok(model, index) || model->discs == nullptr || model->discs[index].path == nullptr)
        return "";
    return base_name(model->discs[index].path);
}

bool launcher_model_disc_ready(const LauncherModel* model, int index) {
    return disc_index_ok(model, index) && lm_file_opens(lm_disc_entry_path(model, index));
}

// Tries to open one file per disc at each call, so the cost grows with the set and with slow
// drives.
int launcher_model_discs_ready_count(const LauncherModel* model) {
    int n = 0;
    for (int i = 0; model != nullptr && i < model->disc_count; ++i)
        n += launcher_model_disc_ready(model, i) ? 1 : 0;
    return n;
}

void launcher_model_select_disc(LauncherModel* model, int index) {
    if (!disc_index_ok(model, index) || index == model->disc_selected) return;
    // Set before loading, because track_disc starts from the current selection and, with an empty
    // path, leaves it in place.
    model->disc_selected = index;
    // A local copy keeps the argument apart from the model's own path buffers, which may be
    // rewritten during the load.
    char path[512];
    lm_copy(path, lm_disc_entry_path(model, index));
    launcher_model_set_rom(model, path);
}

// Records the path, and reloads the medium only when the selected disc is the one that changed.
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path) {
    if (!disc_index_ok(model, index)) return;
    lm_copy(model->disc_paths[index], path);
    if (index == model->disc_selected) {
        char p[512];
        // Reads the entry back instead of using the argument, since an empty path falls back to
        // the one in the disc list.
        lm_copy(p, lm_disc_entry_path(model, index));
        launcher_model_set_rom(model, p);
    }
}

namespace {

// The anchor's path with every "<word><sep><from>" (word ignoring case, not
// followed by a further digit) renumbered to `to`; empty when none matched.
std::string renumber(const std::string& path, const char* word, const char* sep, int from, int to) {
    const std::string number = std::to_string(from);
    const std::size_t wl = std::strlen(word);
    const std::size_t sl = std::strlen(sep);
    std::string out;
    bool replaced = false;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t need = wl + sl + number.size();
        // The length test comes first so the comparisons stay inside the path. From 1 to 2, "Game
        // (Disc 1).cue" becomes "Game (Disc 2).cue", while "Disc 10" is left alone because a digit
        // follows. Folder names are renumbered too.
        if (i + need <= path.size() && psx::ascii_iequal(std::string_view(path).substr(i, wl), word) &&
            path.compare(i + wl, sl, sep) == 0 && path.compare(i + wl + sl, number.size(), number) == 0 &&
            (i + need == path.size() || !std::isdigit(static_cast<unsigned char>(path[i + need])))) {
            // Copies the word from the path itself, which keeps its original upper and lower case.
            out.append(path, i, wl + sl);
            out += std::to_string(to);
            i += need;
            replaced = true;
        } else {
            out += path[i++];
        }
    }
    return replaced ? out : std::string();
}

}  // namespace

// Takes the first disc whose file opens as the anchor and guesses the others from its name, trying
// "disc" before "cd" and a space before none. Returns how many were filled in; with no anchor
// there is nothing to guess from.
int launcher_model_autofill_sibling_discs(LauncherModel* model) {
    if (model == nullptr || model->disc_count < 2) return 0;
    int anchor = -1;
    for (int i = 0; i < model->disc_count && anchor < 0; ++i)
        if (lm_file_opens(lm_disc_entry_path(model, i))) anchor = i;
    if (anchor < 0) return 0;
    const std::string anchor_path = lm_disc_entry_path(model, anchor);
    const int anchor_number = launcher_model_disc_number(model, anchor);
    int found = 0;
    static const char* const kWords[] = {"disc", "cd"};
    static const char* const kSeps[] = {" ", ""};
    for (int i = 0; i < model->disc_count; ++i) {
        const int number = launcher_model_disc_number(model, i);
        // Discs that already open are kept. One sharing the anchor's number is skipped, because
        // renumbering would just lead back to the anchor's file.
        if (i == anchor || number == anchor_number || lm_file_opens(lm_disc_entry_path(model, i))) continue;
        bool done = false;
        for (const char* word : kWords) {
            for (const char* sep : kSeps) {
                // This leaves the separator loop only; the word loop goes on, and the same test
                // ends its next pass at once.
                if (done) break;
                const std::string candidate = renumber(anchor_path, word, sep, anchor_number, number);
                // A guess is stored only if it fits the 512-byte path buffers and the file opens,
                // so a wrong guess leaves the entry as it was.
                if (candidate.empty() || candidate.size() >= 512 || !lm_file_opens(candidate.c_str()))
                    continue;
                // Filling in the selected disc this way also loads it, through
                // launcher_model_set_disc_path.
                launcher_model_set_disc_path(model, i, candidate.c_str());
                ++found;
                done = true;
            }
        }
    }
    return found;
}

// ---- Medium accessors and texts ----

const char* launcher_model_rom_path(const LauncherModel* model) {
    return model != nullptr ? model->rom_path : "";
}

// A prepared file stands in for the chosen one until launcher_model_set_rom clears it, so a newly
// chosen medium is not hidden by older work.
const char* launcher_model_effective_rom_path(const LauncherModel* model) {
    if (model == nullptr) return "";
    return model->prepared_rom_path[0] != '\0' ? model->prepared_rom_path : model->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel* model) {
    return model != nullptr && model->rom_loaded && model->rom_status == kRomStatusVerified;
}

// Tells whether there is anything to verify against. lm_persist_cart_rom relies on it to separate
// "failed the check" from "cannot be checked".
bool launcher_model_rom_has_fingerprint(const LauncherModel* model) {
    return model != nullptr && (expects_identity(model) || any_accepted_dump(model));
}

void launcher_model_rom_headline(const LauncherModel* model, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    buffer[0] = '\0';
    if (model == nullptr) return;
    const char* n = noun(model);
    // Serves a status that no case below lists. Each format must hold exactly one %s, because the
    // noun is the single argument passed.
    const char* format = "%s not recognized";
    switch (model->rom_status) {
        case kRomStatusNone:
            format = model->rom_loaded ? "%s not recognized" : "No %s loaded";
            break;
        case kRomStatusVerified:
            format = "%s verified";
            break;
        case kRomStatusNotVerified:
            format = "%s not verified";
            break;
        case kRomStatusWrongMedium:
            format = "Wrong %s";
            break;
        case kRomStatusNotRecognised:
            format = "%s not recognized";
            break;
        case kRomStatusArchive:
            format = "Archive, not a %s";
            break;
        case kRomStatusUnreadable:
            format = "%s unreadable";
            break;
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), format, n);
}

// Joins the headline, digests and requirement into one text for the given buffer. The return value
// is the length really stored, not the length that would have been needed.
int launcher_model_rom_report(const LauncherModel* model, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    if (model == nullptr) return 0;
    const std::size_t sz = static_cast<std::size_t>(size);
    char headline[128];
    launcher_model_rom_headline(model, headline, sizeof headline);
    lm_appendf(buffer, sz, "%s: %s\n", model->title ? model->title : "", headline);
    lm_appendf(buffer, sz, "File: %s\n", model->rom_loaded ? model->rom_path : "(none)");
    // The three digests are written together by judge_cartridge, so the first one being present
    // stands for all.
    if (model->rom_sha256[0] != '\0') {
        lm_appendf(buffer, sz, "SHA-256: %s\n", model->rom_sha256);
        lm_appendf(buffer, sz, "SHA-1: %s\n", model->rom_sha1);
        lm_appendf(buffer, sz, "CRC32: %s\n", model->rom_crc32);
    }
    if (model->rom_identified_as[0] != '\0')
        lm_appendf(buffer, sz, "Identified as: %s\n", model->rom_identified_as);
    char req[640];
    lm_rom_requirement(model, req);
    if (req[0] != '\0') lm_appendf(buffer, sz, "Required: %s\n", req);
    if (model->rom_message[0] != '\0') lm_appendf(buffer, sz, "%s\n", model->rom_message);
    return static_cast<int>(std::strlen(buffer));
}

// ---- Sidecars ----

void lm_persist_setup_sidecars(LauncherModel* model) {
    if (model == nullptr) return;
    const char* medium = model->rom_path;
    const char* bios =
        (lm_bios_applies(model) && model->settings.bios_path[0] != '\0') ? model->settings.bios_path : "";
    std::string disc_text = medium;
    // A set is written as one path per line in disc order, and a disc without a path leaves an
    // empty line so that the later ones keep their position.
    if (model->disc_count > 1) {
        std::string set;
        for (int i = 0; i < model->disc_count; ++i) {
            if (i > 0) set += '\n';
            set += lm_disc_entry_path(model, i);
        }
        // A set that is too long, or of which no disc opens, is not written; the file then holds
        // the single medium's path.
        if (set.size() <= kMaxDiscText && launcher_model_discs_ready_count(model) > 0) disc_text = set;
    }
    if (!model->host_keeps_sidecars) {
        auto write_three = [&](const char* dir) {
            lm_write_sidecar_in_dir(dir, "rom.cfg", medium);
            lm_write_sidecar_in_dir(dir, "disc.cfg", disc_text.c_str());
            lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
        };
        write_three("");
        const std::string exe = lm_exe_dir();
        if (!exe.empty() && exe.size() < 1100) write_three(exe.c_str());
        const char* rp = model->relaunch_path;
        const char* last = nullptr;
        // Finds the folder of the relaunch path, so "C:/games/run.exe" gives "C:/games". A
        // separator in first place is ignored, so "/run.exe" gives no folder and nothing more is
        // written.
        for (const char* p = rp; *p != '\0'; ++p)
            if ((*p == '/' || *p == '\\') && p != rp) last = p;
        if (last != nullptr && static_cast<std::size_t>(last - rp) < 1024) {
            const std::string folder(rp, last);
            write_three(folder.c_str());
        }
    }
    // A set goes to the callback that takes several paths. If the host has none, it gets the
    // single medium through the other callback. The array is local and its pointers refer to the
    // model, so they are meant for the length of the call.
    if (model->disc_count > 1 && model->persist_setup_discs != nullptr) {
        const char* paths[kLauncherMaxDiscs];
        const int n = std::min(model->disc_count, kLauncherMaxDiscs);
        for (int i = 0; i < n; ++i) paths[i] = lm_disc_entry_path(model, i);
        model->persist_setup_discs(model->persist_setup_user, paths, n, bios);
    } else if (model->persist_setup != nullptr) {
        model->persist_setup(model->persist_setup_user, medium, bios);
    }
}

// Remembers a cartridge for the next start, and does nothing for discs, disc sets, a present
// codegen host or a file that no longer opens.
void lm_persist_cart_rom(LauncherModel* model) {
    if (model == nullptr || model->codegen_host_present || model->disc_count > 1 || disc_system(model) ||
        model->rom_path[0] == '\0' || !lm_file_opens(model->rom_path))
        return;
    // If the medium can be verified, only a verified one is remembered; without any fingerprint, a
    // file that opens is enough.
    if (launcher_model_rom_has_fingerprint(model) && !launcher_model_rom_verified(model)) return;
    char full[1024];
    // The full path is stored so the entry still leads to the file when the next run starts in
    // another folder.
    lm_full_path(model->rom_path, full, sizeof full);
    const char* name = model->rom_cache_name;
    // A name with a separator or a drive letter already says where it belongs, so it is written
    // once. A plain name also gets a copy beside the program, where lm_try_cached_rom_name looks
    // second.
    const bool is_path = std::strpbrk(name, "/\\") != nullptr || (std::strlen(name) > 1 && name[1] == ':');
    lm_write_sidecar_in_dir("", name, full);
    if (is_path) return;
    const std::string exe = lm_exe_dir();
    if (!exe.empty() && exe.size() < 1100) lm_write_sidecar_in_dir(exe.c_str(), name, full);
}
