/*
 * Holds one OpenGL texture, fills it from an image file or from pixels in memory, and copies
 * rectangles out of it and into it. Both ways of loading drop the old texture, generate a name,
 * record the size, turn the pixels into padded 32-bit texels and let GLU build the mipmaps;
 * wrapping, filters and priority are set last. The image size and the texture size are separate
 * fields, because padding to powers of two enlarges the second one alone. Texture coordinates and
 * reads go by the texture size, writes by the image size. The image version rises when the texture
 * is destroyed or written to.
 */
#include <ravoved/gfx/glgfxsurface.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/log.h>

#include "decoders/imagesize.h"
#include "foundation/address.h"
#include "foundation/logline.h"
#include "gfx/engine/pixeltransfer.h"
#include "gfx/engine/queuestamp.h"
#include "gfx/gltexturelimits.h"

namespace Mivo {

namespace {

constexpr unsigned int smallestTextureSide = 2;
constexpr unsigned int largestSearchedPower = 1u << 26;  // larger sizes all get beyondSearch
constexpr unsigned int beyondSearch = 1u << 27;
constexpr std::size_t texelBytes = 4;
constexpr GLint textureComponents = 4;
constexpr GLclampf texturePriority = 1.0f;

// A new[] pixel array that the conversion routines may replace through &data.
struct PixelArray {
    // The array must come from new[], and it is not initialised, so it has to be filled before any
    // conversion reads it.
    explicit PixelArray(std::size_t bytes) : data(new unsigned char[bytes]) {}
    ~PixelArray() { delete[] data; }
    PixelArray(const PixelArray&) = delete;
    PixelArray& operator=(const PixelArray&) = delete;
    char* chars() { return reinterpret_cast<char*>(data); }

    // Read this afresh after prepareTexels: the array it pointed to before may have been freed and
    // replaced by a larger one.
    unsigned char* data;
};

// Ends a decoder through the library's own destroyDecoder instead of a plain delete.
struct DecoderDeleter {
    void operator()(Decoder* decoder) const { Decoder::destroyDecoder(decoder); }
};

bool isFormat(MIVO_BITMAP_FORMAT format) {
    // Depends on the enumerators lying in one run, from GRAYSCALE8 to ABGR32.
    return format >= MIVO_BITMAP_GRAYSCALE8 && format <= MIVO_BITMAP_ABGR32;
}

int bitsPerPixel(MIVO_BITMAP_FORMAT format) {
    switch (format) {
    case MIVO_BITMAP_GRAYSCALE8:
        return 8;
    case MIVO_BITMAP_RGB16:
        return 16;
    case MIVO_BITMAP_RGB24:
        return 24;
    // Covers both 32-bit formats; loadPixels has already refused values outside the enumeration.
    default:
        return 32;
    }
}

// These are the depths widenTo32Bits can handle. Any other would reach its default branch and be
// taken for 32-bit pixels.
bool isWidenableDepth(int bitDepth) {
    return bitDepth == 8 || bitDepth == 16 || bitDepth == 24 || bitDepth == 32;
}

// Gives 2 for 0 and 1, 128 for both 100 and 128, and 512 for 300.
unsigned int paddedSide(unsigned int n) {
    if (n <= smallestTextureSide) {
        return smallestTextureSide;
    }
    if (n > largestSearchedPower) {
        return beyondSearch;
    }
    return std::bit_ceil(n);
}

bool isPaddable(unsigned int width, unsigned int height) {
    // A side above beyondSearch has to be refused here, because paddedSide would return a value
    // smaller than the side itself.
    if (width == 0 || height == 0 || width > beyondSearch || height > beyondSearch) {
        return false;
    }
    // The size_t operand keeps the product out of unsigned int arithmetic. An image of 300 by 200
    // counts as 512 * 256 * 4 = 524288 bytes.
    return std::size_t{paddedSide(width)} * paddedSide(height) * texelBytes <=
           GfxSurface::maxPixelBytes;
}

bool isGluError(unsigned int code) {
    // The GLU error codes form one run, with its out-of-memory code inside it, well apart from the
    // codes of GL itself.
    return code >= GLU_INVALID_ENUM && code <= GLU_INVALID_OPERATION;
}

bool isInside(int position, unsigned int limit) {
    return position >= 0 && static_cast<unsigned int>(position) < limit;
}

void logPrioritizeFailure(const GlGfxSurface* surface) {
    logLine("GfxSurface: couldn't prioritize texture for surface at ", addressAsInt(surface), "\n");
}

}  // namespace

GlGfxSurface::~GlGfxSurface() {
    // Deletes the texture name, so the context that owns it should be current.
    destroy();
}

// Makes just the name; the storage comes with the upload. An earlier name would be overwritten
// without being deleted, so both loaders call destroy first.
bool GlGfxSurface::create(int /*width*/, int /*height*/, int /*bitDepth*/) {
    // Clears an older error so that the check below sees the one from glGenTextures.
    glGetError();
    glGenTextures(1, &texture_handle_);
    const GLenum error = glGetError();
    // Without a current context no name is generated and no error is raised either.
    if (error != GL_NO_ERROR || texture_handle_ == 0) {
        logLine("GlGfxSurface: couldn't create texture handle, error code", static_cast<int>(error),
                "\n");
        texture_handle_ = 0;
        valid_ = false;
        return false;
    }
    valid_ = true;
    return true;
}

// May be called again on an empty surface, though the image version still rises. The texture size
// is kept on purpose: failUpload reports it after this call.
void GlGfxSurface::destroy() {
    GlQueueStamps::settle(queue_generation_);
    if (valid_) {
        glDeleteTextures(1, &texture_handle_);
    }
    width_ = 0;
    height_ = 0;
    bit_depth_ = 0;
    texture_handle_ = 0;
    valid_ = false;
    ++image_version_;
}

bool GlGfxSurface::loadFile(const String& fileName) {
    return loadDecodedFile(fileName, false, 0);
}

bool GlGfxSurface::loadFileColorKeyed(const String& fileName, unsigned int colorKey) {
    return loadDecodedFile(fileName, true, colorKey);
}

// The pixels are copied before conversion, so the caller's array is neither changed nor kept.
bool GlGfxSurface::loadFromMemory(const unsigned char* pixels, unsigned int width,
                                  unsigned int height, MIVO_BITMAP_FORMAT format) {
    return loadPixels(pixels, width, height, format, false, 0);
}

bool GlGfxSurface::loadFromMemoryColorKeyed(const unsigned char* pixels, unsigned int width,
                                            unsigned int height, MIVO_BITMAP_FORMAT format,
                                            unsigned int colorKey) {
    return loadPixels(pixels, width, height, format, true, colorKey);
}

// The padded texture must fit the byte rule and the context: checked before any pixel is
// decoded or copied, so an image GLU would shrink or could not store never gets that far.
bool GlGfxSurface::fitsInTexture(unsigned int width, unsigned int height) {
    // The order matters: empty and oversized images are refused before the limits of the context
    // are asked for.
    return isPaddable(width, height) &&
           GlTextureLimits::holds(paddedSide(width), paddedSide(height));
}

bool GlGfxSurface::loadDecodedFile(const String& fileName, bool colorKeyed, unsigned int colorKey) {
    destroy();
    if (!create(0, 0, 0)) {
        return false;
    }
    // Decoders ask this limit right after reading the header, before decoding any pixel; an
    // image it refuses was recognised, so it fails like one that cannot be decoded.
    ImageSize::ScopedLimit limit(
        [this](unsigned int width, unsigned int height) { return fitsInTexture(width, height); });
    // The limit object has to be alive for this call, as the header is read and the size judged
    // inside it.
    std::unique_ptr<Decoder, DecoderDeleter> decoder(Decoder::getDecoder(fileName.c_str()));
    // A null decoder after a refusal is let through, so that it ends in the decoding failure below
    // with its message and cleanup.
    if (!decoder && !limit.hasRefused()) {
        logLine("GlGfxSurface:: couldn't load GlGfxSurface at ", addressAsInt(this), " from file ",
                fileName, " because no proper decoder could be found\n");
        return false;
    }
    unsigned int uploadError = GL_NO_ERROR;
    const bool decoded = decoder && decodeAndUpload(*decoder, colorKeyed, colorKey, uploadError);
    decoder.reset();
    if (!decoded) {
        logLine("GlGfxSurface:: couldn't load GlGfxSurface at ", addressAsInt(this),
                " because an error occured while decoding\n");
        destroy();
        return false;
    }
    // A texture GLU or GL could not store holds nothing; other errors of the upload are left to
    // the priority check, as they always were.
    if (uploadError == GL_OUT_OF_MEMORY || isGluError(uploadError)) {
        failUpload();
        return false;
    }
    return finishUpload(uploadError);
}

// The texture size starts out equal to the image size; fixSize raises it later if padding is
// needed.
void GlGfxSurface::takeImageInfo(const SourceInfo& info) {
    width_ = info.width;
    height_ = info.height;
    texture_width_ = static_cast<unsigned int>(info.width);
    texture_height_ = static_cast<unsigned int>(info.height);
    bit_depth_ = info.bits_per_pixel;
}

// Sizes come from files: anything that is not a usable image is refused before allocating.
bool GlGfxSurface::decodeAndUpload(Decoder& decoder, bool colorKeyed, unsigned int colorKey,
                                   unsigned int& uploadError) {
    takeImageInfo(*decoder.getSourceInfo());
    // The signed fields are tested first, since a negative size would already have become a huge
    // number in the unsigned copies.
    if (width_ <= 0 || height_ <= 0 || !isWidenableDepth(bit_depth_) ||
        !fitsInTexture(texture_width_, texture_height_)) {
        return false;
    }
    // An allocation that fails here or during conversion becomes an ordinary false, and PixelArray
    // frees what it holds on the way out.
    try {
        const std::size_t bytes = imageBytes();
        PixelArray pixels(bytes);
        int decodedBytes = 0;
        if (!decoder.decode(pixels.chars(), static_cast<unsigned int>(bytes), &decodedBytes)) {
            return false;
        }
        // Decoded pixels get red and blue exchanged whatever their depth, unlike pixels from
        // memory, where ABGR32 is left as it is.
        prepareTexels(&pixels.data, true, colorKeyed, colorKey);
        uploadError = uploadWithMipmaps(pixels.chars());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool GlGfxSurface::loadPixels(const unsigned char* pixels, unsigned int width, unsigned int height,
                              MIVO_BITMAP_FORMAT format, bool colorKeyed, unsigned int colorKey) {
    destroy();
    // Checked after destroy, so even a refused call leaves the surface empty.
    if (pixels == nullptr || !isFormat(format) || !isPaddable(width, height)) {
        return false;
    }
    if (!create(0, 0, 0)) {
        return false;
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    texture_width_ = width;
    texture_height_ = height;
    bit_depth_ = bitsPerPixel(format);
    // The byte rule has passed by now, so what can fail here is the limit of the context.
    if (!fitsInTexture(width, height)) {
        // Stored for the message alone: an image of 300 by 200 is reported as 512, 256, the size
        // the context would have had to hold.
        texture_width_ = nextPowerOf2(width);
        texture_height_ = nextPowerOf2(height);
        failUpload();
        return false;
    }
    unsigned int uploadError = GL_NO_ERROR;
    // Stricter than loading a file: any upload error fails here, whereas the file path lets some
    // through to finishUpload.
    if (!copyAndUpload(pixels, format, colorKeyed, colorKey, uploadError) ||
        uploadError != GL_NO_ERROR) {
        failUpload();
        return false;
    }
    return finishUpload(GL_NO_ERROR);
}

void GlGfxSurface::failUpload() {
    destroy();
    logLine("GfxSurface: couldn't create Texture from bitmap with size ",
            static_cast<int>(texture_width_), ", ", static_cast<int>(texture_height_), "\n");
}

bool GlGfxSurface::copyAndUpload(const unsigned char* pixels, MIVO_BITMAP_FORMAT format,
                                 bool colorKeyed, unsigned int colorKey,
                                 unsigned int& uploadError) {
    try {
        // Exactly this many bytes are read from the caller, so rows must be packed without
        // padding. For 10 by 10 pixels in RGB24 that is 300.
        const std::size_t bytes = imageBytes();
        PixelArray copy(bytes);
        std::memcpy(copy.data, pixels, bytes);
        prepareTexels(&copy.data, format != MIVO_BITMAP_ABGR32, colorKeyed, colorKey);
        uploadError = uploadWithMipmaps(copy.chars());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Follows the current bit_depth_, so its answer changes with widening: 10 by 10 pixels at 8 bits
// give 100 bytes before and 400 after.
std::size_t GlGfxSurface::imageBytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           static_cast<std::size_t>(bit_depth_) / 8;
}

// Everything becomes 32-bit pixels in the texture's red-first order, keyed and padded.
void GlGfxSurface::prepareTexels(unsigned char** pixels, bool exchangeRedAndBlue, bool colorKeyed,
                                 unsigned int colorKey) {
    widenTo32Bits(pixels);
    // Has to be computed after widening, which sets the depth to 32; the earlier count would cover
    // just part of the array.
    const auto bytes = static_cast<unsigned int>(imageBytes());
    if (exchangeRedAndBlue) {
        convertARGB32toABGR32(*pixels, bytes);
    }
    // The key is applied before padding, so the added texels are not compared with it.
    if (colorKeyed) {
        convertColorKeyToAlphaChannel(*pixels, bytes, colorKey);
    }
    *pixels = reinterpret_cast<unsigned char*>(
        fixSize(reinterpret_cast<char*>(*pixels), texture_width_, texture_height_));
}

void GlGfxSurface::widenTo32Bits(unsigned char** pixels) {
    const auto bytes = static_cast<unsigned int>(imageBytes());
    switch (bit_depth_) {
    case 8:
        convertGRAYSCALE8toARGB32(pixels, bytes);
        break;
    case 16:
        convertRGB16toARGB32(pixels, bytes);
        break;
    case 24:
        convertRGB24toARGB32(pixels, bytes);
        break;
    default:
        break;
    }
    // From here on imageBytes counts four bytes for each pixel, as prepareTexels needs.
    bit_depth_ = 32;
}

// GLU's own failure (it could not allocate, or refused the size), else the GL error code.
unsigned int GlGfxSurface::uploadWithMipmaps(const char* texels) {
    const TextureTransferScope scope(texture_handle_);
    // GLU copies the texels during the call, so the caller may free its array afterwards.
    const GLint result =
        gluBuild2DMipmaps(GL_TEXTURE_2D, textureComponents, static_cast<GLsizei>(texture_width_),
                          static_cast<GLsizei>(texture_height_), GL_RGBA, GL_UNSIGNED_BYTE, texels);
    const GLenum error = glGetError();
    // The result of GLU goes first because its own failures, such as running out of memory, need
    // not raise a GL error.
    return result != 0 ? static_cast<unsigned int>(result) : error;
}

// Completes a texture whose image is already uploaded. A bad priority is logged and nothing more;
// what decides the outcome is whether GL knows the name as a texture.
bool GlGfxSurface::finishUpload(unsigned int uploadError) {
    const TextureBindingScope binding(texture_handle_);
    // Clamping keeps linear filtering from blending in texels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    applyFilters();
    const GLclampf priority = texturePriority;
    glPrioritizeTextures(1, &texture_handle_, &priority);
    // An error carried over from the upload takes precedence, and glGetError is then not called,
    // so a flag may still be pending.
    const GLenum error = uploadError != GL_NO_ERROR ? uploadError : glGetError();
    if (error == GL_INVALID_VALUE || error == GL_INVALID_OPERATION) {
        logPrioritizeFailure(this);
    }
    // A generated name becomes a texture when it is first bound, so this fails if the binding did
    // not take place.
    if (glIsTexture(texture_handle_) == GL_FALSE) {
        destroy();
        return false;
    }
    // Drops a pending flag so that a later check does not blame its own call for it.
    glGetError();
    valid_ = true;
    return true;
}

// Called with the texture bound.
void GlGfxSurface::applyFilters() {
    // Without smoothing the filter reads the full-size level and ignores the mipmaps; with it, GL
    // blends between two levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    smooth_ ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth_ ? GL_LINEAR : GL_NEAREST);
}

void GlGfxSurface::setSmoothing(bool smooth) {
    smooth_ = smooth;
    // The name alone already makes valid_ true, so the width tells whether an image was recorded.
    // Without one the flag is just stored, and the next load applies it in finishUpload.
    if (valid_ && width_ > 0) {
        const TextureBindingScope binding(texture_handle_);
        applyFilters();
    }
}

bool GlGfxSurface::isValid() {
    return valid_;
}

void GlGfxSurface::get(MIVO_GFXSURFACE_ATTRIBUTE attribute, void* value) {
    if (value == nullptr) {
        return;
    }
    // The value must point to an unsigned int; for an attribute not listed below it is left
    // unchanged.
    auto* answer = static_cast<unsigned int*>(value);
    switch (attribute) {
    case MIVO_GFXSURFACE_TEXTURE_HANDLE:
        *answer = texture_handle_;
        break;
    case MIVO_GFXSURFACE_TEXTURE_WIDTH:
        *answer = texture_width_;
        break;
    case MIVO_GFXSURFACE_TEXTURE_HEIGHT:
        *answer = texture_height_;
        break;
    default:
        break;
    }
}

void GlGfxSurface::set(MIVO_GFXSURFACE_ATTRIBUTE /*attribute*/, void* /*value*/) {}

bool GlGfxSurface::isMethodImplemented(MIVO_GFX_CAPS /*cap*/) {
    return false;
}

bool GlGfxSurface::isBlitterImplemented(MIVO_BLIT_MODE /*mode*/, MIVO_BLIT_METHOD /*method*/) {
    return false;
}

unsigned int GlGfxSurface::getTextureHandle() {
    return texture_handle_;
}

// Divides by the padded size: in an image 100 pixels wide, stored in a texture of 128, x = 100
// gives u = 0.78125, the right edge of the image.
void GlGfxSurface::getTextureCoordinates(int x, int y, double& u, double& v) {
    u = static_cast<double>(x) / static_cast<double>(texture_width_);
    v = static_cast<double>(y) / static_cast<double>(texture_height_);
}

unsigned int GlGfxSurface::nextPowerOf2(unsigned int n) {
    return paddedSide(n);
}

// Takes over the array and returns the one to use from then on, either the same or a padded
// replacement, so the caller must drop its old pointer. The sizes are updated through the
// references.
char* GlGfxSurface::fixSize(char* pixels, unsigned int& width, unsigned int& height) {
    const unsigned int paddedWidth = nextPowerOf2(width);
    const unsigned int paddedHeight = nextPowerOf2(height);
    if (paddedWidth == width && paddedHeight == height) {
        return pixels;
    }
    // Padding is transparent black, so filtering and mipmaps add no colour at the edges.
    char* padded = new char[std::size_t{paddedWidth} * paddedHeight * texelBytes]();
    const std::size_t rowBytes = std::size_t{width} * texelBytes;
    const std::size_t paddedRowBytes = std::size_t{paddedWidth} * texelBytes;
    // Rows go to the top left corner, so pixel positions stay the same. From 3 to 4 pixels wide,
    // row 1 moves from byte 12 to byte 16.
    for (std::size_t row = 0; row < height; ++row) {
        std::memcpy(padded + row * paddedRowBytes, pixels + row * rowBytes, rowBytes);
    }
    delete[] pixels;
    width = paddedWidth;
    height = paddedHeight;
    return padded;
}

void GlGfxSurface::fixColors(char* pixels, unsigned int width, unsigned int height) {
    constexpr std::uint32_t redAndBlue = 0x00FF00FFu;
    const std::size_t count = std::size_t{width} * height;
    for (std::size_t i = 0; i < count; ++i) {
        char* pixel = pixels + i * texelBytes;
        std::uint32_t value;
        std::memcpy(&value, pixel, sizeof value);
        // Clears pixels whose red and blue are both 255; green and alpha play no part. 0x80FF12FF
        // becomes 0, while 0xFFFF00FE stays. The mask is symmetric, so either order of red and
        // blue works.
        if ((value & redAndBlue) == redAndBlue) {
            value = 0;
        }
        std::memcpy(pixel, &value, sizeof value);
    }
}

// Both corners are included and may come in any order: (2,3) to (5,4) writes 4 * 2 = 8 packed
// pixels, for which the caller must have room. Positions in the padding are accepted too.
void GlGfxSurface::getPixels(int x1, int y1, int x2, int y2, unsigned int* pixels,
                             MIVO_BITMAP_FORMAT format) {
    if (!isValid() || pixels == nullptr) {
        return;
    }
    if (!isInside(x1, texture_width_) || !isInside(x2, texture_width_) ||
        !isInside(y1, texture_height_) || !isInside(y2, texture_height_)) {
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    // glGetTexImage returns a whole level, so everything is read and the rectangle cut out
    // afterwards.
    const std::unique_ptr<unsigned char[]> texels = readTexels();
    if (!texels) {
        return;
    }
    const std::size_t rowTexels = static_cast<std::size_t>(x2 - x1 + 1);
    const std::size_t rows = static_cast<std::size_t>(y2 - y1 + 1);
    for (std::size_t row = 0; row < rows; ++row) {
        // In a texture 8 wide, the texel at x = 2 in row 1 starts at byte (1 * 8 + 2) * 4 = 40.
        const std::size_t offset =
            ((static_cast<std::size_t>(y1) + row) * texture_width_ + static_cast<std::size_t>(x1)) *
            texelBytes;
        std::memcpy(pixels + row * rowTexels, texels.get() + offset, rowTexels * texelBytes);
    }
    // The texels arrive red first; ARGB32 needs the exchange, and any other format receives them
    // as read.
    if (format == MIVO_BITMAP_ARGB32) {
        convertARGB32toABGR32(reinterpret_cast<unsigned char*>(pixels),
                              static_cast<unsigned int>(rowTexels * rows * texelBytes));
    }
}

std::unique_ptr<unsigned char[]> GlGfxSurface::readTexels() {
    // A texture without an image gives GL nothing to write: those texels read as 0.
    std::unique_ptr<unsigned char[]> texels(new (
        std::nothrow) unsigned char[std::size_t{texture_width_} * texture_height_ * texelBytes]());
    // A failed allocation is passed on as null, and getPixels then leaves the caller's array
    // untouched.
    if (!texels) {
        return texels;
    }
    const TextureTransferScope scope(texture_handle_);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.get());
    return texels;
}

void GlGfxSurface::putPixels(int x, int y, int width, int height, const unsigned int* pixels,
                             MIVO_BITMAP_FORMAT format) {
    if (!isValid() || pixels == nullptr ||
        (format != MIVO_BITMAP_ABGR32 && format != MIVO_BITMAP_ARGB32)) {
        return;
    }
    // An empty rectangle writes nothing (and would give the copy below no valid size).
    if (width <= 0 || height <= 0) {
        return;
    }
    // A rectangle that is not wholly inside the image is refused, not clipped. The sums use long
    // long because x + width could overflow an int.
    if (x < 0 || x > width_ - 1 || y < 0 || y > height_ - 1 ||
        static_cast<long long>(x) + width > width_ ||
        static_cast<long long>(y) + height > height_) {
        return;
    }
    // Declared outside the branch because data may point into it until the upload below is done.
    std::unique_ptr<unsigned char[]> exchanged;
    const void* data = pixels;
    if (format == MIVO_BITMAP_ARGB32) {
        const std::size_t bytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * texelBytes;
        exchanged.reset(new (std::nothrow) unsigned char[bytes]);
        if (!exchanged) {
            return;
        }
        // The caller's pixels are const, so red and blue are exchanged in a copy.
        std::memcpy(exchanged.get(), pixels, bytes);
        convertARGB32toABGR32(exchanged.get(), static_cast<unsigned int>(bytes));
        data = exchanged.get();
    }
    const TextureTransferScope scope(texture_handle_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data);
    // Reached after a write; the refusals above return earlier and leave the version as it was.
    ++image_version_;
}

}  // namespace Mivo
