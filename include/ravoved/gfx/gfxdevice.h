#pragma once

#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/string.h>
#include <ravoved/gfx/gfxsurface.h>

namespace Mivo {

class GfxFont;

/// One screen mode the display offers. The bit depth is the sum of the red, green and blue
/// bits: a mode of 8 bits per channel reports 24 whatever its alpha.
class MIVO_API ScreenModeInfo {
public:
    /// A mode of width x height pixels with bitDepth red + green + blue bits.
    ScreenModeInfo(int width, int height, int bitDepth)
        : width_(width), height_(height), bit_depth_(bitDepth) {}

    int getWidth() { return width_; }         ///< pixels
    int getHeight() { return height_; }       ///< pixels
    int getBitDepth() { return bit_depth_; }  ///< red + green + blue bits

private:
    int width_;
    int height_;
    int bit_depth_;
};

/// The graphics device a game draws with. Positions are pixels of the current screen mode,
/// origin at the top-left, y downwards; rectangles include both corners. Colours are
/// 0xAARRGGBB, of which the drawing calls use red, green and blue; the trailing alpha of every
/// drawing call is an opacity from 0.0 (invisible) to 1.0 (opaque). Drawing calls are queued
/// and drawn when the frame is presented (swapBuffers) or on flushCommandBuffer.
///
/// Lifetime: a queued blit or text holds its surface or font pointer until it is drawn.
/// Destroying a surface or font that queued commands still use, before swapBuffers or
/// flushCommandBuffer, is an error: draw the frame first, then destroy.
class MIVO_API GfxDevice {
public:
    GfxDevice() = default;
    virtual ~GfxDevice() {}
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    virtual bool initialize() = 0;    ///< prepares the device; true on success
    virtual void deinitialize() = 0;  ///< releases everything, back to before initialize
    /// Opens the window or full-screen mode; bitDepth 16, 24 or 32; true on success.
    virtual bool setScreenMode(int width, int height, int bitDepth, bool fullscreen) = 0;
    virtual int getScreenModeWidth() { return screen_width_; }         ///< 0 without a mode
    virtual int getScreenModeHeight() { return screen_height_; }       ///< 0 without a mode
    virtual int getScreenModeBitDepth() { return screen_bit_depth_; }  ///< 0 without a mode
    virtual std::vector<ScreenModeInfo*>& getScreenModes() = 0;        ///< the display's modes
    /// True when getScreenModes lists the mode
    virtual bool isScreenModeAvailable(int width, int height, int bitDepth) = 0;
    virtual void setWindowTitle(const String& title) = 0;  ///< the window's caption
    virtual void hideMouseCursor() = 0;  ///< hides the pointer and holds it to the window
    virtual void showMouseCursor() = 0;  ///< shows the pointer again
    virtual void swapBuffers() = 0;      ///< draws everything queued and presents the frame
    virtual bool wasWindowCloseButtonPressed() = 0;  ///< the close button was pressed
    virtual bool isMethodImplemented(MIVO_GFX_CAPS capability) = 0;  ///< capability offered
    /// True when the blit mode is offered
    virtual bool isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD method) = 0;
    virtual void set(int attribute, void* value) = 0;  ///< device-specific setting
    virtual void get(int attribute, void* value) = 0;  ///< device-specific query
    /// Limits later drawing; all 0: whole screen
    virtual void setClippingRegion(int x1, int y1, int x2, int y2) = 0;
    /// The clipping rectangle in effect
    virtual void getClippingRegion(int& x1, int& y1, int& x2, int& y2) = 0;
    virtual GfxSurface* createSurface() = 0;  ///< a new empty surface owned by the device
    /// Destroys one surface; flush or present first if queued blits still use it.
    virtual void destroySurface(GfxSurface* surface) = 0;
    virtual void destroyAllSurfaces() = 0;  ///< destroys every surface
    virtual GfxFont* createFont() = 0;      ///< a new font owned by the device
    /// Destroys one font; flush or present first if queued texts still use it.
    virtual void destroyFont(GfxFont* font) = 0;
    virtual void destroyAllFonts() = 0;  ///< destroys every font

    /// The drawing calls below draw nothing here; a device that draws overrides them. A blit or
    /// text keeps its surface or font pointer until the queue is drawn: keep those alive until
    /// then. A line between two points
    virtual void line(int x1, int y1, int x2, int y2, int color, float alpha);
    /// A rectangle outline
    virtual void box(int x1, int y1, int x2, int y2, int color, float alpha);
    /// A filled rectangle
    virtual void solidBox(int x1, int y1, int x2, int y2, int color, float alpha);
    virtual void clear(int color);  ///< fills the whole frame at once, unclipped
    /// The whole surface with its top-left corner at (x, y).
    virtual void blit(int x, int y, GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha);
    /// The source rectangle (srcX1, srcY1)-(srcX2, srcY2) of the surface at (x, y).
    virtual void blit(int x, int y, int srcX1, int srcY1, int srcX2, int srcY2, GfxSurface* surface,
                      MIVO_BLIT_MODE mode, float alpha);
    /// The whole surface resized by the factors; negative factors mirror.
    virtual void blitScaled(int x, int y, float scaleX, float scaleY, GfxSurface* surface,
                            MIVO_BLIT_MODE mode, float alpha);
    /// A source rectangle resized by the factors.
    virtual void blitScaled(int x, int y, float scaleX, float scaleY, int srcX1, int srcY1,
                            int srcX2, int srcY2, GfxSurface* surface, MIVO_BLIT_MODE mode,
                            float alpha);
    /// The whole surface centred on (x, y), turned clockwise by angle degrees.
    virtual void blitRotated(int x, int y, float angle, GfxSurface* surface, MIVO_BLIT_MODE mode,
                             float alpha);
    /// A source rectangle centred on (x, y), turned clockwise by angle degrees.
    virtual void blitRotated(int x, int y, float angle, int srcX1, int srcY1, int srcX2, int srcY2,
                             GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha);
    /// The whole surface centred on (x, y), scaled, then turned.
    virtual void blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY,
                                   GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha);
    /// A source rectangle centred on (x, y), scaled, then turned.
    virtual void blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY, int srcX1,
                                   int srcY1, int srcX2, int srcY2, GfxSurface* surface,
                                   MIVO_BLIT_MODE mode, float alpha);
    /// Text with its top-left corner at (x, y), in its own colour, never tinted.
    virtual void printAt(const String& text, int x, int y, int color, GfxFont* font, float alpha);
    /// UTF-8 text as printAt draws bytes, with any glyph the font has (GlGfxFont::printUtf8At);
    /// queued like printAt. Draws nothing on a device other than the GL device.
    void printUtf8At(const String& text, int x, int y, int color, GfxFont* font, float alpha);
    virtual void setTintingColor(unsigned int color) = 0;  ///< multiplies every later blit
    virtual unsigned int getTintingColor() = 0;            ///< the tint last requested
    virtual void enableVSynch() = 0;                  ///< presenting waits for the vertical retrace
    virtual void disableVSynch() = 0;                 ///< presenting does not wait
    virtual bool isVSynchEnabled() = 0;               ///< presenting waits for the vertical retrace
    virtual void flushCommandBuffer() = 0;            ///< draws everything queued now
    virtual unsigned int getPixel(int x, int y) = 0;  ///< one pixel of the frame, 0xAARRGGBB
    /// Writes one pixel of the frame at once
    virtual void putPixel(int x, int y, unsigned int color) = 0;

protected:
    int screen_width_ = 0;      ///< pixels; 0 without a screen mode
    int screen_height_ = 0;     ///< pixels; 0 without a screen mode
    int screen_bit_depth_ = 0;  ///< bits per pixel; 0 without a screen mode
};

}  // namespace Mivo
