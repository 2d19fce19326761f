#pragma once

#include <cstddef>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/string.h>

namespace Mivo {

// The enumerations have a fixed underlying type: games may pass any number, and the checks
// that refuse unknown values must be able to see it.

/// Optional capabilities a game may ask a device or a surface about (isMethodImplemented).
enum MIVO_GFX_CAPS : int {
    MIVO_GFX_CAPS_PALETTE = 0,                ///< indexed-colour screen modes
    MIVO_GFX_CAPS_GAMMA = 1,                  ///< gamma ramps
    MIVO_GFX_CAPS_SOFTWARE_SURFACES = 2,      ///< surfaces kept in main memory
    MIVO_GFX_CAPS_DIRECT_ACCESS = 3,          ///< locking the frame buffer for direct writes
    MIVO_GFX_CAPS_HARDWARE_ACCELERATION = 4,  ///< drawing done by the graphics hardware
    MIVO_GFX_CAPS_MULTIPLE_DISPLAYS = 5,      ///< more than one display at a time
    MIVO_GFX_CAPS_RENDER_TO_SURFACE = 6,      ///< drawing into a surface instead of the frame
    MIVO_GFX_CAPS_LINE = 7,                   ///< line
    MIVO_GFX_CAPS_BOX = 8,                    ///< box outlines
    MIVO_GFX_CAPS_SOLID_BOX = 9,              ///< filled boxes
    MIVO_GFX_CAPS_CLEAR = 10,                 ///< clear
    MIVO_GFX_CAPS_BLIT = 11,                  ///< blit at natural size
    MIVO_GFX_CAPS_BLIT_SCALED = 12,           ///< blitScaled
    MIVO_GFX_CAPS_BLIT_ROTATED = 13,          ///< blitRotated
    MIVO_GFX_CAPS_BLIT_ROTATED_SCALED = 14,   ///< blitRotatedScaled
    MIVO_GFX_CAPS_PRINT = 15,                 ///< text with printAt
    MIVO_GFX_CAPS_TINTING = 16                ///< a tint colour multiplying blits
};

/// How a blit combines the surface with the frame.
enum MIVO_BLIT_MODE : int {
    MIVO_BLIT_MODE_SOLID = 0,    ///< the surface's pixels replace the frame's; alpha ignored
    MIVO_BLIT_MODE_ALPHA = 1,    ///< blended by the pixel's alpha times the opacity
    MIVO_BLIT_MODE_ADDITIVE = 2  ///< added to the frame where supported; drawn like ALPHA on GL
};

/// The blit variant named in isBlitterImplemented queries.
enum MIVO_BLIT_METHOD : int {
    MIVO_BLIT_METHOD_NORMAL = 0,         ///< blit
    MIVO_BLIT_METHOD_SCALED = 1,         ///< blitScaled
    MIVO_BLIT_METHOD_ROTATED = 2,        ///< blitRotated
    MIVO_BLIT_METHOD_ROTATED_SCALED = 3  ///< blitRotatedScaled
};

/// Pixel layouts of images in memory: rows top first, no padding between rows, multi-byte
/// pixels as numbers in the machine's byte order (bytes shown for little-endian machines).
enum MIVO_BITMAP_FORMAT : int {
    MIVO_BITMAP_GRAYSCALE8 = 0,  ///< 1 byte: grey level
    MIVO_BITMAP_RGB16 = 1,       ///< 2 bytes: red bits 11-15, green 5-10, blue 0-4
    MIVO_BITMAP_RGB24 = 2,       ///< 3 bytes: B, G, R (0xRRGGBB)
    MIVO_BITMAP_ARGB32 = 3,      ///< 4 bytes: B, G, R, A (0xAARRGGBB)
    MIVO_BITMAP_ABGR32 = 4       ///< 4 bytes: R, G, B, A (0xAABBGGRR), the texture layout
};

/// Values a surface answers through get().
enum MIVO_GFXSURFACE_ATTRIBUTE : int {
    MIVO_GFXSURFACE_TEXTURE_HANDLE = 0,  ///< the texture name (unsigned int)
    MIVO_GFXSURFACE_TEXTURE_WIDTH = 1,   ///< texture width after power-of-two fixing
    MIVO_GFXSURFACE_TEXTURE_HEIGHT = 2   ///< texture height after power-of-two fixing
};

/// An image the graphics device can blit. Surfaces are made by the device (createSurface) and
/// handed back to it to be destroyed. The conversion routines turn pixel buffers from one
/// layout into another; those taking unsigned char** replace the caller's array (which must
/// come from new[], or be null) by a new one from new[] that the caller then owns. Sizes are
/// in bytes; a remainder smaller than one input pixel is ignored.
class MIVO_API GfxSurface {
public:
    /// Images whose 32-bit pixels (padded, for textures) would take more bytes are refused.
    static constexpr std::size_t maxPixelBytes = 0x7FFFFFFF;

    GfxSurface() = default;
    virtual ~GfxSurface() = default;
    GfxSurface(const GfxSurface&) = delete;
    GfxSurface& operator=(const GfxSurface&) = delete;

    virtual bool create(int width, int height, int bitDepth) = 0;  ///< prepares an empty surface
    virtual void destroy() = 0;                         ///< releases the image, back to empty
    virtual bool loadFile(const String& fileName) = 0;  ///< loads a BMP or PNG file
    /// Loads; key colour clear
    virtual bool loadFileColorKeyed(const String& fileName, unsigned int colorKey) = 0;
    /// Copies pixels in
    virtual bool loadFromMemory(const unsigned char* pixels, unsigned int width,
                                unsigned int height, MIVO_BITMAP_FORMAT format) = 0;
    /// Copies; key clear
    virtual bool loadFromMemoryColorKeyed(const unsigned char* pixels, unsigned int width,
                                          unsigned int height, MIVO_BITMAP_FORMAT format,
                                          unsigned int colorKey) = 0;
    virtual bool isValid() = 0;                       ///< the surface holds a texture
    virtual int getWidth() { return width_; }         ///< image width in pixels
    virtual int getHeight() { return height_; }       ///< image height in pixels
    virtual int getBitDepth() { return bit_depth_; }  ///< bits per pixel (32 once loaded)
    /// Writes the attribute through value
    virtual void get(MIVO_GFXSURFACE_ATTRIBUTE attribute, void* value) = 0;
    /// Changes an attribute
    virtual void set(MIVO_GFXSURFACE_ATTRIBUTE attribute, void* value) = 0;
    virtual bool isMethodImplemented(MIVO_GFX_CAPS cap) = 0;  ///< whether cap is offered
    /// Whether blit is offered
    virtual bool isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD method) = 0;
    /// Reads the inclusive rectangle (x1, y1)-(x2, y2) into pixels, 32 bits per pixel.
    virtual void getPixels(int x1, int y1, int x2, int y2, unsigned int* pixels,
                           MIVO_BITMAP_FORMAT format) = 0;
    /// Writes width x height 32-bit pixels with their top-left corner at (x, y).
    virtual void putPixels(int x, int y, int width, int height, const unsigned int* pixels,
                           MIVO_BITMAP_FORMAT format) = 0;

    /// New opaque ARGB32 buffer
    void convertRGB24toARGB32(unsigned char** data, unsigned int size);
    /// New opaque ARGB32 buffer, 5-6-5 widened
    void convertRGB16toARGB32(unsigned char** data, unsigned int size);
    /// New opaque grey ARGB32 buffer
    void convertGRAYSCALE8toARGB32(unsigned char** data, unsigned int size);
    void convertRGB24toRGB16(unsigned char** data, unsigned int size);  ///< new RGB16 buffer
    /// New RGB16 buffer; alpha dropped
    void convertARGB32toRGB16(unsigned char** data, unsigned int size);
    /// Swaps red and blue in place, both ways
    void convertARGB32toABGR32(unsigned char* data, unsigned int size);
    /// Alpha 0 where colour = key
    void convertColorKeyToAlphaChannel(unsigned char* data, unsigned int size,
                                       unsigned int colorKey);

protected:
    int width_ = 0;      ///< image width in pixels
    int height_ = 0;     ///< image height in pixels
    int bit_depth_ = 0;  ///< bits per pixel
};

}  // namespace Mivo
