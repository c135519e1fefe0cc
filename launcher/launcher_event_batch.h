// The events one launcher frame takes from SDL's queue. Dear ImGui reads a
// key as held or not when the frame starts, so a press and its release
// taken in one batch would never be seen, and two keys pressed in one
// frame race each other (a focus shortcut and the move that should follow
// it). A batch therefore carries at most one key change; the next one
// waits, in order, for the following frame. A slow frame on a busy machine
// no longer drops a short tap.
#pragma once

#include <SDL.h>

struct LauncherEventBatch {
    SDL_Event held{};  // the key change that ended the last batch
    bool has_held = false;
};

// Routes the next batch to `route`: waits up to `wait_ms` for a first event
// when none is held, then takes what is queued up to the second key change
// (a key going down for the first time or coming up; the repeats of a held
// key change nothing). Returns the number of events routed.
int launcher_event_batch_take(LauncherEventBatch* batch, int wait_ms,
                              void (*route)(const SDL_Event& e, void* user), void* user);
