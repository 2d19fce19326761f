// Fuzzed bytes as a file for the Png decoder, whose pixels must equal libpng's own decode of
// the same bytes to 8-bit RGBA (the decoder accepting exactly what libpng decodes).
#include <png.h>

#include <csetjmp>

#include <ravoved/decoders/pngdecoder.h>

#include "imagefuzzing.h"

namespace {

using Mivo::Fuzzing::require;

// A cursor over the fuzzed bytes. readInput advances at only after checking what is left, so at
// never passes size and the subtraction size - at can't wrap round.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void readInput(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    // Comparing with the bytes left avoids a sum at + count that could overflow. png_error does
    // not return: it jumps to the setjmp in readReference, so a short input never reaches the
    // memcpy.
    if (count > input->size - input->at) {
        png_error(png, "Read Error");
    }
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

// The result starts as refused, so decodeReference can return early on a bad signature without
// setting it. The size, colour type and transparency are filled before the pixels and may be set
// even when the decode fails later.
struct Reference {
    Mivo::Fuzzing::Decoded result = Mivo::Fuzzing::Decoded::refused;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colorType = 0;
    bool transparency = false;  ///< a transparency chunk libpng took
    std::vector<png_byte> rgba;
};

// libpng's own decode: every layout expanded to 8-bit RGBA, no gamma. No object with a
// destructor lives in this frame, which libpng's errors jump out of.
bool readReference(png_structp png, png_infop info, Input* input, Reference& reference,
                   std::vector<png_bytep>& rows) {
    // The first pass returns 0; a libpng error in any call below comes back here with a non-zero
    // value. Reference and rows belong to the caller, so their vectors are still destroyed
    // normally after such a jump.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, input, readInput);
    png_read_info(png, info);
    reference.width = png_get_image_width(png, info);
    reference.height = png_get_image_height(png, info);
    reference.colorType = png_get_color_type(png, info);
    reference.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Checked before memory is taken for the pixels. Widening to size_t first matters: 65536 x
    // 65536 would be 0 in 32 bits. Returning true keeps the caller from turning tooLarge into
    // refused.
    if (std::size_t{reference.width} * reference.height > Mivo::Fuzzing::comparedPixelLimit) {
        reference.result = Mivo::Fuzzing::Decoded::tooLarge;
        return true;
    }
    // Together these steps leave four bytes a pixel for every colour type, which the buffer size
    // below relies on. Expanding turns palettes into RGB and transparency chunks into alpha; the
    // 0xFF filler serves files that have neither alpha nor such a chunk. They must be set before
    // png_read_update_info.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    reference.rgba.resize(std::size_t{reference.width} * reference.height * 4);
    rows.resize(reference.height);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Each row points into the one rgba buffer, so rgba must not be resized again before
        // libpng has filled it.
        rows[y] = reference.rgba.data() + y * reference.width * 4;
    }
    // Reading stops with the image data; no png_read_end follows, so chunks after it do not affect
    // the result.
    png_read_image(png, rows.data());
    reference.result = Mivo::Fuzzing::Decoded::image;
    return true;
}

Reference decodeReference(const std::uint8_t* data, std::size_t size) {
    Reference reference;
    // The length is tested first because png_sig_cmp compares only the bytes it is given, so a
    // matching prefix of three bytes would pass. The cursor still starts at 0: libpng reads the
    // signature again itself.
    if (size < Mivo::PngDecoder::signatureBytes || png_sig_cmp(data, 0, size) != 0) {
        return reference;
    }
    Input input{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (!readReference(png, info, &input, reference, rows)) {
        reference.result = Mivo::Fuzzing::Decoded::refused;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return reference;
}

// An RGB file's transparent colour gives no alpha: its pixels stay opaque.
void compare(const Mivo::Fuzzing::ArgbImage& image, const Reference& reference) {
    // The sizes come first, since the loop below indexes the reference by the image's own pixel
    // count.
    require(static_cast<png_uint_32>(image.width) == reference.width &&
                static_cast<png_uint_32>(image.height) == reference.height,
            "the size libpng reads");
    const bool keepsAlpha = reference.colorType != PNG_COLOR_TYPE_RGB;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const png_byte* p = &reference.rgba[i * 4];
        const std::uint32_t alpha = keepsAlpha ? p[3] : 0xFFu;
        // Packs libpng's R, G, B, A bytes into one ARGB word: 0x11, 0x22, 0x33 with alpha 0xFF
        // gives 0xFF112233.
        const std::uint32_t expected =
            alpha << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        require(image.pixels[i] == expected, "every pixel as libpng decodes it");
    }
    // A palette type lacks the alpha bit, so a palette or grey file counts as having alpha only
    // through its transparency chunk.
    const bool alpha = (reference.colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                       (reference.transparency && reference.colorType != PNG_COLOR_TYPE_RGB);
    require(image.bitsPerPixel == (alpha ? 32 : 24), "32 bits exactly where alpha is given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::PngDecoder prototype;
    static Mivo::Fuzzing::ScratchFile file;
    Mivo::Fuzzing::ArgbImage image;
    const Mivo::Fuzzing::Decoded decoded =
        Mivo::Fuzzing::decodeToArgb(prototype, file.write(data, size), image);
    const Reference reference = decodeReference(data, size);
    // Either side giving up on size ends the run before the verdicts are compared: the reference
    // stops at the header, so it can't tell whether the pixel data is sound.
    if (decoded == Mivo::Fuzzing::Decoded::tooLarge ||
        reference.result == Mivo::Fuzzing::Decoded::tooLarge) {
        return 0;
    }
    require(decoded == reference.result, "the decoder accepts exactly what libpng decodes");
    if (decoded == Mivo::Fuzzing::Decoded::image) {
        compare(image, reference);
    }
    return 0;
}
