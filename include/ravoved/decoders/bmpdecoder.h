#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/export.h>

namespace Mivo {

namespace BmpPixels {
struct BitFields;
}

/// Reads Windows and OS/2 bitmaps for surfaces: 24 and 32 bits per pixel, 16 bits (5-5-5), bit
/// fields of 16 and 32 bits with any contiguous masks (alpha too, from the compression or a V3,
/// V4 or V5 info header), and 1-, 4- and 8-bit palettes, uncompressed or run-length (8 and 4
/// bits); info headers of 12 (OS/2 1.x), 16 to 64 (OS/2 2.x) and 40 to 124 bytes (Windows).
/// openFile checks the size against the pixel budget, reads the pixels and closes the file;
/// decode then delivers the image once, top row first: 24-bit rows as MIVO_BITMAP_RGB24,
/// everything else as MIVO_BITMAP_ARGB32 (narrow channels widened to the full 0-255 range;
/// opaque unless a 32-bit file without bit fields stores alpha, or an alpha mask is given).
/// Runs past a row's end are clipped there; masks outside the pixel and runs or moves past the
/// image's end refuse the file. Also writes 32-bit pixels as a 24-bit file.
class MIVO_API BmpDecoder : public Decoder {
public:
    static constexpr int fileHeaderBytes = 14;  ///< the file header: signature, size, offset
    static constexpr int infoHeaderBytes = 40;  ///< the information header that follows it
    static constexpr int headerBytes = fileHeaderBytes + infoHeaderBytes;  ///< 54
    static constexpr int paletteEntries = 256;  ///< colours an 8-bit file can index
    static constexpr int maskCount = 4;         ///< red, green, blue and alpha masks

    BmpDecoder() = default;
    ~BmpDecoder() override;  ///< releases what closeFile releases

    Decoder* createInstance() override;            ///< a new BmpDecoder
    bool openFile(const char* fileName) override;  ///< checks the headers, reads the pixels
    /// The whole image once; false if buffer too small
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override;
    bool closeFile() override;  ///< drops the file and the pixels; true

    /// Saves width x height MIVO_BITMAP_ARGB32 pixels (top row first) as a 24-bit bottom-up
    /// BMP file, alpha dropped; false when the sizes are not positive or the file fails.
    static bool writeARGB32ToBmp(const char* fileName, const char* pixels, int width, int height);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    bool readHeaders();
    bool readCoreHeader();
    bool takeImageInfo();
    bool readMasks();
    bool readPalette();
    bool readPixels(std::uint32_t pixelOffset);
    bool readRunLengthData(std::size_t available);
    bool isRunLength() const;
    bool hasBitFields() const;
    bool takeBitFields(BmpPixels::BitFields& fields) const;
    void copyRows(char* buffer) const;
    void copyRow(const unsigned char* stored, const BmpPixels::BitFields& fields, char* out) const;

    std::unique_ptr<std::FILE, FileCloser> file_;  ///< open only inside openFile
    unsigned char file_header_[fileHeaderBytes] = {};
    unsigned char info_header_[infoHeaderBytes] = {};  ///< in the 40-byte layout, whatever was read
    std::uint32_t info_bytes_ = 0;                     ///< size of the info header in the file
    std::unique_ptr<unsigned char[]> pixel_data_;      ///< the stored pixel array until decode
    std::uint32_t palette_[paletteEntries] = {};       ///< ARGB32 colours of an 8-bit file
    std::uint32_t masks_[maskCount] = {};              ///< bit fields of 16- and 32-bit pixels
    int stored_bits_ = 0;                              ///< bits per pixel as stored in the file
    std::uint32_t compression_ = 0;                    ///< how the file stores its pixels
    std::size_t stride_ = 0;                           ///< bytes per row of pixel_data_
    std::size_t run_bytes_ = 0;                        ///< bytes of run-length pixel_data_
    bool bottom_up_ = false;                           ///< the first stored row is the bottom one
};

}  // namespace Mivo
