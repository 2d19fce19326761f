#include <ravoved/decoders/oggdecoder.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

namespace Mivo {

namespace {

constexpr int littleEndian = 0;
constexpr int sixteenBitWords = 2;
constexpr int signedSamples = 1;
constexpr int currentLink = -1;
constexpr int maxChannels = 2;

}  // namespace

struct OggDecoder::VorbisStream {
    OggVorbis_File file{};
};

OggDecoder::OggDecoder() : vorbis_file_(std::make_unique<VorbisStream>()) {}

OggDecoder::~OggDecoder() {
    OggDecoder::closeFile();
}

Decoder* OggDecoder::createInstance() {
    return new OggDecoder();
}

bool OggDecoder::openFile(const char* fileName) {
    if (is_open_) {
        closeFile();
    }
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        return false;
    }
    if (ov_open(file, &vorbis_file_->file, nullptr, 0) < 0) {
        std::fclose(file);
        return false;
    }
    is_open_ = true;
    // vorbisfile leaves a chained file at its last part after scanning the chain; the music
    // starts with the first.
    if (ov_streams(&vorbis_file_->file) > 1 && ov_raw_seek(&vorbis_file_->file, 0) != 0) {
        closeFile();
        return false;
    }
    const vorbis_info* info = ov_info(&vorbis_file_->file, currentLink);
    // More channels would be delivered interleaved under a stereo format: noise at the wrong speed.
    if (info == nullptr || info->channels < 1 || info->channels > maxChannels) {
        closeFile();
        return false;
    }
    source_info_.format = info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    source_info_.frequency = static_cast<int>(info->rate);
    frame_bytes_ = static_cast<unsigned int>(sixteenBitWords * info->channels);
    return true;
}

bool OggDecoder::decode(char* buffer, unsigned int size, int* decodedBytes) {
    if (!is_open_) {
        *decodedBytes = 0;
        return false;
    }
    if (size < frame_bytes_) {
        *decodedBytes = 0;
        return false;  // no room for one frame: nothing read, the stream stays open
    }
    int section = 0;
    const int length = static_cast<int>(std::min<unsigned int>(size, INT_MAX));
    const long n = ov_read(&vorbis_file_->file, buffer, length, littleEndian, sixteenBitWords,
                           signedSamples, &section);
    if (n > 0) {
        *decodedBytes = static_cast<int>(n);
        return true;
    }
    *decodedBytes = 0;
    closeFile();
    return n == 0;
}

bool OggDecoder::closeFile() {
    if (is_open_) {
        ov_clear(&vorbis_file_->file);
        is_open_ = false;
    }
    return true;
}

}  // namespace Mivo
