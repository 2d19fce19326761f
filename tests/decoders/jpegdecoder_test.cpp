// JPEG files written by other programs (cjpeg, Pillow, ImageMagick) at run time, decoded by the
// decoder and by djpeg with its default settings, which must agree on every sample.
#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/jpegdecoder.h>
#include <ravoved/decoders/pngdecoder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/imagesize.h"
#include "decodertesting.h"

namespace Mivo {
namespace {

using Testing::Bytes;

// Seen in 8 x 8 blocks, this is 7 full blocks and 5 samples across, and 4 full blocks and 5
// samples down.
constexpr int width = 61;  // odd sizes: partial blocks and chroma at every edge
constexpr int height = 37;
constexpr const char* pillow = "/usr/bin/python3";

// A picture with edges, gradients and colour in every block, as a binary PPM.
Bytes sourcePpm() {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The plain gradients stay within a byte: x * 4 ends at 240 and y * 6 at 216. The
            // product in green does not, hence its remainder.
            ppm.push_back(static_cast<std::uint8_t>(x * 4));
            ppm.push_back(static_cast<std::uint8_t>((x * y) % 256));
            ppm.push_back(static_cast<std::uint8_t>((x / 8 + y / 8) % 2 != 0 ? 230 : y * 6));
        }
    }
    return ppm;
}

// A PPM or PGM file's samples as blue-first BGR triples.
bool readNetpbm(const std::string& path, int& w, int& h, Bytes& bgr) {
    const Bytes file = Testing::readFile(path);
    std::istringstream in(std::string(file.begin(), file.end()));
    std::string magic;
    int maximum = 0;
    in >> magic >> w >> h >> maximum;
    // Takes the single whitespace byte that ends the header. Skipping whitespace with >> instead
    // would swallow leading samples that happen to equal a space or a newline and shift all the
    // others.
    in.get();
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    // One byte per sample is assumed below, which a maximum of 255 guarantees. A header that
    // breaks off is refused here too, because maximum is then still 0.
    if (channels == 0 || maximum != 255 || w <= 0 || h <= 0) {
        return false;
    }
    const auto start = static_cast<std::size_t>(in.tellg());
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (file.size() < start + count * static_cast<std::size_t>(channels)) {
        return false;
    }
    bgr.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &file[start + i * static_cast<std::size_t>(channels)];
        // Red, green, blue becomes blue, green, red. With one channel all three picks are p[0], so
        // a grey sample of 90 gives 90, 90, 90 and can be compared with the decoder's 24-bit
        // output.
        bgr.insert(bgr.end(), {p[channels - 1], p[channels == 3 ? 1 : 0], p[0]});
    }
    return true;
}

struct Writer {
    const char* name;
    std::string command;  // {in} the PPM, {out} the JPEG
};

std::string filled(std::string command, const std::string& in, const std::string& out) {
    for (const auto& [key, value] : {std::pair{"{in}", in}, std::pair{"{out}", out}}) {
        // Each search starts again at the front of the changed command, so repeated placeholders
        // are all filled, but a value must not contain its own placeholder or the loop would not
        // end.
        for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
            command.replace(at, std::string(key).size(), value);
        }
    }
    return command;
}

// The options are pasted directly behind 'JPEG' in the call to save, so they must be empty or
// start with a comma. The Python code stands in double quotes for the shell and therefore uses
// single quotes itself.
std::string pillowSaves(const std::string& mode, const std::string& options) {
    return std::string(pillow) + " -c \"from PIL import Image; Image.open('{in}').convert('" +
           mode + "').save('{out}', 'JPEG'" + options + ")\"";
}

const Writer writers[] = {
    {"cjpegBaseline", "cjpeg -quality 85 -outfile {out} {in}"},
    {"cjpegProgressive", "cjpeg -progressive -outfile {out} {in}"},
    {"cjpegGrey", "cjpeg -grayscale -outfile {out} {in}"},
    {"cjpegFullChroma", "cjpeg -sample 1x1 -quality 95 -outfile {out} {in}"},
    {"cjpegArithmeticRestarts", "cjpeg -arithmetic -restart 1 -outfile {out} {in}"},
    {"cjpegRgbSpace", "cjpeg -rgb -outfile {out} {in}"},
    {"pillowBaseline", pillowSaves("RGB", ", quality=80")},
    {"pillowProgressive", pillowSaves("RGB", ", progressive=True, subsampling=1")},
    {"pillowGrey", pillowSaves("L", ", progressive=True")},
    {"magickBaseline", "convert {in} -quality 70 {out}"},
    {"magickProgressive", "convert {in} -interlace Plane -sampling-factor 2x1 {out}"},
};

class JpegFileTest : public ::testing::TestWithParam<Writer> {
protected:
    std::string write(const Writer& writer) {
        const std::string in = dir_.file("source.ppm");
        const std::string out = dir_.file(std::string(writer.name) + ".jpg");
        Testing::writeFile(in, sourcePpm());
        // The program's own messages are dropped; a failure shows the command instead. The check
        // is not fatal, as ASSERT cannot be used in a function that returns a value, so the path
        // comes back either way.
        const std::string command = filled(writer.command, in, out) + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    Testing::TempDir dir_;
};

// Both sides decode the same JPEG, so what the writer lost in compression does not matter. djpeg
// writes P6 for colour and P5 for grey, and readNetpbm brings both to the decoder's blue-first
// order.
TEST_P(JpegFileTest, DecodesAsDjpegDoes) {
    const std::string jpeg = write(GetParam());
    const std::string reference = dir_.file("reference.pnm");
    const std::string djpeg = "djpeg -pnm -outfile " + reference + " " + jpeg;
    ASSERT_EQ(std::system(djpeg.c_str()), 0) << djpeg;
    int w = 0;
    int h = 0;
    Bytes expected;
    ASSERT_TRUE(readNetpbm(reference, w, h, expected));

    JpegDecoder decoder;
    ASSERT_TRUE(decoder.openFile(jpeg.c_str()));
    const SourceInfo& info = *decoder.getSourceInfo();
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.bits_per_pixel, 24);
    EXPECT_EQ(info.format, 0);
    const Bytes decoded = Testing::decodeWholeImage(decoder);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_TRUE(decoded == expected) << "the samples differ from djpeg's";
    // decodeWholeImage has used the image up, so another decode must report failure.
    char buffer[4];
    int count = -1;
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &count)) << "a second decode";
}

INSTANTIATE_TEST_SUITE_P(Writers, JpegFileTest, ::testing::ValuesIn(writers),
                         [](const auto& p) { return std::string(p.param.name); });

using JpegDecoderTest = JpegFileTest;

// JpegDecoderTest is another name for the same fixture, giving tests without a parameter a suite
// of their own. They must not call GetParam and hand write a Writer made on the spot.
TEST_F(JpegDecoderTest, RefusesCmykAndDamagedFilesAndStaysUsable) {
    const std::string good = write({"good", "cjpeg -outfile {out} {in}"});
    const std::string pillowCmyk = write({"pillowCmyk", pillowSaves("CMYK", "")});
    const std::string magickCmyk = write({"magickCmyk", "convert {in} -colorspace CMYK {out}"});
    const Bytes bytes = Testing::readFile(good);
    ASSERT_GT(bytes.size(), 600u);
    // The first 20 bytes of a cjpeg file are the 2-byte start marker and the 18-byte JFIF segment,
    // so headerOnly stops before any table or frame.
    const std::pair<const char*, Bytes> damaged[] = {
        {"cutInTheData", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))},
        {"headerOnly", Bytes(bytes.begin(), bytes.begin() + 20)},
        {"markerOnly", {0xFF, 0xD8, 0xFF}},
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"empty", {}}};
    // One object takes every file in turn, so anything a refused file left behind could show in
    // the next.
    JpegDecoder decoder;
    for (const std::string& cmyk : {pillowCmyk, magickCmyk}) {
        EXPECT_FALSE(decoder.openFile(cmyk.c_str())) << cmyk;
    }
    for (const auto& [name, content] : damaged) {
        const std::string path = dir_.file(std::string(name) + ".jpg");
        Testing::writeFile(path, content);
        EXPECT_FALSE(decoder.openFile(path.c_str())) << name;
        char buffer[8];
        int count = -1;
        EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &count)) << name;
    }
    EXPECT_FALSE(decoder.openFile(dir_.file("missing.jpg").c_str()));
    EXPECT_FALSE(decoder.openFile(nullptr));
    EXPECT_TRUE(decoder.openFile(good.c_str()));
}

// A header that claims 65500 x 65500 pixels is refused before anything of that size is
// allocated or decoded.
TEST_F(JpegDecoderTest, RefusesAClaimedSizeBeyondTheBudgetAtOnce) {
    Bytes bytes = Testing::readFile(write({"small", "cjpeg -outfile {out} {in}"}));
    bool patched = false;
    for (std::size_t at = 2; at + 8 < bytes.size() && !patched; ++at) {
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {  // start of frame, baseline
            // Behind the marker come 2 bytes of length and 1 of precision, then the height at + 5
            // and the width at + 7, high byte first. 0xFFDC is 65500; at three bytes a pixel the
            // image would take 12,870,750,000 bytes, more than 32 bits can count.
            for (std::size_t i : {at + 5, at + 7}) {
                bytes[i] = 0xFF;
                bytes[i + 1] = 0xDC;
            }
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    const std::string path = dir_.file("huge.jpg");
    Testing::writeFile(path, bytes);
    JpegDecoder decoder;
    // This predicate accepts any pair of sides. hasRefused, asked after openFile, tells a refusal
    // for the size from one for the data, which is far too short for the claimed image.
    const ImageSize::ScopedLimit anySize([](unsigned int, unsigned int) { return true; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.openFile(path.c_str()));
    EXPECT_TRUE(anySize.hasRefused()) << "refused for its size, not for its missing data";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Every cut of a progressive file is refused, and damage across it is refused or decoded:
// never outside the buffers (the sanitizer builds check), never a leak of libjpeg's pools.
TEST_F(JpegDecoderTest, SurvivesEveryTruncationAndCorruption) {
    const Bytes good = Testing::readFile(
        write({"tiny", "convert {in} -resize 9x7! -interlace Plane -quality 60 {out}"}));
    ASSERT_GT(good.size(), 100u);
    const std::string path = dir_.file("damaged.jpg");
    JpegDecoder decoder;
    auto attempt = [&](const Bytes& content) {
        Testing::writeFile(path, content);
        const bool opened = decoder.openFile(path.c_str());
        if (opened) {
            Testing::decodeWholeImage(decoder);
        }
        return opened;
    };
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(attempt(Bytes(good.begin(), good.begin() + static_cast<long>(length))))
            << "cut at " << length << " of " << good.size();
    }
    // Starting at 2 leaves the start marker whole, so the damage reaches what is parsed after it.
    // The result is ignored, because a changed byte can still leave a readable picture.
    for (std::size_t at = 2; at < good.size(); ++at) {
        Bytes damaged = good;
        damaged[at] ^= 0x5A;
        attempt(damaged);
    }
    attempt(good);
    EXPECT_EQ(decoder.getSourceInfo()->width, 9);
}

// Registered after the BMP and PNG decoders, the JPEG decoder gets JPEG files and only those.
TEST_F(JpegDecoderTest, RegistryHandsJpegFilesToItAfterBmpAndPng) {
    const std::string jpeg = write({"registry", "cjpeg -outfile {out} {in}"});
    const std::string png = dir_.file("also.png");
    ASSERT_EQ(std::system(("convert " + jpeg + " " + png).c_str()), 0);
    // The registry is shared by the whole process, so it is emptied before the test and again
    // after it, keeping other tests' decoders out of this one and these out of theirs.
    Decoder::unregisterAllDecoders();
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new PngDecoder());
    Decoder::registerDecoder(new JpegDecoder());
    Decoder* forJpeg = Decoder::getDecoder(jpeg.c_str());
    Decoder* forPng = Decoder::getDecoder(png.c_str());
    // dynamic_cast gives null for a null pointer as well as for another decoder's type, so this
    // also fails when no decoder took the file.
    EXPECT_NE(dynamic_cast<JpegDecoder*>(forJpeg), nullptr);
    EXPECT_NE(dynamic_cast<PngDecoder*>(forPng), nullptr);
    Decoder::destroyDecoder(forJpeg);
    Decoder::destroyDecoder(forPng);
    Decoder::unregisterAllDecoders();
}

TEST_F(JpegDecoderTest, DecodeCopiesWhatFitsOnce) {
    const std::string jpeg = write({"copies", "cjpeg -outfile {out} {in}"});
    JpegDecoder decoder;
    // Ten bytes more than the image's 61 x 37 x 3 = 6771, so the count shows whether decode
    // reports the image's size or the buffer's.
    std::vector<char> buffer(static_cast<std::size_t>(width * height * 3 + 10));
    int count = -1;
    ASSERT_TRUE(decoder.openFile(jpeg.c_str()));
    EXPECT_TRUE(decoder.decode(buffer.data(), static_cast<unsigned int>(buffer.size()), &count));
    EXPECT_EQ(count, width * height * 3);
    ASSERT_TRUE(decoder.openFile(jpeg.c_str()));
    // Five bytes end inside the second pixel. What did not fit is dropped, so the next decode
    // fails until the file is opened again.
    EXPECT_TRUE(decoder.decode(buffer.data(), 5, &count));
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(decoder.decode(buffer.data(), 5, &count));
    std::unique_ptr<Decoder> instance(decoder.createInstance());
    EXPECT_NE(dynamic_cast<JpegDecoder*>(instance.get()), nullptr);
}

}  // namespace
}  // namespace Mivo
