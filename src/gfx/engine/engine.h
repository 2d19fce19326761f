#pragma once

#include "gfx/engine/command.h"
#include "gfx/engine/framestate.h"
#include "gfx/engine/heapretention.h"
#include "gfx/engine/vertexbatch.h"

struct GLFWwindow;

namespace Mivo {

class GlGfxFont;
class String;

// What the device gives the engine: its queue and the state it keeps for drawing it, bound
// once to the device's own members.
struct GlDrawQueue {
    GlGfxCommand* commands;
    String* texts;
    unsigned int& count;
    int& clip_x1;
    int& clip_y1;
    int& clip_x2;
    int& clip_y2;
    float& tint_red;
    float& tint_green;
    float& tint_blue;
    unsigned int& bound_texture;
    int& screen_width;
    int& screen_height;
};

// Empties a text slot; a long text's memory goes back, a short one's is kept for the next.
void releaseTextSlot(String& slot);

// The one owner of GL state while the device draws: it sets the frame's state up and gives the
// game's back, merges the queue into runs by the state they need and draws each with one call.
class GlEngine {
public:
    explicit GlEngine(const GlDrawQueue& queue) : queue_(queue), batch_(queue.bound_texture) {}

    GLFWwindow* window() const { return window_; }  ///< the context drawn into, null when none
    void setWindow(GLFWwindow* window) {
        window_ = window;
        if (window == nullptr) {
            heap_pin_.release();  // nothing is drawn until the next window
        }
    }
    bool depthBuffer() const { return depth_buffer_; }  ///< windows open with a depth buffer
    void setDepthBuffer(bool on) { depth_buffer_ = on; }
    bool smoothing() const { return smoothing_; }  ///< new surfaces are filtered
    void setSmoothing(bool on) { smoothing_ = on; }

    void execute();       ///< draws every queued command in order; the device empties the queue
    void setUpFrame();    ///< saves the game's GL state and sets every value drawing relies on
    void restoreFrame();  ///< gives the game's GL state back
    /// Writes one pixel at once, outside the queue and unclipped, 0xAARRGGBB with its alpha.
    void putPixel(int x, int y, unsigned int color);
    void applyTint(unsigned int color);  ///< the tint for the blits that follow
    void executeSetClippingRegion(unsigned int index);
    void executeLine(unsigned int index);
    void executeBox(unsigned int index);
    void executeSolidBox(unsigned int index);
    void executeBlit(unsigned int index);
    void executeBlitRanged(unsigned int index);
    void executeTransformed(unsigned int index);  ///< a scaled or rotated blit, on its own
    void executePrintAtFont(unsigned int index);  ///< adds a text to the text run

private:
    // The run open while the queue draws: the state its commands share.
    struct Run {
        GLGFXDEVICE_COMMAND kind = GLGFXDEVICE_COMMAND_NONE;
        bool blending = false;
        GlGfxFont* font = nullptr;
    };

    struct BlitColor {
        GLfloat rgba[4];  // the tint with the command's opacity
    };

    void openRun(unsigned int index);
    void continueRun(unsigned int index);
    void endRun();
    void restartPrimitiveRun(unsigned int index);
    void restartBlitRun(unsigned int index);
    void setScissorBox();
    void useTextureAsIs(bool asIs);
    BlitColor blitColor(const GlGfxCommand& command) const;
    bool blitsTakeTextureAsIs(unsigned int first) const;

    GlDrawQueue queue_;
    GlVertexBatch batch_;
    GlFrameState frame_;
    Run run_;
    HeapTopPin heap_pin_;
    GLFWwindow* window_ = nullptr;
    bool texture_as_is_ = false;  // GL_REPLACE set instead of the frame's GL_MODULATE
    bool depth_buffer_ = true;
    bool smoothing_ = true;
};

}  // namespace Mivo
