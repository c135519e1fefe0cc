// The plan-wide checks that follow the expansion of every package: at most
// one derived disc, one owner per plugin id, well-formed writes that agree
// with each other, and overlays that agree with writes and each other.
#pragma once

#include "mods/mod_resolution.h"

#include <cstdint>
#include <string>

namespace TessaryV4 {

// "main_exe:0x<start>-0x<end>" (or disc_raw, disc_user) for the
// intersection of [a_start, a_end) and [b_start, b_end).
std::string overlap_resource(ModPatchTarget target, std::uint64_t a_start, std::uint64_t a_end,
                             std::uint64_t b_start, std::uint64_t b_end);

// Drops duplicates silently and conflicting entries with a diagnostic
// whose message is also appended to the plan's errors.
void check_plan_conflicts(ModResolution& plan);

}  // namespace TessaryV4
