#pragma once

namespace Mivo {

// Which queue last named a surface or font. Each queue the device fills gets a new generation,
// and a command stamps what it names with it. Before a stamped object is destroyed or reloaded
// the queue is drawn, so no command is left pointing at freed memory or a deleted texture.
struct GlQueueStamps {
    static void stamp(unsigned int& generation);  ///< a command naming the object was queued
    static void settle(unsigned int generation);  ///< draws the queue if it names the object
    static void advance();  ///< the queue was drawn or dropped: every stamp is out of date
    static void setDrawing(bool drawing);  ///< while the queue draws, nothing settles again
};

}  // namespace Mivo
