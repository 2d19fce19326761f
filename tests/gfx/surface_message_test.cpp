/*
 * Checks what surfaces log and what state they are left in when GL or GLU reports an error during
 * a texture upload. The tests set globals that the two replaced functions read, then load a
 * surface and compare the captured log and the surface's state. Since an injected GL error stays
 * pending until something calls glGetError, the tests can also show which check in a loader picks
 * it up. The fixture supplies the GL context and puts the globals back afterwards.
 */
#include <GL/gl.h>
#include <GL/glu.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/decoder.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "../decoders/imagefiles.h"
#include "foundation/address.h"
#include "glcontext.h"
#include "logcapture.h"
#include "tempdir.h"

// This binary exports its own gluBuild2DMipmaps and glPrioritizeTextures, so the library's
// calls land here first: each does the real work, then leaves the GL error a case asks for.
namespace {

// Set by a test and read by the replaced functions below; the values hold for every following call
// until they are changed or TearDown resets them.
GLenum error_after_upload = GL_NO_ERROR;
GLenum error_after_priority = GL_NO_ERROR;
GLint failed_upload = 0;  // a GLU error: the upload is skipped and reports it

// GL has no call to set an error, so each case makes one that GL must refuse: a negative count, an
// unknown capability, or the end of a display list that was never begun. With GL_NO_ERROR or
// another code nothing happens.
void raise(GLenum error) {
    switch (error) {
    case GL_INVALID_VALUE: {
        GLuint unused = 0;
        glGenTextures(-1, &unused);
        break;
    }
    case GL_INVALID_ENUM:
        glEnable(0x7FFF);
        break;
    case GL_INVALID_OPERATION:
        glEndList();
        break;
    default:
        break;
    }
}

// RTLD_NEXT searches the libraries loaded after this binary; an ordinary lookup by name could find
// the replacement itself and recurse.
template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// A refused upload returns before the real call, so no texture image is made and no GL error is
// raised. Otherwise the texture is built first and the error raised afterwards, so the caller gets
// GLU's real result together with a pending GL error.
extern "C" __attribute__((visibility("default"))) GLint
gluBuild2DMipmaps(GLenum target, GLint components, GLsizei width, GLsizei height, GLenum format,
                  GLenum type, const void* data) {
    using Build = GLint (*)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const auto build = real<Build>("gluBuild2DMipmaps");
    if (failed_upload != 0) {
        return failed_upload;
    }
    const GLint result = build(target, components, width, height, format, type, data);
    raise(error_after_upload);
    return result;
}

extern "C" __attribute__((visibility("default"))) void
glPrioritizeTextures(GLsizei count, const GLuint* textures, const GLclampf* priorities) {
    using Prioritize = void (*)(GLsizei, const GLuint*, const GLclampf*);
    static const auto prioritize = real<Prioritize>("glPrioritizeTextures");
    prioritize(count, textures, priorities);
    // Comes after the real call, so the priorities are passed on even when an error is injected.
    raise(error_after_priority);
}

namespace Mivo::Testing {
namespace {

constexpr unsigned int image_width = 100;
constexpr unsigned int image_height = 50;

class SurfaceMessages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(context_.ok()) << "needs an X display";
        // Nothing left over from the context's creation counts as an upload error.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // The globals and the registered decoders outlive the fixture object and would carry over into
    // the next test. GoogleTest calls this after a failed assertion too.
    void TearDown() override {
        error_after_upload = GL_NO_ERROR;
        error_after_priority = GL_NO_ERROR;
        failed_upload = 0;
        Decoder::unregisterAllDecoders();
    }

    // Loads from memory, without a decoder. The 100 x 50 image needs a 128 x 64 texture, the size
    // that the expected messages name.
    bool load(GlGfxSurface& surface) {
        return surface.loadFromMemory(reinterpret_cast<const unsigned char*>(pixels_.data()),
                                      image_width, image_height, MIVO_BITMAP_ARGB32);
    }

    std::vector<std::uint32_t> pixels_ =
        std::vector<std::uint32_t>(image_width * image_height, 0xFF336699u);
    GlContext context_;
};

TEST_F(SurfaceMessages, AnyErrorOfTheUploadEmptiesTheSurfaceAndNamesTheTextureSize) {
    for (GLenum error : {GL_INVALID_VALUE, GL_INVALID_ENUM, GL_INVALID_OPERATION}) {
        SCOPED_TRACE(error);
        error_after_upload = error;
        GlGfxSurface surface;
        LogCapture log;
        EXPECT_FALSE(load(surface));
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>({"GfxSurface: couldn't create Texture from bitmap with "
                                            "size 128, 64\n"}));
        EXPECT_FALSE(surface.isValid());
        EXPECT_EQ(surface.getTextureHandle(), 0u);
        EXPECT_EQ(surface.getWidth(), 0);
    }
}

// The load succeeds in all four cases and just the log differs. The last check shows that the
// error was taken from GL even when nothing was logged, as with GL_INVALID_ENUM.
TEST_F(SurfaceMessages, PriorityErrorsAreLoggedAndTheLoadGoesOn) {
    struct Case {
        GLenum error;
        bool logged;
    };
    for (const Case c : {Case{GL_INVALID_VALUE, true}, Case{GL_INVALID_OPERATION, true},
                         Case{GL_INVALID_ENUM, false}, Case{GL_NO_ERROR, false}}) {
        SCOPED_TRACE(c.error);
        error_after_priority = c.error;
        GlGfxSurface surface;
        LogCapture log;
        EXPECT_TRUE(load(surface));
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{"GfxSurface: couldn't prioritize texture for "
                                                "surface at " +
                                                std::to_string(addressAsInt(&surface)) + "\n"}
                     : std::vector<std::string>{};
        EXPECT_EQ(log.messages(), expected);
        EXPECT_TRUE(surface.isValid());
        EXPECT_EQ(surface.getWidth(), static_cast<int>(image_width));
        std::uint32_t corner = 0;
        // Reads the last pixel of the 100 x 50 image, its two corners being the same point, to
        // show that the contents arrived despite the error.
        surface.getPixels(99, 49, 99, 49, &corner, MIVO_BITMAP_ARGB32);
        EXPECT_EQ(corner, 0xFF336699u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no error is left pending";
    }
}

// The file loaders look at no error of the upload itself: only the check after the priority
// call sees it, and names the priority for the two codes it knows.
TEST_F(SurfaceMessages, FileLoadsSeeUploadErrorsOnlyThroughThePriorityCheck) {
    Decoder::registerDecoder(new BmpDecoder());
    TempDir dir;
    BmpLayout layout{.width = 2, .height = 1, .bits = 24};
    // One row of two pixels in the blue, green, red order of BMP: red, then blue. The last two
    // bytes pad the six to a multiple of four.
    layout.pixels = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    const std::string path = dir.file("two.bmp");
    writeFile(path, bmpFile(layout));
    struct Case {
        GLenum error;
        bool logged;
    };
    for (const Case c : {Case{GL_INVALID_VALUE, true}, Case{GL_INVALID_OPERATION, true},
                         Case{GL_INVALID_ENUM, false}}) {
        SCOPED_TRACE(c.error);
        // The error is raised in the upload while error_after_priority stays GL_NO_ERROR, so a
        // message about the priority can only stem from the upload's error.
        error_after_upload = c.error;
        GlGfxSurface surface;
        LogCapture log;
        EXPECT_TRUE(surface.loadFile(path));
        EXPECT_EQ(log.contains("GfxSurface: couldn't prioritize texture for surface at " +
                               std::to_string(addressAsInt(&surface)) + "\n"),
                  c.logged);
        EXPECT_TRUE(surface.isValid());
        EXPECT_EQ(surface.getWidth(), 2);
    }
}

// A texture GLU could not build holds nothing: every loader fails and empties the surface.
TEST_F(SurfaceMessages, UploadsGluRefusesFailEveryLoader) {
    Decoder::registerDecoder(new BmpDecoder());
    TempDir dir;
    // Three pixels of three bytes make nine, padded to 12 for the row.
    BmpLayout layout{.width = 3, .height = 1, .bits = 24, .pixels = Bytes(12, 0x80)};
    const std::string path = dir.file("three.bmp");
    writeFile(path, bmpFile(layout));
    // Set once for all three loaders: the plain file, the colour-keyed file and the memory load.
    failed_upload = GLU_OUT_OF_MEMORY;
    for (int loader = 0; loader < 3; ++loader) {
        SCOPED_TRACE(loader);
        GlGfxSurface surface;
        LogCapture log;
        const bool loaded = loader == 0   ? surface.loadFile(path)
                            : loader == 1 ? surface.loadFileColorKeyed(path, 0)
                                          : load(surface);
        EXPECT_FALSE(loaded);
        // The 3 x 1 file is reported as 4, 2: the width goes up to the next power of two, and a
        // height of 1 becomes 2.
        const std::string size = loader < 2 ? "4, 2" : "128, 64";
        EXPECT_EQ(
            log.messages(),
            std::vector<std::string>(
                {"GfxSurface: couldn't create Texture from bitmap with size " + size + "\n"}));
        EXPECT_FALSE(surface.isValid());
        EXPECT_EQ(surface.getTextureHandle(), 0u);
    }
}

}  // namespace
}  // namespace Mivo::Testing
