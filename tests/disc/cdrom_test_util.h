// Shared helpers of the CD-ROM controller tests: a recording table of the
// controller's neighbours, the guest's view of the four ports, and a
// device clock that steps the controller the way the scheduler does.
#pragma once

#include "disc/cdrom.h"
#include "disc_test_util.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cdrom_test {

// Bytes of the whole controller state section: base part, extension block
// and tail.
constexpr uint32_t kSectionBytes = 23744;

struct Raise {
    uint64_t cycle;
    uint32_t type;
    bool operator==(const Raise &o) const { return cycle == o.cycle && type == o.type; }
};

// What the controller did to its neighbours.
struct Recorder {
    std::vector<Raise> raises;
    std::vector<int16_t> audio;      // interleaved left, right
    std::vector<uint64_t> audio_at;  // the cycle of each push
    int audio_resets = 0;
    int dma_active = 0;
    std::vector<int> disc_scopes;
};

inline Recorder &rec() {
    static Recorder r;
    return r;
}

inline const CdromNeighbours &recording_table() {
    static const CdromNeighbours t = {
        [](uint32_t line, uint32_t value) {
            EXPECT_EQ(line, 2u);
            rec().raises.push_back({psx_cycle_count, value});
        },
        [](const int16_t *f, int32_t n) {
            rec().audio.insert(rec().audio.end(), f, f + 2 * n);
            rec().audio_at.push_back(psx_cycle_count);
        },
        [] { rec().audio_resets += 1; },
        [] { return rec().dma_active; },
        [](int d) { rec().disc_scopes.push_back(d); },
    };
    return t;
}

// A value 0..99 in binary-coded decimal, as positions travel on the ports.
inline uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

// Setloc's parameters (minute, second, frame in BCD) for a data-area LBA:
// the disc's absolute time includes the two-second pregap.
inline std::vector<uint8_t> setloc_params(uint32_t lba) {
    const uint32_t f = lba + 150;
    return {bcd(f / 4500), bcd(f / 75 % 60), bcd(f % 75)};
}

constexpr uint32_t kPort0 = 0x1F801800u, kPort1 = 0x1F801801u, kPort2 = 0x1F801802u, kPort3 = 0x1F801803u;

// Installs the recorder and starts every test from a known clock and a
// fresh controller; puts the real neighbours back afterwards.
class CdromTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec() = Recorder{};
        cdrom_set_neighbours(&recording_table());
        psx_cycle_count = 1000000;
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        cdrom_disc_roster_set(nullptr, 0, 0);
        eject();
    }
    void TearDown() override {
        eject();
        cdrom_set_neighbours(nullptr);
    }

    // A path that cannot open leaves the drive empty.
    static void eject() { cdrom_init("/nonexistent/tessary-no-disc.cue"); }
    static void mount(const std::string &path) {
        cdrom_init(path.c_str());
        ASSERT_TRUE(cdrom_has_disc()) << path;
    }

    static void reg_write(uint32_t addr, uint8_t index, uint8_t v) {
        cdrom_write(kPort0, index);
        cdrom_write(addr, v);
    }
    static uint8_t reg_read(uint32_t addr, uint8_t index) {
        cdrom_write(kPort0, index);
        return static_cast<uint8_t>(cdrom_read(addr));
    }
    static void command(uint8_t cmd, std::vector<uint8_t> params = {}) {
        cdrom_write(kPort0, 0);
        for (uint8_t p : params) cdrom_write(kPort2, p);
        cdrom_write(kPort1, cmd);
    }
    static uint8_t irq_flag() { return reg_read(kPort3, 1) & 0x1F; }
    static void ack(uint8_t bits = 0x1F) { reg_write(kPort3, 1, bits); }
    static void set_enable(uint8_t mask) { reg_write(kPort2, 1, mask); }
    static std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        while (cdrom_read(kPort0) & 0x20) r.push_back(static_cast<uint8_t>(cdrom_read(kPort1)));
        return r;
    }

    // One scheduler step of n cycles.
    static void step(uint32_t n) {
        psx_cycle_count += n;
        cdrom_advance(n);
    }
    // Steps as the device clock does: at most 0x4000 cycles and never past
    // the controller's next event.
    static void run(uint64_t cycles) {
        const uint64_t end = psx_cycle_count + cycles;
        while (psx_cycle_count < end) {
            uint32_t d = cdrom_cycles_to_irq(0xFF);
            if (d == 0) d = 1;
            if (d > 0x4000) d = 0x4000;
            if (d > end - psx_cycle_count) d = static_cast<uint32_t>(end - psx_cycle_count);
            step(d);
        }
    }
    // Runs until an interrupt is raised at the interrupt controller (or the
    // limit passes); returns its type, 0 when none came.
    static uint32_t run_to_raise(uint64_t limit = 200000000) {
        const size_t before = rec().raises.size();
        const uint64_t end = psx_cycle_count + limit;
        while (rec().raises.size() == before && psx_cycle_count < end) {
            uint32_t d = cdrom_cycles_to_irq(0xFF);
            if (d == 0) d = 1;
            if (d > 0x4000) d = 0x4000;
            if (d > end - psx_cycle_count) d = static_cast<uint32_t>(end - psx_cycle_count);
            step(d);
        }
        return rec().raises.size() == before ? 0 : rec().raises.back().type;
    }
    // Issues a command, waits for its first interrupt, reads the response
    // and acknowledges it.
    static std::vector<uint8_t> exchange(uint8_t cmd, std::vector<uint8_t> params = {},
                                         uint32_t *type = nullptr) {
        command(cmd, params);
        const uint32_t t = run_to_raise();
        if (type) *type = t;
        auto r = response();
        ack();
        return r;
    }
    static std::vector<uint8_t> second_response(uint32_t *type, uint64_t limit = 200000000) {
        *type = run_to_raise(limit);
        auto r = response();
        ack();
        return r;
    }
};

}  // namespace cdrom_test
