#pragma once

#include <memory>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/export.h>

struct png_struct_def;
struct png_info_def;

namespace Mivo {

/// Reads PNG files of every colour type and bit depth through libpng for surfaces. The whole
/// image is decoded inside openFile; decode hands it over once, blue first, 8 bits a sample
/// (16-bit samples scaled down, no gamma applied): as MIVO_BITMAP_ARGB32 (32 bits per pixel)
/// when the file has alpha, or is a palette or grey file with a transparency chunk, and as
/// MIVO_BITMAP_RGB24 (24) otherwise; an RGB file's transparent colour gives no alpha.
class MIVO_API PngDecoder : public Decoder {
public:
    static constexpr int signatureBytes = 8;  ///< bytes of the PNG signature checked first

    PngDecoder() = default;
    ~PngDecoder() override;  ///< releases what closeFile releases

    Decoder* createInstance() override;            ///< a new PngDecoder
    bool openFile(const char* fileName) override;  ///< checks and decodes the whole image
    /// Copies as much of the image as fits, once
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override;
    bool closeFile() override;  ///< drops the image and libpng's state; true

private:
    bool readInfo();
    bool readImage();

    std::unique_ptr<unsigned char[]> image_;  ///< the decoded image until decode
    png_struct_def* png_ = nullptr;           ///< libpng's read state
    png_info_def* png_info_ = nullptr;        ///< libpng's image information
};

}  // namespace Mivo
