#pragma once

#include <cstddef>
#include <cstdint>

// The pixel layouts of bitmap files beyond plain 24- and 32-bit rows: bit fields, palette
// indices and run-length data. Everything here writes MIVO_BITMAP_ARGB32 pixels or indices.
namespace Mivo::BmpPixels {

/// One channel of a bit-field pixel: where its bits lie and how they widen to 8 bits.
class Channel {
public:
    /// False when the mask's bits are not one contiguous run inside the pixel's bits.
    bool take(std::uint32_t mask, int pixelBits);
    std::uint32_t value(std::uint32_t pixel) const;  ///< 0 to 255; 0 for an empty mask
    bool isEmpty() const { return bits_ == 0; }      ///< the mask was 0

private:
    std::uint32_t mask_ = 0;  ///< the channel's bits in the pixel
    int shift_ = 0;           ///< the lowest bit of the mask
    int bits_ = 0;            ///< how many bits the mask holds
};

/// Masks of red, green, blue and alpha; an empty alpha mask gives opaque pixels.
struct BitFields {
    Channel red;
    Channel green;
    Channel blue;
    Channel alpha;
};

/// Little-endian 16- or 32-bit pixels of one row, widened channel by channel.
void unpackBitFields(const unsigned char* stored, std::size_t width, int pixelBits,
                     const BitFields& fields, unsigned char* out);

/// 1-, 4- or 8-bit palette indices of one row, the leftmost pixel in the highest bits; an
/// index beyond the colours the palette holds looks up opaque black.
void unpackIndices(const unsigned char* stored, std::size_t width, int indexBits,
                   const std::uint32_t* palette, unsigned char* out);

/// Where expanded run-length pixels go: palette colours as ARGB32 pixels, rows of the image's
/// width without padding, stored row y at output row height - 1 - y when bottomUp. With null
/// pixels the runs are only checked.
struct RunTarget {
    unsigned char* pixels = nullptr;
    const std::uint32_t* palette = nullptr;
    bool bottomUp = false;
};

/// Checks run-length data of 8- or 4-bit indices for a width x height image and, given pixels,
/// expands it there; pixels no run reaches take the first colour. Runs and copied stretches
/// that pass the row's end are clipped there, as other readers do (ImageMagick writes the row
/// padding as pixels). False when a run or a copied stretch starts past the last row, a move
/// leaves the image, or the data ends before the image does.
bool expandRunLength(const unsigned char* data, std::size_t size, int indexBits, std::size_t width,
                     std::size_t height, const RunTarget& target);

}  // namespace Mivo::BmpPixels
