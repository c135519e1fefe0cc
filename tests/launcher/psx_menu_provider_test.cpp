// The PlayStation menu provider against a scripted host: when it attaches,
// the sections it builds, the keys and gamepad chord that toggle it, the
// events it keeps from the game, pausing, the quick restart after a
// restart-level change, an online game, and one ImGui frame drawn into a
// real OpenGL 3.3 framebuffer under a virtual X server.

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "launcher/psx_menu_provider.h"

namespace {

// The host callbacks are plain functions without a user pointer, so their answers and the log of
// their calls live in this one global. SetUp replaces it before each test, and a test changes the
// answers by setting its fields.
struct FakeMenuHost {
    std::vector<std::string> log;
    int discs = 2, mounted = 1, netplay = 0, apply_result = 0;
} g_h;

// The call is logged even when it is refused. During an online game a request to pause returns 0
// and a request to resume returns 1; offline both return 1.
int h_set_paused(int on) {
    g_h.log.push_back("set_paused(" + std::to_string(on) + ")");
    return g_h.netplay ? (on ? 0 : 1) : 1;
}
int h_netplay() { return g_h.netplay; }
void h_video_get(PsxHostVideoSettings *out) { *out = PsxHostVideoSettings{}; }
int h_video_apply(const PsxHostVideoSettings *) { return g_h.apply_result; }
int h_request_exit(int how) {
    g_h.log.push_back("request_exit(" + std::to_string(how) + ")");
    return 0;
}
int h_disc_count() { return g_h.discs; }
int h_disc_mounted() { return g_h.mounted; }
int h_disc_insert(int disc) {
    g_h.log.push_back("disc_insert(" + std::to_string(disc) + ")");
    return 0;
}

// The host is zeroed first, so a member not set here stays null or zero. The tests vary only the
// builtin flag; everything else they change through g_h.
PsxMenuHost make_host(int builtin) {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = h_set_paused;
    h.netplay_active = h_netplay;
    h.video_get = h_video_get;
    h.video_apply = h_video_apply;
    h.request_exit = h_request_exit;
    h.disc_count = h_disc_count;
    h.disc_mounted = h_disc_mounted;
    h.disc_insert = h_disc_insert;
    h.builtin_provider = builtin;
    return h;
}

// SDL sets a nonzero repeat on the key events it generates while a key is held down, which lets a
// test imitate a held key.
SDL_Event key(SDL_Keycode sym, int repeat = 0, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = Uint8(repeat);
    return e;
}
SDL_Event pad(Uint32 type, int button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = Uint8(button);
    return e;
}
SDL_Event plain(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// The host is a member so that the pointer given to attach() stays valid until after TearDown. The
// attached flag makes TearDown detach only when there is something to detach.
struct Provider : testing::Test {
    void SetUp() override { g_h = FakeMenuHost{}; }
    void TearDown() override {
        if (attached) p->detach(p->user);
    }
    bool attach(int builtin) {
        host = make_host(builtin);
        attached = p->attach(p->user, nullptr, nullptr, &host) != 0;
        return attached;
    }
    // The result is 1 when the provider keeps the event for itself and 0 when the game should get
    // it.
    int send(const SDL_Event &e) { return p->event(p->user, &e); }
    int open() { return p->is_open(p->user); }
    // The names are copied while the lock is held, so the result can be used after it is released.
    // Without a model the list is empty.
    std::vector<std::string> sections() {
        std::lock_guard<std::mutex> lock(lmk_psx::lock());
        std::vector<std::string> out;
        const DoderoRuntimeUi *ui = lmk_psx::model();
        for (size_t i = 0; ui && i < ui->section_count; ++i) out.push_back(ui->sections[i]);
        return out;
    }
    const PsxMenuProvider *p = loom_kit_psx_menu_provider();
    PsxMenuHost host{};
    bool attached = false;
};

TEST_F(Provider, AttachesForTheGamesItServes) {
    EXPECT_EQ(p->version, 1);
    EXPECT_STREQ(p->name, "loom-kit");
    g_h.discs = 1;
    EXPECT_FALSE(attach(1));  // the built-in menu only for several discs
    // A refused attach must leave no model behind.
    EXPECT_EQ(lmk_psx::model(), nullptr);
    ASSERT_TRUE(attach(0));
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "System", "Graphics"}));
    p->detach(p->user);
    g_h.discs = 2;
    ASSERT_TRUE(attach(1));
    EXPECT_EQ(sections(), (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    // An unknown host version is refused. This calls p->attach directly so that the attached flag
    // still stands for the attach above, which TearDown has to undo.
    PsxMenuHost old{};
    old.version = 2;
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &old), 0);
}

TEST_F(Provider, KeysAndTheGamepadChordToggle) {
    ASSERT_TRUE(attach(0));
    EXPECT_EQ(send(key(SDLK_F10)), 1);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(send(key(SDLK_F10, 1)), 1);  // held: consumed, no toggle
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(send(key(SDLK_F10)), 1);
    EXPECT_EQ(open(), 0);

    EXPECT_EQ(send(key(SDLK_l)), 0);  // the game gets a plain L
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(send(key(SDLK_l, 0, KMOD_LCTRL)), 1);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(send(key(SDLK_l, 0, KMOD_RCTRL)), 1);
    EXPECT_EQ(open(), 0);

    // Back on its own still reaches the game; the left stick press that completes the chord is
    // consumed and toggles the menu.
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_BACK)), 0);
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_LEFTSTICK)), 1);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A)), 1);  // both held: no toggle
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A)), 1);
    // Letting go of one half and pressing it again toggles once more, even though Back was held
    // the whole time.
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_LEFTSTICK)), 1);
    EXPECT_EQ(send(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_LEFTSTICK)), 1);
    EXPECT_EQ(open(), 0);
    // Both buttons are released so that neither half of the chord is still held when the test
    // ends.
    send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_LEFTSTICK));
    send(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_BACK));
}

TEST_F(Provider, WhileOpenTheGameKeepsOnlyMouseMotion) {
    ASSERT_TRUE(attach(0));
    const Uint32 kept[] = {SDL_KEYUP,         SDL_TEXTINPUT,  SDL_MOUSEBUTTONDOWN,
                           SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_CONTROLLERAXISMOTION};
    for (Uint32 type : kept) EXPECT_EQ(send(plain(type)), 0) << type;  // closed: all reach the game
    send(key(SDLK_F10));
    for (Uint32 type : kept) EXPECT_EQ(send(plain(type)), 1) << type;
    EXPECT_EQ(send(plain(SDL_MOUSEMOTION)), 0);
    EXPECT_EQ(send(key(SDLK_q)), 1);  // any key is the menu's
}

TEST_F(Provider, PausesWhileOpenAndRestartsOnceAfterAThreadChange) {
    ASSERT_TRUE(attach(0));
    // The scripted result of applying video settings must be in place before the adjustment below;
    // it leads to the single request_exit(2) in the log.
    g_h.apply_result = 4;
    send(key(SDLK_F10));
    {
        // The inner block ends the lock before the next event is sent, since one thread must not
        // lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(lmk_psx::lock());
        DoderoRuntimeUi *ui = lmk_psx::model();
        ASSERT_EQ(dodero_runtime_ui_open_section(ui, "Graphics"), 1);
        dodero_runtime_ui_adjust_current(ui, +1, 1, 0);
    }
    send(key(SDLK_F10));
    send(key(SDLK_F10));
    send(key(SDLK_F10));
    // The first close resumes the game and then asks for the restart, in that order. The second
    // open and close adds only its pause and resume, so the request is not repeated.
    EXPECT_EQ(g_h.log, (std::vector<std::string>{"set_paused(1)", "set_paused(0)", "request_exit(2)",
                                                 "set_paused(1)", "set_paused(0)"}));
}

TEST_F(Provider, AnOnlineGameKeepsRunningWithoutDiscItems) {
    g_h.netplay = 1;
    ASSERT_TRUE(attach(1));
    send(key(SDLK_F10));
    // The lock is taken only after the key has been sent, and it is released at the end of the
    // body, before TearDown detaches.
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    DoderoRuntimeUi *ui = lmk_psx::model();
    EXPECT_STREQ(ui->status, "Online: the game keeps running");
    ASSERT_EQ(dodero_runtime_ui_open_section(ui, "Disc"), 1);
    const DoderoRuntimeUiItem *disc = dodero_runtime_ui_page_entry(ui, 0, nullptr, 0);
    ASSERT_NE(disc, nullptr);
    EXPECT_STREQ(disc->id, "media.disc");
    // The disc entry stays on its page during an online game but is disabled.
    EXPECT_EQ(dodero_runtime_ui_item_enabled(ui, disc), 0);
    EXPECT_EQ(g_h.log, (std::vector<std::string>{"set_paused(1)"}));
}

TEST_F(Provider, DrawsOneFrameInItsOwnContextUnderXvfb) {
    test_common::Xvfb *x = test_common::shared_x_server();
    if (!x->ok()) TESSARY_MISSING("Xvfb could not start");
    // Other tests of this program point DISPLAY at servers of their own.
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies the context attributes to windows and contexts created afterwards, so they come
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window *win = SDL_CreateWindow("menu", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(win, gl);

    // This context plays the application's own ImGui. The provider has to draw in a context of its
    // own and leave this one current, both after drawing and after detaching.
    ImGuiContext *caller = ImGui::CreateContext();
    ImGui::SetCurrentContext(caller);
    ASSERT_TRUE(attach(1));
    glViewport(0, 0, 1280, 720);
    // A white background lets the menu's drawing show up as a changed pixel in the centre of the
    // 1280 by 720 area.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto centre = [] {
        unsigned char px[4] = {};
        glReadPixels(640, 360, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return std::vector<int>{px[0], px[1], px[2]};
    };
    const std::vector<int> before = centre();
    EXPECT_EQ(p->draw(p->user, 1280, 720), 0);  // closed: nothing drawn
    EXPECT_EQ(centre(), before);
    send(key(SDLK_F10));
    EXPECT_EQ(p->draw(p->user, 1280, 720), 1);
    glFinish();
    EXPECT_NE(centre(), before);
    EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    EXPECT_EQ(g_h.log.front(), "set_paused(1)");

    // Detaching happens here, while the GL context still exists, and clearing the flag stops
    // TearDown from doing it a second time.
    p->detach(p->user);
    attached = false;
    EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    // Teardown runs in reverse order of creation: the ImGui context, the GL context, the window,
    // then SDL's video part.
    ImGui::DestroyContext(caller);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
