// The NES build's keybinds.ini store: four players of eight buttons (SDL key
// names), the Zapper light-gun options and twelve free-camera keys. A
// missing file is written whole with the defaults; changes rewrite their own
// lines through the INI key writer. Players 0..3. The launcher's UI thread
// only.
#pragma once

constexpr int kNesPlayers = 4;
constexpr int kNesButtons = 8;
constexpr int kNesCameraKeys = 12;

void lmk_nes_binds_init(const char* path);
int lmk_nes_binds_get(const char* path, int player, int button);
void lmk_nes_binds_set(const char* path, int player, int button, int scancode);
void lmk_nes_binds_reset(const char* path, int player);
void lmk_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void lmk_nes_zapper_set(const char* path, int mouse, int crosshair);
int lmk_nes_camera_bind_get(const char* path, int index);
void lmk_nes_camera_bind_set(const char* path, int index, int scancode);
void lmk_nes_camera_bind_reset(const char* path);
