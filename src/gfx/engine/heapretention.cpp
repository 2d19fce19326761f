#include "gfx/engine/heapretention.h"

#include <malloc.h>

namespace Mivo {

namespace {

// The GL driver frees and takes again megabytes each frame; at glibc's thresholds the top of
// the heap goes back to the kernel every time and is faulted in again.
constexpr int retained_trim_threshold = 256 * 1024 * 1024;
constexpr int retained_mmap_threshold = 32 * 1024 * 1024;  // glibc's largest on 64 bits
constexpr int initial_threshold = 128 * 1024;              // glibc's start for both

}  // namespace

void setHeapRetention(bool retain) {
    mallopt(M_TRIM_THRESHOLD, retain ? retained_trim_threshold : initial_threshold);
    mallopt(M_MMAP_THRESHOLD, retain ? retained_mmap_threshold : initial_threshold);
}

}  // namespace Mivo
