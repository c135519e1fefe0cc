// The pause stack, the draw hooks, the video settings bits and the Windows
// command-line quoting.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_cmdline.h"
#include "host/host_pause.h"
#include "host/host_video_bits.h"

namespace {

// Checks the host's pause stack, draw and input hooks, video change masks and command-line quoting
// through their public functions. The pause stack and the hooks outlive a single test, so a test
// that leaves a pause, a probe or a callback behind would change what later ones see. The helper
// here drops the probe and pops until the depth is 0, and the pause tests call it first and last.
void drain_pauses() {
    psx_host_pause_set_refuse_probe(nullptr);
    while (psx_host_pause_depth() > 0) psx_host_pause_pop();
}

TEST(HostPause, StackHoldsEightAndNamesNullHost) {
    drain_pauses();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_host_pause_push("overlay"), 1) << i;
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    drain_pauses();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    // Popping an empty stack must leave the depth at 0, not take it below.
    psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    ASSERT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    drain_pauses();
}

TEST(HostPause, ProbeRefusesEveryPush) {
    drain_pauses();
    psx_host_pause_set_refuse_probe([](const char*) { return 1; });
    EXPECT_EQ(psx_host_pause_push("debug"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    drain_pauses();
}

// Global because the hook is a plain function registered with a null user pointer.
int g_draw_calls;
void self_removing_draw(int, int, void*) {
    ++g_draw_calls;
    psx_host_overlay_set_draw_cb(nullptr, nullptr);  // must not wait for itself
}

TEST(HostPause, OverlayHookRemovingItselfAndEmptySizes) {
    g_draw_calls = 0;
    psx_host_overlay_set_draw_cb(self_removing_draw, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    psx_host_overlay_draw(0, 240);
    psx_host_overlay_draw(320, 0);
    EXPECT_EQ(g_draw_calls, 0);
    // The hook clears its own registration from inside this draw, so the count stops at 1 and the
    // next draw finds nothing to call.
    psx_host_overlay_draw(320, 240);  // would hang if the removal waited for itself
    EXPECT_EQ(g_draw_calls, 1);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(g_draw_calls, 1);

    // Static so that the captureless lambda below can still reach it.
    static int hud_calls;
    hud_calls = 0;
    psx_host_set_hud_draw_cb(
        [](int, int, void*) {
            ++hud_calls;
            psx_host_set_hud_draw_cb(nullptr, nullptr);
        },
        nullptr);
    psx_host_hud_draw(-1, 10);
    psx_host_hud_draw(10, 10);
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(hud_calls, 1);
}

TEST(HostPause, InputSinkTakesEventsItAccepts) {
    const int ev = 7;
    EXPECT_EQ(psx_host_input_sink_dispatch(&ev), 0);
    psx_host_set_input_sink(
        [](const void* e, const void*) { return *static_cast<const int*>(e) == 7 ? 5 : 0; }, nullptr);
    // The sink returns 5, but dispatch reports any acceptance as 1.
    EXPECT_EQ(psx_host_input_sink_dispatch(&ev), 1);
    // The sink dereferences its event, so a null one has to be turned away before the call.
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    psx_host_set_input_sink(nullptr, nullptr);
}

TEST(HostVideoBits, InternalResolutionIsLiveUnlessTheBackendCannot) {
    const PsxHostVideoSettings a{0, 0, 1, 2, 1, 1, 0, 1000};
    PsxHostVideoSettings b = a;
    b.internal_res = 4;
    EXPECT_EQ(psx_host_video_live_changes(&a, &b), 0x80);
    EXPECT_EQ(psx_host_video_restart_bits(&a, &b), 0);
    // With 0 as the last argument the same change needs a restart. Its bit is 0x2 here but 0x80 in
    // the live mask, so the two masks are numbered separately.
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 0), 0x2);
    EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 1), 0);
    PsxHostVideoSettings c = a;
    c.window_fullscreen = 1;
    c.frame_generation = 1;
    c.renderer = 0;
    c.present_thread = 1;
    EXPECT_EQ(psx_host_video_live_changes(&a, &c), 0x41);
    EXPECT_EQ(psx_host_video_restart_bits(&a, &c), 0x5);
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &c), 0);
}

TEST(HostCmdline, QuotingTable) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    // Backslashes double only before a quote: x\\"y gets four plus one to escape the quote, and a
    // trailing one doubles before the closing quote, while C:\dir\f stays as it is.
    for (const Case c :
         {Case{nullptr, "\"\""}, Case{"", "\"\""}, Case{"plain", "plain"}, Case{"a b", "\"a b\""},
          Case{"a b\\", "\"a b\\\\\""}, Case{"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
          Case{"C:\\dir\\f", "C:\\dir\\f"}, Case{"tab\there", "\"tab\there\""}}) {
        SCOPED_TRACE(c.quoted);
        char buf[64];
        const std::size_t n = psx_win_cmdline_quote(c.arg, buf, sizeof buf);
        EXPECT_EQ(n, std::strlen(c.quoted));
        EXPECT_STREQ(buf, c.quoted);
        // A null buffer of size 0 measures the text; the terminator is not counted.
        EXPECT_EQ(psx_win_cmdline_quote(c.arg, nullptr, 0), n);
    }
    char small[2] = {'z', 'z'};
    // Truncation still returns the full length, 3, and keeps the last byte for the terminator.
    EXPECT_EQ(psx_win_cmdline_quote("abc", small, 2), 3u);
    EXPECT_EQ(small[0], 'a');
    EXPECT_EQ(small[1], '\0');
}

TEST(HostCmdline, JoinSeparatesQuotedArguments) {
    // Even no arguments yield an allocated string, which the caller frees.
    char* empty = psx_win_cmdline_join(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    char a0[] = "tessary.exe", a1[] = "my game", a2[] = "";
    // There is no null entry at the end, so the count passed to the join bounds the list.
    char* argv[] = {a0, a1, a2};
    char* joined = psx_win_cmdline_join(3, argv);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "tessary.exe \"my game\" \"\"");
    std::free(joined);
}

}  // namespace
