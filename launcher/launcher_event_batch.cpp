// One frame's events with at most one key change among them.

#include "launcher_event_batch.h"

namespace {

// A first press or a release counts; a repeat leaves the key's state as it was, so it passes like
// an ordinary event.
bool key_change(const SDL_Event& e) {
    return (e.type == SDL_KEYDOWN && e.key.repeat == 0) || e.type == SDL_KEYUP;
}

}  // namespace

int launcher_event_batch_take(LauncherEventBatch* batch, int wait_ms,
                              void (*route)(const SDL_Event& e, void* user), void* user) {
    SDL_Event e;
    bool got = false;
    if (batch->has_held) {
        e = batch->held;
        batch->has_held = false;
        got = true;
    } else {
        got = SDL_WaitEventTimeout(&e, wait_ms) != 0;
    }
    int routed = 0;
    bool changed = false;
    while (got) {
        if (key_change(e)) {
            // The second change is parked unrouted: with press A, release A, press B queued, this
            // batch routes one event, and the next routes the release and parks press B.
            if (changed) {
                batch->held = e;
                batch->has_held = true;
                break;
            }
            changed = true;
        }
        route(e, user);
        ++routed;
        got = SDL_PollEvent(&e) != 0;
    }
    return routed;
}
