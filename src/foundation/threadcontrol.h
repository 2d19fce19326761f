#pragma once

#include <cstddef>

#include <ravoved/foundation/thread.h>

// Settings of the library's own threads that games do not get.
namespace Mivo::ThreadControl {

// Applies from the next start(); 0 = the platform default.
void setStackSize(Thread& thread, std::size_t bytes);

// stop() calls it after setting stopRequested and before waiting; null clears it. For a body
// that blocks, so that it sees the request at once.
void setStopWaker(Thread& thread, void (*waker)(void* context), void* context);

}  // namespace Mivo::ThreadControl
