/*
 * Follows surfaces through the graphics device from creation to destruction and checks which ones
 * its list holds. The device logs creation and destruction with the surface's address, so the
 * tests capture the log and compare it with lines built by two helpers. The last test counts file
 * opens through inotify to learn how many image decoders are registered. The tests share one
 * device, and the fixture gives it a window and a freshly filled decoder registry before each
 * test.
 */
#include <ravoved/decoders/decoder.h>
#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../decoders/imagefiles.h"
#include "devicereset.h"
#include "foundation/address.h"
#include "gldriverpin.h"
#include "logcapture.h"

namespace Mivo {
namespace {

GlGfxDevice& device = *GlGfxDevice::getInstance();

// The whole log line, its newline included, with the address in decimal: address 4096 gives a line
// ending in "at 4096".
std::string created(const GfxSurface* surface) {
    return "GfxDevice: create surface at " + std::to_string(addressAsInt(surface)) + "\n";
}

// Tests call this after the surface is gone, so it may use the pointer's value but must not look
// into the object.
std::string destroyed(const GfxSurface* surface) {
    return "GfxDevice: destroyed surface at " + std::to_string(addressAsInt(surface)) + "\n";
}

class SurfaceRegistryTest : public Testing::DeviceResetTest {
protected:
    void SetUp() override {
        DeviceResetTest::SetUp();
        // Empties the registry before the screen mode is set: the decoders that initialisation
        // adds are then the only ones, which the first count of 3 in the last test relies on.
        Decoder::unregisterAllDecoders();
        ASSERT_TRUE(device.setScreenMode(64, 48, 32, false));
        Testing::keepGraphicsDriverLoaded();
    }
    void TearDown() override {
        DeviceResetTest::TearDown();
        // Keeps decoders registered during this test from reaching the next one.
        Decoder::unregisterAllDecoders();
    }

    Testing::TempDir dir_;
};

TEST_F(SurfaceRegistryTest, CreatedSurfacesAreRegisteredAndLoadable) {
    Testing::LogCapture log;
    GfxSurface* surface = device.createSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string>{created(surface)});
    EXPECT_TRUE(surface->isValid());
    EXPECT_EQ(surface->getWidth(), 0);

    // The device's initialisation registered the image decoders.
    Testing::BmpLayout layout{.width = 1, .height = 1, .bits = 24, .pixels = {1, 2, 3, 0}};
    const std::string path = dir_.file("one.bmp");
    Testing::writeFile(path, Testing::bmpFile(layout));
    EXPECT_TRUE(surface->loadFile(path));
    unsigned int pixel = 0;
    surface->getPixels(0, 0, 0, 0, &pixel, MIVO_BITMAP_ARGB32);
    // BMP stores blue, green, red, so bytes 1, 2, 3 read back as red 03, green 02, blue 01; the 0
    // pads the row to four bytes, and a 24-bit image without alpha reads as opaque FF.
    EXPECT_EQ(pixel, 0xFF030201u);

    log.clear();
    device.destroySurface(surface);
    EXPECT_EQ(log.messages(), std::vector<std::string>{destroyed(surface)});
}

TEST_F(SurfaceRegistryTest, DestroyAllSurfacesGoesInCreationOrderAndSparesUnregisteredOnes) {
    GfxSurface* first = device.createSurface();
    GlGfxSurface* own = device.createSurfaceNoRegistering();
    GfxSurface* second = device.createSurface();
    ASSERT_NE(own, nullptr);
    const unsigned int ownTexture = own->getTextureHandle();
    Testing::LogCapture log;
    device.destroyAllSurfaces();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{destroyed(first), destroyed(second)}));
    EXPECT_TRUE(own->isValid());
    EXPECT_EQ(own->getTextureHandle(), ownTexture);

    log.clear();
    // The first call emptied the list, so a second finds nothing to destroy; destroying null is
    // silent too.
    device.destroyAllSurfaces();
    device.destroySurface(nullptr);
    EXPECT_TRUE(log.messages().empty());

    device.destroySurface(own);  // not in the list, still destroyed
    EXPECT_EQ(log.messages(), std::vector<std::string>{destroyed(own)});
}

TEST_F(SurfaceRegistryTest, NewScreenModesAndShutdownDestroyEverySurface) {
    GfxSurface* first = device.createSurface();
    GfxSurface* second = device.createSurface();
    Testing::LogCapture log;
    ASSERT_TRUE(device.setScreenMode(32, 32, 24, false));
    EXPECT_EQ(log.count(destroyed(first)), 1);
    EXPECT_EQ(log.count(destroyed(second)), 1);

    GfxSurface* third = device.createSurface();
    log.clear();
    device.deinitialize();
    EXPECT_EQ(log.messages(), std::vector<std::string>{destroyed(third)});
}

TEST_F(SurfaceRegistryTest, SurfacesCannotBeCreatedWithoutAWindow) {
    device.deinitialize();
    ASSERT_TRUE(device.initialize());
    Testing::LogCapture log;
    EXPECT_EQ(device.createSurface(), nullptr);
    EXPECT_EQ(device.createSurfaceNoRegistering(), nullptr);
    EXPECT_EQ(log.count("GfxDevice: couldn't create surface\n"), 2);
    EXPECT_EQ(log.count("GfxDevice: create surface at "), 0);
}

// How often the registry opens a file: each rejecting decoder opens it once. Closes are watched
// too, since inotify merges identical events that follow each other unread.
int opensWhileLookingUp(const std::string& path) {
    // Non-blocking, so that the read loop below ends with an error once the queue is drained
    // instead of waiting for more events.
    const int watcher = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(watcher, path.c_str(), IN_OPEN | IN_CLOSE);
    EXPECT_EQ(Decoder::getDecoder(path.c_str()), nullptr);
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(watcher, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            opens += (event->mask & IN_OPEN) != 0;
            // Events vary in size: a name of len bytes may follow the fixed part.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    return opens;
}

TEST_F(SurfaceRegistryTest, EachRealInitialisationRegistersTheImageDecodersOnceMore) {
    const std::string text = dir_.file("notes.txt");
    Testing::writeFile(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(opensWhileLookingUp(text), 3);  // one BMP, one PNG and one JPEG decoder
    ASSERT_TRUE(device.initialize());         // already initialised: nothing added
    EXPECT_EQ(opensWhileLookingUp(text), 3);
    // Shutting down keeps the registered decoders, so the next initialisation adds a second set: 3
    // + 3 opens.
    device.deinitialize();
    ASSERT_TRUE(device.initialize());
    EXPECT_EQ(opensWhileLookingUp(text), 6);

    // After the game drops the registry, initialising again brings the image decoders back.
    device.deinitialize();
    Decoder::unregisterAllDecoders();
    ASSERT_TRUE(device.initialize());
    EXPECT_EQ(opensWhileLookingUp(text), 3);
}

}  // namespace
}  // namespace Mivo
