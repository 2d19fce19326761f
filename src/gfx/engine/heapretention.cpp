#include "gfx/engine/heapretention.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace Mivo {

namespace {

// The GL driver frees and takes again megabytes each frame; at glibc's thresholds the top of
// the heap goes back to the kernel every time and is faulted in again.
constexpr int retained_trim_threshold = 256 * 1024 * 1024;
constexpr int retained_mmap_threshold = 32 * 1024 * 1024;  // glibc's largest on 64 bits
constexpr int initial_threshold = 128 * 1024;              // glibc's start for both
// Larger than the driver's 64 KiB blocks, whose freed holes would hold it low in the heap, and
// under glibc's mmap threshold, above which it would be mapped apart from the heap.
constexpr std::size_t pin_bytes = 96 * 1024;

}  // namespace

void setHeapRetention(bool retain) {
    mallopt(M_TRIM_THRESHOLD, retain ? retained_trim_threshold : initial_threshold);
    mallopt(M_MMAP_THRESHOLD, retain ? retained_mmap_threshold : initial_threshold);
}

HeapTopPin::~HeapTopPin() {
    release();
}

void HeapTopPin::release() {
    std::free(block_);
    block_ = nullptr;
}

// The higher block stays: one from a hole lower down would let the top go again.
void HeapTopPin::renew() {
    void* block = std::malloc(pin_bytes);
    if (block == nullptr) {
        return;
    }
    if (block_ == nullptr ||
        reinterpret_cast<std::uintptr_t>(block) > reinterpret_cast<std::uintptr_t>(block_)) {
        std::swap(block, block_);
    }
    std::free(block);
}

}  // namespace Mivo
