// The title's execution-core settings, handed to the core while the game
// description is applied: idle skipping, precise time slicing and the guest
// cycle scale. Environment variables override the description where noted.
#pragma once

#include <cstdint>

#include "config/game_config.h"

// Idle skipping: PSX_IDLE_SKIP (on only when it starts with '1') overrides
// the description's switch, PSX_IDLE_SKIP_EXT likewise for store-counter
// loops; the audited store-counter sites are installed. Prints the decision.
void host_apply_idle_skip(const TessaryV4::RuntimeConfig& rc);

// Precise time slicing from the environment (PSX_PRECISE_SLICE).
void host_apply_precise_slicing();

// Guest cycle scale: the gated flag, the batch profile (PSX_GCS_BATCH
// starting with '1', else the description), the RAM gates and the scale
// (PSX_GUEST_CYCLE_SCALE when it is 1 or more, else the description).
void host_apply_guest_cycle_scale(const TessaryV4::RuntimeConfig& rc);

// Where the game's text lies in RAM and where the run-time overlay region
// starts (physical addresses).
struct HostTextLayout {
    std::uint32_t text_lo;
    std::uint32_t overlay_floor;
};

// The layout of a game whose text image is `load_address` plus
// `text_size` bytes: the region above the image's end is the overlay
// region, the image's start begins the text when it lies above the kernel
// area and below that end. A floor given by the description, then one
// given by the environment, replaces the image's end when any of its bits
// 16 to 28 is set (0 gives none).
HostTextLayout host_text_layout(std::uint32_t load_address, std::uint32_t text_size,
                                std::uint32_t described_floor, std::uint32_t env_floor);

// Hands the game's layout to the dirty-RAM rules, the overlay providers and
// the idle-loop detector (PSX_OVERLAY_REGION_FLOOR over the description's
// [runtime] overlay_region_floor), and prints it. Without a game
// description the core's own values are put back.
void host_apply_text_layout(const TessaryV4::GameConfig& gc);
void host_reset_text_layout();
