#include "sfx/openallock.h"

namespace Mivo {

namespace {

// Constant-initialised, so it is there for the device's destructor at unload too.
constinit Mutex openal_mutex;

}  // namespace

Mutex& openAlMutex() {
    return openal_mutex;
}

}  // namespace Mivo
