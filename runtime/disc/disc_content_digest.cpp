// The disc content digest (SHA-256 of the data file, or of every raw sector of a .chd) and the
// original-disc gate that checks it along with the track-table fingerprint.

#include "disc/disc_content_digest.h"

#include "base/psx_sha256.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"

#include <algorithm>

namespace TessaryV4 {

namespace {

// The comparison is exact and case-sensitive. psx_sha256_hex yields lowercase digits, so a list
// entry written with capitals never matches.
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Entries 0 and 1 are the open and decode failures of a .chd, 2 and 3 those of a plain file.
// disc_content_sha256 picks them by index and disc_content_read_error recognises them by prefix,
// so the order matters and a wording changed here stays in step on both sides.
constexpr const char* kReadErrors[] = {"cannot decode image fingerprint: ", "cannot finish decoding image fingerprint: ",
                                       "cannot fingerprint image: ", "cannot finish fingerprinting image: "};

}  // namespace

bool disc_content_read_error(const std::string& error) {
    // rfind with position 0 can match only at the very start, so a message that carries one of
    // these texts after other words is not counted.
    for (const char* prefix : kReadErrors)
        if (error.rfind(prefix, 0) == 0) return true;
    return false;
}

bool disc_content_sha256(const std::filesystem::path& disc, std::string& hex, std::string* error) {
    hex.clear();
    if (disc.empty()) return true;
    const DiscPathResolution r = resolve_disc_path(disc);
    std::string ext = path_utf8(r.resolved.extension());
    // Lowercased so that "GAME.CHD" takes the decoding branch too. Otherwise the compressed
    // container's own bytes would be hashed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    uint8_t digest[32];
    if (ext == ".chd") {
        const std::string resolved = path_utf8(r.resolved);
        PS1::ISOReader reader;
        if (!reader.Open(resolved)) {
            set_error(error, kReadErrors[0] + resolved);
            return false;
        }
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t raw[2352];
        // Hashes decoded sectors in LBA order, 2352 bytes each, so the digest does not depend on
        // how the container was compressed. For example, 1000 sectors feed 2,352,000 bytes.
        for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
            if (!reader.ReadRawSector(lba, raw)) {
                set_error(error, kReadErrors[1] + resolved);
                return false;
            }
            psx_sha256_update(&ctx, raw, sizeof raw);
        }
        psx_sha256_final(&ctx, digest);
        hex = psx_sha256_hex(digest);
        return true;
    }
    // Hashes data_file rather than the resolved path, which may be a cue sheet whose text says
    // nothing of the content.
    const PsxFileHashResult result = psx_sha256_file(r.data_file, digest);
    if (result == PSX_FILE_HASH_OPEN_FAILED) {
        set_error(error, kReadErrors[2] + path_utf8(r.data_file));
        return false;
    }
    if (result != PSX_FILE_HASH_OK) {
        set_error(error, kReadErrors[3] + path_utf8(r.data_file));
        return false;
    }
    hex = psx_sha256_hex(digest);
    return true;
}

bool required_disc_content_matches(const std::filesystem::path& disc,
                                   const std::vector<std::string>& content_digests, std::string* error,
                                   const std::vector<std::string>& toc_fingerprints) {
    if (content_digests.empty() && toc_fingerprints.empty()) return true;

    // The layout goes first because it needs only a few reads, while the content digest has to
    // read the whole image.
    if (!toc_fingerprints.empty()) {
        static const char kCannotVerify[] =
            "Cannot verify the required original disc layout. Select the original supported disc image.";
        if (disc.empty()) {
            set_error(error, kCannotVerify);
            return false;
        }
        const DiscPathResolution r = resolve_disc_path(disc);
        PS1::ISOReader reader;
        uint8_t sector[2048];
        // The order matters: sector holds nothing valid until Open and ReadSector have both
        // succeeded. ISO 9660 puts the primary volume descriptor at sector 16.
        if (!reader.Open(path_utf8(r.resolved)) || !reader.ReadSector(16, sector) ||
            !is_primary_volume_descriptor(sector)) {
            set_error(error, kCannotVerify);
            return false;
        }
        if (!contains(toc_fingerprints, disc_toc_fingerprint(reader))) {
            set_error(error,
                      "Unsupported disc layout. Use the original disc and track layout; apply "
                      "changes through Mods.");
            return false;
        }
        // With only fingerprints required, a matching layout is enough and no hashing is done.
        if (content_digests.empty()) return true;
    }

    // Needed before hashing, as disc_content_sha256 reports success with an empty hex for an empty
    // path.
    if (disc.empty()) {
        set_error(error,
                  "Cannot verify the required original disc. Select the original supported disc image.");
        return false;
    }
    std::string hex;
    std::string reason;
    if (!disc_content_sha256(disc, hex, &reason)) {
        set_error(error,
                  "Cannot verify the required original disc. " +
                      (reason.empty() ? std::string("Select the original supported disc image.") : reason));
        return false;
    }
    if (contains(content_digests, hex)) return true;
    set_error(error,
              "Unsupported disc image. Use the verified original disc; apply changes through "
              "Mods. Disc SHA-256: " +
                  hex);
    return false;
}

std::vector<std::string>& required_disc_sha256() {
    // Built on the first call, so start-up code in another source file can fill it whatever the
    // order of static initialisation.
    static std::vector<std::string> list;
    return list;
}

std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

bool required_original_disc_matches(const std::filesystem::path& disc, std::string* error) {
    return required_disc_content_matches(disc, required_disc_sha256(), error, required_disc_fps());
}

}  // namespace TessaryV4
