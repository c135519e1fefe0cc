// The software present path: an SDL renderer for the game window with one
// streaming ARGB texture, fed from a CPU staging buffer; the 24-bit staging
// of movie frames, the 60 FPS smoothing blend, the closing present with the
// screenshot hook, the paused redraw and the netplay hold of the last frame.
// Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/core/gpu_display.h"

struct SDL_Renderer;
struct SDL_Texture;

struct PresentRect {
    int x, y, w, h;
};

// 0 when renderer, texture and staging buffer exist (creating what is
// missing), -1 otherwise (no window, or creation failed with a message).
int ensure_sw_sdl_present();
// 1 when the renderer, texture and staging buffer all exist.
int sw_sdl_present_ready();
// 0 when the texture holds at least w x h (growing it), -1 on failure.
int ensure_sdl_present_texture(int w, int h);
// 1 when the staging buffer holds n pixels (growing it, contents kept).
int ensure_sdl_pixel_buf_capacity(std::size_t n);
std::uint32_t* sdl_pixel_buf();
// The staging buffer for the next frame: the frame last shown moves out of
// it first when the texture's kept image still lives there (the new frame
// is compared with it). A frame written whole takes the buffer the kept
// image leaves; otherwise the kept image is copied out and the staging
// buffer still holds the last frame under whatever the writer leaves out.
std::uint32_t* sw_present_begin_staging(bool written_whole);
std::size_t sdl_pixel_buf_capacity();
void sdl_present_texture_size(int* w, int* h);

// Stages a 24-bit display into `pixels` (stride pixels per row); the
// first frames after a cut-over into 24-bit mode are staged black.
void depth24_stage_scanout(const GpuDisplayInfo* info, std::uint32_t* pixels, int stride);
extern int s_d24_cutover_blank;

// 60 FPS smoothing of games that show each picture twice: blends each
// picture's first appearance 50/50 with the one before. In place.
void smooth_60_present(std::uint32_t* pixels, int w, int h, bool eligible);
int psx_smooth_60fps_set(int on);
void smooth_60_reset();

void psx_sdl_render_copy(SDL_Renderer* r, SDL_Texture* t, const PresentRect* src, const PresentRect* dst);
// Writes a pending screenshot, presents and notes slow presents.
void software_present_with_telemetry(SDL_Renderer* r);
// The host's overlays (on-screen display), drawn over the picture right
// before each software present, and whether they need a present of their
// own (a frame that repeats the last picture is not presented again
// otherwise; a null query with a drawer presents every frame). A null
// drawer draws nothing.
void sw_present_set_overlays(void (*draw)(SDL_Renderer* r), int (*needs_present)());

// Shows w x h pixels through the SDL renderer: the destination rectangle
// follows the logical presentation (4:3 frames centred, short frames
// letterboxed vertically). `ph` is the frame's present height, `cpu43`
// the 4:3 flag, `deep` a 24-bit frame. Only the rows that differ from the
// last image are uploaded, and while the window still shows that image the
// same way they are not presented again either (unless the overlays, a
// screenshot or a vsync-paced swap need the present). 1 when the picture
// is on screen.
int sw_present_image(const std::uint32_t* pixels, int w, int h, int ph, int cpu43, int deep);
// Clears to black and presents.
int sw_present_blank();

// Scale of the logical area and texture: the render scale, at most the 4x
// the software path's buffers are sized for (1 under netplay's CPU present).
int sw_present_scale();

// Destination rectangle of a software present (see sw_present_image).
PresentRect sw_present_dest_rect(int ph, int cpu43, int scale, int logical_w);
// Whether a copy to dst (logical coordinates) writes every pixel of the
// renderer's output: dst is the whole logical area and the logical area has
// the output's shape, so no bars show around it.
bool sw_present_covers_output(SDL_Renderer* r, const PresentRect& dst);
// Logical presentation width for an aspect num:den at a scale (640 when
// the result is not positive).
int sw_logical_width(int scale, int num, int den);

// Redraws the last software frame (pause, menu and rewind loops).
void rewind_pause_present();
// Re-presents the last frame at most once per frame period (8..33 ms)
// while netplay waits; returns 1 when it presented.
int netplay_hold_last_present_tick();

// Forgets the held rectangles and the smoothing history.
void sw_present_session_reset();
