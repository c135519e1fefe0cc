// The seat plan of a match start: the room's host becomes session
// participant 0 and the other seated players follow in ascending lobby
// seat, whatever the seat numbers are.
#pragma once

#include <cstdint>

struct AeSlotPlan {
    int local_index;  // the local player's participant, -1 when none
    int count;
    std::uint32_t mask;  // (1 << count) - 1
    int seats[9];        // lobby seat per participant, -1 unused
};

// Plans from the occupied lobby seats (negative entries, the host's seat
// and repeats are skipped; at most 8 guests). Without any guest the plan
// still has two participants. Returns the mask.
std::uint32_t ae_np_plan_session_slots(const int* seats, int count, int host_seat, int local_seat,
                                       bool local_is_host, AeSlotPlan* plan);
