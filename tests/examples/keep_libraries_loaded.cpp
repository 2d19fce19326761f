// Linked into the window examples of sanitizer builds only. Mesa leaks a little inside its GL
// driver and unloads the driver when the window library ends, so the leak report can no longer
// name it and the suppression by library name cannot match. Here no library is ever unloaded
// before the process ends: the report names the driver, and the suppression applies.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept {
    return 0;
}
