#pragma once

#include <memory>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/export.h>

namespace Mivo {

/// Reads JPEG files through libjpeg-turbo for surfaces: baseline and progressive, grey and
/// colour (YCbCr or RGB), 8 bits a sample. The whole image is decoded inside openFile with
/// libjpeg's defaults (the accurate integer IDCT and smooth chroma upsampling, as `djpeg`
/// decodes by default) and handed over once by decode, blue first, as MIVO_BITMAP_RGB24
/// (24 bits per pixel; grey becomes three equal samples). CMYK and YCCK files are refused, and
/// so are files whose image data ends early. The EXIF orientation is not applied: the
/// pixels come in the order the file stores them.
class MIVO_API JpegDecoder : public Decoder {
public:
    static constexpr int maximumScans = 200;  ///< a progressive file with more is refused

    JpegDecoder() = default;
    ~JpegDecoder() override;  ///< releases what closeFile releases

    Decoder* createInstance() override;            ///< a new JpegDecoder
    bool openFile(const char* fileName) override;  ///< checks and decodes the whole image
    /// Copies as much of the image as fits, once
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override;
    bool closeFile() override;  ///< drops the image; true

private:
    std::unique_ptr<unsigned char[]> image_;  ///< the decoded image until decode
};

}  // namespace Mivo
