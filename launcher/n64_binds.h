// The N64 build's input.cfg store: per input, two slots of keyboard and
// gamepad sources ("<dev>.<input>.<idx>=<field>", dev "kb" or "pad", fields
// key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | joybtn:<n> |
// joyaxis+:<n> | joyaxis-:<n> | none). A missing file leaves the defaults;
// every change is published at once. The launcher's UI thread only.
#pragma once

#include <cstddef>

constexpr int kN64Inputs = 18;

int lmk_n64_binds_init(const char* path);
// kind 0 none (value -1), 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-.
void lmk_n64_binds_get(const char* path, int dev, int input, int slot, int* kind, int* value);
void lmk_n64_binds_set(const char* path, int dev, int input, int slot, int kind, int value);
void lmk_n64_binds_reset_device(const char* path, int dev);
void lmk_n64_binds_label(int kind, int value, char* buf, std::size_t size);
