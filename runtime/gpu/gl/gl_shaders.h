// The renderer's GLSL sources (shaders/*.vert and *.frag, compiled into the
// library at build time).
#pragma once

// Declares the shader texts as arrays of unknown size, which decay to the const char pointers that
// compile_shader and build_program_ex take; sizeof cannot be used on them here. A const array has
// internal linkage by default in C++, so each definition needs extern or this declaration in view
// to link.
extern const char kGlslFullscreenVert[];
extern const char kGlslVramPixelVert[];
extern const char kGlslVramPixelShiftedVert[];
extern const char kGlslVramCopyFrag[];
extern const char kGlslVramPackFrag[];
extern const char kGlslMaskStencilFrag[];
extern const char kGlslPresentVert[];
extern const char kGlslPresentFrag[];
extern const char kGlslInterpFrag[];
extern const char kGlslDrawGeoVert[];
extern const char kGlslDrawGeoFrag[];
extern const char kGlslDrawTexVert[];
extern const char kGlslDrawTexFrag[];
extern const char kGlslWideFeedbackVert[];
extern const char kGlslWideFeedbackFrag[];
extern const char kGlslDynToLowFrag[];
extern const char kGlslDynSeedFrag[];
extern const char kGlslDynRescaleFrag[];
extern const char kGlslPfxFillFrag[];
extern const char kGlslPfxMaskMapFrag[];
extern const char kGlslPfxDepthMapFrag[];
extern const char kGlslXrColorFrag[];
extern const char kGlslXrSurfaceVert[];
extern const char kGlslXrSurfaceFrag[];
