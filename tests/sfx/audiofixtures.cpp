/*
 * Makes sound, image and text files for tests from samples or constants in memory, using
 * libsndfile, libvorbis, libogg and libpng or plain byte writes. Samples are interleaved
 * throughout, one value per channel in each frame, so the output of toneSamples can go straight
 * into the sound writers that take shorts. The writers report failure by returning false, and the
 * two that make damaged sound files first write a whole one and then alter it on disk. The other
 * functions read a sound file back, poll a condition, and point OpenAL Soft at a driver list and a
 * configuration.
 */
#include "audiofixtures.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <png.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

namespace Mivo::Testing {

std::vector<short> toneSamples(int channels, int frames, int rate, double amplitude) {
    std::vector<short> samples(static_cast<size_t>(channels) * frames);
    for (int frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            // Each channel gets its own multiple of 440 Hz, 440 for the first and 880 for the
            // second, so swapped or mixed channels can be told apart.
            const double hertz = 440.0 * (channel + 1);
            // amplitude is in sample units; above 32767 the cast below would leave the range of
            // short.
            const double value = amplitude * std::sin(2.0 * M_PI * hertz * frame / rate);
            samples[static_cast<size_t>(frame) * channels + channel] = static_cast<short>(value);
        }
    }
    return samples;
}

bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<short>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // libsndfile counts items here, not frames: 100 stereo frames are 200 items. The size must
    // therefore be a multiple of the channel count.
    const sf_count_t written =
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

bool writeFloatSoundFile(const std::string& path, int major, int subtype, int channels, int rate,
                         const std::vector<short>& samples) {
    constexpr double fullScale = 32768.0;
    std::vector<double> values(samples.begin(), samples.end());
    // Maps the 16-bit range onto -1 up to just below 1: 16384 becomes 0.5 and -32768 becomes -1.
    for (double& value : values) {
        value /= fullScale;
    }
    return writeDoubleSoundFile(path, major, subtype, channels, rate, values);
}

bool writeDoubleSoundFile(const std::string& path, int major, int subtype, int channels, int rate,
                          const std::vector<double>& values) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = major | subtype;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // Values beyond full scale stay as they are, not clipped on the way into the file.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const sf_count_t written =
        sf_write_double(file, values.data(), static_cast<sf_count_t>(values.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(values.size());
}

bool writeDamagedFlac(const std::string& path, int channels, int rate,
                      const std::vector<short>& samples) {
    if (!writeSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, rate, samples)) {
        return false;
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    constexpr int damage = 200;
    // From 800 bytes up, the damage starts at byte 400 or later and stops at least 200 bytes
    // before the end, so the file's beginning and end stay intact.
    if (size < 4 * damage) {
        return false;
    }
    file.seekp(size / 2);
    for (int index = 0; index < damage; ++index) {
        // Overwrites in place, so the file keeps its length. The pattern is the same on every run
        // and wraps at 256: 0, 37, 74, and at index 7 it is 259 - 256 = 3.
        file.put(static_cast<char>(index * 37));
    }
    return static_cast<bool>(file);
}

namespace {

void writePages(ogg_stream_state& stream, FILE* file, bool flush) {
    ogg_page page;
    // pageout gives a page only once enough data has gathered, while flush also forces out a short
    // one. The page points into the stream's own memory, so it is written before the next call.
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file);
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file);
    }
}

// Takes every finished block out of the encoder and into pages.
void drainEncoder(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream,
                  FILE* file) {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        // No packet is taken here, hence the null: the block passes through bitrate management
        // first, and the packets come out of the flush loop below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            writePages(stream, file, false);
        }
    }
}

}  // namespace

bool writeOggVorbis(const std::string& path, int channels, int rate,
                    const std::vector<short>& samples, int serial) {
    constexpr int framesPerWrite = 1024;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    // Variable bitrate at quality 0.4. Channel counts or rates the encoder does not support fail
    // here, when only info and the file need releasing.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        std::fclose(file);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // The flush closes the header pages, since Vorbis in Ogg requires audio data to begin on a
    // fresh page.
    writePages(stream, file, true);

    const long frames = static_cast<long>(samples.size()) / channels;
    for (long first = 0; first < frames; first += framesPerWrite) {
        // The last write takes what is left: 2500 frames go in as 1024, 1024 and 452.
        const int count = static_cast<int>(std::min<long>(framesPerWrite, frames - first));
        float** target = vorbis_analysis_buffer(&dsp, count);
        for (int frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                // The encoder wants one float array per channel, so the interleaved samples are
                // split up and scaled to -1 up to just below 1.
                target[channel][frame] =
                    samples[static_cast<size_t>(first + frame) * channels + channel] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, count);
        drainEncoder(dsp, block, stream, file);
    }
    // Writing 0 frames tells the encoder that the input has ended. It then releases the blocks it
    // was holding back, which is why draining and flushing follow once more.
    vorbis_analysis_wrote(&dsp, 0);
    drainEncoder(dsp, block, stream, file);
    writePages(stream, file, true);

    // Cleared in the reverse order of setup, because the block refers to dsp and dsp refers to
    // info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Buffered bytes may reach the file only at this point, so the result of closing decides
    // success.
    return std::fclose(file) == 0;
}

bool writeOggVorbisWithHole(const std::string& path, int channels, int rate,
                            const std::vector<short>& samples) {
    constexpr size_t fewestPages = 6;
    if (!writeOggVorbis(path, channels, rate, samples)) {
        return false;
    }
    std::vector<char> bytes;
    {
        // The inner scope closes the input before the same path is opened again and truncated.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<size_t> pages;
    // Adding 4 on the left avoids subtracting from an unsigned size, which would wrap round for a
    // file shorter than 4 bytes.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], "OggS", 4) == 0) {
            pages.push_back(at);
        }
    }
    if (pages.size() < fewestPages) {
        return false;
    }
    // With the minimum of six pages, cut is 3: the fourth page goes and the fifth follows the
    // third. The page sequence numbers then skip one, which is how a decoder notices the hole. The
    // minimum also guarantees that pages[cut + 1] exists.
    const size_t cut = pages.size() / 2;
    bytes.erase(bytes.begin() + static_cast<long>(pages[cut]),
                bytes.begin() + static_cast<long>(pages[cut + 1]));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<short> readSoundFile(const std::string& path, int* channels, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // A file that cannot be opened gives an empty result and leaves channels and rate
        // untouched.
        return {};
    }
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read =
        sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // Reading may stop short of the frame count in the header, so the unread tail is dropped.
    samples.resize(static_cast<size_t>(read));
    if (channels != nullptr) {
        *channels = info.channels;
    }
    if (rate != nullptr) {
        *rate = info.samplerate;
    }
    return samples;
}

bool writePngImage(const std::string& path) {
    constexpr int size = 4;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so a failure in the calls below ends
    // up in this branch, which releases everything.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char row[size * 3] = {};
    for (int y = 0; y < size; ++y) {
        // Only the red value of the first pixel varies, 0, 60, 120 and 180 down the rows; the rest
        // stays black.
        row[0] = static_cast<unsigned char>(y * 60);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

namespace {

void putLittleEndian(std::vector<unsigned char>& bytes, unsigned int value, int count) {
    for (int index = 0; index < count; ++index) {
        // Lowest byte first: 70 in 4 bytes is 46 00 00 00 in hexadecimal. count must not exceed 4,
        // as a shift by 32 is undefined for a 32-bit value.
        bytes.push_back(static_cast<unsigned char>(value >> (8 * index)));
    }
}

}  // namespace

bool writeBmpImage(const std::string& path) {
    constexpr unsigned int side = 2;
    constexpr unsigned int rowBytes = 8;  // 2 pixels of 3 bytes, padded to 4
    constexpr unsigned int headers = 54;
    std::vector<unsigned char> bytes = {'B', 'M'};
    // The whole file's size: 54 + 8 * 2 = 70 bytes.
    putLittleEndian(bytes, headers + rowBytes * side, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, headers, 4);
    // The info header starts here with its own size, then width, height, one plane and 24 bits a
    // pixel. The six zero fields complete its 40 bytes, which with the 14 before them make the 54
    // of headers.
    putLittleEndian(bytes, 40, 4);
    putLittleEndian(bytes, side, 4);
    putLittleEndian(bytes, side, 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, 24, 2);
    for (int field = 0; field < 6; ++field) {
        putLittleEndian(bytes, 0, 4);
    }
    // Fills the pixels, and the row padding with them, with one mid grey.
    bytes.resize(bytes.size() + rowBytes * side, 0x7f);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds returns at once, and one
    // that comes true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void configureOpenAl(const std::string& drivers, const std::string& configuration) {
    // OpenAL Soft reads these variables when it initialises, so this has to be called before the
    // program first uses OpenAL.
    setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
    // Static because the exit handler captures nothing and still needs the path. It is constructed
    // before the handler is registered, so it is destroyed only after the handler has run.
    static std::string configPath;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ravoved-alsoft-XXXXXX").string();
    // mkstemp replaces the X characters in place, so pattern then holds the real file name. If it
    // fails, the driver list stays set and ALSOFT_CONF is left as it was.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        return;
    }
    FILE* file = fdopen(descriptor, "w");
    std::fputs(configuration.c_str(), file);
    std::fclose(file);
    configPath = pattern;
    setenv("ALSOFT_CONF", configPath.c_str(), 1);
    std::atexit([] { std::remove(configPath.c_str()); });
}

}  // namespace Mivo::Testing
