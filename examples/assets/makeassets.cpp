// Makes every file the examples load: sprites as PNG (libpng) and BMP (ravoved's own writer),
// sound effects as WAV (libsndfile) and music as Ogg Vorbis (libvorbisenc). Run at build time:
//   makeassets OUTPUT_DIRECTORY
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <ravoved/decoders/bmpdecoder.h>

#include "pngfile.h"

namespace {

constexpr std::uint32_t colorKey = 0xFFFF00FF;  // magenta: the sprites' see-through colour
constexpr int sampleRate = 22050;
constexpr double pi = 3.14159265358979323846;
constexpr int spriteSize = 32;
constexpr int gemSize = 24;

using Image = std::vector<std::uint32_t>;
using Samples = std::vector<float>;  // mono, or interleaved stereo

// Packs 0xAARRGGBB. Each value must lie in 0 to 255, since a larger or negative one would spill
// into the channels above it.
std::uint32_t argb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// The player's ship: a cyan arrow pointing up whose edges fade out through the alpha channel.
Image ship() {
    Image image(spriteSize * spriteSize);
    for (int y = 0; y < spriteSize; ++y) {
        for (int x = 0; x < spriteSize; ++x) {
            // Grows from 0.5 in the top row to 16 in the bottom row, where the arrow fills the
            // full width.
            const double half = (y + 1) * 0.5;  // half width of the arrow on this row
            // Distance in pixels from the slanted edge to the pixel's centre, positive inside the
            // arrow.
            const double inside = half - std::fabs(x + 0.5 - spriteSize / 2.0);
            // Alpha rises over the first two pixels inside the edge. In row 3 half is 2, so x = 16
            // lies 1.5 inside and gets 190.
            const int alpha = inside <= 0 ? 0 : inside >= 2 ? 255 : static_cast<int>(inside * 127);
            // Runs from 150 to 243 over the 32 rows, so it stays within a byte.
            const int shade = 150 + y * 3;
            image[y * spriteSize + x] = argb(alpha, 40, shade, 255);
        }
    }
    return image;
}

// A gem: a yellow diamond on the key colour.
Image gem() {
    Image image(gemSize * gemSize, colorKey);
    for (int y = 0; y < gemSize; ++y) {
        for (int x = 0; x < gemSize; ++x) {
            // Coordinates are doubled so that the centre, which falls between two pixels, is a
            // whole number: x = 11 gives 1 and x = 12 gives 1 as well. Both terms are odd, so the
            // sum is even and at least 2.
            const int distance = std::abs(2 * x + 1 - gemSize) + std::abs(2 * y + 1 - gemSize);
            if (distance < gemSize) {
                // Distances inside the diamond run from 2 to 22, giving 247 at the middle and 167
                // at the rim. These 11 shades and the key colour make 12 colours, well within a
                // palette.
                const int light = 255 - distance * 4;
                image[y * gemSize + x] = argb(255, 255, light, 40);
            }
        }
    }
    return image;
}

// A rock: a speckled brown disc on the key colour, lopsided so that its turning shows.
Image rock() {
    Image image(spriteSize * spriteSize, colorKey);
    for (int y = 0; y < spriteSize; ++y) {
        for (int x = 0; x < spriteSize; ++x) {
            // 16.0 is half of spriteSize and has to change with it.
            const double dx = x + 0.5 - 16.0;
            const double dy = y + 0.5 - 16.0;
            // Three bulges around the disc: the radius swings between 12 and 16, and 16 just
            // reaches the edge of the 32-pixel image.
            const double radius = 14.0 + 2.0 * std::sin(std::atan2(dy, dx) * 3.0);
            if (dx * dx + dy * dy < radius * radius) {
                // Darkens one pixel in five of every row. The smallest channel drops from 80 to
                // 40, so none becomes negative.
                const int speck = ((x * 7 + y * 13) % 5 == 0) ? 40 : 0;
                image[y * spriteSize + x] = argb(255, 150 - speck, 110 - speck, 80 - speck);
            }
        }
    }
    return image;
}

// The background tile: two shades of deep blue in a checkerboard.
Image tile() {
    Image image(spriteSize * spriteSize);
    for (int y = 0; y < spriteSize; ++y) {
        for (int x = 0; x < spriteSize; ++x) {
            // Squares of 16 pixels, two each way, so the checkerboard carries on unbroken when
            // tiles are laid side by side. For x = 20, y = 4 the sum is 1, the lighter shade.
            const bool dark = (x / 16 + y / 16) % 2 == 0;
            image[y * spriteSize + x] = dark ? argb(255, 12, 16, 48) : argb(255, 18, 24, 64);
        }
    }
    return image;
}

// For square images only: size is both width and height, and the image must hold size x size
// pixels.
bool writeBmp(const std::string& fileName, const Image& image, int size) {
    return Mivo::BmpDecoder::writeARGB32ToBmp(
        fileName.c_str(), reinterpret_cast<const char*>(image.data()), size, size);
}

// A tone gliding from one frequency to another under a decaying envelope.
Samples glide(double seconds, double fromHz, double toHz, double decay) {
    const int count = static_cast<int>(seconds * sampleRate);
    Samples samples(static_cast<std::size_t>(count));
    double phase = 0.0;
    for (int i = 0; i < count; ++i) {
        // Runs from 0 up to just below 1 over the whole sound, so decay is per sound and not per
        // second. With decay 4 the chime fades from 0.6 to about 0.011.
        const double t = static_cast<double>(i) / count;
        // The phase is summed step by step because the frequency changes; computing it from the
        // current frequency and the time would give a wrong pitch during the glide.
        phase += 2.0 * pi * (fromHz + (toHz - fromHz) * t) / sampleRate;
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(0.6 * std::exp(-decay * t) * std::sin(phase));
    }
    return samples;
}

// One second of a steady hum of whole cycles, so that it loops without a click.
Samples hum() {
    Samples samples(sampleRate);
    for (int i = 0; i < sampleRate; ++i) {
        // Sample 22050 would have t = 1, where 110 and 220 cycles are both complete, so it equals
        // sample 0. Other frequencies must also be whole numbers of hertz for the loop to join.
        const double t = static_cast<double>(i) / sampleRate;
        samples[static_cast<std::size_t>(i)] = static_cast<float>(
            0.3 * std::sin(2.0 * pi * 110.0 * t) + 0.15 * std::sin(2.0 * pi * 220.0 * t));
    }
    return samples;
}

// Writes mono only, so the number of samples is also the number of frames. Samples must stay
// within -1 to 1, the range libsndfile scales to 16 bits.
bool writeWav(const std::string& fileName, const Samples& samples) {
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (!file) {
        return false;
    }
    const sf_count_t count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_float(file, samples.data(), count) == count;
    // sf_close stands first so that the file is closed even after a short write.
    return sf_close(file) == 0 && written;
}

// Eight seconds of a stereo arpeggio: notes alternate between the left and the right.
Samples music() {
    constexpr double seconds = 8.0;
    constexpr double noteSeconds = 0.25;
    constexpr double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
    const int count = static_cast<int>(seconds * sampleRate);
    // 5512.5 is cut to 5512 frames per note.
    const int noteLength = static_cast<int>(noteSeconds * sampleRate);
    Samples samples(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        const int note = i / noteLength;
        const double within = static_cast<double>(i % noteLength) / noteLength;
        // The six notes play as written and then at three quarters of their pitch, and so on in
        // turn. Note 8 takes entry 2, 329.63, and sounds at 247.22 Hz.
        const double hz = notes[note % 6] * (note % 12 < 6 ? 1.0 : 0.75);
        // The envelope starts afresh with each note and falls to about a twentieth by its end,
        // which softens the jump to the next frequency.
        const double value =
            0.4 * std::exp(-3.0 * within) * std::sin(2.0 * pi * hz * i / sampleRate);
        // The share of the right channel: even notes lean right, odd ones left. The two shares add
        // up to 1.
        const double pan = note % 2 == 0 ? 0.8 : 0.2;
        samples[static_cast<std::size_t>(i) * 2] = static_cast<float>(value * (1.0 - pan));
        samples[static_cast<std::size_t>(i) * 2 + 1] = static_cast<float>(value * pan);
    }
    return samples;
}

// libvorbisenc's encoder state, released in reverse order of creation.
struct VorbisEncoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;

    VorbisEncoder() { vorbis_info_init(&info); }
    ~VorbisEncoder() {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

// Writes the pages the stream has ready. Without flush only pages that are reasonably full come
// out; with flush the remaining packets are forced out too. A page points into the stream's own
// memory, so it is written before the next one is requested.
bool writePages(ogg_stream_state& stream, std::FILE* file, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        if (std::fwrite(page.header, 1, static_cast<std::size_t>(page.header_len), file) !=
                static_cast<std::size_t>(page.header_len) ||
            std::fwrite(page.body, 1, static_cast<std::size_t>(page.body_len), file) !=
                static_cast<std::size_t>(page.body_len)) {
            return false;
        }
    }
    return true;
}

// Turns the samples submitted so far into packets and pages. It may write nothing when too few
// samples have gathered for a block; they stay in the encoder for the next call.
bool encodeBlocks(VorbisEncoder& encoder, std::FILE* file) {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&encoder.dsp, &encoder.block) == 1) {
        // No packet is taken here because the bitrate management hands them out, through the
        // flushpacket loop below.
        vorbis_analysis(&encoder.block, nullptr);
        vorbis_bitrate_addblock(&encoder.block);
        while (vorbis_bitrate_flushpacket(&encoder.dsp, &packet)) {
            ogg_stream_packetin(&encoder.stream, &packet);
            if (!writePages(encoder.stream, file, false)) {
                return false;
            }
        }
    }
    return true;
}

bool writeOgg(const std::string& fileName, const Samples& stereo) {
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "wb"));
    VorbisEncoder encoder;
    if (!file || vorbis_encode_init_vbr(&encoder.info, 2, sampleRate, 0.3f) != 0) {
        return false;
    }
    vorbis_comment_init(&encoder.comment);
    vorbis_analysis_init(&encoder.dsp, &encoder.info);
    vorbis_block_init(&encoder.dsp, &encoder.block);
    // The serial number tells streams in one file apart; there is only one here, so a fixed number
    // will do.
    ogg_stream_init(&encoder.stream, 1);
    ogg_packet header, commentHeader, codeHeader;
    // The three headers must be the first packets, in this order: identification, comments, codec
    // setup.
    vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&encoder.stream, &header);
    ogg_stream_packetin(&encoder.stream, &commentHeader);
    ogg_stream_packetin(&encoder.stream, &codeHeader);
    // Flushing ends the page after the headers, because Vorbis audio in an Ogg file has to begin
    // on a new page.
    if (!writePages(encoder.stream, file.get(), true)) {
        return false;
    }
    constexpr int framesPerPiece = 1024;
    const int frames = static_cast<int>(stereo.size() / 2);
    for (int start = 0; start < frames; start += framesPerPiece) {
        // The last piece is shorter: 176,400 frames are 172 pieces of 1024 and one of 272.
        const int count = std::min(framesPerPiece, frames - start);
        float** buffer = vorbis_analysis_buffer(&encoder.dsp, count);
        for (int i = 0; i < count; ++i) {
            // The encoder wants one array per channel, so the interleaved pairs are taken apart.
            buffer[0][i] = stereo[static_cast<std::size_t>(start + i) * 2];
            buffer[1][i] = stereo[static_cast<std::size_t>(start + i) * 2 + 1];
        }
        vorbis_analysis_wrote(&encoder.dsp, count);
        // Draining after each piece keeps the encoder from gathering the whole tune in memory.
        if (!encodeBlocks(encoder, file.get())) {
            return false;
        }
    }
    vorbis_analysis_wrote(&encoder.dsp, 0);  // end of stream
    // The end mark releases the blocks still held back, so they are encoded once more before the
    // last, partly filled page is forced out.
    return encodeBlocks(encoder, file.get()) && writePages(encoder.stream, file.get(), true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeassets OUTPUT_DIRECTORY\n");
        return 2;
    }
    // The directory must already exist; nothing here creates it.
    const std::string dir = std::string(argv[1]) + "/";
    // The chain stops at the first failure, so the files after it are not written. The ship needs
    // RGBA for its soft edges, while the hard-edged gem goes into a palette file.
    const bool ok = Examples::writePng(dir + "ship.png", ship(), spriteSize, spriteSize) &&
                    Examples::writePalettePng(dir + "gem.png", gem(), gemSize, gemSize) &&
                    writeBmp(dir + "rock.bmp", rock(), spriteSize) &&
                    writeBmp(dir + "tile.bmp", tile(), spriteSize) &&
                    writeWav(dir + "chime.wav", glide(0.25, 880.0, 1760.0, 4.0)) &&
                    writeWav(dir + "bump.wav", glide(0.3, 180.0, 60.0, 6.0)) &&
                    writeWav(dir + "hum.wav", hum()) && writeOgg(dir + "music.ogg", music());
    if (!ok) {
        std::fprintf(stderr, "makeassets: could not write the assets into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
