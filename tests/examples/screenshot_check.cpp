// Checks the showcase's last frame as saved by its scripted run: the BMP and the PNG hold the
// same 640x480 picture, read back through the library's own decoders; the frame is not black;
// the score stands in white in the top-left corner of the status bar; the ship is on the field.
//   screenshot_check BASE   (reads BASE.bmp and BASE.png)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr int hudHeight = 40;

struct Rgb {
    int r, g, b;
};
using Picture = std::vector<Rgb>;

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Decodes a file into RGB pixels, rows top first; empty when the decoder refuses it.
Picture decode(Mivo::Decoder& decoder, const std::string& file) {
    if (!decoder.openFile(file.c_str())) {
        return {};
    }
    const Mivo::SourceInfo info = *decoder.getSourceInfo();
    const int bytesPerPixel = info.bits_per_pixel / 8;
    if (info.width != width || info.height != height || bytesPerPixel < 3) {
        decoder.closeFile();
        return {};
    }
    std::vector<char> bytes(static_cast<std::size_t>(width) * height * bytesPerPixel);
    int decoded = 0;
    const bool ok = decoder.decode(bytes.data(), static_cast<unsigned int>(bytes.size()), &decoded);
    decoder.closeFile();
    if (!ok || decoded != static_cast<int>(bytes.size())) {
        return {};
    }
    Picture picture(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const auto* pixel = reinterpret_cast<const unsigned char*>(&bytes[i * bytesPerPixel]);
        picture[i] = {pixel[2], pixel[1], pixel[0]};  // blue first in both layouts
    }
    return picture;
}

bool same(const Picture& a, const Picture& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) {
            return false;
        }
    }
    return true;
}

template <typename Test>
int count(const Picture& picture, int x1, int y1, int x2, int y2, Test test) {
    int found = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            found += test(picture[static_cast<std::size_t>(y) * width + x]) ? 1 : 0;
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_check BASE\n");
        return 2;
    }
    Mivo::BmpDecoder bmpDecoder;
    Mivo::PngDecoder pngDecoder;
    const Picture bmp = decode(bmpDecoder, std::string(argv[1]) + ".bmp");
    const Picture png = decode(pngDecoder, std::string(argv[1]) + ".png");
    check(!bmp.empty(), "the BMP screenshot is not a 640x480 picture");
    check(!png.empty(), "the PNG screenshot is not a 640x480 picture");
    if (bmp.empty() || png.empty()) {
        return 1;
    }
    check(same(bmp, png), "the BMP and the PNG screenshots differ");

    const auto black = [](Rgb p) { return p.r + p.g + p.b < 24; };
    check(count(png, 0, 0, width - 1, height - 1, black) < width * height / 20,
          "the frame is mostly black");
    // The score: white glyphs over the status bar's dark blue, left of its middle.
    const auto white = [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    const auto bar = [](Rgb p) { return p.r == 0x20 && p.g == 0x20 && p.b == 0x40; };
    check(count(png, 10, 8, 150, 34, white) > 60, "no white score text at the top left");
    check(count(png, 0, 0, 9, hudHeight - 3, white) == 0, "text outside the score's place");
    check(count(png, 0, 0, width - 1, hudHeight - 2, bar) > width * hudHeight / 2,
          "the status bar is missing");
    // The playfield: the tiles' blues and the cyan ship.
    const auto tile = [](Rgb p) { return p.r < 30 && p.b >= 40 && p.b < 80; };
    check(count(png, 0, hudHeight, width - 1, height - 1, tile) > width * height / 2,
          "the tiled playfield is missing");
    const auto ship = [](Rgb p) { return p.r < 110 && p.g > 140 && p.b > 200; };
    check(count(png, 0, hudHeight, width - 1, height - 1, ship) > 100, "the ship is missing");
    if (failures == 0) {
        std::printf("screenshot_check: the last frame shows the playfield and the score\n");
    }
    return failures == 0 ? 0 : 1;
}
