#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../support/tempdir.h"

namespace Mivo::Testing {

// Interleaved 16-bit samples: a distinct sine per channel, loud enough to be told from silence.
std::vector<short> toneSamples(int channels, int frames, int rate, double amplitude = 12000.0);

// Writes samples through libsndfile; format is a libsndfile SF_FORMAT_* major|subtype value.
bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<short>& samples);
// Writes samples as float or double data of full scale +-1.0 (sample / 32768), as audio editors
// export them; subtype is SF_FORMAT_FLOAT or SF_FORMAT_DOUBLE.
bool writeFloatSoundFile(const std::string& path, int major, int subtype, int channels, int rate,
                         const std::vector<short>& samples);
// Writes values of full scale +-1.0 as they are, through sf_write_double; subtype is
// SF_FORMAT_FLOAT or SF_FORMAT_DOUBLE.
bool writeDoubleSoundFile(const std::string& path, int major, int subtype, int channels, int rate,
                          const std::vector<double>& values);
// A FLAC file (written by libsndfile) with garbage over some of its middle bytes: it opens, and
// decoding fails part of the way through.
bool writeDamagedFlac(const std::string& path, int channels, int rate,
                      const std::vector<short>& samples);
// Encodes samples as Ogg Vorbis through libvorbisenc. Files of other serial numbers, joined
// one after another, make a chained Ogg file.
bool writeOggVorbis(const std::string& path, int channels, int rate,
                    const std::vector<short>& samples, int serial = 1);
// An Ogg Vorbis file with one page cut out of its middle: vorbisfile opens it and then meets a
// hole in the data.
bool writeOggVorbisWithHole(const std::string& path, int channels, int rate,
                            const std::vector<short>& samples);
// Reads every sample of a file libsndfile opens, as 16-bit; empty when it cannot be read.
std::vector<short> readSoundFile(const std::string& path, int* channels = nullptr,
                                 int* rate = nullptr);

// A small PNG and a small BMP: image files that no sound decoder may accept.
bool writePngImage(const std::string& path);
bool writeBmpImage(const std::string& path);
bool writeTextFile(const std::string& path, const std::string& text);

// Polls the condition every few milliseconds; false if it is still not met after ten seconds.
bool eventually(const std::function<bool()>& condition);

// Chooses OpenAL Soft's backend and configuration for this process; to be called before its
// first OpenAL call (from a static initialiser of the test program). The configuration text is
// written to a file of its own and handed over through ALSOFT_CONF.
void configureOpenAl(const std::string& drivers, const std::string& configuration = "");

}  // namespace Mivo::Testing
