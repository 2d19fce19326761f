#include "gfx/glcheck.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/logline.h"

namespace Mivo {

namespace {

void reportGlError(const char* when, const char* call, const char* file, int line) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return;
    }
    logLine("GL error ", static_cast<int>(error), when, call, " in ", file, ":", line, "\n");
    // The log may have no sink; the reason for the abort must still reach the developer.
    std::fprintf(stderr, "GL error %d%s%s in %s:%d\n", static_cast<int>(error), when, call, file,
                 line);
    std::abort();
}

}  // namespace

void checkGlError(const char* call, const char* file, int line) {
    reportGlError(" after ", call, file, line);
}

void checkPendingGlError(const char* call, const char* file, int line) {
    reportGlError(" pending before ", call, file, line);
}

}  // namespace Mivo
