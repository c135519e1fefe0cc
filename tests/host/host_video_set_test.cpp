// The debug server's video_set on the host: what still needs a restart is
// told against the video the renderer started with (renderer, threads,
// and a resolution this renderer could not change live).

#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/debug_test_util.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_debug_link.h"
#include "host/psx_menu_host.h"

namespace {

// These two callbacks ignore their arguments and answer 1, so the test can register a menu
// provider without a real menu behind it.
int attach_ok(void*, void*, void*, const PsxMenuHost*) { return 1; }
int detach_ok(void*) { return 1; }

// Reads the number right after the key; stoll stops at the first character that is not a digit, so
// a reply holding "restart":4, gives 4. A reply without the key gives -1, which no row expects, so
// it fails the comparison.
long long restart_of(const std::string& reply) {
    const std::string key = "\"restart\":";
    const std::size_t at = reply.find(key);
    return at == std::string::npos ? -1 : std::stoll(reply.substr(at + key.size()));
}

TEST(HostVideoSet, RestartBitsCompareWithTheVideoTheRendererStartedWith) {
    // These globals belong to the whole process, so their values are kept here and put back at the
    // end for the tests that follow.
    const std::int32_t kept_renderer = g_video_renderer, kept_ir = g_video_internal_res;
    const int kept_dynres = g_video_dynres, kept_rt = g_render_thread, kept_gl = g_gl_active,
              kept_headless = g_headless;
    // The session's renderer starts: its video is the one compared with.
    static PsxMenuProvider provider{};
    provider.version = 1;
    provider.name = "probe";
    provider.attach = attach_ok;
    provider.detach = detach_ok;
    ASSERT_EQ(psx_menu_set_provider(&provider), 1);
    // The baseline has to be in place before the overlay setup below. The first row repeats it
    // (thread 0, resolution 1) and so expects no restart bits.
    g_gl_active = 1;
    g_headless = 0;
    g_video_dynres = 0;
    g_video_internal_res = 1;
    g_render_thread = 0;
    psx_menu_host_video_session_reset();
    testing::internal::CaptureStdout();
    dodero_overlay_setup("/tmp/tessary", "Game");
    testing::internal::GetCapturedStdout();

    host_debug_link_install();
    const int port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(port), 0);
    // The rows are built from the renderer in use, so the second one differs from it whatever it
    // is: 1 becomes 2, anything else becomes 1.
    const std::int32_t started = g_video_renderer;
    struct Case {
        const char* name;
        std::int32_t renderer;
        int render_thread;
        int internal_resolution;
        long long restart;
    } cases[] = {
        {"nothing changed", started, 0, 1, 0},
        {"another renderer chosen since", started == 1 ? 2 : 1, 0, 1, 0x1},
        {"the render thread switched since", started, 1, 1, 0x4},
        // No renderer here can change its scale live.
        {"a resolution not applied live", started, 0, 4, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The renderer and thread changes are written straight to the globals, while the
        // resolution travels in the command, so each row isolates one restart bit.
        g_video_renderer = c.renderer;
        g_render_thread = c.render_thread;
        const std::string reply = debug_test::ask_polling(
            port, "{\"id\":1,\"cmd\":\"video_set\",\"internal_resolution\":" +
                      std::to_string(c.internal_resolution) + ",\"supersample\":1000}");
        EXPECT_EQ(restart_of(reply), c.restart) << reply;
        // Each row sets its own renderer and thread, but the resolution is put back here so that
        // one request cannot carry over into the next row.
        g_video_internal_res = 1;
    }
    debug_server_shutdown();
    dodero_overlay_teardown();
    psx_menu_set_provider(nullptr);
    psx_menu_host_video_session_reset();
    g_video_renderer = kept_renderer;
    g_video_internal_res = kept_ir;
    g_video_dynres = kept_dynres;
    g_render_thread = kept_rt;
    g_gl_active = kept_gl;
    g_headless = kept_headless;
}

}  // namespace
