#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <ravoved/decoders/decoder.h>

#include "fuzzinput.h"

// What the image targets share: a decoder's whole image as 0xAARRGGBB numbers, to compare
// with another reading of the same input.
namespace Mivo::Fuzzing {

/// Images above this many pixels are opened but not decoded or compared, to keep runs short.
inline constexpr std::size_t comparedPixelLimit = std::size_t{1} << 20;

enum class Decoded { refused, tooLarge, image };

struct ArgbImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> pixels;  ///< top row first; 24-bit pixels opaque
};

/// Opens a fresh decoder of the kind on the file and decodes it whole, checking what open and
/// decode report; a 24-bit image comes out opaque.
inline Decoded decodeToArgb(Decoder& prototype, const char* path, ArgbImage& image) {
    std::unique_ptr<Decoder> decoder(prototype.createInstance());
    if (!decoder->openFile(path)) {
        decoder->closeFile();
        return Decoded::refused;
    }
    const SourceInfo& info = *decoder->getSourceInfo();
    require(info.width > 0 && info.height > 0, "a positive image size");
    require(info.bits_per_pixel == 24 || info.bits_per_pixel == 32, "24 or 32 bits per pixel");
    const std::size_t count =
        std::size_t{static_cast<unsigned int>(info.width)} * static_cast<unsigned int>(info.height);
    if (count > comparedPixelLimit) {
        return Decoded::tooLarge;
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(info.bits_per_pixel) / 8;
    std::vector<unsigned char> bytes(count * pixelBytes);
    int decoded = -1;
    require(decoder->decode(reinterpret_cast<char*>(bytes.data()),
                            static_cast<unsigned int>(bytes.size()), &decoded),
            "an opened image decodes");
    require(static_cast<std::size_t>(decoded) == bytes.size(), "the whole image is delivered");
    require(!decoder->decode(reinterpret_cast<char*>(bytes.data()),
                             static_cast<unsigned int>(bytes.size()), &decoded),
            "a second decode delivers nothing");
    image = {info.width, info.height, info.bits_per_pixel, std::vector<std::uint32_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = &bytes[i * pixelBytes];
        const std::uint32_t alpha = pixelBytes == 4 ? p[3] : 0xFFu;
        image.pixels[i] = alpha << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    return Decoded::image;
}

}  // namespace Mivo::Fuzzing
