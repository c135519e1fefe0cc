// Plain-function handle over one disc image reader. The CD-ROM controller
// reaches its disc only through these; a handle is an opaque pointer, null
// meaning "no disc". This is also where a committed mod plan joins the
// disc: sectors of its appended extents are served before the image, every
// sector read passes through its sector patches, and its own CD-DA tracks
// are seen through the separate iso_cdda_ view of the table of contents.
//
// Every function returns 0 for a null handle unless noted; success is 1.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *IsoHandle;

IsoHandle iso_open(const char *path);
void iso_close(IsoHandle h);

int iso_read_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size);
int iso_read_raw_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size);
int iso_read_subq(IsoHandle h, uint32_t lba, uint8_t *q, uint32_t q_size, int *valid_out);

uint32_t iso_sector_count(IsoHandle h);
int iso_track_count(IsoHandle h);  // 1 for a null handle
uint32_t iso_track_start_lba(IsoHandle h, int track);
uint32_t iso_track_pregap_lba(IsoHandle h, int track);
int iso_track_is_audio(IsoHandle h, int track);

// The disc's own identity (disc_state_identity of disc/disc_identity.h:
// the image as it is, without a mod plan's extents or patches); 0 for a
// null handle.
int iso_disc_identity(IsoHandle h, uint8_t out[32]);

// The table of contents as CD-DA playback sees it (a mod plan may supply
// its own audio tracks).
int iso_cdda_track_count(IsoHandle h);
uint32_t iso_cdda_track_start_lba(IsoHandle h, int track);
uint32_t iso_cdda_track_pregap_lba(IsoHandle h, int track);
int iso_cdda_track_is_audio(IsoHandle h, int track);
uint32_t iso_cdda_sector_count(IsoHandle h);
int iso_read_cdda_sector(IsoHandle h, uint32_t lba, uint8_t *out, uint32_t out_size);

#ifdef __cplusplus
}
#endif
