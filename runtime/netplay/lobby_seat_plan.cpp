// The seat plan of a match start.

#include "netplay/lobby_seat_plan.h"

#include <algorithm>

// Collects the guests in arrival order, sorts them and numbers them from 1 behind the host at 0.
// Host seat 3 with seats 5, 3, 0, 5 gives seats 3, 0, 5, count 3 and mask 7; a local guest in seat
// 5 becomes participant 2.
std::uint32_t ae_np_plan_session_slots(const int* seats, int count, int host_seat, int local_seat,
                                       bool local_is_host, AeSlotPlan* plan) {
    plan->local_index = local_is_host ? 0 : -1;
    plan->count = 1;
    std::fill(plan->seats, plan->seats + 9, -1);
    plan->seats[0] = host_seat;
    int guests[8];
    int n = 0;
    for (int i = 0; seats && i < count && n < 8; ++i) {
        const int s = seats[i];
        if (s < 0 || s == host_seat || std::find(guests, guests + n, s) != guests + n) continue;
        guests[n++] = s;
    }
    // With no guest, seats[1] stays -1 although count is 2.
    if (n == 0) {
        plan->count = 2;
        plan->mask = 3;
        return 3;
    }
    std::sort(guests, guests + n);
    for (int k = 0; k < n; ++k) {
        plan->seats[k + 1] = guests[k];
        if (!local_is_host && local_seat == guests[k]) plan->local_index = k + 1;
    }
    plan->count = 1 + n;
    plan->mask = (1u << plan->count) - 1u;
    return plan->mask;
}
