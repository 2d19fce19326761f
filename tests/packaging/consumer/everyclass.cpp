// Uses every public class and free function through the installed headers, so that linking it
// against the installed library shows the interface is all exported. The parts that need no
// window, sound device or network run; with --all the rest runs too (under the test command's
// X server and null sound driver).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ravoved/ravoved.h>

namespace {

class Body : public Mivo::Thread {
public:
    int run() override { return 7; }
};

// Reports no joystick for any number, so the joystick checks do not depend on the hardware of the
// machine.
class Service : public Mivo::JoystickService {
public:
    bool queryCapabilities(unsigned int, Capabilities&) override { return false; }
    bool queryPosition(unsigned int, Position&) override { return false; }
};

// Adds nothing of its own, so using it relies entirely on what the base class brings from the
// library.
class Receiver : public Mivo::MessageReceiver {};
class ConnectionReceiver : public Mivo::BiDirectionalConnectionReceiver {};

// Counts failed checks over the whole run; main() turns it into the exit status.
int failures = 0;

// Returns after a failure as well, so one run can report several failed checks.
void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("everyclass: %s failed\n", what);
        ++failures;
    }
}

// Discards the text, which keeps the log calls below out of the program's output.
void sink(const char*) {}

// What runs anywhere: foundation, messages, decoders, the joystick table, the network device.
void runHeadless() {
    Mivo::String text("every class");
    check(text.size() == 11, "String");
    Mivo::Timer timer;
    timer.start();
    timer.stop();
    check(timer.getDuration() >= 0.0 && timer.getStatus() == 1, "Timer");
    check(Mivo::Timer::getSecondsSinceStart() >= 0.0, "Timer clock");
    Mivo::Mutex mutex;
    mutex.lock();
    mutex.unlock();
    Mivo::Log::setSink(sink);
    // The calls pass a literal, a String, a character and a number in turn, so each of these forms
    // of print has to link.
    Mivo::Log::print("everyclass ");
    Mivo::Log::print(text);
    Mivo::Log::print(' ');
    Mivo::Log::print(1);
    Mivo::Log::print("\n");
    Mivo::Log::setSink(nullptr);
    (void)&Mivo::Log::toStandardError;
    Body body;
    check(body.start(), "Thread start");
    // The thread runs a method of this local object, so it has to be finished before the object
    // goes away.
    body.join();
    Mivo::Thread::yield();
    Mivo::Thread::sleep(1);

    Mivo::Message message;
    const char bytes[] = "hello";
    message.append(bytes, sizeof bytes);
    // The size includes the literal's terminating zero: "hello" counts as 6 bytes.
    check(message.getMessageSize() == sizeof bytes, "Message");
    Receiver receiver;
    receiver.pushMessage(message);
    Mivo::Message* popped = receiver.popMessage();
    check(popped != nullptr, "MessageReceiver");
    // A popped message belongs to the caller.
    delete popped;
    ConnectionReceiver connections;
    // Nothing was pushed here, and an empty queue answers with null instead of waiting.
    check(connections.popBiDirectionalConnection() == nullptr, "BiDirectionalConnectionReceiver");

    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder);
    Mivo::Decoder::registerDecoder(new Mivo::PngDecoder);
    Mivo::Decoder::registerDecoder(new Mivo::JpegDecoder);
    Mivo::Decoder::registerDecoder(new Mivo::OggDecoder);
    Mivo::Decoder::registerDecoder(new Mivo::SampleDecoder);
    // With all five decoders registered, a path that does not exist must still find none.
    check(Mivo::Decoder::getDecoder("/nonexistent.png") == nullptr, "Decoder registry");
    Mivo::Decoder::unregisterAllDecoders();
    Mivo::SourceInfo info;
    check(info.width == 0, "SourceInfo");

    Service service;
    // The service is a local object, so the previous one is kept and put back before this function
    // returns.
    Mivo::JoystickService* previous = Mivo::JoystickService::install(&service);
    check(!Mivo::Joystick::isConnected(0), "Joystick");
    Mivo::Joystick* joystick = Mivo::Joystick::getInstance(0);
    // An instance exists even for a joystick that is not connected; its button value then says
    // that none are available.
    check(joystick != nullptr && joystick->getButtons() == Mivo::Joystick::buttonsNotAvailable,
          "Joystick instance");
    Mivo::JoystickService::install(previous);

    Mivo::NetDevice* net = Mivo::NetDevice::getInstance();
    net->initialize();
    Mivo::ListeningConnection* listener = net->createListeningConnection();
    Mivo::BiDirectionalConnection* connection = net->createBiDirectionalConnection();
    // A new connection is not alive until it is connected, and so has an empty remote address and
    // port 0. Nothing here connects or listens, which is why no network is needed.
    check(listener != nullptr && connection != nullptr && !connection->isAlive(), "NetDevice");
    check(connection->getRemoteAddress().empty() && connection->getRemotePort() == 0,
          "BiDirectionalConnection peer");
    // Both objects belong to the device, which destroys them here before it is shut down.
    net->destroyAllBiDirectionalConnections();
    net->destroyAllListeningConnections();
    net->deinitialize();
}

// Needs a display and a sound device.
void runDevices() {
    // The driver is chosen before the first request for a device, which must then return the
    // OpenGL one.
    Mivo::setDriver(Mivo::MIVO_DRIVER_OPENGL);
    Mivo::GfxDevice* gfx = Mivo::getGfxDevice();
    check(gfx == Mivo::GlGfxDevice::getInstance(), "getGfxDevice");
    check(gfx->initialize() && gfx->setScreenMode(64, 48, 32, false), "GfxDevice");
    Mivo::ScreenModeInfo mode(64, 48, 32);
    check(mode.getWidth() == 64, "ScreenModeInfo");
    Mivo::GfxSurface* surface = gfx->createSurface();
    // Four pixels of 32 bits each, for the 2 by 2 surface loaded below.
    const unsigned int pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    check(surface->loadFromMemory(reinterpret_cast<const unsigned char*>(pixels), 2, 2,
                                  Mivo::MIVO_BITMAP_ARGB32),
          "GfxSurface");
    // The cast works on run-time type information, so it also shows that this is usable across the
    // library boundary.
    auto* glSurface = dynamic_cast<Mivo::GlGfxSurface*>(surface);
    check(glSurface != nullptr, "GlGfxSurface");
    glSurface->setSmoothing(false);
    check(!glSurface->isSmooth(), "GlGfxSurface smoothing");
    gfx->clear(0);
    gfx->blit(1, 1, surface, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
    Mivo::GfxFont* font = gfx->createFont();
    check(dynamic_cast<Mivo::GlGfxFont*>(font) != nullptr, "GlGfxFont");
    font->setSize(Mivo::GlGfxFont::defaultSize);
    // The two bytes are the UTF-8 form of one character, the Greek capital omega.
    gfx->printUtf8At("\xCE\xA9", 1, 1, 0xFFFFFF, font, 1.0f);
    // The font was given a size but no font file, and the expected width is 0. Nesting the calls
    // covers wrapping and measuring in one check.
    check(font->getUtf8TextWidth(font->wrapUtf8Text("a b", 1)) == 0, "GfxFont UTF-8");
    gfx->flushCommandBuffer();
    gfx->swapBuffers();
    check(!Mivo::FrameCapture::readFrame().empty(), "FrameCapture");
    Mivo::Keyboard* keyboard = Mivo::getKeyboard();
    check(keyboard == Mivo::GlGfxKeyboard::getInstance() && !keyboard->isKeyPressed(0), "Keyboard");
    check(!Mivo::GlGfxKeyboard::getInstance()->wasKeyTapped(0), "GlGfxKeyboard");
    Mivo::Mouse* mouse = Mivo::getMouse();
    check(mouse == Mivo::GlGfxMouse::getInstance(), "Mouse");
    mouse->getX();
    // Fonts and surfaces go before the device that made them; the pointers to them above must not
    // be used after this.
    gfx->destroyAllFonts();
    gfx->destroyAllSurfaces();
    gfx->deinitialize();

    Mivo::SfxDevice* sfx = Mivo::getSfxDevice();
    check(sfx == Mivo::SfxDevice::getInstance() && sfx->initialize(), "SfxDevice");
    sfx->setMasterVolume(0.5f);
    // Comparing floats for equality works here because 0.5 has an exact binary form.
    check(sfx->getMasterVolume() == 0.5f, "SfxDevice master volume");
    Mivo::SoundSource source;
    // No buffer with this number was created, so the source has to refuse it.
    check(!source.setSoundBuffer(12345), "SoundSource");
    Mivo::SoundStream stream;
    check(!stream.setStreamedFile("/nonexistent.ogg"), "SoundStream");
    sfx->deinitialize();
}

}  // namespace

int main(int argc, char** argv) {
    runHeadless();
    // Only the first argument is looked at; without it the device part is left out and the result
    // covers the headless part alone.
    if (argc > 1 && std::strcmp(argv[1], "--all") == 0) {
        runDevices();
    }
    std::printf("everyclass: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
