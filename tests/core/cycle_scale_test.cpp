// Guest cycle scale (clamping, fractional charging, mod and RAM gates, save
// state) and cycle spans (frozen and uncharged) against a counting device
// clock.

#include "core/cycle_scale.h"
#include "core/device_bus.h"
#include "core_harness.h"

namespace {

uint64_t g_steps;     // device time stepped
uint32_t g_services;  // scheduled-event services

const PsxDeviceClock kCounting = {
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t k) { g_steps += k; },
    [](uint32_t) {},
    []() {},
    []() { ++g_services; },
    []() { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
};

struct ScaleTest : ::testing::Test {
    void SetUp() override {
        g_psx_device_clock = &kCounting;
        psx_cycles_reset_for_boot();
        reset_scale();
        g_steps = 0;
        g_services = 0;
    }
    void TearDown() override {
        reset_scale();
        g_psx_device_clock = &kPsxDeviceClock;
        psx_cycles_reset_for_boot();
    }
    static void reset_scale() {
        psx_guest_cycle_scale_ram_gate_clear();
        psx_guest_cycle_scale_set_ram_reader(nullptr);
        psx_guest_cycle_scale_set_gated(0);
        psx_guest_cycle_scale_gate_open(0);
        psx_guest_cycle_scale_set(1);
        g_psx_gcs_batch = 0;
    }
};

TEST_F(ScaleTest, SetClampsAndFactors) {
    struct Case {
        uint32_t set, cfg, factor;
    } cases[] = {{0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000},
                 {3, 3, 0x5555},  {64, 64, 0x400}, {100, 64, 0x400}};
    for (const Case &c : cases) {
        psx_guest_cycle_scale_set(c.set);
        EXPECT_EQ(psx_guest_cycle_scale_config(), c.cfg) << c.set;
        EXPECT_EQ(psx_guest_cycle_scale(), c.cfg) << c.set;
        EXPECT_EQ(g_psx_gcs_recip_q16, c.factor) << c.set;
    }
}

TEST_F(ScaleTest, FractionCarriesBetweenCharges) {
    psx_guest_cycle_scale_set(3);
    psx_cpu_charge(2);
    EXPECT_EQ(psx_get_cycle_count(), 0u);
    EXPECT_EQ(g_psx_gcs_frac, 0xAAAAu);
    psx_cpu_charge(2);
    EXPECT_EQ(psx_get_cycle_count(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0x5554u);
    // The batched path carries the same fraction.
    g_psx_gcs_batch = 1;
    psx_cyc_charge(3);
    EXPECT_EQ(psx_get_cycle_count(), 1u + ((0x5554u + 3u * 0x5555u) >> 16));
    // A change of N clears the fraction; setting the same N keeps it.
    uint16_t frac = g_psx_gcs_frac;
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(g_psx_gcs_frac, frac);
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(ScaleTest, ModGateHoldsTheScaleAtOne) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    psx_mod_set_guest_cycle_scale_gate(1);
    EXPECT_EQ(psx_mod_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x4000u);
    psx_cpu_charge(1);
    EXPECT_EQ(g_psx_gcs_frac, 0x4000u);
    psx_guest_cycle_scale_gate_open(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

uint32_t g_ram_value;
uint32_t read_gate(uint32_t, uint32_t, const PsxGcsRamGate *, uint32_t) { return g_ram_value; }

TEST_F(ScaleTest, RamGates) {
    psx_guest_cycle_scale_set(2);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001002u, 2, 0x12345678u, 0xFFFF0034u), 1);
    const PsxGcsRamGate *g = psx_guest_cycle_scale_ram_gate(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->address, 0x00001002u);
    EXPECT_EQ(g->width, 2u);
    EXPECT_EQ(g->mask, 0x5678u);
    EXPECT_EQ(g->value, 0x0030u);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "a new gate closes until the next check";

    struct Reject {
        uint32_t addr, width;
    } rejects[] = {{0x80001000u, 3}, {0x80001001u, 2}, {0x80001002u, 4}, {0x1F800000u, 4}, {0x00800000u, 1}};
    for (const Reject &r : rejects)
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(r.addr, r.width, 0xFF, 0), 0) << std::hex << r.addr;
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_count(), 1u);

    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "no reader: nothing is checked";
    psx_guest_cycle_scale_set_ram_reader(read_gate);
    g_ram_value = 0x8031u;  // bits outside the mask do not matter
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    g_ram_value = 0x0038u;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);

    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(4 * i, 4, 1, 1), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x100, 4, 1, 1), 0) << "at most eight gates";
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
}

TEST_F(ScaleTest, SnapshotAndRestore) {
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_gate_open(1);
    psx_cpu_charge(2);
    PsxGcsState st{};
    psx_guest_cycle_scale_snapshot(&st);
    EXPECT_EQ(st.frac, 0xAAAAu);
    EXPECT_EQ(st.mod_gate_open, 1u);
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_restore(&st);
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);
    EXPECT_EQ(g_psx_gcs_frac, 0xAAAAu);
    // Restored with the gate closed the scale is 1 and no fraction is kept.
    st.mod_gate_open = 0;
    psx_guest_cycle_scale_restore(&st);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

int g_overruns;

TEST_F(ScaleTest, FrozenSpanServicesNothingAndRestoresTheCount) {
    psx_devices_mmio_sync();
    psx_cyc_charge(5);  // an open batch before the span
    uint64_t before = psx_get_cycle_count();
    uint64_t steps = g_steps, services = g_services;
    CycleSpanState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1);
    EXPECT_EQ(g_psx_render_pass_active, 1);
    CycleSpanState other{};
    EXPECT_EQ(psx_cycle_freeze_begin(&other, 0, nullptr), 0) << "one span at a time";
    EXPECT_EQ(psx_cycle_uncharged_begin(&other, 0), 0);
    for (int i = 0; i < 0x4000 / 16; ++i) psx_cpu_charge(16);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_steps, steps);
    EXPECT_EQ(g_services, services);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
}

TEST_F(ScaleTest, FrozenSpanPutsBackTheScaleFractionAndAccumulator) {
    psx_guest_cycle_scale_set(3);
    psx_cpu_charge(2);
    ASSERT_EQ(g_psx_gcs_frac, 0xAAAAu);
    int32_t acc = 7;
    g_psx_cyc_local_acc = &acc;
    CycleSpanState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr) << "detached during the span";
    psx_cpu_charge(5);
    EXPECT_NE(g_psx_gcs_frac, 0xAAAAu);
    acc = 99;
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_psx_gcs_frac, 0xAAAAu);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_EQ(acc, 7);
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(ScaleTest, FrozenSpanCallsItsOverrunOnce) {
    g_overruns = 0;
    CycleSpanState st{};
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 100, [] { ++g_overruns; }), 1);
    for (int i = 0; i < 4; ++i) {
        psx_cpu_charge(0x4000);
        psx_devices_service_to_now();
    }
    EXPECT_EQ(g_overruns, 1);
    psx_cycle_freeze_end(&st);
}

TEST_F(ScaleTest, UnchargedSpanWithinAndPastItsLimit) {
    psx_devices_mmio_sync();
    uint64_t before = psx_get_cycle_count();
    CycleSpanState st{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 1000), 1);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    psx_cpu_charge(300);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 300u);
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 1);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);

    uint64_t steps = g_steps;
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 1000), 1);
    psx_cpu_charge(0x4000);  // reaches the deadline: the span thaws
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    psx_cpu_charge(50);  // devices catch up
    EXPECT_GT(g_steps, steps);
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 0);
    EXPECT_EQ(psx_get_cycle_count(), before + 0x4000 + 50);
    EXPECT_EQ(psx_cycle_uncharged_end(nullptr), 0);
}

}  // namespace
