// The showcase: steer a ship through falling gems and rocks. Uses every subsystem a game needs:
// a window, PNG (one a palette file) and BMP sprites with colour keys, scaled, rotated and tinted
// blits, clipping, text in two sizes, the keyboard (polled for steering, buffered for typing a
// name), the mouse (a click, however short, drops a humming beacon), joystick 0 when present,
// one-shot and positional sounds and looped streamed music.
//
//   showcase [--assets DIR] [--font FILE] [--frames N] [--screenshot BASE] [--log]
//
// With --frames it ends after N frames of play and prints a summary; --screenshot saves the
// last frame as BASE.bmp and BASE.png; --log shows the library's log on standard error. Without
// --frames it runs until Escape or the close button.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ravoved/ravoved.h>

using namespace Mivo;

namespace {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int hudHeight = 40;
constexpr int hudColor = 0x202040;
constexpr int textColor = 0xFFFFFF;
constexpr int accentColor = 0xFFD040;
constexpr unsigned int colorKey = 0x00FF00FF;  // magenta, the sprites' see-through colour
constexpr unsigned int hitTint = 0xFF6060;
constexpr unsigned int noTint = 0xFFFFFF;
constexpr int bigTextSize = 22;
constexpr int smallTextSize = 14;
// Movement is counted in pixels per frame, not scaled by elapsed time, so this pace also sets the
// game's speed: shipSpeed 4 at 60 frames a second is 240 pixels a second. Changing it speeds up or
// slows down everything that moves.
constexpr double frameSeconds = 1.0 / 60.0;
constexpr float shipSpeed = 4.0f;
constexpr float joystickDeadZone = 0.2f;
constexpr int maxNameLength = 12;
// At 60 frames a second this is about ten seconds. These frames do not count towards --frames,
// which is compared with the frames played.
constexpr int nameFramesInScriptedRun = 600;  // a scripted run plays on, named or not
constexpr int spawnEvery = 12;                // frames between two falling things
constexpr int hitFlashFrames = 20;
constexpr int gemPoints = 10;
constexpr int rockPenalty = 5;

struct Options {
    std::string assets = RAVOVED_EXAMPLE_ASSETS;
    std::string font = RAVOVED_EXAMPLE_FONT;
    int frames = 0;  // 0: play until Escape or the close button
    std::string screenshot;
    bool log = false;
};

// x and y are the sprite's centre in screen pixels, and speed is added to y once per frame.
struct Faller {
    float x, y, speed, angle;
    bool gem;
};

// The device owns what these pointers refer to. Without a device, beacon and music stay null too,
// so each use tests its pointer first.
struct Sounds {
    SfxDevice* device = nullptr;  // null: no audio device, the game runs silent
    unsigned int chime = 0, bump = 0, hum = 0;
    SoundSource* beacon = nullptr;
    SoundStream* music = nullptr;
    int oneShots = 0, positional = 0;
};

// The state that one pass of the main loop hands from input to movement to drawing. The surfaces
// and fonts are borrowed from the graphics device, so nothing here is deleted by hand.
struct Game {
    GfxDevice* gfx = nullptr;
    GfxSurface *ship = nullptr, *gem = nullptr, *rock = nullptr, *tile = nullptr;
    GfxFont *big = nullptr, *small = nullptr;
    Sounds sound;
    std::string name;
    bool playing = false;
    float shipX = screenWidth / 2.0f, shipY = screenHeight - 160.0f, tilt = 0.0f;
    std::vector<Faller> fallers;
    // Negative means no beacon has been dropped yet; drawPlayfield tests beaconX for this.
    int beaconX = -1, beaconY = -1;
    int score = 0, gems = 0, rocks = 0, hitFlash = 0;
    unsigned int random = 12345;
    // frames counts each pass, name entry included, and drives the animations. playFrames advances
    // only during play and drives spawning and the --frames limit.
    long frames = 0, playFrames = 0, sprites = 0;
};

// Reads flags in pairs of name and value, hence the step of two. An unknown flag, or a last flag
// without its value, gives false and main prints the usage.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--log") {
            options.log = true;
            // --log takes no value, so this cancels half of the step: in "--log --frames 60" i
            // goes from 1 to 0, and the loop's += 2 brings it to 2, where --frames stands.
            --i;
        } else if (i + 1 == argc) {
            return false;
        } else if (flag == "--assets") {
            options.assets = argv[i + 1];
        } else if (flag == "--font") {
            options.font = argv[i + 1];
        } else if (flag == "--frames") {
            // Text that is not a number gives 0, and a negative count fails the later "> 0" tests,
            // so both play without a limit.
            options.frames = std::atoi(argv[i + 1]);
        } else if (flag == "--screenshot") {
            options.screenshot = argv[i + 1];
        } else {
            return false;
        }
    }
    return true;
}

// A linear congruential generator that relies on unsigned wrap-around. It returns bits 16 to 30, a
// value from 0 to 32767, because the low bits of such a generator repeat after short cycles. The
// seed is fixed, so each run draws the same sequence.
unsigned int nextRandom(Game& game) {
    game.random = game.random * 1103515245u + 12345u;
    return (game.random >> 16) & 0x7FFF;
}

// Null means failure, already reported on standard error. The caller only has to test the pointer.
GfxSurface* loadSprite(Game& game, const std::string& file, bool keyed) {
    GfxSurface* surface = game.gfx->createSurface();
    const bool loaded = surface && (keyed ? surface->loadFileColorKeyed(file.c_str(), colorKey)
                                          : surface->loadFile(file.c_str()));
    if (!loaded) {
        std::fprintf(stderr, "showcase: cannot load %s\n", file.c_str());
        return nullptr;
    }
    return surface;
}

GfxFont* loadFont(Game& game, const std::string& file, unsigned int size) {
    GfxFont* font = game.gfx->createFont();
    if (!font->loadFont(file.c_str())) {
        std::fprintf(stderr, "showcase: cannot load the font %s\n", file.c_str());
        return nullptr;
    }
    font->setSize(size);
    return font;
}

bool openWindowAndLoad(Game& game, const Options& options) {
    game.gfx = getGfxDevice();
    if (!game.gfx->setScreenMode(screenWidth, screenHeight, 32, false)) {
        std::fprintf(stderr, "showcase: cannot open a window (is DISPLAY set?)\n");
        return false;
    }
    game.gfx->setWindowTitle("ravoved showcase");
    game.ship = loadSprite(game, options.assets + "/ship.png", false);
    game.gem = loadSprite(game, options.assets + "/gem.png", true);
    game.rock = loadSprite(game, options.assets + "/rock.bmp", true);
    game.tile = loadSprite(game, options.assets + "/tile.bmp", false);
    game.big = loadFont(game, options.font, bigTextSize);
    game.small = loadFont(game, options.font, smallTextSize);
    // Tested only after every load has been tried, so one run reports each file that failed and
    // not just the first.
    return game.ship && game.gem && game.rock && game.tile && game.big && game.small;
}

void startAudio(Sounds& sound, const Options& options) {
    SfxDevice* device = getSfxDevice();
    if (!device->initialize()) {
        std::printf("showcase: no audio device; playing silently\n");
        return;
    }
    // Set only once initialization has succeeded, so a non-null device tells playAt and
    // printSummary that sound is available.
    sound.device = device;
    device->createSoundBufferFromFile((options.assets + "/chime.wav").c_str(), &sound.chime);
    device->createSoundBufferFromFile((options.assets + "/bump.wav").c_str(), &sound.bump);
    device->createSoundBufferFromFile((options.assets + "/hum.wav").c_str(), &sound.hum);
    sound.beacon = device->createSoundSource(sound.hum);
    sound.music = device->createSoundStream((options.assets + "/music.ogg").c_str());
    if (sound.music) {
        sound.music->setGain(0.5f);
        sound.music->playLooped();  // over and over, the end joined to the start
    }
}

// Screen x to a place left or right of the listener, who stands at the origin.
float audioX(float x) {
    // Maps the screen's width to -4..4: x = 0 gives -4, the middle 320 gives 0 and 480 gives 2.
    return (x - screenWidth / 2.0f) / (screenWidth / 2.0f) * 4.0f;
}

// The sound sits one unit away on the z axis, so it never coincides with the listener, even at the
// middle of the screen. Only sounds that really started are counted.
void playAt(Sounds& sound, unsigned int buffer, float x) {
    float position[3] = {audioX(x), 0.0f, -1.0f};
    if (sound.device &&
        sound.device->playSoundBuffer(buffer, false, position, nullptr, 1.0f, 1.0f, 1.0f)) {
        ++sound.oneShots;
    }
}

void typeName(Game& game) {
    for (int key = getKeyboard()->getKey(); key != MIVO_KEY_NONE; key = getKeyboard()->getKey()) {
        if (key == MIVO_KEY_ENTER) {
            // The loop goes on after Enter, so keys already waiting behind it still edit the name.
            // An empty name is accepted, and the summary then shows "(no name)".
            game.playing = true;
        } else if (key == MIVO_KEY_BACKSPACE && !game.name.empty()) {
            game.name.pop_back();
        } else if (key >= 32 && key < 127 && game.name.size() < maxNameLength) {
            // Only codes 32 to 126, printable ASCII, get here, so the cast to char loses nothing.
            game.name.push_back(static_cast<char>(key));
        }
    }
}

// Keys and joystick add up to one direction. Opposite arrows cancel out, and an arrow held
// together with a full stick gives 2, which doubles both the step and the tilt.
void steer(Game& game) {
    Keyboard* keys = getKeyboard();
    float dx = 0.0f, dy = 0.0f;
    dx += keys->isKeyPressed(MIVO_KEY_RIGHT) ? 1.0f : 0.0f;
    dx -= keys->isKeyPressed(MIVO_KEY_LEFT) ? 1.0f : 0.0f;
    dy += keys->isKeyPressed(MIVO_KEY_DOWN) ? 1.0f : 0.0f;
    dy -= keys->isKeyPressed(MIVO_KEY_UP) ? 1.0f : 0.0f;
    if (Joystick::isConnected(0)) {
        const float x = Joystick::getX(0), y = Joystick::getY(0);
        // Small readings around the centre are ignored, so a stick that does not rest exactly at 0
        // cannot make the ship drift.
        dx += std::fabs(x) > joystickDeadZone ? x : 0.0f;
        dy += std::fabs(y) > joystickDeadZone ? y : 0.0f;
    }
    while (keys->getKey() != MIVO_KEY_NONE) {
        // typed keys are not used while playing; drain them so they do not pile up
    }
    // Keeps the ship's centre 16 pixels inside the playfield: x stays within 16..624 and y within
    // 56..464, below the HUD.
    game.shipX = std::fmin(std::fmax(game.shipX + dx * shipSpeed, 16.0f), screenWidth - 16.0f);
    game.shipY =
        std::fmin(std::fmax(game.shipY + dy * shipSpeed, hudHeight + 16.0f), screenHeight - 16.0f);
    // Set afresh from the input and not accumulated, so the ship levels out as soon as steering
    // stops, yet still leans when held against an edge.
    game.tilt = dx * 15.0f;
}

// There is a single beacon: a new click moves it, and its hum with it. Clicks on the HUD strip are
// ignored. The position is stored even without sound, so the beacon is still drawn.
void dropBeacon(Game& game) {
    // A tap: a click shorter than a frame counts too, and a held button counts once.
    GlGfxMouse* mouse = GlGfxMouse::getInstance();
    if (mouse->wasButtonTapped(Mouse::leftButton) && mouse->getY() > hudHeight) {
        game.beaconX = mouse->getX();
        game.beaconY = mouse->getY();
        if (game.sound.beacon) {
            game.sound.beacon->setPosition(audioX(static_cast<float>(game.beaconX)), 0.0f, -1.0f);
            game.sound.beacon->setGain(0.4f);
            if (!game.sound.beacon->isPlaying()) {
                game.sound.beacon->playLooped();
                // Counts starts of the hum, not clicks; moving a beacon that already hums adds
                // nothing.
                ++game.sound.positional;
            }
        }
    }
}

void moveFallers(Game& game) {
    // main raises playFrames after this call, so the first faller appears on the very first frame
    // of play, at count 0, and then five follow each second.
    if (game.playFrames % spawnEvery == 0) {
        // Two of three remainders make a gem. The draws for kind, x and speed share one sequence,
        // so adding, removing or reordering a draw changes what falls in every later frame.
        const bool gem = nextRandom(game) % 3 != 0;
        const float x = 20.0f + static_cast<float>(nextRandom(game) % (screenWidth - 40));
        // Gives 1.5 to 4.4 pixels per frame in steps of 0.1.
        const float speed = 1.5f + static_cast<float>(nextRandom(game) % 30) / 10.0f;
        // A start at y = 24 lies behind the HUD strip, which ends at 39, so fallers slide into
        // view instead of popping up.
        game.fallers.push_back({x, hudHeight - 16.0f, speed, 0.0f, gem});
    }
    for (Faller& faller : game.fallers) {
        faller.y += faller.speed;
        // Rocks spin faster the faster they fall. Gems keep angle 0 and pulse in size when drawn.
        faller.angle += faller.gem ? 0.0f : faller.speed * 2.0f;
    }
}

// Sorts the fallers into caught, gone and kept, copying the kept ones to a new list so that
// nothing is erased while the loop walks the old one.
void collide(Game& game) {
    std::vector<Faller> kept;
    for (const Faller& faller : game.fallers) {
        const float dx = faller.x - game.shipX, dy = faller.y - game.shipY;
        // Compares squares and so needs no square root. The limit is 576: offsets 15 and 18 give
        // 549, a hit, while 15 and 19 give 586, a miss.
        if (dx * dx + dy * dy < 24.0f * 24.0f) {
            if (faller.gem) {
                game.score += gemPoints;
                ++game.gems;
                playAt(game.sound, game.sound.chime, faller.x);
            } else {
                // The score never drops below zero: 7 becomes 2, while 5 or less becomes 0.
                game.score = game.score > rockPenalty ? game.score - rockPenalty : 0;
                ++game.rocks;
                game.hitFlash = hitFlashFrames;
                playAt(game.sound, game.sound.bump, faller.x);
            }
        } else if (faller.y < screenHeight + 20.0f) {
            // The 20 pixels below the bottom edge let a sprite leave the screen before it is
            // dropped; without this test missed fallers would pile up in the list.
            kept.push_back(faller);
        }
    }
    game.fallers.swap(kept);
}

void drawPlayfield(Game& game) {
    GfxDevice* gfx = game.gfx;
    gfx->setClippingRegion(0, hudHeight, screenWidth - 1, screenHeight - 1);
    const int scroll = static_cast<int>(game.frames % 64);
    // The first row starts above the playfield, so no gap opens under the HUD as the tiles scroll
    // down: at scroll 0 it is at y = -24, at 63 it is at 39. Going back to 0 is a shift by one
    // whole tile, so the jump does not show.
    for (int y = hudHeight - 64 + scroll; y < screenHeight; y += 64) {
        for (int x = 0; x < screenWidth; x += 64, ++game.sprites) {
            gfx->blitScaled(x, y, 2.0f, 2.0f, game.tile, MIVO_BLIT_MODE_SOLID, 1.0f);
        }
    }
    for (const Faller& faller : game.fallers) {
        const int x = static_cast<int>(faller.x), y = static_cast<int>(faller.y);
        if (faller.gem) {
            const float pulse = 1.0f + 0.15f * std::sin(static_cast<float>(game.frames) * 0.2f);
            // blitScaled places the top left corner, so half the size is taken off to keep the gem
            // centred on its position as it pulses: 1.15 gives 13 pixels, 0.85 gives 10.
            const int half = static_cast<int>(12.0f * pulse);
            gfx->blitScaled(x - half, y - half, pulse, pulse, game.gem, MIVO_BLIT_MODE_ALPHA, 1.0f);
        } else {
            gfx->blitRotatedScaled(x, y, faller.angle, 1.2f, 1.2f, game.rock, MIVO_BLIT_MODE_ALPHA,
                                   1.0f);
        }
        ++game.sprites;
    }
    if (game.beaconX >= 0) {
        gfx->setTintingColor(0x60FF60);
        gfx->blitRotated(game.beaconX, game.beaconY, static_cast<float>(game.frames * 3), game.gem,
                         MIVO_BLIT_MODE_ALPHA, 0.8f);
        // The tint stays in force for later blits, so without this reset it would colour what is
        // drawn next.
        gfx->setTintingColor(noTint);
        ++game.sprites;
    }
    gfx->setTintingColor(game.hitFlash > 0 ? hitTint : noTint);
    gfx->blitRotated(static_cast<int>(game.shipX), static_cast<int>(game.shipY), game.tilt,
                     game.ship, MIVO_BLIT_MODE_ALPHA, 1.0f);
    gfx->setTintingColor(noTint);
    ++game.sprites;
    // The HUD lies outside the playfield's region and is drawn next, so that region must not stay
    // in force.
    gfx->setClippingRegion(0, 0, 0, 0);
}

void drawHud(Game& game) {
    GfxDevice* gfx = game.gfx;
    gfx->solidBox(0, 0, screenWidth - 1, hudHeight - 1, hudColor, 1.0f);
    gfx->line(0, hudHeight - 1, screenWidth - 1, hudHeight - 1, accentColor, 1.0f);
    const std::string score = "Score: " + std::to_string(game.score);
    gfx->printAt(score.c_str(), 10, 8, textColor, game.big, 1.0f);
    const std::string status = game.name + "   gems " + std::to_string(game.gems) + "   rocks " +
                               std::to_string(game.rocks);
    unsigned int width = 0, height = 0;
    // The text is measured first so that it ends 10 pixels from the right edge whatever its
    // length: a width of 200 starts it at x = 430.
    game.small->getTextDimensions(status.c_str(), width, height);
    gfx->printAt(status.c_str(), screenWidth - 10 - static_cast<int>(width), 12, accentColor,
                 game.small, 1.0f);
}

void drawNameEntry(Game& game) {
    GfxDevice* gfx = game.gfx;
    gfx->printAt("ravoved showcase", 200, 140, accentColor, game.big, 1.0f);
    gfx->printAt("Type your name, then press Enter", 190, 200, textColor, game.small, 1.0f);
    gfx->box(180, 230, 460, 262, textColor, 1.0f);
    // Shown for 30 frames and hidden for 30, half a second each. It uses frames because playFrames
    // stands still until play begins.
    const bool cursor = (game.frames / 30) % 2 == 0;
    gfx->printAt((game.name + (cursor ? "_" : "")).c_str(), 190, 236, textColor, game.big, 1.0f);
    gfx->printAt("Arrows or joystick steer, a click drops a beacon", 160, 300, textColor,
                 game.small, 0.7f);
}

void saveScreenshot(Game& game, const std::string& base) {
    // Drawing is queued until the buffers are swapped, so the queue is flushed first; otherwise
    // the captures could miss the frame just drawn.
    game.gfx->flushCommandBuffer();
    const bool bmp = FrameCapture::saveBmp((base + ".bmp").c_str());
    const bool png = FrameCapture::savePng((base + ".png").c_str());
    std::printf("  screenshot: %s.bmp %s, %s.png %s\n", base.c_str(), bmp ? "saved" : "FAILED",
                base.c_str(), png ? "saved" : "FAILED");
}

void printSummary(const Game& game, double seconds) {
    std::printf("showcase: summary\n");
    std::printf("  player: %s\n", game.name.empty() ? "(no name)" : game.name.c_str());
    // The rate covers name entry as well as play, and the test avoids dividing by zero.
    std::printf("  frames: %ld (%ld playing, %.1f per second)\n", game.frames, game.playFrames,
                seconds > 0.0 ? static_cast<double>(game.frames) / seconds : 0.0);
    std::printf("  sprites drawn: %ld\n", game.sprites);
    std::printf("  sounds played: %d one-shots, %d positional, music %s\n", game.sound.oneShots,
                game.sound.positional,
                game.sound.music ? "streamed" : (game.sound.device ? "missing" : "silent"));
    std::printf("  joystick 0: %s\n", Joystick::isConnected(0) ? "connected" : "none");
    std::printf("  score: %d (gems %d, rocks hit %d)\n", game.score, game.gems, game.rocks);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: showcase [--assets DIR] [--font FILE] [--frames N] "
                             "[--screenshot BASE] [--log]\n");
        return 2;
    }
    if (options.log) {
        // Set before the window and audio are opened, so that their messages reach the log too.
        Log::setSink(Log::toStandardError);
    }
    Game game;
    if (!openWindowAndLoad(game, options)) {
        return 1;
    }
    startAudio(game.sound, options);
    Timer clock;
    clock.start();
    double nextFrame = Timer::getSecondsSinceStart();
    bool last = false;
    while (!last) {
        if (!game.playing) {
            typeName(game);
            if (options.frames > 0 && game.frames >= nameFramesInScriptedRun) {
                game.playing = true;
            }
        } else {
            steer(game);
            dropBeacon(game);
            moveFallers(game);
            collide(game);
            // This runs after collide and before drawing, so a hit that sets 20 is first drawn at
            // 19 and the ship stays tinted for 19 frames.
            game.hitFlash -= game.hitFlash > 0 ? 1 : 0;
            ++game.playFrames;
        }
        game.gfx->clear(0x000000);
        if (game.playing) {
            drawPlayfield(game);
        } else {
            drawNameEntry(game);
        }
        drawHud(game);
        ++game.frames;
        // Decided after drawing but before the swap, so the screenshot below shows the frame these
        // counts describe.
        last = (options.frames > 0 && game.playFrames >= options.frames) ||
               game.gfx->wasWindowCloseButtonPressed() ||
               getKeyboard()->isKeyPressed(MIVO_KEY_ESCAPE);
        // The summary goes first so that the indented screenshot line ends it. The test after the
        // loop covers runs without a screenshot, so it is printed once either way.
        if (last && !options.screenshot.empty()) {
            printSummary(game, clock.getDuration());
            saveScreenshot(game, options.screenshot);
        }
        game.gfx->swapBuffers();
        // A steady pace, so that a scripted run lasts as long on a fast machine as on a slow one.
        nextFrame += frameSeconds;
        // The deadline moves by a fixed step and not from the current time, so the fraction of a
        // millisecond cut off below does not add up: a wait of 12.5 ms sleeps 12, and the next
        // wait makes up the rest.
        const double wait = nextFrame - Timer::getSecondsSinceStart();
        if (wait > 0.0) {
            Thread::sleep(static_cast<unsigned int>(wait * 1000.0));
        } else {
            // A late frame restarts the schedule from now. Keeping the old deadline would make the
            // game rush through frames to catch up after a stall.
            nextFrame = Timer::getSecondsSinceStart();
        }
    }
    if (options.screenshot.empty()) {
        printSummary(game, clock.getDuration());
    }
    getSfxDevice()->deinitialize();
    getGfxDevice()->deinitialize();
    return 0;
}
