// The launcher's open gamepads through SDL_GameController.

#include "launcher_gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A slot is in use exactly when pad is non-null; the zeroed state is a free slot. The array is
// shared by all functions here, and launcher_input_poll is the one that fills it.
struct Slot {
    SDL_JoystickID id;
    SDL_GameController* pad;
    bool gyro_on;  // this launcher switched the gyro on
};

Slot g_slots[kLauncherMaxPads];

Slot* slot_of(std::uint32_t id) {
    // The pad test must come first: a free slot has id 0, which SDL can also hand out as a real
    // instance id.
    for (Slot& s : g_slots)
        if (s.pad && static_cast<std::uint32_t>(s.id) == id) return &s;
    return nullptr;
}

void close_slot(Slot& s) {
    if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = Slot{};
}

}  // namespace

// Refreshes the slots and the list together. Pads already open are found by instance id and keep
// their slot, new ones are opened, and slots that did not make the list are closed at the end.
int launcher_input_poll(LauncherGamepadInfo* list, int capacity, int want_gyro) {
    if (!list || capacity < 1) return 0;
    if (capacity > kLauncherMaxPads) capacity = kLauncherMaxPads;
    // The list must hold min(capacity, 8) entries. Clearing them first leaves gyro_valid and gyro
    // at 0 unless a reading below succeeds.
    std::memset(list, 0, sizeof(LauncherGamepadInfo) * static_cast<std::size_t>(capacity));
    int count = 0;
    const int joysticks = SDL_NumJoysticks();
    for (int i = 0; i < joysticks && count < capacity; ++i) {
        if (!SDL_IsGameController(i)) continue;
        LauncherGamepadInfo& e = list[count];
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(e.name, sizeof e.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), e.guid, sizeof e.guid);
        Slot* s = slot_of(static_cast<std::uint32_t>(id));
        if (!s) {
            for (Slot& free_slot : g_slots) {
                if (!free_slot.pad) {
                    s = &free_slot;
                    break;
                }
            }
            if (!s) continue;  // all eight slots taken: the pad is skipped
            s->pad = SDL_GameControllerOpen(i);
            if (!s->pad) {
                *s = Slot{};
                continue;
            }
            s->id = id;
            char* mapping = SDL_GameControllerMapping(s->pad);
            std::printf("[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                        static_cast<unsigned>(id), e.name, e.guid[0] ? e.guid : "unknown", mapping ? mapping : "");
            // SDL allocates the mapping string for the caller, so it is released here.
            if (mapping) SDL_free(mapping);
        }
        e.instance_id = static_cast<std::uint32_t>(id);
        // The sensor is switched on once per open pad; when that fails gyro_on stays false and the
        // next poll tries again. Element 2 is SDL's angular speed around the z axis, in radians
        // per second.
        if (want_gyro) {
            if (!s->gyro_on && SDL_GameControllerHasSensor(s->pad, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                s->gyro_on = true;
            float v[3] = {};
            if (s->gyro_on && SDL_GameControllerGetSensorData(s->pad, SDL_SENSOR_GYRO, v, 3) == 0) {
                e.gyro_valid = 1;
                e.gyro = v[2];
            }
        } else if (s->gyro_on) {
            SDL_GameControllerSetSensorEnabled(s->pad, SDL_SENSOR_GYRO, SDL_FALSE);
            s->gyro_on = false;
        }
        ++count;
    }
    // Closes unplugged pads and also attached ones beyond the capacity: after a poll of 3 pads, a
    // poll with capacity 2 closes the one left out.
    for (Slot& s : g_slots) {
        if (!s.pad) continue;
        bool listed = false;
        for (int i = 0; i < count; ++i)
            if (list[i].instance_id == static_cast<std::uint32_t>(s.id)) listed = true;
        if (!listed) close_slot(s);
    }
    return count;
}

std::uint32_t launcher_input_gamepad_button_mask(std::uint32_t instance_id) {
    Slot* s = slot_of(instance_id);
    if (!s) return 0;
    std::uint32_t mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 26; ++b)
        if (SDL_GameControllerGetButton(s->pad, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
    return mask;
}

int launcher_input_gamepad_at_rest(std::uint32_t instance_id) {
    Slot* s = slot_of(instance_id);
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(instance_id) != 0) return 0;
    // The six axes are both sticks and both triggers. A value of 7999 still counts as rest and
    // 8000 does not, so slight stick drift passes.
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(s->pad, static_cast<SDL_GameControllerAxis>(a));
        if (v > 7999 || v < -7999) return 0;
    }
    return 1;
}

void launcher_input_shutdown() {
    for (Slot& s : g_slots)
        if (s.pad) close_slot(s);
}

int launcher_input_open_count() {
    int n = 0;
    for (const Slot& s : g_slots)
        if (s.pad) ++n;
    return n;
}
