#include "gfx/engine/queuestamp.h"

#include <ravoved/gfx/glgfxdevice.h>

namespace Mivo {

namespace {

// Used on the thread that owns the GL context only, as the device is.
unsigned int current_generation = 1;  // stamps start at 0: nothing is queued at first
bool drawing_queue = false;

}  // namespace

void GlQueueStamps::stamp(unsigned int& generation) {
    generation = current_generation;
}

void GlQueueStamps::settle(unsigned int generation) {
    if (generation == current_generation && !drawing_queue) {
        GlGfxDevice::getInstance()->flushCommandBuffer();
    }
}

void GlQueueStamps::advance() {
    ++current_generation;
}

void GlQueueStamps::setDrawing(bool drawing) {
    drawing_queue = drawing;
}

}  // namespace Mivo
