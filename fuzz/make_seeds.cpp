// Writes the starting corpus of every fuzz target with the project's own writers: the BMP
// writer of the library, the test fixtures' BMP, PNG, libsndfile and Ogg Vorbis writers, and
// libjpeg's compressor and the wire format of messages. Usage: make_seeds DIRECTORY (one
// subdirectory per target).
#include <sndfile.h>

#include <cstdio>
// jpeglib.h needs the stdio declarations above.
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <ravoved/decoders/bmpdecoder.h>

#include "../tests/decoders/imagefiles.h"
#include "audiofixtures.h"

namespace {

namespace fs = std::filesystem;
using Mivo::Testing::Bytes;

// Bit fields: masks after a 40-byte header (compression 3 and 6) and inside V2 to V5 headers.
bool bitFieldSeeds(const fs::path& directory) {
    // Masks are in the order red, green, blue and, where there is a fourth, alpha.
    struct Kind {
        const char* name;
        int bits;
        std::uint32_t compression;
        std::uint32_t infoSize;
        std::vector<std::uint32_t> masks;
    };
    // With a 40-byte header the masks follow it, three for compression 3 and four for 6. The
    // 52-byte header is those 40 bytes plus three masks of four bytes; the 108- and 124-byte ones
    // have room for alpha as well. The number of masks in a row has to fit its header and
    // compression.
    const Kind kinds[] = {
        {"rgb565.bmp", 16, 3, 40, {0xF800, 0x07E0, 0x001F}},
        {"argb1555.bmp", 16, 6, 40, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"argb4444-v5.bmp", 16, 3, 124, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"xrgb8888-v2.bmp", 32, 3, 52, {0xFF0000, 0xFF00, 0xFF}},
        {"argb8888-v4.bmp", 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"a2rgb10-v5.bmp", 32, 3, 124, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}}};
    for (const Kind& kind : kinds) {
        // Five 16-bit pixels fill 10 bytes, which a BMP row pads to 12, so these files have
        // padding; the 32-bit rows need none.
        const Mivo::Testing::BmpLayout layout{.width = 5,
                                              .height = 3,
                                              .bits = kind.bits,
                                              .compression = kind.compression,
                                              .infoSize = kind.infoSize,
                                              .masks = kind.masks,
                                              .pixels = Mivo::Testing::storedRows(5, 3, kind.bits)};
        Mivo::Testing::writeFile((directory / kind.name).string(), Mivo::Testing::bmpFile(layout));
    }
    return true;
}

// 1- and 4-bit palettes, and run-length data with runs, copied stretches, moves and ends.
bool indexedSeeds(const fs::path& directory) {
    // A negative height marks a file whose top row is stored first.
    struct Kind {
        const char* name;
        int width, height, bits;
        std::uint32_t compression;
        Bytes pixels;
    };
    // In rle8.bmp, 3 1 is a run of three pixels of index 1, and 0 3 copies the three indices 2 3
    // 1, with a zero to make the stretch even. Then 0 0 ends the row, 0 2 2 1 moves two pixels
    // right and one row on, 2 3 is a run of two, and 0 1 ends the image. In rle4.bmp a byte holds
    // two indices: 4 0x12 gives 1 2 1 2, and the copied stretch of five takes three bytes and one
    // of padding.
    const Kind kinds[] = {
        {"palette1.bmp", 10, 2, 1, 0, {0xAA, 0xFF, 0, 0, 0x0F, 0x7F, 0, 0}},
        {"palette4.bmp", 5, -2, 4, 0, {0x01, 0x23, 0xF0, 0, 0x32, 0x10, 0x30, 0}},
        {"rle8.bmp", 6, 3, 8, 1, {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1}},
        {"rle4.bmp", 7, 2, 4, 2, {4,    0x12, 0, 3, 0x32, 0x10, 0, 0, 0, 5,
                                  0x01, 0x23, 0, 0, 2,    0x33, 0, 0, 0, 1}},
        // Sides no texture holds, and runs past the row's end as ImageMagick writes them.
        {"rle8-wide.bmp", 33554433, 1, 8, 1, {0, 1}},
        {"rle8-tall.bmp", 1, 40000, 8, 1, {4, 1, 0, 0, 0, 1}},
        {"rle8-padded.bmp", 3, 2, 8, 1, {2, 1, 2, 0, 0, 0, 4, 3, 0, 0, 0, 1}}};
    for (const Kind& kind : kinds) {
        // Palette entries are four bytes, blue, green, red and an unused one, so these 16 bytes
        // are the four colours that coloursUsed declares. The first is red 0x10, green 0x20, blue
        // 0x30. The fifth pixel of palette4.bmp has index 15, beyond these entries.
        const Mivo::Testing::BmpLayout layout{
            .width = kind.width,
            .height = kind.height,
            .bits = kind.bits,
            .compression = kind.compression,
            .palette = {0x30, 0x20, 0x10, 0, 3, 2, 1, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0},
            .coloursUsed = 4,
            .pixels = kind.pixels};
        Mivo::Testing::writeFile((directory / kind.name).string(), Mivo::Testing::bmpFile(layout));
    }
    return true;
}

bool bmpSeeds(const fs::path& directory) {
    // Four bytes for each of 5 x 3 pixels, all alike.
    const std::vector<char> argb(4 * 5 * 3, '\x5a');
    bool ok = Mivo::BmpDecoder::writeARGB32ToBmp((directory / "written24.bmp").c_str(), argb.data(),
                                                 5, 3);
    struct Kind {
        const char* name;
        int width, height, bits;
        std::size_t paletteEntries;
    };
    // The widths give rows with and without padding: three 16-bit pixels are 6 bytes padded to 8,
    // three 24-bit pixels 9 padded to 12, and two 32-bit pixels exactly 8.
    const Kind kinds[] = {{"bottom-up16.bmp", 3, 2, 16, 0},
                          {"top-down24.bmp", 3, -2, 24, 0},
                          {"bottom-up32.bmp", 2, 2, 32, 0},
                          {"palette8.bmp", 5, 3, 8, 4}};
    for (const Kind& kind : kinds) {
        Mivo::Testing::BmpLayout layout;
        layout.width = kind.width;
        layout.height = kind.height;
        layout.bits = kind.bits;
        layout.coloursUsed = static_cast<std::uint32_t>(kind.paletteEntries);
        // Without palette entries this is empty, and the header then declares no colours either.
        layout.palette = Bytes(kind.paletteEntries * 4, 0x33);
        // The sign of the height only tells the row order and belongs in the header; the number of
        // rows is its absolute value.
        layout.pixels = Mivo::Testing::storedRows(kind.width, std::abs(kind.height), kind.bits,
                                                  kind.bits == 8 ? 0 : 1);
        if (kind.bits == 8) {
            for (auto& index : layout.pixels) {
                // Keeps every index within the four palette entries.
                index %= 4;
            }
        }
        Mivo::Testing::writeFile((directory / kind.name).string(), Mivo::Testing::bmpFile(layout));
    }
    // The files above are written even if the library's writer failed, but the two further groups
    // are then skipped.
    return ok && bitFieldSeeds(directory) && indexedSeeds(directory);
}

// Palette, grey, grey with alpha and 16-bit files, with transparency and gamma chunks.
bool layoutSeeds(const fs::path& directory) {
    struct Kind {
        const char* name;
        int colorType, bitDepth, channels;
        bool interlaced, transparency;
        double gamma;
    };
    // The channels must agree with the colour type, since the row size below is computed from
    // them: 1 for palette and grey, 2 for grey with alpha, 3 for RGB, 4 for RGB with alpha.
    const Kind kinds[] = {{"palette2.png", PNG_COLOR_TYPE_PALETTE, 2, 1, false, false, 0.0},
                          {"palette8-trns.png", PNG_COLOR_TYPE_PALETTE, 8, 1, true, true, 0.0},
                          {"grey1.png", PNG_COLOR_TYPE_GRAY, 1, 1, false, false, 0.0},
                          {"grey4-trns.png", PNG_COLOR_TYPE_GRAY, 4, 1, false, true, 0.0},
                          {"grey16.png", PNG_COLOR_TYPE_GRAY, 16, 1, true, true, 0.0},
                          {"grey-alpha8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, false, false, 1.0},
                          {"rgb16-trns.png", PNG_COLOR_TYPE_RGB, 16, 3, false, true, 0.0},
                          {"rgba16.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, 4, true, false, 0.45455},
                          {"rgb-gamma.png", PNG_COLOR_TYPE_RGB, 8, 3, false, false, 1.0}};
    for (const Kind& kind : kinds) {
        Mivo::Testing::PngLayout layout{.width = 9,
                                        .height = 5,
                                        .colorType = kind.colorType,
                                        .bitDepth = kind.bitDepth,
                                        .interlaced = kind.interlaced,
                                        .gamma = kind.gamma};
        // Bits rounded up to whole bytes, as PNG packs small samples: nine 2-bit pixels are 18
        // bits and take 3 bytes, nine 1-bit pixels take 2, and nine 16-bit RGBA pixels take 72.
        const std::size_t rowBytes =
            (9u * static_cast<std::size_t>(kind.channels * kind.bitDepth) + 7) / 8;
        // Asks for rowBytes samples of one channel, so the rows are filled as packed bytes
        // whatever the bit depth.
        layout.samples = Mivo::Testing::countingSamples(static_cast<int>(rowBytes), 5, 1);
        if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
            // One entry for each index the bit depth can express, 4 or 256, so no packed sample
            // points outside the palette.
            layout.palette.assign(std::size_t{1} << kind.bitDepth, png_color{0x40, 0x80, 0xC0});
            if (kind.transparency) {
                // Transparent, half transparent and opaque. PNG allows fewer alpha values than
                // palette entries; the entries after them are opaque.
                layout.paletteAlpha = {0, 0x80, 0xFF};
            }
        } else if (kind.transparency) {
            // Without a palette, PNG marks one colour as transparent instead of giving alpha
            // values by entry.
            layout.transparentColour = true;
            layout.transparent = {0, 1, 2, 3, 1};
        }
        if (!Mivo::Testing::writePng((directory / kind.name).string(), layout)) {
            return false;
        }
    }
    return true;
}

bool pngSeeds(const fs::path& directory) {
    Mivo::Testing::PngLayout rgba;
    rgba.width = 3;
    rgba.height = 2;
    rgba.samples = Mivo::Testing::countingSamples(3, 2, 4);
    // Copies keep the size of the layout they come from. Samples depend on size and channels, so
    // they are made again after either changes: 3 x 2 x 3 for this one, 9 x 9 x 3 for the
    // interlaced one.
    Mivo::Testing::PngLayout rgb = rgba;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    rgb.samples = Mivo::Testing::countingSamples(3, 2, 3);
    Mivo::Testing::PngLayout interlaced = rgb;
    // Interlacing works in blocks of 8 x 8, so a side of 9 reaches one pixel into the next block,
    // and the first pass has two pixels in a row.
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlaced = true;
    interlaced.samples = Mivo::Testing::countingSamples(9, 9, 3);
    return Mivo::Testing::writePng((directory / "rgba.png").string(), rgba) &&
           Mivo::Testing::writePng((directory / "rgb.png").string(), rgb) &&
           Mivo::Testing::writePng((directory / "interlaced.png").string(), interlaced) &&
           layoutSeeds(directory);
}

// Small files of each kind the JPEG decoder takes: baseline, progressive, grey, full chroma.
bool writeJpeg(const fs::path& path, int components, bool progressive, int sampling) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 11;
    info.image_height = 9;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space and component count set above, and fills in the sampling
    // factors and scans, so the changes below must come after it.
    jpeg_set_defaults(&info);
    // Only the first component is changed. For colour that is the brightness, so 2 leaves the
    // colour parts at half resolution both ways, and 1 stores them in full.
    info.comp_info[0].h_samp_factor = sampling;
    info.comp_info[0].v_samp_factor = sampling;
    if (progressive) {
        // The scan list is built for the components already chosen, hence after the defaults.
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    const Bytes samples = Mivo::Testing::countingSamples(11, 9, components);
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the row but takes a pointer to non-const. A row is 11 samples for
        // each component, 33 bytes in colour.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       std::size_t{info.next_scanline} * 11 * static_cast<unsigned>(components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out what is still buffered and the end marker, so it has to precede the closing of
    // the file.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // A full disk may show only when the last buffer is written, so the result of closing counts
    // too.
    return std::fclose(file) == 0;
}

// Sampling 2 stores the colour parts at reduced resolution; the grey file has a single component
// and uses 1.
bool jpegSeeds(const fs::path& directory) {
    return writeJpeg(directory / "baseline.jpg", 3, false, 2) &&
           writeJpeg(directory / "progressive.jpg", 3, true, 2) &&
           writeJpeg(directory / "grey.jpg", 1, true, 1) &&
           writeJpeg(directory / "full-chroma.jpg", 3, false, 1);
}

bool sampleSeeds(const fs::path& directory) {
    using Mivo::Testing::toneSamples;
    using Mivo::Testing::writeSoundFile;
    // The channel count and rate are given twice, to the tone and to the writer, and must agree.
    // The files differ in container, encoding and rate; the float and u-law ones are not stored as
    // 16-bit samples.
    return writeSoundFile((directory / "mono.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
                          8000, toneSamples(1, 200, 8000)) &&
           writeSoundFile((directory / "stereo.aiff").string(), SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                          2, 8000, toneSamples(2, 150, 8000)) &&
           writeSoundFile((directory / "float.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                          11025, toneSamples(1, 100, 11025)) &&
           writeSoundFile((directory / "mono.flac").string(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1,
                          8000, toneSamples(1, 300, 8000)) &&
           writeSoundFile((directory / "stereo.au").string(), SF_FORMAT_AU | SF_FORMAT_ULAW, 2,
                          8000, toneSamples(2, 100, 8000));
}

bool oggSeeds(const fs::path& directory) {
    using Mivo::Testing::toneSamples;
    // As in sampleSeeds, tone and writer get the same channels and rate.
    return Mivo::Testing::writeOggVorbis((directory / "mono.ogg").string(), 1, 8000,
                                         toneSamples(1, 2000, 8000)) &&
           Mivo::Testing::writeOggVorbis((directory / "stereo.ogg").string(), 2, 22050,
                                         toneSamples(2, 3000, 22050));
}

// Header bytes: width, height, format, flags (keyed, put, get), key, put and get rectangles.
bool surfaceSeeds(const fs::path& directory) {
    // The header is 16 bytes: four single ones, then four each for the key and the two rectangles;
    // the rest is pixel data. The flags are bits, 1 keyed, 2 put and 4 get, so 6 asks for both put
    // and get. Rectangles name their last column and row, as in 63, 63 for a 64 x 64 surface.
    const Bytes cases[] = {
        {5, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},     // ARGB32 5 x 3
        {64, 64, 4, 6, 0, 0, 0, 0, 1, 1, 4, 4, 0, 0, 63, 63, 9, 8, 7},    // ABGR32, put, get
        {7, 1, 2, 1, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0},  // RGB24 keyed
        {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1f, 0xf8},     // RGB16 1 x 1
        {130, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 129, 1, 0x80},       // grey, wide
    };
    int index = 0;
    for (const Bytes& bytes : cases) {
        Mivo::Testing::writeFile((directory / ("case" + std::to_string(index++))).string(), bytes);
    }
    return true;
}

// Puts the length in front of the body, most significant byte first: "abc" starts with 00 00 00
// 03, and a body of 3000 bytes with 00 00 0B B8.
std::string framed(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string bytes = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                         static_cast<char>(length >> 8), static_cast<char>(length)};
    return bytes + body;
}

bool connectionSeeds(const fs::path& directory) {
    // The strings with zero bytes are built with an explicit length, since a plain literal would
    // end at its first zero; 11 is four length bytes and the seven of "partial". Those four bytes
    // announce 256. A length of zero and one of 0x80000000 are invalid, while 0x7FFFFFFF is the
    // largest valid one.
    const std::string cases[] = {
        framed("abc"),
        framed("one") + framed(std::string(3000, 'x')) + framed("three"),
        framed("whole") + std::string("\x00\x00\x01\x00partial", 11),
        framed("before") + std::string("\x00\x00\x00\x00", 4) + framed("after"),
        framed("before") + std::string("\x80\x00\x00\x00", 4),
        std::string("\x7f\xff\xff\xff", 4) + "huge announced, little sent",
    };
    int index = 0;
    for (const std::string& bytes : cases) {
        Mivo::Testing::writeFile((directory / ("case" + std::to_string(index++))).string(),
                                 Bytes(bytes.begin(), bytes.end()));
    }
    return true;
}

}  // namespace

// Exits with 0 when every target has its seeds, 1 when a writer failed and 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    const fs::path root = argv[1];
    struct Target {
        const char* name;
        bool (*write)(const fs::path&);
    };
    // A new target needs a row here; its name becomes the subdirectory.
    const Target targets[] = {{"bmp_fuzzer", bmpSeeds},
                              {"png_fuzzer", pngSeeds},
                              {"jpeg_fuzzer", jpegSeeds},
                              {"sample_fuzzer", sampleSeeds},
                              {"ogg_fuzzer", oggSeeds},
                              {"surface_fuzzer", surfaceSeeds},
                              {"connection_fuzzer", connectionSeeds}};
    bool ok = true;
    for (const Target& target : targets) {
        const fs::path directory = root / target.name;
        // Makes missing parents too and accepts an existing directory, so the program can be run
        // again over an old corpus.
        fs::create_directories(directory);
        if (!target.write(directory)) {
            std::fprintf(stderr, "make_seeds: could not write the seeds of %s\n", target.name);
            // A failure is remembered but does not keep the remaining targets from getting their
            // seeds.
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
