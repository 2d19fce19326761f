#pragma once

// Mesa unloads its DRI driver when GLFW terminates; leaks inside the driver then show up with
// no module name, and the sanitizer's suppressions (by library name) cannot match them.
// Pinning the loaded driver keeps its name known. Call once a GL context exists.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace Mivo::Testing {

inline void pinLoadedGlDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace Mivo::Testing
