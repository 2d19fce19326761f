#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include <ravoved/decoders/decoder.h>

namespace Mivo {

/// Reads uncompressed Windows bitmaps (16, 24, 32 bits per pixel, and 8 with a palette) for
/// surfaces. openFile reads the whole pixel array and closes the file; decode then delivers the
/// image once, top row first: 16 bits as MIVO_BITMAP_RGB16, 24 as MIVO_BITMAP_RGB24, 32 (and 8,
/// looked up in the palette) as MIVO_BITMAP_ARGB32. Also writes 32-bit pixels as a 24-bit file.
class BmpDecoder : public Decoder {
public:
    static constexpr int fileHeaderBytes = 14;  ///< the file header: signature, size, offset
    static constexpr int infoHeaderBytes = 40;  ///< the information header that follows it
    static constexpr int headerBytes = fileHeaderBytes + infoHeaderBytes;  ///< 54
    static constexpr int paletteEntries = 256;  ///< colours an 8-bit file can index

    BmpDecoder() = default;
    ~BmpDecoder() override;  ///< releases what closeFile releases

    Decoder* createInstance() override;            ///< a new BmpDecoder
    bool openFile(const char* fileName) override;  ///< checks the headers, reads the pixels
    bool decode(char* buffer, unsigned int size,
                int* decodedBytes) override;  ///< the whole image once; false if buffer too small
    bool closeFile() override;                ///< drops the file and the pixels; true

    /// Saves width x height MIVO_BITMAP_ARGB32 pixels (top row first) as a 24-bit bottom-up
    /// BMP file, alpha dropped; false when the sizes are not positive or the file fails.
    static bool writeARGB32ToBmp(const char* fileName, const char* pixels, int width, int height);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    bool readHeaders();
    bool takeImageInfo();
    bool readPalette();
    bool readPixelArray(long pixelOffset);
    std::size_t storedRowBytes() const;
    void copyRow(const unsigned char* stored, char* out) const;

    std::unique_ptr<std::FILE, FileCloser> file_;  ///< open only inside openFile
    unsigned char file_header_[fileHeaderBytes] = {};
    unsigned char info_header_[infoHeaderBytes] = {};
    std::unique_ptr<unsigned char[]> pixel_data_;  ///< the stored pixel array until decode
    std::uint32_t palette_[paletteEntries] = {};   ///< ARGB32 colours of an 8-bit file
    int stored_bits_ = 0;                          ///< bits per pixel as stored in the file
    bool bottom_up_ = false;                       ///< the first stored row is the bottom one
};

}  // namespace Mivo
