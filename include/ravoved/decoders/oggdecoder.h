#pragma once

#include <memory>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/export.h>

namespace Mivo {

/// Decodes Ogg Vorbis files to signed 16-bit little-endian PCM, mono or stereo, through
/// vorbisfile. Files with more than two channels are refused.
class MIVO_API OggDecoder : public Decoder {
public:
    OggDecoder();
    ~OggDecoder() override;  ///< closes an open stream

    Decoder* createInstance() override;            ///< a new OggDecoder with no file open
    bool openFile(const char* fileName) override;  ///< accepts a mono or stereo Ogg Vorbis file
    /// One vorbisfile read of up to size bytes; true with 0 bytes at the end (stream closed),
    /// false on a decoding error (stream closed), when no stream is open, or when size cannot
    /// hold one frame (nothing read, the stream stays open).
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override;
    bool closeFile() override;  ///< releases the stream and its file; always true

private:
    struct VorbisStream;                         ///< vorbisfile's stream state
    std::unique_ptr<VorbisStream> vorbis_file_;  ///< owns the file while is_open_
    bool is_open_ = false;
    unsigned int frame_bytes_ = 0;  ///< bytes of one frame of the open stream
};

}  // namespace Mivo
