// The game's sounds, synthesised from notes and noise with fixed seeds so
// that every build makes the same samples: the title theme (CD-DA), the
// level themes (XA music channels), the intro's sound track and the sound
// effects.
#pragma once

#include <cstdint>
#include <vector>

namespace gameassets {

// Interleaved 16-bit stereo frames.
std::vector<int16_t> synth_title_theme(int rate, double seconds);
std::vector<int16_t> synth_level_theme(int variant, int rate, double seconds);
std::vector<int16_t> synth_intro(int rate, int frames);

// Mono sound effects.
enum SfxId { kSfxJump, kSfxCoin, kSfxShot, kSfxSave, kSfxSelect, kSfxCount };
std::vector<int16_t> synth_sfx(SfxId id, int rate);

}  // namespace gameassets
