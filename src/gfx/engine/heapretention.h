#pragma once

namespace Mivo {

// Keeps freed heap memory in the process (true) or lets glibc give it back (false, its initial
// thresholds). Process-wide: only a game's explicit choice turns it on.
void setHeapRetention(bool retain);

// One block kept at the top of the heap, moved up after each frame is queued to the driver:
// the megabytes llvmpipe frees below it when the frame is drawn cannot be trimmed off the top,
// so the next frame reuses them instead of faulting fresh pages in. Changes no allocator
// setting; costs the block, and the heap does not shrink below the highest top it held until
// it is released.
class HeapTopPin {
public:
    HeapTopPin() = default;
    HeapTopPin(const HeapTopPin&) = delete;
    HeapTopPin& operator=(const HeapTopPin&) = delete;
    ~HeapTopPin();

    void renew();    ///< keeps the higher of its block and a new one
    void release();  ///< no block held: the heap may shrink again

private:
    void* block_ = nullptr;
};

}  // namespace Mivo
