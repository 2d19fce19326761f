#pragma once

#include <memory>

#include <ravoved/decoders/decoder.h>

struct png_struct_def;
struct png_info_def;

namespace Mivo {

/// Reads 8-bit truecolour PNG files, with or without alpha, through libpng for surfaces. The
/// whole image is decoded inside openFile; decode hands it over once, blue first: RGB files
/// as MIVO_BITMAP_RGB24 (24 bits per pixel), RGBA files as MIVO_BITMAP_ARGB32 (32). Palette,
/// grey and 16-bit files are refused.
class PngDecoder : public Decoder {
public:
    static constexpr int signatureBytes = 8;  ///< bytes of the PNG signature checked first

    PngDecoder() = default;
    ~PngDecoder() override;  ///< releases what closeFile releases

    Decoder* createInstance() override;            ///< a new PngDecoder
    bool openFile(const char* fileName) override;  ///< checks and decodes the whole image
    bool decode(char* buffer, unsigned int size,
                int* decodedBytes) override;  ///< copies as much of the image as fits, once
    bool closeFile() override;                ///< drops the image and libpng's state; true

private:
    bool readInfo(int& bytesPerPixel);
    bool readImage();

    std::unique_ptr<unsigned char[]> image_;  ///< the decoded image until decode
    png_struct_def* png_ = nullptr;           ///< libpng's read state
    png_info_def* png_info_ = nullptr;        ///< libpng's image information
};

}  // namespace Mivo
