// render/gl_api: the table of GL entry points fetched at run time.
// The extension loader fills it once per context; everything that draws with
// shaders, multitexturing or framebuffer objects calls through it
// (render::glUseProgram, ...). The names sit in this namespace, so they never
// collide with the library's own exported symbols.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

namespace render {

// The shader and multitexture entry points, in the order the loader fetches them.
#define DEMOPLAY_GL_ENTRY_POINTS(X) \
    X(glBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
    X(glDrawBuffers, PFNGLDRAWBUFFERSPROC) \
    X(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC) \
    X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC) \
    X(glStencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC) \
    X(glAttachShader, PFNGLATTACHSHADERPROC) \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC) \
    X(glCompileShader, PFNGLCOMPILESHADERPROC) \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC) \
    X(glCreateShader, PFNGLCREATESHADERPROC) \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC) \
    X(glDeleteShader, PFNGLDELETESHADERPROC) \
    X(glDetachShader, PFNGLDETACHSHADERPROC) \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC) \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC) \
    X(glGetAttachedShaders, PFNGLGETATTACHEDSHADERSPROC) \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC) \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC) \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC) \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
    X(glGetShaderSource, PFNGLGETSHADERSOURCEPROC) \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
    X(glGetUniformfv, PFNGLGETUNIFORMFVPROC) \
    X(glGetUniformiv, PFNGLGETUNIFORMIVPROC) \
    X(glGetVertexAttribdv, PFNGLGETVERTEXATTRIBDVPROC) \
    X(glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVPROC) \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC) \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC) \
    X(glIsProgram, PFNGLISPROGRAMPROC) \
    X(glIsShader, PFNGLISSHADERPROC) \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC) \
    X(glShaderSource, PFNGLSHADERSOURCEPROC) \
    X(glUseProgram, PFNGLUSEPROGRAMPROC) \
    X(glUniform1f, PFNGLUNIFORM1FPROC) \
    X(glUniform2f, PFNGLUNIFORM2FPROC) \
    X(glUniform3f, PFNGLUNIFORM3FPROC) \
    X(glUniform4f, PFNGLUNIFORM4FPROC) \
    X(glUniform1i, PFNGLUNIFORM1IPROC) \
    X(glUniform2i, PFNGLUNIFORM2IPROC) \
    X(glUniform3i, PFNGLUNIFORM3IPROC) \
    X(glUniform4i, PFNGLUNIFORM4IPROC) \
    X(glUniform1fv, PFNGLUNIFORM1FVPROC) \
    X(glUniform2fv, PFNGLUNIFORM2FVPROC) \
    X(glUniform3fv, PFNGLUNIFORM3FVPROC) \
    X(glUniform4fv, PFNGLUNIFORM4FVPROC) \
    X(glUniform1iv, PFNGLUNIFORM1IVPROC) \
    X(glUniform2iv, PFNGLUNIFORM2IVPROC) \
    X(glUniform3iv, PFNGLUNIFORM3IVPROC) \
    X(glUniform4iv, PFNGLUNIFORM4IVPROC) \
    X(glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC) \
    X(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC) \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC) \
    X(glValidateProgram, PFNGLVALIDATEPROGRAMPROC) \
    X(glVertexAttrib1d, PFNGLVERTEXATTRIB1DPROC) \
    X(glVertexAttrib1dv, PFNGLVERTEXATTRIB1DVPROC) \
    X(glVertexAttrib1f, PFNGLVERTEXATTRIB1FPROC) \
    X(glVertexAttrib1fv, PFNGLVERTEXATTRIB1FVPROC) \
    X(glVertexAttrib1s, PFNGLVERTEXATTRIB1SPROC) \
    X(glVertexAttrib1sv, PFNGLVERTEXATTRIB1SVPROC) \
    X(glVertexAttrib2d, PFNGLVERTEXATTRIB2DPROC) \
    X(glVertexAttrib2dv, PFNGLVERTEXATTRIB2DVPROC) \
    X(glVertexAttrib2f, PFNGLVERTEXATTRIB2FPROC) \
    X(glVertexAttrib2fv, PFNGLVERTEXATTRIB2FVPROC) \
    X(glVertexAttrib2s, PFNGLVERTEXATTRIB2SPROC) \
    X(glVertexAttrib2sv, PFNGLVERTEXATTRIB2SVPROC) \
    X(glVertexAttrib3d, PFNGLVERTEXATTRIB3DPROC) \
    X(glVertexAttrib3dv, PFNGLVERTEXATTRIB3DVPROC) \
    X(glVertexAttrib3f, PFNGLVERTEXATTRIB3FPROC) \
    X(glVertexAttrib3fv, PFNGLVERTEXATTRIB3FVPROC) \
    X(glVertexAttrib3s, PFNGLVERTEXATTRIB3SPROC) \
    X(glVertexAttrib3sv, PFNGLVERTEXATTRIB3SVPROC) \
    X(glVertexAttrib4Nbv, PFNGLVERTEXATTRIB4NBVPROC) \
    X(glVertexAttrib4Niv, PFNGLVERTEXATTRIB4NIVPROC) \
    X(glVertexAttrib4Nsv, PFNGLVERTEXATTRIB4NSVPROC) \
    X(glVertexAttrib4Nub, PFNGLVERTEXATTRIB4NUBPROC) \
    X(glVertexAttrib4Nubv, PFNGLVERTEXATTRIB4NUBVPROC) \
    X(glVertexAttrib4Nuiv, PFNGLVERTEXATTRIB4NUIVPROC) \
    X(glVertexAttrib4Nusv, PFNGLVERTEXATTRIB4NUSVPROC) \
    X(glVertexAttrib4bv, PFNGLVERTEXATTRIB4BVPROC) \
    X(glVertexAttrib4d, PFNGLVERTEXATTRIB4DPROC) \
    X(glVertexAttrib4dv, PFNGLVERTEXATTRIB4DVPROC) \
    X(glVertexAttrib4f, PFNGLVERTEXATTRIB4FPROC) \
    X(glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC) \
    X(glVertexAttrib4iv, PFNGLVERTEXATTRIB4IVPROC) \
    X(glVertexAttrib4s, PFNGLVERTEXATTRIB4SPROC) \
    X(glVertexAttrib4sv, PFNGLVERTEXATTRIB4SVPROC) \
    X(glVertexAttrib4ubv, PFNGLVERTEXATTRIB4UBVPROC) \
    X(glVertexAttrib4uiv, PFNGLVERTEXATTRIB4UIVPROC) \
    X(glVertexAttrib4usv, PFNGLVERTEXATTRIB4USVPROC) \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
    X(glBindTextureEXT, PFNGLBINDTEXTUREEXTPROC) \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)

// Kept by hand, and it counts the first list only: it has to change whenever an entry is added to
// or removed from DEMOPLAY_GL_ENTRY_POINTS. The 11 framebuffer and 5 query entries are outside it,
// so the loader looks up 95 + 11 + 5 = 111 names. The lists do not use this number, so a mismatch
// would not stop them from compiling.
inline constexpr int GLEntryPointCount = 95;

// Framebuffer objects for the frame surface and the off-screen face captures, fetched beside the list above.
#define DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(X) \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)

// Occlusion queries for the editor's object pick, fetched beside the lists above;
// the pick does without them (names nothing) where they are missing.
#define DEMOPLAY_GL_QUERY_ENTRY_POINTS(X) \
    X(glGenQueries, PFNGLGENQUERIESPROC) \
    X(glDeleteQueries, PFNGLDELETEQUERIESPROC) \
    X(glBeginQuery, PFNGLBEGINQUERYPROC) \
    X(glEndQuery, PFNGLENDQUERYPROC) \
    X(glGetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC)

// Each list applies the macro it is given to its name and type pairs, so declaration and loading
// share one source and cannot drift apart. X(glUseProgram, PFNGLUSEPROGRAMPROC) becomes `extern
// PFNGLUSEPROGRAMPROC glUseProgram;` here, while the loader turns the same entry into an
// assignment from a lookup of the string "glUseProgram". A misspelt name therefore compiles and
// only shows up in the lookup. A new entry needs a trailing backslash unless it is the last, or
// the list ends early. Only this helper is undefined afterwards; the lists stay defined for the
// loader.
#define DEMOPLAY_DECLARE_GL_POINTER(name, type) extern type name;
// These lines only declare the pointers; each one also needs a single definition in some source
// file. Inside namespace render an unqualified glBindFramebuffer finds the pointer, while names
// absent from the lists, such as glClear or glGetIntegerv, fall through to the library's global
// functions. Code in other namespaces has to write render::glUseProgram. A call before
// loadGLExtensions has succeeded goes through an unfilled pointer, which is why makeFrameSurface
// and bindFrameSurface test theirs first. The PFN types carry the platform's calling convention,
// so a pointer must keep the exact type listed.
DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_DECLARE_GL_POINTER)
DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_DECLARE_GL_POINTER)
DEMOPLAY_GL_QUERY_ENTRY_POINTS(DEMOPLAY_DECLARE_GL_POINTER)
#undef DEMOPLAY_DECLARE_GL_POINTER

} // namespace render
