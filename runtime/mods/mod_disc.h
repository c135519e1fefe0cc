// The mod runtime's side of the game disc: the plan's sector patches and the
// effective user sectors and files they make, sectors and CD-DA tracks that
// plugins append after the disc, replaced disc files and whole-file reads,
// and derived disc images with stock range digests.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Host: the disc is mounted, so the drive now sees the plan's changes.
void mod_runtime_enable_disc_patches(void);
// The drive's entries: patches over a sector just read, the appended
// extension and the plan's own CD-DA track layout.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t image_count);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *out, uint32_t out_size);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int track);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *out, uint32_t out_size, uint32_t *image_lba);

// One CD-DA track a plugin asks for: PCM sectors of a resource, or (with a
// null resource) a replay of an audio track of the disc.
typedef struct PSXModCddaTrack {
    const char *resource;
    uint64_t offset;
    uint32_t sector_count;
    uint32_t disc_track;
} PSXModCddaTrack;

// Plugin functions, valid only inside an activation callback.
int psx_mod_append_disc_extent(const char *resource, uint64_t offset, uint32_t sector_count,
                               uint32_t *out_lba);
int psx_mod_append_cdda_tracks(const PSXModCddaTrack *tracks, uint32_t count, uint32_t *out_starts,
                               uint32_t *out_counts);
int psx_mod_replace_disc_file(const char *path, const uint8_t *data, uint32_t size, uint32_t *out_lba);
// Plugin functions valid at any time.
int psx_mod_read_disc_file(const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *out_size);
int psx_mod_disc_file_extent(const char *path, uint32_t *out_lba, uint32_t *out_size);
int psx_mod_mounted_disc(void);

// Host: the drive's current disc (text path and 1-based roster number);
// null callbacks remove the link.
void mod_runtime_set_mounted_disc_resolver(const char *(*path)(void), int (*index)(void));

// A plugin's disc change hook: installed (or with null removed) during
// activation; answers the disc it wants inserted and sets *ready when the
// switch should happen now.
void psx_mod_set_disc_request_provider(int (*provider)(int32_t *ready));
// Host, once per presented frame: the disc the hook asks for (0 for none)
// with *ready from the hook.
int mod_runtime_disc_request(int32_t *ready);

#ifdef __cplusplus
}

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"

namespace PS1 {
class ISOReader;
}

namespace TessaryV4 {

// The 2048 user bytes of `lba` on the effective disc (extents, then the
// image through `reader`, with every patch of the plan).
bool read_effective_user_sector(PS1::ISOReader &reader, std::uint32_t lba, std::uint8_t *out);
// Resolves an ISO 9660 path on the effective disc; `record_offset` (may be
// null) receives the user-stream address of the matched directory record.
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, std::uint32_t &lba,
                         std::uint32_t &size, bool &is_directory, std::uint64_t *record_offset);
// A whole file of the drive's disc as whole sectors, for native code.
// Failures set *error to the path, ": " and the reason.
bool mod_runtime_read_disc_file_sectors(const std::string &path, std::uint32_t max_bytes,
                                        std::vector<std::uint8_t> &out, std::uint32_t &lba,
                                        std::uint32_t &size, std::string *error);

// A thread's cached disc reader for runs of whole-file reads: while at
// least one session is open on a thread, reads of one disc there share one
// opened image; the last session's end closes it.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string path;
    PS1::ISOReader *reader = nullptr;
    ~ModDiscReadSessionState();
};
ModDiscReadSessionState &mod_disc_read_session_state();

class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession &) = delete;
    ModDiscReadSession &operator=(const ModDiscReadSession &) = delete;
};

// The reader for `disc`: the thread's cached one inside a session, else
// `fallback` opened on it; null when the disc does not open.
PS1::ISOReader *mod_disc_read_reader(const std::string &disc, PS1::ISOReader &fallback);

// The data file behind a disc path (the first FILE of a cue sheet).
std::filesystem::path raw_image_path(const std::filesystem::path &disc, std::string *error);
// Lowercase hex SHA-256 of `length` bytes from `offset` of the target's
// stream of the disc image `disc`.
bool sha256_disc_range(const std::filesystem::path &disc, ModPatchTarget target, std::uint64_t offset,
                       std::uint64_t length, std::string &hex, std::string *error);
// Builds (or reuses from the mods cache) the plan's derived disc image.
bool materialize_derived_disc(const std::filesystem::path &mods_root, const std::filesystem::path &stock_disc,
                              const ModResolution &plan, std::filesystem::path &out, std::string *error);
// ECMA-130 error detection code of a Mode 2 Form 1 sector's subheader and
// user data (CRC, reflected polynomial 0xD8018001, initial value 0).
std::uint32_t mod_disc_edc(const std::uint8_t *data, std::size_t length);

}  // namespace TessaryV4
#endif
