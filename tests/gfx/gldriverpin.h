#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace Mivo::Testing {

// Mesa's software driver leaks a little on every display it closes and is unloaded when the
// windowing library shuts down; held loaded, its leaks keep its name for the suppression file.
// ThreadSanitizer cannot go on when a library it was told to ignore is unloaded, so under it
// Mesa's GLX vendor library is held too (elsewhere that would break the next initialisation).
// Call while a GL context exists.
inline void keepGraphicsDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name == nullptr) {
                return 0;
            }
            bool keep = std::strstr(info->dlpi_name, "_dri.so") != nullptr;
#ifdef __SANITIZE_THREAD__
            keep = keep || std::strstr(info->dlpi_name, "libGLX_mesa.so") != nullptr;
#endif
            if (keep) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace Mivo::Testing
