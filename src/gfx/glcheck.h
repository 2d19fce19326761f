#pragma once

// GL_CHECKED(call) makes the call; in builds with RAVOVED_GL_CHECKS (the Debug configuration)
// it then asks glGetError and, on an error, logs the call and the file and aborts, so the test
// that caused the error fails where it happened. Other builds make the bare call.
// Never wrap a call between glBegin and glEnd: glGetError is an error there itself.

#include <GL/gl.h>

namespace Mivo {

// Logs "GL error <code> after <call> in <file>:<line>" and aborts when glGetError reports one.
void checkGlError(const char* call, const char* file, int line);

}  // namespace Mivo

#ifdef RAVOVED_GL_CHECKS
#define GL_CHECKED(call)                                                                           \
    do {                                                                                           \
        call;                                                                                      \
        ::Mivo::checkGlError(#call, __FILE__, __LINE__);                                           \
    } while (false)
#else
#define GL_CHECKED(call) call
#endif
