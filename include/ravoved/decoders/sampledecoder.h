#pragma once

#include <cstdint>
#include <vector>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/export.h>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace Mivo {

/// Decodes every mono or stereo sampled-sound file that libsndfile reads (WAV, AIFF, FLAC, ...)
/// to signed 16-bit PCM. Prints four lines about each file it opens to standard output.
class MIVO_API SampleDecoder : public Decoder {
public:
    SampleDecoder() = default;
    ~SampleDecoder() override;  ///< closes an open file

    Decoder* createInstance() override;            ///< a new SampleDecoder with no file open
    bool openFile(const char* fileName) override;  ///< accepts a mono or stereo libsndfile file
    /// Reads up to size / 2 samples, whole frames only; true with 0 bytes at the end (file
    /// closed), false on damage (file closed) once the data before it is delivered, when no file is
    /// open, or when size cannot hold one frame (nothing read, the file stays open). Float and
    /// double data are scaled to the full 16-bit range.
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override;
    bool closeFile() override;  ///< closes the file; always true

private:
    /// 16-bit samples, from float data too
    std::int64_t readSamples(short* samples, std::int64_t count);

    sf_private_tag* sound_file_ = nullptr;
    enum class Stored { integers, floats, doubles };  ///< how the open file keeps its samples

    Stored stored_ = Stored::integers;
    std::vector<float> floats_;    ///< float samples on their way to 16 bits; grows once
    std::vector<double> doubles_;  ///< double samples on their way to 16 bits; grows once
    bool damaged_ = false;         ///< a read met damage: nothing more is delivered
    bool is_open_ = false;
    int channels_ = 0;  ///< samples per frame of the open file
};

}  // namespace Mivo
