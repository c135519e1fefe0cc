// The OpenGL entry points the renderer calls: the OpenGL 1.1 functions are
// linked from the system's GL library, every later one is looked up by name
// into a `p_` pointer when a context comes up. Only the renderer's own files
// include this header (it brings in the GL headers).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Required entry points, in loading order: bring-up fails when one is missing.
#define GL_REQUIRED_ENTRIES(X)                                             \
    X(PFNGLCREATESHADERPROC, glCreateShader)                               \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                     \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                     \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                               \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                               \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                     \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                     \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                     \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                     \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                     \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                   \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                             \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed) \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)               \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)           \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                         \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                       \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                 \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// Optional entry points: a missing one switches off the feature that needs
// it (GPU timing queries, deleting replaced programs, fences for the
// present thread and for the frames in flight).
#define GL_OPTIONAL_ENTRIES(X)                             \
    X(PFNGLGENQUERIESPROC, glGenQueries)                   \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                   \
    X(PFNGLENDQUERYPROC, glEndQuery)                       \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v) \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)             \
    X(PFNGLFENCESYNCPROC, glFenceSync)                     \
    X(PFNGLWAITSYNCPROC, glWaitSync)                       \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)           \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                   \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)

#define GL_DECLARE_ENTRY(type, name) extern type p_##name;
GL_REQUIRED_ENTRIES(GL_DECLARE_ENTRY)
GL_OPTIONAL_ENTRIES(GL_DECLARE_ENTRY)
#undef GL_DECLARE_ENTRY

// The driver's framebuffer binding; p_glBindFramebuffer is the renderer's
// redirect once the entry points are loaded.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// How entry points are looked up: SDL_GL_GetProcAddress unless replaced
// (null restores it). Tests put a lookup in front of the driver's.
typedef void *(*GlProcLookup)(const char *name);
void glapi_set_proc_lookup(GlProcLookup lookup);

// Looks every entry point up with the current lookup and installs the
// framebuffer redirect. Returns 1 when every required one was found; on 0,
// `missing` (when given) names the first missing one.
int glapi_load(const char **missing);
// Forgets every looked-up pointer (after the context is gone).
void glapi_clear(void);

// The renderer's replacement for glBindFramebuffer: binding framebuffer 0
// reaches the window (the present thread, when it exists, redirects it to
// its current slot); every other call goes straight to the driver.
void APIENTRY gl_bind_framebuffer_redirect(GLenum target, GLuint framebuffer);
