#pragma once

namespace Mivo {

// Keeps freed heap memory in the process (true) or lets glibc give it back (false, its initial
// thresholds). Process-wide: only a game's explicit choice turns it on.
void setHeapRetention(bool retain);

// One block kept at the top of the heap, moved up after each frame is queued to the driver:
// the megabytes llvmpipe frees below it when the frame is drawn cannot be trimmed off the top,
// so the next frame reuses them instead of faulting fresh pages in. Changes no allocator
// setting; costs the block and keeps the heap at the size a frame needs.
class HeapTopPin {
public:
    HeapTopPin() = default;
    HeapTopPin(const HeapTopPin&) = delete;
    HeapTopPin& operator=(const HeapTopPin&) = delete;
    ~HeapTopPin();

    void renew();  ///< a new block at the current top, then the old one goes

private:
    void* block_ = nullptr;
};

}  // namespace Mivo
