// Stores of translated code: a plain store into RAM is made inline, and it
// stops being plain the moment anything that watches, redirects or filters
// stores is switched on; a store into translated text still sends that text
// to the interpreter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../devices/pgxp_test_util.h"
#include "core/core_debug_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "core/cycle_scale.h"
#include "core/dirty_ram.h"
#include "core/ls_shadow.h"
#include "fixture_run.h"
#include "psx_dispatch.h"
#include "psx_store.h"
#include "xlate_fixture_tables.h"

namespace {

using core_test::ram_word;
using tools_test::FixtureRun;

// Free RAM far from the fixture's text, data and stack: stores there are
// plain while nothing watches.
constexpr uint32_t kSpot = 0x80150000u;
constexpr uint32_t kValue = 0xA1B2C3D4u;

std::vector<std::string> s_seen;
uint32_t s_before;
CycleSpanState s_span;
CoreRenderPassHooks s_render_pass_hooks;

std::string note(const char *what, uint32_t address, uint32_t width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %08X w%u", what, address, width);
    return buf;
}

// What store_fn (word, half and byte of a1 at a0, a0 + 4, a0 + 6) leaves at
// `at`, in RAM or wherever the stores went.
std::vector<uint8_t> stored_bytes(uint32_t value) {
    std::vector<uint8_t> b(8, 0);
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(value >> (8 * i));
    b[4] = uint8_t(value);
    b[5] = uint8_t(value >> 8);
    b[6] = uint8_t(value);
    return b;
}

std::vector<uint8_t> ram_bytes(uint32_t address) {
    const uint8_t *ram = memory_get_ram_ptr() + (address & 0x1FFFFFFFu & g_psx_ram_mask);
    return {ram, ram + 8};
}

struct StoreRun : FixtureRun {
    uint32_t store_fn = 0;
    bool start() {
        if (!FixtureRun::start("xlate_fixture", xl_fixture::psx_generated_register)) return false;
        store_fn = p.symbol("store_fn");
        return true;
    }
    // store_fn(address, value) through the dispatcher, as translated code.
    void store(uint32_t address, uint32_t value) {
        m.cpu.gpr[4] = address;
        m.cpu.gpr[5] = value;
        m.cpu.gpr[31] = 0;
        m.run_dispatched(store_fn);
    }
};

// Each watcher of guest stores, switched on after a run of plain stores
// made inline, reaches the next translated stores of every width.
TEST(TranslatedStores, WatcherSwitchedOnAfterInlineStoresSeesTheNextStores) {
    struct Case {
        const char *name;
        void (*on)(StoreRun &);
        void (*off)(StoreRun &);
        // What the armed run must show; address is the stores' base.
        void (*check)(StoreRun &, uint32_t address);
    } cases[] = {
        {"debug server's store trace",
         [](StoreRun &) {
             g_core_debug_hooks.debug_server_trace_write = [](uint32_t a, uint32_t, uint32_t, int w,
                                                              uint32_t) {
                 s_seen.push_back(note("trace", a, uint32_t(w)));
             };
             core_debug_hooks_changed();
         },
         [](StoreRun &) {
             g_core_debug_hooks.debug_server_trace_write = kCoreDebugHookDefaults.debug_server_trace_write;
             core_debug_hooks_changed();
         },
         [](StoreRun &, uint32_t a) {
             const uint32_t p = a & 0x1FFFFFFFu;
             EXPECT_EQ(s_seen, (std::vector<std::string>{note("trace", p, 4), note("trace", p + 4, 2),
                                                         note("trace", p + 6, 1)}));
             EXPECT_EQ(ram_bytes(a), stored_bytes(kValue));
         }},
        {"load/store recording", [](StoreRun &) { ASSERT_EQ(ls_shadow_record_begin(), 1); },
         [](StoreRun &) { ls_shadow_abort(); },
         [](StoreRun &, uint32_t a) {
             uint32_t ops = 0;
             int saw_exception = 0;
             ASSERT_EQ(ls_shadow_record_end(&ops, &saw_exception), 1);
             for (uint32_t i = 0; i < ops; ++i)
                 if (const LsTraceEntry *e = ls_trace_entry(i); e && e->kind == 1)
                     s_seen.push_back(note("recorded", e->addr, e->size));
             EXPECT_EQ(s_seen, (std::vector<std::string>{note("recorded", a, 4), note("recorded", a + 4, 2),
                                                         note("recorded", a + 6, 1)}));
             EXPECT_EQ(ram_bytes(a), stored_bytes(kValue));
         }},
        {"render pass",
         [](StoreRun &) {
             s_render_pass_hooks = g_core_render_pass_hooks;
             g_core_render_pass_hooks.render_pass_store_to = [](const RenderPassStoreContext *, uint32_t a,
                                                                uint32_t, uint32_t w) {
                 s_seen.push_back(note("journal", a, w));
                 return -1;
             };
             ASSERT_EQ(psx_cycle_freeze_begin(&s_span, 0, nullptr), 1);
         },
         [](StoreRun &) {
             if (g_psx_render_pass_active) psx_cycle_freeze_end(&s_span);
             g_core_render_pass_hooks = s_render_pass_hooks;
         },
         [](StoreRun &, uint32_t a) {
             EXPECT_EQ(s_seen, (std::vector<std::string>{note("journal", a, 4), note("journal", a + 4, 2),
                                                         note("journal", a + 6, 1)}));
             EXPECT_EQ(ram_bytes(a), std::vector<uint8_t>(8, 0)) << "the pass made none of them";
         }},
        {"data-shard recording",
         [](StoreRun &) {
             g_core_native_hooks.ds_note_write = [](uint32_t a, int w) {
                 s_seen.push_back(note("shard", a, uint32_t(w)));
             };
             g_ds_recording = 1;
             psx_store_gate_refresh();
         },
         [](StoreRun &) {
             g_ds_recording = 0;
             psx_store_gate_refresh();
             g_core_native_hooks.ds_note_write = kCoreNativeHookDefaults.ds_note_write;
         },
         [](StoreRun &, uint32_t a) {
             ASSERT_GE(s_seen.size(), 2u);
             EXPECT_EQ(s_seen[0], note("shard", a, 4));
             EXPECT_EQ(s_seen[1], note("shard", a + 4, 2));
         }},
        {"last-store tracker",
         [](StoreRun &) {
             g_psx_track_last_store = 1;
             psx_store_gate_refresh();
             g_guest_last_store_addr = 0x12345678u;
         },
         [](StoreRun &) {
             g_psx_track_last_store = 0;
             psx_store_gate_refresh();
         },
         [](StoreRun &, uint32_t) {
             EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu) << "the last store was a byte";
         }},
        {"overlay's pending cycles",
         [](StoreRun &) {
             g_overlay_flush_pending_cycles = [] { s_seen.push_back("flush"); };
             psx_store_gate_refresh();
         },
         [](StoreRun &) {
             g_overlay_flush_pending_cycles = nullptr;
             psx_store_gate_refresh();
         },
         [](StoreRun &, uint32_t) {
             EXPECT_EQ(s_seen, (std::vector<std::string>{"flush", "flush", "flush"}));
         }},
        {"isolated cache",
         [](StoreRun &r) {
             psx_write_word(PSX_CACHE_CTRL_ADDR, 0x80u);  // isolated stores reach the scratchpad
             std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
             r.m.cpu.cop0[PSX_COP0_SR] |= PSX_SR_ISC;
         },
         [](StoreRun &r) {
             r.m.cpu.cop0[PSX_COP0_SR] &= ~PSX_SR_ISC;
             psx_write_word(PSX_CACHE_CTRL_ADDR, 0);
         },
         [](StoreRun &, uint32_t a) {
             EXPECT_EQ(ram_bytes(a), std::vector<uint8_t>(8, 0));
             const uint8_t *spad = memory_get_scratchpad_ptr() + (a & 0x3FFu);
             EXPECT_EQ(std::vector<uint8_t>(spad, spad + 8), stored_bytes(kValue));
         }},
        {"CPU's own store callbacks",
         [](StoreRun &r) {
             r.m.cpu.write32 = [](uint32_t a, uint32_t) { s_seen.push_back(note("cb", a, 4)); };
             r.m.cpu.write16 = [](uint32_t a, uint32_t) { s_seen.push_back(note("cb", a, 2)); };
             r.m.cpu.write8 = [](uint32_t a, uint32_t) { s_seen.push_back(note("cb", a, 1)); };
         },
         [](StoreRun &r) {
             r.m.cpu.write32 = psx_write_word;
             r.m.cpu.write16 = psx_write_half;
             r.m.cpu.write8 = psx_write_byte;
         },
         [](StoreRun &, uint32_t a) {
             EXPECT_EQ(s_seen, (std::vector<std::string>{note("cb", a, 4), note("cb", a + 4, 2),
                                                         note("cb", a + 6, 1)}));
         }},
        {"DMA transfer beside a precise shadow",
         [](StoreRun &) {
             pgxp_test::reset(1);
             pgxp_test::store_shadow(kSpot & 0x1FFFFCu, 0, pgxp_test::fx(1.5), pgxp_test::fx(2.5), 7);
             ASSERT_EQ(pgxp_debug_shadow(0, kSpot & 0x1FFFFCu, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr),
                       1);
             g_dma_exec_depth = 1;
         },
         [](StoreRun &) {
             g_dma_exec_depth = 0;
             pgxp_test::reset(0);
         },
         [](StoreRun &, uint32_t a) {
             int32_t live = -1;
             pgxp_debug_shadow(0, kSpot & 0x1FFFFCu, &live, nullptr, nullptr, nullptr, nullptr, nullptr);
             EXPECT_EQ(live, 0) << "the store dropped the shadow of its word";
             EXPECT_EQ(ram_bytes(a), stored_bytes(kValue));
         }},
        {"page the interpreter ran code from",
         [](StoreRun &r) {
             // A routine loaded beside the spot (jr ra; nop) and run by the interpreter.
             const uint32_t routine = kSpot + 0x800u, page = (kSpot & 0x1FFFFFu) >> 12;
             core_test::put_ram_word(routine, 0x03E00008u);
             core_test::put_ram_word(routine + 4, 0);
             dirty_ram_mark_executable_range(routine & 0x1FFFFFu, 8);
             const uint64_t interpreted = g_dirty_ram_insns_run;
             r.m.cpu.gpr[31] = 0;
             r.m.run_dispatched(routine);
             ASSERT_EQ(g_dirty_ram_insns_run - interpreted, 2u);
             ASSERT_EQ(g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31) & 1u, 1u);
             s_before = g_dirty_ram_exec_page_gen[page];
         },
         [](StoreRun &) {},
         [](StoreRun &, uint32_t) {
             const uint32_t page = (kSpot & 0x1FFFFFu) >> 12;
             EXPECT_EQ(g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31) & 1u, 0u)
                 << "the store cleared the page's execution evidence";
             EXPECT_EQ(g_dirty_ram_exec_page_gen[page], s_before + 1);
         }},
        {"page the overlay loader watches",
         [](StoreRun &) {
             overlay_watch_set_range(kSpot & 0x1FFFFFu, 8);
             s_before = overlay_page_gen[(kSpot & 0x1FFFFFu) >> 12];
         },
         [](StoreRun &) { overlay_watch_clear_range(kSpot & 0x1FFFFFu, 8); },
         [](StoreRun &, uint32_t) {
             EXPECT_EQ(overlay_page_gen[(kSpot & 0x1FFFFFu) >> 12], s_before + 3)
                 << "every store advanced the page's generation";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreRun r;
        ASSERT_TRUE(r.start());
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(psx_store_route(kSpot, kValue + i, 4), PSX_STORE_RAM) << "nothing watches the spot yet";
            const uint64_t stores = g_guest_store_count;
            r.store(kSpot, kValue + i);
            EXPECT_EQ(g_guest_store_count - stores, 3u);
            EXPECT_EQ(ram_bytes(kSpot), stored_bytes(kValue + i));
        }
        std::memset(memory_get_ram_ptr() + (kSpot & 0x1FFFFFu), 0, 8);
        s_seen.clear();
        c.on(r);
        r.store(kSpot, kValue);
        c.check(r, kSpot);
        c.off(r);
        s_seen.clear();
    }
}

// Translated stores into the device register window reach the registers
// (the memory-control words keep what they are given, a narrow store merged
// into its lane), and go to the render pass's journal while one runs.
TEST(TranslatedStores, RegisterStoresReachTheRegistersOrTheRenderPass) {
    StoreRun r;
    ASSERT_TRUE(r.start());
    constexpr uint32_t kMemCtrl = 0x1F801010u;
    ASSERT_EQ(psx_store_route(kMemCtrl, kValue, 1), PSX_STORE_REGISTER);
    const uint64_t stores = g_guest_store_count;
    r.store(kMemCtrl, kValue);
    EXPECT_EQ(g_guest_store_count - stores, 3u);
    EXPECT_EQ(psx_read_word(kMemCtrl), kValue);
    EXPECT_EQ(psx_read_word(kMemCtrl + 4), 0x00D4C3D4u) << "half at +4, byte at +6";

    s_seen.clear();
    s_render_pass_hooks = g_core_render_pass_hooks;
    g_core_render_pass_hooks.render_pass_store_to = [](const RenderPassStoreContext *, uint32_t a, uint32_t,
                                                       uint32_t w) {
        s_seen.push_back(note("journal", a, w));
        return -1;
    };
    ASSERT_EQ(psx_cycle_freeze_begin(&s_span, 0, nullptr), 1);
    r.store(kMemCtrl, 0x01020304u);
    psx_cycle_freeze_end(&s_span);
    g_core_render_pass_hooks = s_render_pass_hooks;
    EXPECT_EQ(s_seen,
              (std::vector<std::string>{note("journal", kMemCtrl, 4), note("journal", kMemCtrl + 4, 2),
                                        note("journal", kMemCtrl + 6, 1)}));
    EXPECT_EQ(psx_read_word(kMemCtrl), kValue) << "the pass left the registers alone";
    s_seen.clear();
}

// The cache isolated by the body itself between two of its stores: the
// stores made after it go to the cache, not RAM, and those after SR is put
// back reach RAM again.
TEST(TranslatedStores, CacheIsolatedInsideABodyKeepsItsStoresOutOfRam) {
    StoreRun r;
    ASSERT_TRUE(r.start());
    core_test::put_ram_word(kSpot + 4, 0x11111111u);
    const uint32_t sr = r.m.cpu.cop0[12];
    r.m.cpu.gpr[4] = kSpot;
    r.m.cpu.gpr[5] = kValue;
    r.m.cpu.gpr[6] = 0x22222222u;
    r.m.cpu.gpr[31] = 0;
    r.m.run_dispatched(r.p.symbol("isolated_store_fn"));
    EXPECT_EQ(ram_word(kSpot), kValue);
    EXPECT_EQ(ram_word(kSpot + 4), 0x11111111u) << "the isolated store stayed in the cache";
    EXPECT_EQ(ram_word(kSpot + 8), kValue);
    EXPECT_EQ(r.m.cpu.cop0[12], sr);
}

// A body reading back what it has just stored, of every width, gets the
// stored bytes and the registers it has just set, whether its loads read RAM
// inline or through the memory map (the debug read watch on, which sees each
// of its word reads with the value the store left).
std::vector<std::pair<uint32_t, uint32_t>> s_word_reads;

TEST(TranslatedStores, LoadsInsideABodyReadItsOwnStores) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "loads through the map" : "loads inline");
        StoreRun r;
        ASSERT_TRUE(r.start());
        const CoreDebugHooks saved = g_core_debug_hooks;
        s_word_reads.clear();
        g_core_debug_hooks.debug_server_trace_ram_read_watch = [](uint32_t address, uint32_t value) {
            if (address - (kSpot & 0x1FFFFFFFu) < 8) s_word_reads.emplace_back(address, value);
        };
        g_ram_read_watch_active = watched;
        r.m.cpu.gpr[4] = kSpot;
        r.m.cpu.gpr[5] = 0x4000C0C1u;
        r.m.cpu.gpr[31] = 0;
        r.m.run_dispatched(r.p.symbol("reload_fn"));
        g_ram_read_watch_active = 0;
        g_core_debug_hooks = saved;
        EXPECT_EQ(r.m.cpu.gpr[3], 0x4000C0C1u);
        // 0x80018182 at kSpot + 4: half 0xFFFF8182 + byte 0xFFFFFF82 + word.
        EXPECT_EQ(r.m.cpu.gpr[2], 0x80010286u);
        EXPECT_EQ(ram_word(kSpot + 4), 0x80018182u);
        using Reads = std::vector<std::pair<uint32_t, uint32_t>>;
        const uint32_t p = kSpot & 0x1FFFFFFFu;
        const Reads expected = watched ? Reads{{p, 0x4000C0C1u}, {p + 4, 0x80018182u}} : Reads{};
        EXPECT_EQ(s_word_reads, expected);
    }
}

// A body's loads and stores reach main RAM through every window the memory
// map maps it at, each store counted once, whether the body makes the
// access inline or through the full route; through KSEG2 they reach nothing
// (stores ignored, loads read 0) and leave RAM alone.
TEST(TranslatedStores, EveryRamWindowReachesTheSameRamAndKseg2None) {
    struct Case {
        uint32_t base;
        bool ram;
    };
    const Case cases[] = {{0x00000000u, true},  {0x20000000u, true}, {0x40000000u, true},
                          {0x60000000u, true},  {0x80000000u, true}, {0xA0000000u, true},
                          {0xC0000000u, false}, {0xE0000000u, false}};
    StoreRun r;
    ASSERT_TRUE(r.start());
    const uint32_t reload_fn = r.p.symbol("reload_fn");
    uint32_t phys = kSpot & 0x1FFFFFFFu;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base);
        phys += 16;
        core_test::put_ram_word(0x80000000u | phys, 0x11111111u);
        core_test::put_ram_word(0x80000000u | (phys + 4), 0x22222222u);
        const uint64_t stores = g_guest_store_count, ignored = g_kseg2_ignored_writes;
        r.m.cpu.gpr[4] = c.base | phys;
        r.m.cpu.gpr[5] = 0x4000C0C1u;
        r.m.cpu.gpr[31] = 0;
        r.m.run_dispatched(reload_fn);
        EXPECT_EQ(g_guest_store_count - stores, 2u);
        EXPECT_EQ(g_kseg2_ignored_writes - ignored, c.ram ? 0u : 2u);
        EXPECT_EQ(ram_word(0x80000000u | phys), c.ram ? 0x4000C0C1u : 0x11111111u);
        EXPECT_EQ(ram_word(0x80000000u | (phys + 4)), c.ram ? 0x80018182u : 0x22222222u);
        EXPECT_EQ(r.m.cpu.gpr[3], c.ram ? 0x4000C0C1u : 0u);
        EXPECT_EQ(r.m.cpu.gpr[2], c.ram ? 0x80010286u : 0u);
    }
}

// Stores the memory map treats specially by address keep their effects when
// translated code makes them: the watched word's ring and the kernel area's
// dirty pages.
TEST(TranslatedStores, SpecialRamWordsKeepTheirEffects) {
    StoreRun r;
    ASSERT_TRUE(r.start());
    const uint64_t seq = g_d44_seq;
    r.store(0x80000000u | PSX_D44_WORD, 0x55u);
    EXPECT_EQ(g_d44_seq, seq + 1) << "one word store to the watched word";
    EXPECT_EQ(g_d44_ring[seq & 31].value, 0x55u);
    EXPECT_EQ(g_d44_ring[seq & 31].store_pc, r.store_fn);

    ASSERT_FALSE(dirty_ram_is_dirty(0x3000u));
    r.store(0x80003000u, 0x66u);
    EXPECT_TRUE(dirty_ram_is_dirty(0x3000u)) << "a store into the kernel area marks its page";
    EXPECT_EQ(ram_word(0x80003000u), 0x66u);
}

// A translated store that rewrites translated text sends the changed
// function to the interpreter, which runs the new code.
TEST(TranslatedStores, StoreIntoTranslatedTextInvalidatesIt) {
    StoreRun r;
    ASSERT_TRUE(r.start());
    const uint32_t out = r.p.symbol("xl_out"), value_fn = r.p.symbol("value_fn");
    r.m.run_dispatched(r.p.entry);
    ASSERT_EQ(ram_word(out + 16), 1u);
    ASSERT_NE(psx_game_text_native_ok(value_fn), 0);

    // value_fn's delay slot: ori v0, zero, 1 -> 2, by translated code.
    const uint64_t interpreted = g_dirty_ram_insns_run;
    r.m.cpu.gpr[4] = value_fn + 4;
    r.m.cpu.gpr[5] = 0x34020002u;
    r.m.cpu.gpr[31] = 0;
    r.m.run_dispatched(r.p.symbol("store_word_fn"));
    EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "the store itself ran translated";
    EXPECT_EQ(ram_word(value_fn + 4), 0x34020002u);
    EXPECT_EQ(psx_game_text_native_ok(value_fn), 0);

    r.m.start(r.p);
    r.m.run_dispatched(r.p.entry);
    EXPECT_EQ(ram_word(out + 16), 2u) << "the changed code ran, not its stale translation";
}

}  // namespace
