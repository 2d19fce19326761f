#pragma once

#include <cstddef>
#include <memory>

#include <ravoved/foundation/export.h>
#include <ravoved/gfx/gfxsurface.h>

namespace Mivo {

class Decoder;
struct SourceInfo;

/// A surface held in one OpenGL texture. Every image is turned into 32-bit pixels with red in
/// the lowest byte (MIVO_BITMAP_ABGR32), padded to power-of-two width and height and uploaded
/// with a full chain of mipmaps; the surface remembers both sizes, so drawing uses only the
/// image part of the texture. Colour keys are read as 0x00BBGGRR (red in the low byte). Every
/// operation makes GL calls: use it on the thread that owns the GL context.
class MIVO_API GlGfxSurface : public GfxSurface {
public:
    GlGfxSurface() = default;
    ~GlGfxSurface() override;  ///< deletes the texture

    bool create(int width, int height, int bitDepth) override;  ///< takes a texture name only
    void destroy() override;  ///< deletes the texture; the texture size stays readable
    bool loadFile(const String& fileName) override;  ///< decodes the file into the texture
    /// The same, key colour clear
    bool loadFileColorKeyed(const String& fileName, unsigned int colorKey) override;
    /// Copies; caller keeps pixels
    bool loadFromMemory(const unsigned char* pixels, unsigned int width, unsigned int height,
                        MIVO_BITMAP_FORMAT format) override;
    /// The same, key clear
    bool loadFromMemoryColorKeyed(const unsigned char* pixels, unsigned int width,
                                  unsigned int height, MIVO_BITMAP_FORMAT format,
                                  unsigned int colorKey) override;
    bool isValid() override;  ///< holds a texture name
    /// Writes one unsigned int; null value: nothing
    void get(MIVO_GFXSURFACE_ATTRIBUTE attribute, void* value) override;
    void set(MIVO_GFXSURFACE_ATTRIBUTE attribute, void* value) override;  ///< does nothing
    bool isMethodImplemented(MIVO_GFX_CAPS cap) override;                 ///< always false
    /// Always false
    bool isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD method) override;
    /// Reads texels of mip level 0 (padding included); ARGB32 gives 0xAARRGGBB numbers, any
    /// other format the texture's own 0xAABBGGRR. Out-of-texture corners: nothing happens.
    void getPixels(int x1, int y1, int x2, int y2, unsigned int* pixels,
                   MIVO_BITMAP_FORMAT format) override;
    /// Writes into mip level 0 inside the image; ARGB32 or ABGR32 only, otherwise nothing.
    void putPixels(int x, int y, int width, int height, const unsigned int* pixels,
                   MIVO_BITMAP_FORMAT format) override;

    unsigned int getTextureHandle();  ///< the GL texture name, 0 when none
    /// True (the default, or the device's GLGFXDEVICE_ATTRIBUTE_SMOOTHING when it made the
    /// surface) filters scaled and rotated blits; false samples the nearest texel, for pixel
    /// art. Kept across loads; applied at once to a loaded texture.
    void setSmoothing(bool smooth);
    bool isSmooth() const { return smooth_; }  ///< as last set
    unsigned int getImageVersion() const {
        return image_version_;
    }  ///< changes whenever the image does (a load, putPixels, destroy)
    /// Image pixel position to texture coordinates
    void getTextureCoordinates(int x, int y, double& u, double& v);
    unsigned int nextPowerOf2(unsigned int n);  ///< texture dimension for n: 2 at least
    /// Pads a 32-bit image to power-of-two size (padding transparent black); may replace the
    /// new[] buffer, and then stores the new size through width and height.
    char* fixSize(char* pixels, unsigned int& width, unsigned int& height);
    /// Clears pixels whose red and blue are both full
    void fixColors(char* pixels, unsigned int width, unsigned int height);

private:
    friend class GlGfxDevice;  // stamps the surface when a command names it

    bool fitsInTexture(unsigned int width, unsigned int height);
    bool loadDecodedFile(const String& fileName, bool colorKeyed, unsigned int colorKey);
    void takeImageInfo(const SourceInfo& info);
    bool decodeAndUpload(Decoder& decoder, bool colorKeyed, unsigned int colorKey,
                         unsigned int& uploadError);
    bool loadPixels(const unsigned char* pixels, unsigned int width, unsigned int height,
                    MIVO_BITMAP_FORMAT format, bool colorKeyed, unsigned int colorKey);
    bool copyAndUpload(const unsigned char* pixels, MIVO_BITMAP_FORMAT format, bool colorKeyed,
                       unsigned int colorKey, unsigned int& uploadError);
    std::size_t imageBytes() const;
    void prepareTexels(unsigned char** pixels, bool exchangeRedAndBlue, bool colorKeyed,
                       unsigned int colorKey);
    void widenTo32Bits(unsigned char** pixels);
    unsigned int uploadWithMipmaps(const char* texels);
    void applyFilters();
    void failUpload();
    bool finishUpload(unsigned int uploadError);
    std::unique_ptr<unsigned char[]> readTexels();

    bool valid_ = false;                 ///< holds a texture name
    unsigned int texture_handle_ = 0;    ///< GL texture name, 0 when none
    unsigned int texture_width_ = 0;     ///< image width raised to a power of two
    unsigned int texture_height_ = 0;    ///< image height raised to a power of two
    unsigned int image_version_ = 0;     ///< counts the changes of the image
    unsigned int queue_generation_ = 0;  ///< the queue that last named the surface
    bool smooth_ = true;                 ///< filtered rather than nearest sampling
};

}  // namespace Mivo
