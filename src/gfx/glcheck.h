#pragma once

// GL_CHECKED(call) makes the call; in builds with RAVOVED_GL_CHECKS (the Debug configuration)
// it asks glGetError before and after it and, on an error, logs the call and the file and
// aborts, so the test that caused the error fails where it happened. An error already pending
// before the call was left by someone else (the game, or an unchecked call) and is reported as
// such rather than blamed on this call. Other builds make the bare call.
// Never wrap a call between glBegin and glEnd: glGetError is an error there itself.

#include <GL/gl.h>

namespace Mivo {

// Logs "GL error <code> after <call> in <file>:<line>" and aborts when glGetError reports one.
void checkGlError(const char* call, const char* file, int line);
// Logs "GL error <code> pending before <call> in <file>:<line>" and aborts when one is.
void checkPendingGlError(const char* call, const char* file, int line);

}  // namespace Mivo

#ifdef RAVOVED_GL_CHECKS
#define GL_CHECKED(call)                                                                           \
    do {                                                                                           \
        ::Mivo::checkPendingGlError(#call, __FILE__, __LINE__);                                    \
        call;                                                                                      \
        ::Mivo::checkGlError(#call, __FILE__, __LINE__);                                           \
    } while (false)
#else
#define GL_CHECKED(call) call
#endif
