#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/decoders/oggdecoder.h>
#include <ravoved/decoders/sampledecoder.h>

#include "../sfx/audiofixtures.h"

using namespace Mivo;
using Mivo::Testing::TempDir;

namespace {

constexpr unsigned int pieceSize = 4096;

// Float files hold +-1.0 at full scale, as audio editors write them by default.
enum class Kind { sampled, floating, vorbis };

struct SoundCase {
    const char* name;
    Kind kind;
    int sndfileFormat;  // for sampled files
    int channels;
    int rate;
    int expectedFormat;
    int tolerance;  // largest difference from the written samples; -1 for lossy files
};

const SoundCase soundCases[] = {
    {"wav16_mono", Kind::sampled, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, AL_FORMAT_MONO16, 0},
    {"wav8_stereo", Kind::sampled, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 44100, AL_FORMAT_STEREO16,
     256},
    {"wav24_mono", Kind::sampled, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, AL_FORMAT_MONO16, 0},
    {"aiff_stereo", Kind::sampled, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 32000, AL_FORMAT_STEREO16,
     0},
    {"flac_mono", Kind::sampled, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, AL_FORMAT_MONO16, 0},
    {"wav_float_mono", Kind::floating, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, AL_FORMAT_MONO16,
     2},
    {"wav_double_stereo", Kind::floating, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 48000,
     AL_FORMAT_STEREO16, 2},
    {"aiff_float_stereo", Kind::floating, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 22050,
     AL_FORMAT_STEREO16, 2},
    {"aiff_double_mono", Kind::floating, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1, 44100,
     AL_FORMAT_MONO16, 2},
    {"ogg_mono", Kind::vorbis, 0, 1, 22050, AL_FORMAT_MONO16, -1},
    {"ogg_stereo", Kind::vorbis, 0, 2, 44100, AL_FORMAT_STEREO16, -1},
};

// About 0.4 s: several pieces of 4096 bytes, ending inside one.
constexpr int caseFrames = 9001;

std::string writeCase(const TempDir& directory, const SoundCase& sound,
                      std::vector<short>* written) {
    const std::string path = directory.file(sound.name);
    bool ok = false;
    if (sound.kind == Kind::floating) {
        // Below full scale: the level must come through as it is, not raised to the peak.
        *written = Testing::toneSamples(sound.channels, caseFrames, sound.rate);
        ok = Testing::writeFloatSoundFile(path, sound.sndfileFormat & SF_FORMAT_TYPEMASK,
                                          sound.sndfileFormat & SF_FORMAT_SUBMASK, sound.channels,
                                          sound.rate, *written);
    } else {
        *written = Testing::toneSamples(sound.channels, caseFrames, sound.rate);
        ok = sound.kind == Kind::vorbis
                 ? Testing::writeOggVorbis(path, sound.channels, sound.rate, *written)
                 : Testing::writeSoundFile(path, sound.sndfileFormat, sound.channels, sound.rate,
                                           *written);
    }
    return ok ? path : std::string();
}

std::unique_ptr<Decoder> decoderFor(Kind kind) {
    if (kind == Kind::vorbis) {
        return std::make_unique<OggDecoder>();
    }
    return std::make_unique<SampleDecoder>();
}

struct DecodeRun {
    std::vector<short> samples;
    std::vector<int> counts;  // every count of a true result, the final 0 included
    bool endedWithTrueAndZero = false;
    bool failed = false;
};

DecodeRun decodeAll(Decoder& decoder, unsigned int size) {
    DecodeRun run;
    std::vector<char> buffer(size);
    for (;;) {
        int count = -1;
        if (!decoder.decode(buffer.data(), size, &count)) {
            run.failed = true;
            return run;
        }
        run.counts.push_back(count);
        if (count == 0) {
            run.endedWithTrueAndZero = true;
            return run;
        }
        const size_t old = run.samples.size();
        run.samples.resize(old + static_cast<size_t>(count) / 2);
        std::memcpy(run.samples.data() + old, buffer.data(), static_cast<size_t>(count));
    }
}

class AudioDecoders : public ::testing::TestWithParam<SoundCase> {
protected:
    TempDir directory;
};

TEST_P(AudioDecoders, ReportFormatAndRateAndDecodeWholeFileInPieces) {
    const SoundCase& sound = GetParam();
    std::vector<short> written;
    const std::string path = writeCase(directory, sound, &written);
    ASSERT_FALSE(path.empty());

    auto decoder = decoderFor(sound.kind);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder->openFile(path.c_str()));
    ::testing::internal::GetCapturedStdout();
    const SourceInfo& info = *decoder->getSourceInfo();
    EXPECT_EQ(info.format, sound.expectedFormat);
    EXPECT_EQ(info.frequency, sound.rate);
    EXPECT_EQ(info.bits_per_pixel, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);

    DecodeRun run = decodeAll(*decoder, pieceSize);
    ASSERT_FALSE(run.failed);
    ASSERT_TRUE(run.endedWithTrueAndZero);
    for (size_t index = 0; index + 1 < run.counts.size(); ++index) {
        EXPECT_GE(run.counts[index], 1);
        EXPECT_LE(run.counts[index], static_cast<int>(pieceSize));
        EXPECT_EQ(run.counts[index] % 2, 0);
    }
    ASSERT_EQ(run.samples.size(), written.size());
    if (sound.tolerance >= 0) {
        for (size_t index = 0; index < written.size(); ++index) {
            ASSERT_LE(std::abs(run.samples[index] - written[index]), sound.tolerance)
                << "sample " << index;
        }
    } else {
        long long energy = 0;
        for (short sample : run.samples) {
            energy += std::abs(sample);
        }
        EXPECT_GT(energy / static_cast<long long>(run.samples.size()), 1000) << "decoded silence";
    }

    char untouched = 'x';
    int count = -1;
    EXPECT_FALSE(decoder->decode(&untouched, 1, &count));
    EXPECT_EQ(count, 0);
}

TEST_P(AudioDecoders, RegistryHandsEachFileToItsOwnDecoder) {
    const SoundCase& sound = GetParam();
    std::vector<short> written;
    const std::string path = writeCase(directory, sound, &written);
    ASSERT_FALSE(path.empty());

    ::testing::internal::CaptureStdout();
    std::unique_ptr<Decoder> decoder(Decoder::getDecoder(path.c_str()));
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(decoder, nullptr);
    if (sound.kind == Kind::vorbis) {
        EXPECT_NE(dynamic_cast<OggDecoder*>(decoder.get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<SampleDecoder*>(decoder.get()), nullptr);
    }
    EXPECT_EQ(decoder->getSourceInfo()->format, sound.expectedFormat);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioDecoders, ::testing::ValuesIn(soundCases),
                         [](const auto& row) { return std::string(row.param.name); });

class AudioDecoderFiles : public ::testing::Test {
protected:
    TempDir directory;
};

TEST_F(AudioDecoderFiles, SixChannelFilesAreRefusedByBoth) {
    const auto samples = Testing::toneSamples(6, 4000, 44100);
    const std::string wav = directory.file("six.wav");
    const std::string ogg = directory.file("six.ogg");
    ASSERT_TRUE(Testing::writeSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, samples));
    ASSERT_TRUE(Testing::writeOggVorbis(ogg, 6, 44100, samples));

    for (const std::string& path : {wav, ogg}) {
        OggDecoder ogg_decoder;
        SampleDecoder sample_decoder;
        EXPECT_FALSE(ogg_decoder.openFile(path.c_str())) << path;
        EXPECT_FALSE(sample_decoder.openFile(path.c_str())) << path;
        int count = -1;
        char buffer[16];
        EXPECT_FALSE(ogg_decoder.decode(buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(sample_decoder.decode(buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Decoder::getDecoder(path.c_str()), nullptr) << path;
    }
}

TEST_F(AudioDecoderFiles, ImagesTextAndMissingFilesAreRefusedAndLeftClosed) {
    const std::string png = directory.file("image.png");
    const std::string bmp = directory.file("image.bmp");
    const std::string text = directory.file("notes.txt");
    ASSERT_TRUE(Testing::writePngImage(png));
    ASSERT_TRUE(Testing::writeBmpImage(bmp));
    ASSERT_TRUE(Testing::writeTextFile(text, "not a sound at all\n"));

    for (const std::string& path : {png, bmp, text, directory.file("missing.wav")}) {
        OggDecoder ogg_decoder;
        SampleDecoder sample_decoder;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ogg_decoder.openFile(path.c_str())) << path;
        EXPECT_FALSE(sample_decoder.openFile(path.c_str())) << path;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << path;
        int count = -1;
        char buffer[16];
        EXPECT_FALSE(ogg_decoder.decode(buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(sample_decoder.decode(buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0);
    }
}

TEST_F(AudioDecoderFiles, OddSizesDeliverWholeSamplesAndLoseNothing) {
    struct OddCase {
        const char* name;
        Kind kind;
        int channels;
        unsigned int size;
    };
    // Stereo with 4094 bytes asks for half a frame more than fits: it must not read as the end.
    const OddCase cases[] = {
        {"mono_odd", Kind::sampled, 1, 4095},
        {"stereo_half_frame", Kind::sampled, 2, 4094},
        {"stereo_odd", Kind::sampled, 2, 1001},
        {"ogg_odd", Kind::vorbis, 2, 4095},
    };
    for (const OddCase& odd : cases) {
        SCOPED_TRACE(odd.name);
        const auto written = Testing::toneSamples(odd.channels, caseFrames, 44100);
        const std::string path = directory.file(odd.name);
        ASSERT_TRUE(odd.kind == Kind::vorbis
                        ? Testing::writeOggVorbis(path, odd.channels, 44100, written)
                        : Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                  odd.channels, 44100, written));
        auto decoder = decoderFor(odd.kind);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder->openFile(path.c_str()));
        ::testing::internal::GetCapturedStdout();

        std::vector<char> first(odd.size + 1, '#');
        int count = -1;
        ASSERT_TRUE(decoder->decode(first.data(), odd.size, &count));
        EXPECT_GT(count, 0);
        EXPECT_EQ(count % (2 * odd.channels), 0);
        EXPECT_EQ(first[odd.size - 1], '#');  // the odd last byte stays untouched
        EXPECT_EQ(first[odd.size], '#');

        ASSERT_TRUE(decoder->openFile(path.c_str()));
        DecodeRun run = decodeAll(*decoder, odd.size);
        ASSERT_TRUE(run.endedWithTrueAndZero);
        EXPECT_EQ(run.samples.size(), written.size());
        if (odd.kind == Kind::sampled) {
            EXPECT_EQ(run.samples, written);
        }
    }
}

// A buffer that cannot hold one frame is refused and leaves the file open where it was, so a
// caller that asks again with room loses nothing; only the real end gives true with 0 bytes.
TEST_F(AudioDecoderFiles, BuffersSmallerThanAFrameAreRefusedWithoutClosing) {
    struct SmallCase {
        const char* name;
        Kind kind;
        int channels;
    };
    const SmallCase cases[] = {
        {"mono.wav", Kind::sampled, 1},
        {"stereo.wav", Kind::sampled, 2},
        {"mono.ogg", Kind::vorbis, 1},
        {"stereo.ogg", Kind::vorbis, 2},
    };
    for (const SmallCase& small : cases) {
        SCOPED_TRACE(small.name);
        const auto written = Testing::toneSamples(small.channels, caseFrames, 44100);
        const std::string path = directory.file(small.name);
        ASSERT_TRUE(small.kind == Kind::vorbis
                        ? Testing::writeOggVorbis(path, small.channels, 44100, written)
                        : Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                  small.channels, 44100, written));
        auto decoder = decoderFor(small.kind);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder->openFile(path.c_str()));
        ::testing::internal::GetCapturedStdout();
        const unsigned int frameBytes = 2u * static_cast<unsigned int>(small.channels);

        std::vector<short> samples;
        char piece[pieceSize];
        for (;;) {
            for (unsigned int size = 0; size < frameBytes; ++size) {
                char tiny[4] = {'#', '#', '#', '#'};
                int count = -1;
                ASSERT_FALSE(decoder->decode(tiny, size, &count)) << size << " bytes";
                EXPECT_EQ(count, 0);
                EXPECT_EQ(tiny[0], '#');
            }
            int count = -1;
            ASSERT_TRUE(decoder->decode(piece, sizeof piece, &count));
            if (count == 0) {
                break;
            }
            const size_t old = samples.size();
            samples.resize(old + static_cast<size_t>(count) / 2);
            std::memcpy(samples.data() + old, piece, static_cast<size_t>(count));
        }
        ASSERT_EQ(samples.size(), written.size());
        if (small.kind == Kind::sampled) {
            EXPECT_EQ(samples, written);
        }
    }
}

TEST_F(AudioDecoderFiles, OpeningAgainStartsTheNewFileAndClosingIsHarmless) {
    const auto longer = Testing::toneSamples(1, 20000, 22050);
    const auto shorter = Testing::toneSamples(2, 3000, 44100);
    const std::string first = directory.file("first.ogg");
    const std::string second = directory.file("second.ogg");
    ASSERT_TRUE(Testing::writeOggVorbis(first, 1, 22050, longer));
    ASSERT_TRUE(Testing::writeOggVorbis(second, 2, 44100, shorter));
    const std::string firstWav = directory.file("first.wav");
    const std::string secondWav = directory.file("second.wav");
    ASSERT_TRUE(
        Testing::writeSoundFile(firstWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, longer));
    ASSERT_TRUE(
        Testing::writeSoundFile(secondWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, shorter));

    struct Pair {
        Kind kind;
        std::string first, second;
    };
    for (const Pair& pair :
         {Pair{Kind::vorbis, first, second}, Pair{Kind::sampled, firstWav, secondWav}}) {
        auto decoder = decoderFor(pair.kind);
        EXPECT_TRUE(decoder->closeFile());  // nothing open yet
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder->openFile(pair.first.c_str()));
        char piece[pieceSize];
        int count = 0;
        ASSERT_TRUE(decoder->decode(piece, sizeof piece, &count));
        ASSERT_TRUE(decoder->openFile(pair.second.c_str()));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(decoder->getSourceInfo()->format, AL_FORMAT_STEREO16);
        EXPECT_EQ(decoder->getSourceInfo()->frequency, 44100);
        DecodeRun run = decodeAll(*decoder, pieceSize);
        ASSERT_TRUE(run.endedWithTrueAndZero);
        EXPECT_EQ(run.samples.size(), shorter.size());

        EXPECT_TRUE(decoder->closeFile());
        EXPECT_TRUE(decoder->closeFile());
        EXPECT_FALSE(decoder->decode(piece, sizeof piece, &count));
        EXPECT_EQ(count, 0);
    }
}

TEST_F(AudioDecoderFiles, ClosingMidwayEndsDecoding) {
    const auto samples = Testing::toneSamples(2, caseFrames, 44100);
    const std::string path = directory.file("mid.wav");
    ASSERT_TRUE(Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples));
    const std::string ogg = directory.file("mid.ogg");
    ASSERT_TRUE(Testing::writeOggVorbis(ogg, 2, 44100, samples));
    for (Kind kind : {Kind::sampled, Kind::vorbis}) {
        auto decoder = decoderFor(kind);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder->openFile(kind == Kind::vorbis ? ogg.c_str() : path.c_str()));
        ::testing::internal::GetCapturedStdout();
        char piece[pieceSize];
        int count = 0;
        ASSERT_TRUE(decoder->decode(piece, sizeof piece, &count));
        EXPECT_TRUE(decoder->closeFile());
        EXPECT_FALSE(decoder->decode(piece, sizeof piece, &count));
        EXPECT_EQ(count, 0);
    }
}

// An AU file found by fuzzing: its header announces 200 bytes of stereo u-law, but 131 bytes
// follow, so the last frame has its left sample only.
const unsigned char stereoCutInsideAFrame[] = {
    0x2e, 0x73, 0x6e, 0x64, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x1f, 0x40, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0xaf, 0xa1, 0xa1, 0x98, 0x9b, 0x9b,
    0x98, 0xae, 0x98, 0x31, 0x9b, 0x1b, 0xa0, 0x18, 0xae, 0x1f, 0xe0, 0x54, 0x31, 0xa3, 0x22, 0x99,
    0x1b, 0x9a, 0x18, 0xab, 0x18, 0x37, 0x1a, 0x1c, 0x1f, 0x18, 0x2c, 0x1a, 0x54, 0x46, 0xb4, 0xa6,
    0xa3, 0x25, 0x99, 0x9c, 0x99, 0x99, 0xa8, 0x98, 0x3d, 0x9a, 0x1d, 0x99, 0x23, 0x9d, 0x19, 0xa6,
    0x1a, 0xba, 0x2b, 0x46, 0xb7, 0x2a, 0x9c, 0x1e, 0x98, 0x1a, 0x9e, 0x18, 0xc6, 0x19, 0x26, 0x1c,
    0x19, 0x25, 0x19, 0x37, 0x28, 0xcc, 0xbd, 0xab, 0x9d, 0x9f, 0x98, 0x9a, 0x9d, 0x98, 0xbd, 0x99,
    0x28, 0x9c, 0x19, 0xa3, 0x19, 0xb4, 0x26, 0x54, 0xc6, 0x2c, 0x9e, 0x1f, 0x98, 0x1a, 0x9c, 0x18,
    0xb7, 0x18, 0x2b, 0x1b, 0x1a, 0x22, 0x19, 0x30, 0x23, 0xe0, 0xd4, 0xae, 0x9f, 0xa0, 0x98, 0x9b,
    0x9b, 0x98, 0xb1, 0x98, 0x2e, 0x9b, 0x1b, 0xa1, 0x18, 0xaf, 0x21,
};

TEST_F(AudioDecoderFiles, AFileCutInsideAFrameEndsWithTheLastWholeFrame) {
    const std::string au = directory.file("cut.au");
    {
        std::ofstream out(au, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stereoCutInsideAFrame),
                  sizeof stereoCutInsideAFrame);
    }
    // The same by hand: a 16-bit stereo WAV with its last two bytes cut off.
    const std::string wav = directory.file("cut.wav");
    ASSERT_TRUE(Testing::writeSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                                        Testing::toneSamples(2, 101, 44100)));
    std::filesystem::resize_file(wav, std::filesystem::file_size(wav) - 2);
    for (const std::string& path : {au, wav}) {
        SCOPED_TRACE(path);
        SampleDecoder decoder;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder.openFile(path.c_str()));
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(decoder.getSourceInfo()->format, AL_FORMAT_STEREO16);
        char piece[pieceSize];
        int count = 0;
        int total = 0;
        while (decoder.decode(piece, sizeof piece, &count) && count > 0) {
            EXPECT_EQ(count % 4, 0);
            total += count;
        }
        EXPECT_GT(total, 0);
        EXPECT_EQ(total % 4, 0);
    }
}

TEST_F(AudioDecoderFiles, SampleDecoderPrintsItsFourLinesOnOpen) {
    const std::string path = directory.file("stereo.wav");
    ASSERT_TRUE(Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                                        Testing::toneSamples(2, 100, 44100)));
    const std::string mono = directory.file("mono.aiff");
    ASSERT_TRUE(Testing::writeSoundFile(mono, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 8000,
                                        Testing::toneSamples(1, 100, 8000)));
    SampleDecoder decoder;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.openFile(path.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "opened file " + path +
                  " in sampledecoder\nformat is pcm stereo 16\nfrequency is 44100\n");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.openFile(mono.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "opened file " + mono +
                  " in sampledecoder\nformat is pcm mono 16\nfrequency is 8000\n");
}

TEST_F(AudioDecoderFiles, DamagedOggReportsADecodingErrorAndCloses) {
    const auto samples = Testing::toneSamples(2, 5 * 44100, 44100);
    const std::string path = directory.file("damaged.ogg");
    ASSERT_TRUE(Testing::writeOggVorbisWithHole(path, 2, 44100, samples));
    OggDecoder decoder;
    ASSERT_TRUE(decoder.openFile(path.c_str()));
    DecodeRun run = decodeAll(decoder, pieceSize);
    EXPECT_TRUE(run.failed);
    char piece[16];
    int count = -1;
    EXPECT_FALSE(decoder.decode(piece, sizeof piece, &count));
    EXPECT_EQ(count, 0);
}

// Doubles are rounded from the double, not through float: values just beside a rounding
// boundary tell the two apart. Beyond full scale clips, a NaN is silence; floats round as before.
TEST_F(AudioDecoderFiles, DoubleFilesRoundEachSampleFromItsDoubleAndFloatFilesAsBefore) {
    constexpr double fullScale = 32768.0;
    constexpr double minusSixDb = 0.501187;
    std::vector<double> values;
    for (int index = 0; index < 20000; ++index) {
        values.push_back(minusSixDb * std::sin(index * 0.0123) * std::cos(index * 0.00071));
    }
    for (double step : {-9187.5, 1.5, 2319.5, -1.5, 12345.5}) {
        values.push_back((step + 1e-9) / fullScale);
        values.push_back((step - 1e-9) / fullScale);
    }
    values.insert(values.end(), {1.5, -1.5, 1.0, -1.0, std::nan(""), 0.0});
    const auto expected = [&](bool asFloat) {
        std::vector<short> samples;
        for (double value : values) {
            double scaled = (asFloat ? static_cast<float>(value) : value) * fullScale;
            scaled = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -32768.0, 32767.0);
            samples.push_back(static_cast<short>(std::lrint(scaled)));
        }
        return samples;
    };
    struct Row {
        const char* name;
        int major;
        int subtype;
        int channels;
    };
    const Row rows[] = {{"double_mono.wav", SF_FORMAT_WAV, SF_FORMAT_DOUBLE, 1},
                        {"double_stereo.aiff", SF_FORMAT_AIFF, SF_FORMAT_DOUBLE, 2},
                        {"float_stereo.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = directory.file(row.name);
        ASSERT_TRUE(Testing::writeDoubleSoundFile(path, row.major, row.subtype, row.channels, 44100,
                                                  values));
        SampleDecoder decoder;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder.openFile(path.c_str()));
        ::testing::internal::GetCapturedStdout();
        const DecodeRun run = decodeAll(decoder, pieceSize);
        ASSERT_TRUE(run.endedWithTrueAndZero);
        const auto wanted = expected(row.subtype == SF_FORMAT_FLOAT);
        ASSERT_EQ(run.samples.size(), wanted.size());
        for (size_t index = 0; index < wanted.size(); ++index) {
            ASSERT_EQ(run.samples[index], wanted[index]) << "sample " << index;
        }
    }
}

// libsndfile ends a damaged file with a short read, as it ends a whole one; only its error
// state tells them apart. What decoded before the damage comes first, then false.
TEST_F(AudioDecoderFiles, DamagedFlacDeliversWhatDecodedAndThenFails) {
    const auto samples = Testing::toneSamples(2, 2 * 44100, 44100);
    const std::string whole = directory.file("whole.flac");
    const std::string damaged = directory.file("damaged.flac");
    ASSERT_TRUE(
        Testing::writeSoundFile(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples));
    ASSERT_TRUE(Testing::writeDamagedFlac(damaged, 2, 44100, samples));
    for (const std::string& path : {whole, damaged}) {
        SCOPED_TRACE(path);
        SampleDecoder decoder;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder.openFile(path.c_str()));
        ::testing::internal::GetCapturedStdout();
        const DecodeRun run = decodeAll(decoder, pieceSize);
        if (path == whole) {
            EXPECT_TRUE(run.endedWithTrueAndZero);
            EXPECT_EQ(run.samples.size(), samples.size());
            continue;
        }
        EXPECT_TRUE(run.failed);
        EXPECT_GT(run.samples.size(), samples.size() / 4) << "the part before the damage";
        EXPECT_LT(run.samples.size(), samples.size());
        EXPECT_TRUE(std::equal(run.samples.begin(), run.samples.end(), samples.begin()));
        char piece[16];
        int count = -1;
        EXPECT_FALSE(decoder.decode(piece, sizeof piece, &count));
        EXPECT_EQ(count, 0);
    }
}

// A chained file whose second part is mono at another rate: every part is heard, from the first,
// in the first part's format and rate; the second part's samples come as they are.
TEST_F(AudioDecoderFiles, ChainedOggKeepsTheFirstPartsFormat) {
    const auto first = Testing::toneSamples(2, 10000, 44100);
    const auto second = Testing::toneSamples(1, 7000, 22050);
    const std::string firstPath = directory.file("first.ogg");
    const std::string secondPath = directory.file("second.ogg");
    ASSERT_TRUE(Testing::writeOggVorbis(firstPath, 2, 44100, first, 1));
    ASSERT_TRUE(Testing::writeOggVorbis(secondPath, 1, 22050, second, 2));
    const std::string chained = directory.file("chained.ogg");
    {
        std::ofstream out(chained, std::ios::binary);
        for (const std::string& part : {firstPath, secondPath}) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }
    OggDecoder decoder;
    ASSERT_TRUE(decoder.openFile(chained.c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(decoder.getSourceInfo()->frequency, 44100);
    const DecodeRun run = decodeAll(decoder, pieceSize);
    EXPECT_TRUE(run.endedWithTrueAndZero);
    ASSERT_EQ(run.samples.size(), first.size() + second.size());
    OggDecoder alone;
    ASSERT_TRUE(alone.openFile(firstPath.c_str()));
    const DecodeRun firstPart = decodeAll(alone, pieceSize);
    EXPECT_TRUE(
        std::equal(firstPart.samples.begin(), firstPart.samples.end(), run.samples.begin()));
}

}  // namespace
