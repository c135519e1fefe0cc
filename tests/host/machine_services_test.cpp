// The machine's service tables: every entry is set before anything attaches
// (a missing default would be a null call on a guest path), and the host's
// start-up fills the entries of the services this build has with the
// services' own functions.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "gpu/core/render_pass_plan.h"
#include "gpu/present/render_transaction.h"
#include "core/core_savestate_hooks.h"
#include "core/core_session_hooks.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/frame_trace.h"
#include "devices/device_hooks.h"
#include "devices/gte_hooks.h"
#include "disc/disc_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/present/present_diag_hooks.h"
#include "host/host_core_link.h"
#include "host/savestate_blob.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "mods/mod_hooks.h"
#include "netplay/netplay_machine_hooks.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "textures/hd_texture_session.h"

namespace {

using AnyFn = void (*)(void);

// Every member of these tables is a function pointer.
template <typename T>
std::vector<std::size_t> empty_slots(const T &table) {
    // Without this, the division below would round down and leave the table's tail unchecked.
    static_assert(sizeof(T) % sizeof(AnyFn) == 0);
    // Viewing the table as an array means that a newly added entry is checked without a change
    // here.
    const AnyFn *slot = reinterpret_cast<const AnyFn *>(&table);
    std::vector<std::size_t> empty;
    for (std::size_t i = 0; i < sizeof(T) / sizeof(AnyFn); ++i)
        if (!slot[i]) empty.push_back(i);
    // The indexes follow declaration order: with 8-byte pointers, index 3 is the entry at byte
    // offset 24.
    return empty;
}

void expect_all_tables_filled(const std::string &when) {
    // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
    // indexes of the null entries. The text after it names the table and the phase.
    const std::vector<std::size_t> none;
    EXPECT_EQ(empty_slots(g_core_debug_hooks), none) << "core debug, " << when;
    EXPECT_EQ(empty_slots(g_core_savestate_hooks), none) << "core save states, " << when;
    EXPECT_EQ(empty_slots(g_core_mod_hooks), none) << "core mods, " << when;
    EXPECT_EQ(empty_slots(g_core_native_hooks), none) << "core native, " << when;
    EXPECT_EQ(empty_slots(g_core_netplay_hooks), none) << "core netplay, " << when;
    EXPECT_EQ(empty_slots(g_core_text_hooks), none) << "core text, " << when;
    EXPECT_EQ(empty_slots(g_core_render_pass_hooks), none) << "core render pass, " << when;
    EXPECT_EQ(empty_slots(g_device_hooks), none) << "devices, " << when;
    EXPECT_EQ(empty_slots(g_gpu_hd_texture_hooks), none) << "GPU HD textures, " << when;
    EXPECT_EQ(empty_slots(g_gpu_renderer_hooks), none) << "GPU renderers, " << when;
    EXPECT_EQ(empty_slots(g_gpu_service_hooks), none) << "GPU services, " << when;
    EXPECT_EQ(empty_slots(g_disc_hooks), none) << "disc, " << when;
}

TEST(MachineServices, EveryEntryIsSetBeforeAndAfterStartUpAttachesTheServices) {
    // This has to run before anything in the process attaches the services, or it would check the
    // attached tables instead of the defaults. The other tests here all attach, so this test's
    // place ahead of them matters under GoogleTest's default order.
    expect_all_tables_filled("defaults");
    host_core_attach_services();
    // Catches a start-up that overwrites a working default with null.
    expect_all_tables_filled("after start-up");
}

TEST(MachineServices, StartUpConnectsTheDebugServerCrashCaptureSaveStatesNetplayAndOpenGl) {
    // Each test attaches for itself, so it also passes when a filter runs it alone. In a full run
    // the call is therefore repeated in one process and must give the same entries each time.
    host_core_attach_services();
    // Comparing addresses shows that the entry is the service's own function, which the null check
    // above can't tell from a default, and it does so without running the service.
    EXPECT_EQ(g_core_debug_hooks.debug_server_poll, &debug_server_poll);
    EXPECT_EQ(g_core_debug_hooks.debug_server_wait_if_paused, &debug_server_wait_if_paused);
    EXPECT_EQ(g_core_debug_hooks.debug_server_trace_ram_read_watch, &debug_server_trace_ram_read_watch);
    EXPECT_EQ(g_core_debug_hooks.psx_crash_text_write, &psx_crash_text_write);
    EXPECT_EQ(g_core_debug_hooks.psx_crash_trace_dump, &psx_crash_trace_dump);
    EXPECT_EQ(g_core_debug_hooks.psx_unknown_dispatch_record, &psx_unknown_dispatch_record);
    EXPECT_EQ(g_core_debug_hooks.crash_trace_dispatch_ring_get, &crash_trace_dispatch_ring_get);
    EXPECT_EQ(g_core_debug_hooks.crash_trace_dispatch_seq_get, &crash_trace_dispatch_seq_get);
    EXPECT_EQ(g_core_savestate_hooks.savestate_poll, &savestate_poll);
    EXPECT_EQ(g_core_savestate_hooks.boot_state_trigger_capture, &boot_state_trigger_capture);
    EXPECT_EQ(g_disc_hooks.savestate_set_disc_scope, &savestate_set_disc_scope);
    // The same function is also expected in the GTE's table below. Each part reads its own table,
    // so one connected entry says nothing about the other.
    EXPECT_EQ(g_core_netplay_hooks.psx_netplay_active, &psx_netplay_active);
    EXPECT_EQ(g_gpu_service_hooks.psx_netplay_rb_sticky_bb_pc, &psx_netplay_rb_sticky_bb_pc);
    EXPECT_EQ(g_device_hooks.psx_netplay_is_resimulating, &psx_netplay_is_resimulating);
    // This entry is a getter, so it is called and the backend it returns is compared, not the
    // function's own address.
    EXPECT_EQ(g_gpu_renderer_hooks.gl_backend_get(), &GL_BACKEND);
    EXPECT_EQ(Tessary::GTE::g_gte_hooks.netplay_active, &psx_netplay_active);
    EXPECT_EQ(g_core_render_pass_hooks.render_pass_mmio_read_allowed, &render_pass_mmio_read_allowed);
    EXPECT_EQ(g_core_render_pass_hooks.render_pass_store_to, &render_pass_store_to);
}

// The present path records each presented frame into the debug server's
// frame history and the frame trace.
TEST(MachineServices, StartUpConnectsThePresentPathToTheFrameHistoryAndFrameTrace) {
    host_core_attach_services();
    // Three entries are checked: one note for the frame history, and a begin and an end for the
    // frame trace.
    EXPECT_EQ(g_present_diag_hooks.frame_history_note, &debug_frame_history_note_presented);
    EXPECT_EQ(g_present_diag_hooks.frame_trace_present_begin, &frame_trace_present_begin);
    EXPECT_EQ(g_present_diag_hooks.frame_trace_present_end, &frame_trace_present_end);
}

// A new session starts with an empty frame trace: the records of the one
// before (a game left for the launcher) are gone.
TEST(MachineServices, ASessionStartEmptiesTheFrameTrace) {
    host_core_attach_services();
    // Turns the trace on whatever the environment says, since the test needs a record to lose.
    psx_frame_trace_set_enabled(1);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 5);
    psx_frame_trace_commit();
    // One committed frame must be there first; otherwise the zero after the reset would also hold
    // for a trace that never recorded.
    ASSERT_EQ(psx_frame_trace_committed(), 1u);
    // The reset goes through the render pass's session call and not through the trace's own
    // functions, so the zero below shows that a session start reaches the trace.
    render_pass_reset_session();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    // Takes the setting from the environment again, so the forced enable doesn't carry over into
    // later tests.
    psx_frame_trace_configure_from_env();
}

TEST(MachineServices, StartUpConnectsTheModRuntime) {
    host_core_attach_services();
    EXPECT_EQ(g_core_mod_hooks.psx_mod_function_entry, &psx_mod_function_entry);
    EXPECT_EQ(g_core_mod_hooks.psx_mod_dispatch_guest_function, &psx_mod_dispatch_guest_function);
    EXPECT_EQ(g_core_mod_hooks.psx_mod_instruction, &psx_mod_instruction);
    EXPECT_EQ(g_core_mod_hooks.psx_mod_memory_address, &psx_mod_memory_address);
    EXPECT_EQ(g_core_mod_hooks.psx_mod_try_function_replacement, &psx_mod_try_function_replacement);
    EXPECT_EQ(g_core_mod_hooks.mod_runtime_on_dispatch, &mod_runtime_on_dispatch);
    EXPECT_EQ(g_core_mod_hooks.psx_mod_host_output_scope, &psx_mod_host_output_scope);
    // The mod runtime is reached from more than one table: the vertical blank entry sits with the
    // GPU services, and the local view scope below comes from a table returned by a function.
    EXPECT_EQ(g_gpu_service_hooks.mod_runtime_on_vblank, &mod_runtime_on_vblank);
    EXPECT_EQ(mod_hook_services().local_view_scope, &psx_mod_local_view_scope);
}

TEST(MachineServices, StartUpConnectsTextTranslation) {
    host_core_attach_services();
    // Translation needs both entries, one in the core's table for dispatches and one in the GPU's
    // for VRAM uploads.
    EXPECT_EQ(g_core_text_hooks.text_xlate_on_dispatch, &text_xlate_on_dispatch);
    EXPECT_EQ(g_gpu_service_hooks.text_xlate_vram_upload, &text_xlate_vram_upload);
}

TEST(MachineServices, StartUpConnectsTheHdTextureSessionAndItsRenderer) {
    host_core_attach_services();
    // The first three entries lead from the GPU to the texture session, the last three from the
    // session to the OpenGL renderer. Both directions have to be connected.
    EXPECT_EQ(g_gpu_hd_texture_hooks.gpu_hd_textures_active, &gpu_hd_textures_active);
    EXPECT_EQ(g_gpu_hd_texture_hooks.gpu_hd_textures_invalidate, &gpu_hd_textures_invalidate);
    EXPECT_EQ(g_gpu_hd_texture_hooks.gpu_hd_textures_end_copy, &gpu_hd_textures_end_copy);
    EXPECT_EQ(g_hd_texture_renderer_services.gl_renderer_clear_hd_texture_cache, &gl_renderer_clear_hd_texture_cache);
    EXPECT_EQ(g_hd_texture_renderer_services.gl_renderer_hd_texture_cached, &gl_renderer_hd_texture_cached);
    EXPECT_EQ(g_hd_texture_renderer_services.gl_renderer_set_hd_texture_mode, &gl_renderer_set_hd_texture_mode);
}

// The GTE's statistics read the machine's own counters once start-up has
// attached them: the presented-frame count (low 32 bits) and the guest
// address of the latest store.
TEST(MachineServices, StartUpGivesTheGteTheFrameAndStoreCounters) {
    host_core_attach_services();
    const Tessary::GTE::GteHooks &h = Tessary::GTE::g_gte_hooks;
    // These two stop the test on a null entry, because both are called further down.
    ASSERT_NE(h.frame_count, nullptr);
    ASSERT_NE(h.last_store_pc, nullptr);
    // Both counters are globals shared with the rest of the process, so their values are saved
    // here and put back at the end.
    const uint64_t frames = s_frame_count;
    const uint32_t store = g_debug_last_store_pc;
    // This is 2^32 + 7, so its low 32 bits are 7. A smaller count would fit in 32 bits and
    // couldn't show that the upper half is dropped.
    s_frame_count = 0x100000007ull;
    g_debug_last_store_pc = 0x80012344u;
    // EXPECT lets the test go on after a mismatch, so the counters below are still restored.
    EXPECT_EQ(h.frame_count(), 7u);
    EXPECT_EQ(h.last_store_pc(), 0x80012344u);
    s_frame_count = frames;
    g_debug_last_store_pc = store;
}

}  // namespace
