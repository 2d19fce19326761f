#pragma once

#include <memory>
#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/string.h>
#include <ravoved/gfx/gfxdevice.h>

struct GLFWwindow;

namespace Mivo {

class GlGfxSurface;
class GlGfxFont;
class GlEngine;
struct GlGfxCommand;
enum GLGFXDEVICE_COMMAND : int;

/// Device settings for GlGfxDevice::set.
enum GLGFXDEVICE_ATTRIBUTE : int {
    /// value points to a bool: true (the default) opens windows with 16 depth-buffer bits,
    /// false without a depth buffer, which software renderers draw faster; rotated blits may
    /// then differ by a level on some drivers and clear() clears the colour only. Applied at
    /// the next setScreenMode and kept until set again.
    GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER = 1,
    /// value points to a bool: the smoothing of the surfaces the device makes from now on
    /// (GlGfxSurface::setSmoothing); true, filtered, is the default. false: nearest sampling.
    GLGFXDEVICE_ATTRIBUTE_SMOOTHING = 2,
    /// value points to a bool: true keeps freed heap memory in the process instead of giving
    /// it back to the kernel each frame (two mallopt thresholds raised: M_TRIM_THRESHOLD and
    /// M_MMAP_THRESHOLD), which saves the page faults of memory the GL driver frees and takes
    /// again every frame. It changes the whole process's allocator, so it is off unless set;
    /// false puts glibc's defaults back.
    GLGFXDEVICE_ATTRIBUTE_HEAP_RETENTION = 3
};

/// The OpenGL graphics device on a GLFW window: the library's only graphics device, one static
/// object reached through getInstance() (or getGfxDevice()). Drawing calls are checked and
/// recorded in a queue of commandCapacity commands that is drawn in one batch when the frame
/// is presented, when the queue is full, or on flushCommandBuffer(). Use it from one thread,
/// the one that set the screen mode: it owns the OpenGL context. Queued blits and texts hold
/// their surface and font pointers until drawn: destroying or reloading a surface or font that
/// queued commands still name first draws the queue (as flushCommandBuffer does), so those
/// commands show what they were given and never touch freed memory. The drawing sets every GL
/// state it relies on and gives the game's back afterwards.
class MIVO_API GlGfxDevice : public GfxDevice {
public:
    static constexpr unsigned int commandCapacity = 10000;  ///< commands queued per batch
    static constexpr unsigned int textSlotBytes = 256;  ///< longer queued texts freed once drawn
    static constexpr int depthBufferBits = 16;          ///< depth bits of a window by default

    GlGfxDevice();            ///< no window, nothing initialised
    ~GlGfxDevice() override;  ///< deinitialize()

    static constexpr GlGfxDevice* getInstance() { return &instance_; }  ///< the one device

    bool initialize() override;    ///< starts the windowing library; true at once when done
    void deinitialize() override;  ///< destroys fonts, surfaces and the window; stops GLFW
    /// Closes any open window, opens a new one titled "mivo - gl mode", black, unclipped.
    bool setScreenMode(int width, int height, int bitDepth, bool fullscreen) override;
    std::vector<ScreenModeInfo*>& getScreenModes() override;  ///< asked once, then kept
    /// True for an exact match in getScreenModes()
    bool isScreenModeAvailable(int width, int height, int bitDepth) override;
    void setWindowTitle(const String& title) override;  ///< the window's caption
    void hideMouseCursor() override;  ///< hides the pointer; the mouse then moves relatively
    void showMouseCursor() override;  ///< the normal pointer
    void swapBuffers() override;      ///< draws the queue, presents, processes window events
    bool wasWindowCloseButtonPressed() override;  ///< stays true until the next screen mode
    bool isMethodImplemented(MIVO_GFX_CAPS capability) override;  ///< 4 and 7 to 16
    /// True for modes 0 and 1
    bool isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD method) override;
    void set(int attribute, void* value) override;  ///< a GLGFXDEVICE_ATTRIBUTE; others ignored
    void get(int attribute, void* value) override;  ///< does nothing
    /// Queued; when drawn, a rectangle reaching outside the screen is ignored.
    void setClippingRegion(int x1, int y1, int x2, int y2) override;
    /// The clipping rectangle as of the last drawn clipping command
    void getClippingRegion(int& x1, int& y1, int& x2, int& y2) override;
    GfxSurface* createSurface() override;        ///< a new registered surface; null on failure
    GlGfxSurface* createSurfaceNoRegistering();  ///< a new surface the caller owns
    /// Null: nothing. Queued blits of the surface are drawn first.
    void destroySurface(GfxSurface* surface) override;
    void destroyAllSurfaces() override;  ///< every registered surface
    GfxFont* createFont() override;      ///< a new font owned by the device
    /// Null: nothing. Queued texts of the font are drawn first.
    void destroyFont(GfxFont* font) override;
    void destroyAllFonts() override;  ///< every font
    /// Queued line
    void line(int x1, int y1, int x2, int y2, int color, float alpha) override;
    /// Queued outline through the corner pixels
    void box(int x1, int y1, int x2, int y2, int color, float alpha) override;
    /// Queued box covering both corners
    void solidBox(int x1, int y1, int x2, int y2, int color, float alpha) override;
    void clear(int color) override;  ///< fills now, drops the queue, resets the tint
    /// Queued; null or foreign surface: nothing
    void blit(int x, int y, GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued; rectangle inside image
    void blit(int x, int y, int srcX1, int srcY1, int srcX2, int srcY2, GfxSurface* surface,
              MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued
    void blitScaled(int x, int y, float scaleX, float scaleY, GfxSurface* surface,
                    MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued
    void blitScaled(int x, int y, float scaleX, float scaleY, int srcX1, int srcY1, int srcX2,
                    int srcY2, GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued
    void blitRotated(int x, int y, float angle, GfxSurface* surface, MIVO_BLIT_MODE mode,
                     float alpha) override;
    /// Queued
    void blitRotated(int x, int y, float angle, int srcX1, int srcY1, int srcX2, int srcY2,
                     GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued
    void blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY,
                           GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued
    void blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY, int srcX1,
                           int srcY1, int srcX2, int srcY2, GfxSurface* surface,
                           MIVO_BLIT_MODE mode, float alpha) override;
    /// Queued; null font or empty text: nothing
    void printAt(const String& text, int x, int y, int color, GfxFont* font, float alpha) override;
    /// Queued UTF-8 text, drawn with GlGfxFont::printUtf8At's glyphs; checked as printAt.
    void printUtf8At(const String& text, int x, int y, int color, GfxFont* font, float alpha);
    void setTintingColor(unsigned int color) override;         ///< queued when it changes the tint
    unsigned int getTintingColor() override;                   ///< the tint last requested
    void enableVSynch() override;                              ///< swap interval 1
    void disableVSynch() override;                             ///< swap interval 0
    bool isVSynchEnabled() override;                           ///< as last set; off after a mode
    void flushCommandBuffer() override;                        ///< draws the queue now
    unsigned int getPixel(int x, int y) override;              ///< 0 outside the screen
    void putPixel(int x, int y, unsigned int color) override;  ///< ignored outside the screen

    static int windowCloseCallback();  ///< notes the close button; 0: the window stays open
    void setWindowClosed();            ///< notes the close button
    GLFWwindow* getWindow();           ///< the open window, null when none (input classes)

protected:
    void flushCommands();  ///< empties the queue without drawing it
    /// Appends one command to the queue, drawing the queue first when it is full.
    void pushCommand(GLGFXDEVICE_COMMAND kind, int x, int y, int x2, int y2, int srcX1, int srcY1,
                     int srcX2, int srcY2, float scaleX, float scaleY, float angle,
                     unsigned int color, MIVO_BLIT_MODE mode, GlGfxSurface* surface, GfxFont* font,
                     const char* text, float alpha);
    void executeCommands();                             ///< draws every queued command in order
    void setupExecutionEnvironment();                   ///< saves the GL state, sets up 2D drawing
    void restoreOldEnvironment();                       ///< gives the saved GL state back
    void executeSetClippingRegion(unsigned int index);  ///< draws a clipping command
    void executeLine(unsigned int index);               ///< draws a line command
    void executeBox(unsigned int index);                ///< draws a box command
    void executeSolidBox(unsigned int index);           ///< draws a solid box command
    void executeBlit(unsigned int index);               ///< draws a whole-surface blit
    void executeBlitRanged(unsigned int index);         ///< draws a source-rectangle blit
    void executePrintAtFont(unsigned int index);        ///< adds a text to the text run

    std::vector<GlGfxSurface*> surfaces_;        ///< registered surfaces, creation order; owned
    std::vector<GlGfxFont*> fonts_;              ///< fonts, creation order; owned
    int clip_x1_ = 0;                            ///< clipping rectangle in effect, corners included
    int clip_y1_ = 0;                            ///< top edge of the clipping rectangle
    int clip_x2_ = 0;                            ///< right edge of the clipping rectangle
    int clip_y2_ = 0;                            ///< bottom edge of the clipping rectangle
    bool initialized_ = false;                   ///< the windowing library is started
    std::vector<ScreenModeInfo*> screen_modes_;  ///< display modes once asked; owned
    std::unique_ptr<GlGfxCommand[]> commands_;   ///< the queue, commandCapacity records
    std::unique_ptr<String[]> command_texts_;    ///< texts of queued printAt commands
    unsigned int command_count_ = 0;             ///< queued commands
    unsigned int bound_texture_ = 0;             ///< texture bound while the queue draws
    bool close_pressed_ = false;                 ///< the window's close button was pressed
    bool vsync_ = false;                         ///< presenting waits for the retrace
    unsigned int tinting_color_ = 0xFFFFFF;      ///< the tint last requested
    float tint_red_ = 1.0f;                      ///< tint in effect while drawing, 0 to 1
    float tint_green_ = 1.0f;                    ///< green of the tint in effect, 0 to 1
    float tint_blue_ = 1.0f;                     ///< blue of the tint in effect, 0 to 1

private:
    void resetState();  ///< no mode, no clipping, no tint, an empty queue
    /// Records a blit of a source rectangle, scaled and turned as the command kind says.
    void recordRangedBlit(GLGFXDEVICE_COMMAND kind, int x, int y, float scaleX, float scaleY,
                          float angle, int srcX1, int srcY1, int srcX2, int srcY2,
                          GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha);
    bool openWindow(int width, int height, int bitDepth, bool fullscreen);
    void closeWindow();
    void registerWindowHandlers();
    void removeInputHandlers();
    void deleteScreenModes();

    std::unique_ptr<GlEngine> engine_;  ///< draws the queue; owns the GL state and the window

    static GlGfxDevice instance_;
};

}  // namespace Mivo
