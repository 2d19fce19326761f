#pragma once

namespace Mivo {

// Keeps freed heap memory in the process (true) or lets glibc give it back (false, its initial
// thresholds). Process-wide: only a game's explicit choice turns it on.
void setHeapRetention(bool retain);

}  // namespace Mivo
