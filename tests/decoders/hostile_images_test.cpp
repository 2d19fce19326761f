// Image files a player or a mod could hand a game, each a few bytes that declare a huge or
// unusable image: what getDecoder and loadFile make of them, what they log, and what they cost.
// Each call runs in a process of its own (image_probe), so its peak memory is its own.
#include <GL/gl.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <ravoved/gfx/glgfxsurface.h>

#include "glcontext.h"
#include "imagefiles.h"
#include "logcapture.h"

extern char** environ;

// This binary exports its own glGetIntegerv, so the library's calls land here first: it counts
// the questions for the texture limit and passes every call on.
namespace {
int texture_limit_queries = 0;
}

extern "C" __attribute__((visibility("default"))) void glGetIntegerv(GLenum name, GLint* data) {
    using Get = void (*)(GLenum, GLint*);
    static const auto get = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    texture_limit_queries += name == GL_MAX_TEXTURE_SIZE ? 1 : 0;
    get(name, data);
}

namespace Mivo::Testing {
namespace {

// Coarse bounds of one call, far above what a refusal or a small image costs and far below
// the gigabytes these files cost when a size is believed before it is checked.
constexpr long costBoundKib = 96 * 1024;
constexpr double secondsBound = 20.0;

struct ProbeReport {
    bool ran = false;
    std::map<std::string, std::string> values;
    std::vector<std::string> log;

    long number(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() ? -1 : std::stol(found->second, nullptr, 0);
    }
    double seconds() const { return std::stod(values.at("seconds")); }
};

ProbeReport runProbe(const std::string& mode, const std::string& path,
                     const std::string& headroomMib = "") {
    ProbeReport report;
    int out[2];
    if (pipe(out) != 0) {
        return report;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {RAVOVED_IMAGE_PROBE, mode, path};
    if (!headroomMib.empty()) {
        args.push_back(headroomMib);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        return report;
    }
    report.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "log") {
            report.log.push_back(value + "\n");
        } else {
            report.values[key] = value;
        }
    }
    return report;
}

// An RLE8 file of width x height whose data is only the end-of-bitmap code: every pixel takes
// the one palette colour. 60 bytes whatever the size it declares.
Bytes runLengthBomb(int width, int height) {
    BmpLayout layout{.width = width, .height = height, .bits = 8, .compression = 1};
    layout.coloursUsed = 1;
    layout.palette = {0x30, 0x20, 0x10, 0};
    layout.pixels = {0, 1};
    return bmpFile(layout);
}

Bytes uncompressedBmp(int width, int height) {
    BmpLayout layout{.width = width, .height = height, .bits = 24};
    layout.pixels = storedRows(width, height, 24);
    return bmpFile(layout);
}

PngLayout rgbPng(int width, int height) {
    PngLayout layout{.width = width, .height = height, .colorType = PNG_COLOR_TYPE_RGB};
    layout.samples =
        Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0x40);
    return layout;
}

// A 1-bit grey image of side x side zeros: libpng packs 8 pixels a byte and zlib the rest.
PngLayout oneBitPng(int side) {
    PngLayout layout{.width = side, .height = side, .colorType = PNG_COLOR_TYPE_GRAY};
    layout.bitDepth = 1;
    layout.samples = Bytes(static_cast<std::size_t>(side) / 8 * static_cast<std::size_t>(side), 0);
    return layout;
}

void appendChunk(Bytes& file, const char* type, const Bytes& data) {
    const std::size_t at = file.size();
    file.resize(at + 8);
    for (int i = 0; i < 4; ++i) {
        file[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
        file[at + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(type[i]);
    }
    file.insert(file.end(), data.begin(), data.end());
    uLong crc = crc32(0, file.data() + at + 4, static_cast<uInt>(4 + data.size()));
    for (int i = 0; i < 4; ++i) {
        file.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    }
}

// A 1 x 1 PNG carrying text chunks before its image: each inflates to 3 MiB of text that no
// part of a game reads.
Bytes textChunkPng(const std::string& scratch, int chunks) {
    PngLayout layout = rgbPng(1, 1);
    EXPECT_TRUE(writePng(scratch, layout));
    const Bytes plain = readFile(scratch);
    const Bytes text(3 << 20, 'x');
    Bytes packed(compressBound(static_cast<uLong>(text.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, text.data(), static_cast<uLong>(text.size()), 9);
    // Keyword, its terminator and the compression method, then the deflated text.
    const char keyword[] = "Comment";
    Bytes data(sizeof keyword + 1 + packedSize, 0);
    std::memcpy(data.data(), keyword, sizeof keyword);
    std::memcpy(data.data() + sizeof keyword + 1, packed.data(), packedSize);
    constexpr std::size_t signatureAndHeader = 8 + 25;
    Bytes file(plain.begin(), plain.begin() + signatureAndHeader);
    for (int i = 0; i < chunks; ++i) {
        appendChunk(file, "zTXt", data);
    }
    file.insert(file.end(), plain.begin() + signatureAndHeader, plain.end());
    return file;
}

enum class Load { refused, loaded };

struct HostileCase {
    const char* name;
    bool decoderAccepts;  // getDecoder finds a decoder
    Load load;
    bool decodingMessage;  // loadFile logs the decoding failure (else nothing)
    int width;             // the loaded surface's size when it loads
    int height;
    long corner;  // and its bottom-right pixel, 0xAARRGGBB
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileImageTest : public ::testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const auto put = [](const std::string& name, const Bytes& bytes) {
            writeFile(dir_->file(name), bytes);
        };
        put("rle8-33554433x1.bmp", runLengthBomb(33554433, 1));
        put("rle8-1x67108865.bmp", runLengthBomb(1, 67108865));
        put("rle8-16384x16384.bmp", runLengthBomb(16384, 16384));
        put("bmp-16385x1.bmp", uncompressedBmp(16385, 1));
        put("bmp-1x16385.bmp", uncompressedBmp(1, 16385));
        put("bmp-16384x1.bmp", uncompressedBmp(16384, 1));
        ASSERT_TRUE(writePng(dir_->file("png-16385x1.png"), rgbPng(16385, 1)));
        ASSERT_TRUE(writePng(dir_->file("png-1x16385.png"), rgbPng(1, 16385)));
        ASSERT_TRUE(writePng(dir_->file("png1bit-16384x16384.png"), oneBitPng(16384)));
        put("png-text-chunks.png", textChunkPng(dir_->file("scratch.png"), 100));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static TempDir* dir_;
};

TempDir* HostileImageTest::dir_ = nullptr;

TEST_P(HostileImageTest, IsRefusedOrLoadedWithinItsBounds) {
    const HostileCase& c = GetParam();
    const std::string path = dir_->file(c.name);
    const ProbeReport decoder = runProbe("decoder", path);
    ASSERT_TRUE(decoder.ran) << "the decoder probe ended abnormally";
    EXPECT_EQ(decoder.number("result"), c.decoderAccepts ? 1 : 0);
    EXPECT_LT(decoder.number("cost_kib"), costBoundKib);
    EXPECT_LT(decoder.seconds(), secondsBound);

    const ProbeReport surface = runProbe("surface", path);
    ASSERT_TRUE(surface.ran) << "the surface probe ended abnormally";
    const bool loads = c.load == Load::loaded;
    EXPECT_EQ(surface.number("result"), loads ? 1 : 0);
    EXPECT_EQ(surface.number("valid"), loads ? 1 : 0);
    EXPECT_EQ(surface.number("width"), loads ? c.width : 0);
    EXPECT_EQ(surface.number("height"), loads ? c.height : 0);
    EXPECT_EQ(surface.number("corner"), loads ? c.corner : 0);
    EXPECT_LT(surface.number("cost_kib"), costBoundKib);
    EXPECT_LT(surface.seconds(), secondsBound);
    std::vector<std::string> expectedLog;
    if (c.decodingMessage) {
        // The surface's address differs from run to run: the message is matched around it.
        ASSERT_EQ(surface.log.size(), 1u);
        EXPECT_EQ(surface.log[0].rfind("GlGfxSurface:: couldn't load GlGfxSurface at ", 0), 0u);
        EXPECT_NE(surface.log[0].find(" because an error occured while decoding\n"),
                  std::string::npos);
    } else {
        EXPECT_EQ(surface.log, expectedLog);
    }
}

// Sides above the driver's limit (16384 on llvmpipe) are refused by the texture check; sizes
// above the pixel budget (8192 x 8192) already by the decoders.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileImageTest,
    ::testing::Values(
        HostileCase{"rle8-33554433x1.bmp", true, Load::refused, true, 0, 0, 0},
        HostileCase{"rle8-1x67108865.bmp", false, Load::refused, true, 0, 0, 0},
        HostileCase{"rle8-16384x16384.bmp", false, Load::refused, true, 0, 0, 0},
        HostileCase{"bmp-16385x1.bmp", true, Load::refused, true, 0, 0, 0},
        HostileCase{"bmp-1x16385.bmp", true, Load::refused, true, 0, 0, 0},
        HostileCase{"png-16385x1.png", true, Load::refused, true, 0, 0, 0},
        HostileCase{"png-1x16385.png", true, Load::refused, true, 0, 0, 0},
        HostileCase{"png1bit-16384x16384.png", false, Load::refused, true, 0, 0, 0},
        HostileCase{"png-text-chunks.png", true, Load::loaded, false, 1, 1, 0xFF404040},
        // The widest image the driver takes loads whole: its last pixel is the file's.
        HostileCase{"bmp-16384x1.bmp", true, Load::loaded, false, 16384, 1, 0xFF00FFFE}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// Pixels from memory meet the same texture limit, before they are copied: a side whose padded
// size the driver cannot hold fails with the texture message, the widest it can hold loads.
TEST(SurfaceTextureLimit, MemoryLoadsBeyondTheLimitFailWithTheTextureMessage) {
    GlContext context;
    ASSERT_TRUE(context.ok()) << "needs an X display";
    const Bytes grey(16385, 0x80);
    GlGfxSurface surface;
    {
        LogCapture log;
        EXPECT_FALSE(surface.loadFromMemory(grey.data(), 16385, 1, MIVO_BITMAP_GRAYSCALE8));
        EXPECT_EQ(log.messages(), std::vector<std::string>{"GfxSurface: couldn't create Texture "
                                                           "from bitmap with size 32768, 2\n"});
        EXPECT_FALSE(surface.isValid());
        EXPECT_FALSE(surface.loadFromMemory(grey.data(), 1, 16385, MIVO_BITMAP_GRAYSCALE8));
    }
    ASSERT_TRUE(surface.loadFromMemory(grey.data(), 16384, 1, MIVO_BITMAP_GRAYSCALE8));
    unsigned int last = 0;
    surface.getPixels(16383, 0, 16383, 0, &last, MIVO_BITMAP_ARGB32);
    EXPECT_EQ(last, 0xFF808080u);
}

// The limit is asked once per context, not once per load.
TEST(SurfaceTextureLimit, IsQueriedOncePerContext) {
    GlContext context;
    ASSERT_TRUE(context.ok()) << "needs an X display";
    const Bytes grey(4, 0x80);
    const int before = texture_limit_queries;
    for (int i = 0; i < 5; ++i) {
        GlGfxSurface surface;
        ASSERT_TRUE(surface.loadFromMemory(grey.data(), 2, 2, MIVO_BITMAP_GRAYSCALE8));
    }
    EXPECT_LE(texture_limit_queries - before, 1);
}

// Under a lowered address-space limit the load fails wherever memory runs out first: in the
// decoding, in GLU or in the driver's texture. Each failure empties the surface with its
// message; no limit gives a loaded surface over an empty texture. The sanitizers reserve
// address space of their own, so only the plain build can run this.
TEST(SurfaceOutOfMemory, AnUploadThatRunsOutOfMemoryFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not fit the sanitizers' reservations";
#endif
    TempDir dir;
    const std::string path = dir.file("rle8-1024x1024.bmp");
    writeFile(path, runLengthBomb(1024, 1024));
    int uploadFailures = 0;
    for (const char* headroomMib : {"4", "6", "8", "10", "12", "14", "64"}) {
        SCOPED_TRACE(std::string(headroomMib) + " MiB");
        const ProbeReport surface = runProbe("surface", path, headroomMib);
        ASSERT_TRUE(surface.ran) << "the surface probe ended abnormally";
        if (surface.number("result") == 1) {
            EXPECT_EQ(surface.number("valid"), 1);
            EXPECT_EQ(surface.number("corner"), 0xFF102030);
            continue;
        }
        EXPECT_EQ(surface.number("valid"), 0);
        ASSERT_EQ(surface.log.size(), 1u);
        const bool upload =
            surface.log[0] ==
            "GfxSurface: couldn't create Texture from bitmap with size 1024, 1024\n";
        EXPECT_TRUE(upload || surface.log[0].find(" because an error occured while decoding\n") !=
                                  std::string::npos)
            << surface.log[0];
        uploadFailures += upload ? 1 : 0;
    }
    EXPECT_GT(uploadFailures, 0) << "no limit ran out of memory in the upload itself";
}

}  // namespace
}  // namespace Mivo::Testing
