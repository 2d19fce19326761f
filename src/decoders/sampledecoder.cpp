#include <ravoved/decoders/sampledecoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <AL/al.h>
#include <sndfile.h>

namespace Mivo {

SampleDecoder::~SampleDecoder() {
    SampleDecoder::closeFile();
}

Decoder* SampleDecoder::createInstance() {
    return new SampleDecoder();
}

bool SampleDecoder::openFile(const char* fileName) {
    if (is_open_) {
        closeFile();
    }
    SF_INFO info{};
    sound_file_ = sf_open(fileName, SFM_READ, &info);
    if (sound_file_ == nullptr) {
        return false;
    }
    if (info.channels != 1 && info.channels != 2) {
        sf_close(sound_file_);
        sound_file_ = nullptr;
        return false;
    }
    channels_ = info.channels;
    // libsndfile reads float and double data as shorts unscaled (samples of +-1), or, asked to
    // scale, raised to the file's own peak after reading it whole: read them as they are stored
    // instead, doubles as doubles so that rounding through float does not move a sample.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    stored_ = subtype == SF_FORMAT_FLOAT    ? Stored::floats
              : subtype == SF_FORMAT_DOUBLE ? Stored::doubles
                                            : Stored::integers;
    damaged_ = false;
    source_info_.format = info.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    source_info_.frequency = info.samplerate;
    std::printf("opened file %s in sampledecoder\n", fileName);
    std::printf("format is ");
    std::printf("%s",
                source_info_.format == AL_FORMAT_STEREO16 ? "pcm stereo 16\n" : "pcm mono 16\n");
    std::printf("frequency is %d\n", source_info_.frequency);
    is_open_ = true;
    return true;
}

bool SampleDecoder::decode(char* buffer, unsigned int size, int* decodedBytes) {
    *decodedBytes = 0;
    if (!is_open_) {
        return false;
    }
    // libsndfile refuses a read that ends inside a frame; that refusal must not read as the end.
    sf_count_t samples = size / 2;
    samples -= samples % channels_;
    if (samples == 0) {
        return false;  // no room for one frame: nothing read, the file stays open
    }
    sf_count_t n = damaged_ ? 0 : readSamples(reinterpret_cast<short*>(buffer), samples);
    // A short read is the end or damage, which only sf_error tells apart; what came before the
    // damage is delivered first.
    if (n < samples && sf_error(sound_file_) != SF_ERR_NO_ERROR) {
        damaged_ = true;
    }
    // A file cut inside its last frame ends in part of a frame, which no player can queue.
    if (n > 0) {
        n -= n % channels_;
    }
    if (n > 0) {
        *decodedBytes = static_cast<int>(2 * n);
        return true;
    }
    const bool damaged = damaged_;
    closeFile();
    return n == 0 && !damaged;
}

namespace {

// The inverse of libsndfile's 16-bit-to-float scale, so 16-bit data kept as float or double
// comes back sample for sample; louder than full scale clips, and a NaN is silence.
template <typename Value>
void toShorts(const Value* values, short* samples, sf_count_t count) {
    constexpr double fullScale = 32768.0;
    for (sf_count_t i = 0; i < count; ++i) {
        double scaled = static_cast<double>(values[i]) * fullScale;
        scaled = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -32768.0, 32767.0);
        samples[i] = static_cast<short>(std::lrint(scaled));
    }
}

template <typename Value, typename Reader>
sf_count_t readScaled(SNDFILE* file, std::vector<Value>& scratch, short* samples, sf_count_t count,
                      Reader read) {
    if (scratch.size() < static_cast<size_t>(count)) {
        scratch.resize(static_cast<size_t>(count));
    }
    const sf_count_t n = read(file, scratch.data(), count);
    toShorts(scratch.data(), samples, n);
    return n;
}

}  // namespace

sf_count_t SampleDecoder::readSamples(short* samples, sf_count_t count) {
    switch (stored_) {
    case Stored::floats:
        return readScaled(sound_file_, floats_, samples, count, sf_read_float);
    case Stored::doubles:
        return readScaled(sound_file_, doubles_, samples, count, sf_read_double);
    case Stored::integers:
        break;
    }
    return sf_read_short(sound_file_, samples, count);
}

bool SampleDecoder::closeFile() {
    if (is_open_) {
        sf_close(sound_file_);
        sound_file_ = nullptr;
        is_open_ = false;
    }
    return true;
}

}  // namespace Mivo
