// The renderer's side of OpenXR images: filling swap-chain images with the
// native-surface rectangle or an eye's view (with the mods' image surfaces
// drawn into the eye first), the colour program that converts for the swap
// chain's format, and whether the desktop window mirrors the headset. The
// bridge has no runtime, so nothing calls these in play. Called on the
// thread that owns the GL context; every GL state they touch is put back.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The rectangle of the current frame shown as the native surface.
typedef struct OpenxrNativeRequest {
    int x, y, w, h;
} OpenxrNativeRequest;

int openxr_copy_native(const OpenxrNativeRequest *ctx, uint32_t image_tex, int w, int h);
int openxr_copy_eye(int eye, uint32_t image_tex, int w, int h);
int openxr_surface_draw(int eye);
// Draws tex over (0, 0, w, h) of the bound framebuffer; 1 drawn, 0 when the
// program or its vertex array cannot be made.
int openxr_color_draw(uint32_t tex, int w, int h, int flip, float gamma, int linear);
// PSX_VR_DESKTOP_MIRROR, read on first use: 0 off, 1 default, 2 both eyes
// side by side, 3 right eye. The result is the bridge's running flag in
// modes 1..3.
int xr_mirror_active(void);
int xr_mirror_mode(void);
// The mode is read again on next use (tests).
void xr_mirror_forget(void);
// The present gamma the eye copies apply.
void openxr_set_present_gamma(float gamma);
// Deletes the GL objects (context teardown).
void openxr_images_free(void);

#ifdef __cplusplus
}
#endif
