// SDL2 virtual gamepads for the input tests: SDL's gamepad subsystem on the
// dummy video driver, and a virtual joystick with a gamepad mapping whose
// buttons and axes a test sets (the triggers read 0..32767 from axes 4 and
// 5). No real device is needed.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace input_test {

// SDL's gamepads (and events) for one test, on the dummy video driver.
class SdlGamepads {
public:
    SdlGamepads() {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        had_driver_ = driver != nullptr;
        driver_ = driver ? driver : "";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
        EXPECT_TRUE(ok_) << SDL_GetError();
    }
    // SDL ends and the video driver choice is put back for later tests.
    ~SdlGamepads() {
        SDL_Quit();
        if (had_driver_)
            setenv("SDL_VIDEODRIVER", driver_.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool had_driver_ = false;
    std::string driver_;
};

// A virtual gamepad with the standard layout: buttons 0..14 are SDL's
// gamepad buttons of the same number, axes 0..5 its axes.
class VirtualPad {
public:
    explicit VirtualPad(const char* name, Uint16 product = 0x0001) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = 0x7E57;
        d.product_id = product;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        guid_ = guid;
        const std::string mapping =
            guid_ + "," + name +
            ",a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
            "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
            "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,";
        EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
        js_ = SDL_JoystickOpen(index);
        EXPECT_NE(js_, nullptr) << SDL_GetError();
        id_ = SDL_JoystickInstanceID(js_);
        // The triggers rest at 0.
        for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(js_, a, 0);
        SDL_JoystickUpdate();
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(js_, b, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void axis(int a, int v) {
        SDL_JoystickSetVirtualAxis(js_, a, Sint16(v));
        SDL_JoystickUpdate();
    }
    void detach() {
        if (!js_) return;
        SDL_JoystickClose(js_);
        js_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }
    SDL_JoystickID id() const { return id_; }
    const std::string& guid() const { return guid_; }

private:
    SDL_Joystick* js_ = nullptr;
    SDL_JoystickID id_ = -1;
    std::string guid_;
};

}  // namespace input_test
