// The launcher's frame batches of SDL events: a key tap queued whole while
// a frame was slow reaches the interface as a press in one frame and a
// release in the next, and keys tapped in a row go down in frames of their
// own, with every event kept in order.

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_event_batch.h"

namespace {

SDL_Event key(Uint32 type, SDL_Keycode sym, int repeat = 0) {
    SDL_Event e{};
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = Uint8(repeat);
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return e;
}

SDL_Event motion() {
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    return e;
}

// "BackSpace down", "motion", "Right repeat", ...
std::string name(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) return "motion";
    const std::string k = SDL_GetKeyName(e.key.keysym.sym);
    if (e.type == SDL_KEYUP) return k + " up";
    return k + (e.key.repeat ? " repeat" : " down");
}

void record(const SDL_Event& e, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name(e));
}

TEST(LauncherEventBatch, CarriesOneKeyChangeAFrameAndKeepsTheOrder) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Three taps and a mouse move, all queued before the frame takes any.
    SDL_Event queued[] = {motion(),
                          key(SDL_KEYDOWN, SDLK_BACKSPACE),
                          key(SDL_KEYUP, SDLK_BACKSPACE),
                          key(SDL_KEYDOWN, SDLK_RIGHT),
                          motion(),
                          key(SDL_KEYDOWN, SDLK_RIGHT, 1),
                          key(SDL_KEYUP, SDLK_RIGHT),
                          key(SDL_KEYDOWN, SDLK_SPACE),
                          key(SDL_KEYUP, SDLK_SPACE)};
    for (SDL_Event& e : queued) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    const std::vector<std::vector<std::string>> want = {
        {"motion", "Backspace down"},
        {"Backspace up"},
        {"Right down", "motion", "Right repeat"},
        {"Right up"},
        {"Space down"},
        {"Space up"},
        {},
    };
    LauncherEventBatch batch;
    for (std::size_t f = 0; f < want.size(); ++f) {
        std::vector<std::string> got;
        const int routed = launcher_event_batch_take(&batch, 0, record, &got);
        EXPECT_EQ(routed, int(got.size()));
        EXPECT_EQ(got, want[f]) << "frame " << f;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
