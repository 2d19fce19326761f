#include <ravoved/decoders/pngdecoder.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imagesize.h"

namespace Mivo {

namespace {

constexpr int channelBits = 8;
constexpr std::size_t rgbBytes = 3;
constexpr std::size_t rgbaBytes = 4;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool hasSignature(std::FILE* file) {
    png_byte bytes[PngDecoder::signatureBytes];
    return std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes &&
           png_sig_cmp(bytes, 0, sizeof bytes) == 0;
}

// libpng reports errors by a jump back to the setjmp of its read state. The two steps that may
// raise one live in these functions, where no object with a destructor can be jumped over.
// Only the image's own chunks (IHDR, PLTE, tRNS, IDAT, IEND) are used: every other one, text
// and colour profiles included, is skipped unread rather than inflated and kept. libpng's own
// limits on sizes and chunk memory stay as they are.
bool readHeader(png_structp png, png_infop info, std::FILE* file) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, PngDecoder::signatureBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

// Grey files count as opaque or as having alpha by their own kind, and so do palette files;
// a transparent colour of an RGB file is not turned into alpha.
bool deliversAlpha(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) {
        return true;
    }
    return colorType != PNG_COLOR_TYPE_RGB && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
}

// Every layout becomes 8-bit samples, blue first: palettes and grey expanded to RGB, 16-bit
// samples scaled down. No gamma is applied, so the samples keep the values the file stores.
bool setTransforms(png_structp png, png_infop info, bool alpha) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const int colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);  // expands 1, 2 and 4 bits to 8 as well
    }
    if (alpha && (colorType & PNG_COLOR_MASK_ALPHA) == 0) {
        png_set_tRNS_to_alpha(png);
    }
    png_set_scale_16(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

}  // namespace

PngDecoder::~PngDecoder() {
    closeFile();
}

Decoder* PngDecoder::createInstance() {
    return new PngDecoder();
}

bool PngDecoder::openFile(const char* fileName) {
    closeFile();
    if (fileName == nullptr) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file || !hasSignature(file.get())) {
        return false;
    }
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_ == nullptr) {
        return false;
    }
    png_info_ = png_create_info_struct(png_);
    if (png_info_ == nullptr || !readHeader(png_, png_info_, file.get())) {
        return false;
    }
    if (!readInfo() || !readImage()) {
        image_.reset();
        return false;
    }
    return true;
}

// The size passes the size check before anything is allocated for the pixels.
bool PngDecoder::readInfo() {
    const png_uint_32 width = png_get_image_width(png_, png_info_);
    const png_uint_32 height = png_get_image_height(png_, png_info_);
    if (!ImageSize::isAcceptable(width, height)) {
        return false;
    }
    const bool alpha = deliversAlpha(png_, png_info_);
    const std::size_t bytesPerPixel = alpha ? rgbaBytes : rgbBytes;
    if (!setTransforms(png_, png_info_, alpha) ||
        png_get_rowbytes(png_, png_info_) != std::size_t{width} * bytesPerPixel) {
        return false;
    }
    source_info_.width = static_cast<int>(width);
    source_info_.height = static_cast<int>(height);
    source_info_.bits_per_pixel = static_cast<int>(bytesPerPixel) * channelBits;
    return true;
}

// The rows are read straight into the image, so it is never held twice.
bool PngDecoder::readImage() {
    const auto height = static_cast<std::size_t>(source_info_.height);
    const std::size_t rowBytes = png_get_rowbytes(png_, png_info_);
    image_.reset(new (std::nothrow) unsigned char[rowBytes * height]);
    if (!image_) {
        return false;
    }
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = image_.get() + y * rowBytes;
    }
    return readRows(png_, rows.data());
}

bool PngDecoder::decode(char* buffer, unsigned int size, int* decodedBytes) {
    if (!image_ || buffer == nullptr) {
        return false;
    }
    const std::size_t imageBytes = static_cast<std::size_t>(source_info_.width) *
                                   static_cast<std::size_t>(source_info_.height) *
                                   static_cast<std::size_t>(source_info_.bits_per_pixel) / 8;
    const std::size_t copied = std::min<std::size_t>(size, imageBytes);
    std::memcpy(buffer, image_.get(), copied);
    if (decodedBytes != nullptr) {
        *decodedBytes = static_cast<int>(copied);
    }
    image_.reset();
    return true;
}

bool PngDecoder::closeFile() {
    image_.reset();
    if (png_ != nullptr) {
        png_destroy_read_struct(&png_, &png_info_, nullptr);
    }
    png_ = nullptr;
    png_info_ = nullptr;
    return true;
}

}  // namespace Mivo
