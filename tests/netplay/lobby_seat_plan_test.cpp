// The seat plan: the host is participant 0 and guests follow in ascending
// lobby seat, skipping empty entries, the host's seat and repeats.

#include "netplay/lobby_seat_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a table of lobbies through ae_np_plan_session_slots and compares the returned mask, the
// count, the local index and the seat order. The mask has one low bit per participant, so a count
// of 3 gives 7. An empty seat list still plans for two with the second entry -1, and a guest
// missing from the seats gets local index -1.
TEST(SeatPlan, HostFirstThenGuestsBySeat) {
    struct Case {
        std::vector<int> seats;
        int host, local;
        bool is_host;
        int count;
        unsigned mask;
        int local_index;
        std::vector<int> plan;
    } cases[] = {
        {{3, 1, 3, -1}, 0, 3, false, 3, 7u, 2, {0, 1, 3}},
        {{}, 0, 0, true, 2, 3u, 0, {0, -1}},
        {{}, 0, 1, false, 2, 3u, -1, {0, -1}},
        {{5, 2, 0}, 5, 0, false, 3, 7u, 1, {5, 0, 2}},
        {{5, 2, 0}, 5, 5, true, 3, 7u, 0, {5, 0, 2}},
        {{0, 1}, 0, 4, false, 2, 3u, -1, {0, 1}},
    };
    for (const Case& c : cases) {
        AeSlotPlan plan{};
        const unsigned mask = ae_np_plan_session_slots(c.seats.data(), static_cast<int>(c.seats.size()),
                                                       c.host, c.local, c.is_host, &plan);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(plan.mask, c.mask);
        EXPECT_EQ(plan.count, c.count);
        EXPECT_EQ(plan.local_index, c.local_index);
        // Reads past the expected entries too: the rest, up to entry 8, must be -1.
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(plan.seats[i], i < c.plan.size() ? c.plan[i] : -1) << "entry " << i;
    }
}

}  // namespace
