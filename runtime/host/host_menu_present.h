#pragma once
// The software present path's overlays: the on-screen display, then the
// open save-state menu over the whole picture and the rewind strip sliding
// up from the bottom edge.

struct SDL_Renderer;

void host_overlays_draw_sdl(SDL_Renderer* renderer);
