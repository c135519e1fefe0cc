// Compressed .chd disc images. The image reader calls these functions for
// a path with the .chd extension; the state owns the open file, its
// one-hunk cache and the map from disc LBAs to the file's frames.
#pragma once

#include "disc/cue_sheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct CDTrack;

// Track type word of the CHD track metadata.
enum class CHDTrackMode : int {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDState;
void chd_state_destroy(CHDState* state);
struct CHDStateDeleter {
    void operator()(CHDState* state) const { chd_state_destroy(state); }
};

// Opens a CHD image: fills its track table and sector count. False (with
// nothing kept, and one line on stderr saying why) when the image cannot
// be opened or decoded.
bool chd_open_image(const std::string& path, std::unique_ptr<CHDState, CHDStateDeleter>& state,
                    std::vector<CDTrack>& tracks, uint32_t& frame_count);

// One 2352-byte frame at lba; reports the track mode when mode is not null.
// Audio comes out with little-endian samples; a pregap the file does not
// store reads as zeros.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode);

// Where a frame of the mode holds its 2048 bytes of user data. Raw modes
// keep whole sectors (user data at 16 for Mode 1, 24 for Mode 2); the
// cooked modes keep the sector from the user data on (Mode 1, Mode 2
// Form 1 and Form 2) or from the Mode 2 subheader on (Mode 2, mixed form).
uint32_t chd_user_data_offset(CHDTrackMode mode);

// Whether frames of the mode are whole 2352-byte sectors (raw data or
// audio); cooked frames have no raw sectors to give.
bool chd_mode_is_raw(CHDTrackMode mode);

// How many hunks have been decoded since the image was opened.
uint64_t chd_hunk_decode_count(const CHDState& state);

}  // namespace PS1
