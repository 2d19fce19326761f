// Every frame the device draws is the frame of the plain GL recipe for the same calls, byte for
// byte: however execution batches, samples or caches, it may not change a pixel. On softpipe,
// whose texture coordinates are less precise, one level per channel is allowed.

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

#include "referencepainter.h"
#include "screenframe.h"

namespace Mivo::Testing {
namespace {

using Kind = Step::Kind;

// Written as 0xRRGGBB. The device takes the number whole, while drawWithReference splits it into
// channels; both sides have to start from this same value, or untouched pixels would already
// differ.
constexpr unsigned int background = 0x203040;
constexpr const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
// Matches the GL_RGBA and GL_UNSIGNED_BYTE layout frameBytes asks for; the buffer size, the pixel
// offsets and the hex dump all rest on it.
constexpr int bytes_per_pixel = 4;

// The pictures every scene can draw, by index.
enum PictureIndex { dot, sliver, odd, large, square, picture_count };

struct PictureSize {
    const char* name;
    int width;
    int height;
};
// Entries stand in the order of PictureIndex, and sourcesOf holds rectangles made for these sizes,
// so a changed size needs its rectangles changed too. The names go into test names, hence no
// spaces or dashes.
constexpr PictureSize picture_sizes[picture_count] = {
    {"1x1", 1, 1}, {"2x31", 2, 31}, {"33x17", 33, 17}, {"255x129", 255, 129}, {"64x64", 64, 64}};

// Noise in every channel, alpha included, so that any change of sampling shows; every fourth
// texel opaque and a few fully transparent, so that both ends of blending are drawn.
Picture noise(int width, int height, std::uint32_t seed) {
    // The same size and seed give the same texels on each run, so a failing scene can be drawn
    // again exactly.
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                              static_cast<std::uint32_t>(y) * 19349663u ^ seed;
            // The shifts carry high bits down and the multiplication carries low bits up, so that
            // neighbouring texels differ in all four channels. The arithmetic is unsigned and may
            // wrap.
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            std::uint32_t alpha = h >> 24;
            // Opaque is tested first and wins where both patterns meet: texel (0, 0) satisfies
            // both and is opaque, which makes the whole 1x1 picture opaque. Texel (2, 9) fails the
            // first test, since 11 % 4 is 3, and meets the second, since 14 + 9 is 23, so it is
            // transparent.
            if ((x + y) % 4 == 0) {
                alpha = 0xFF;
            } else if ((x * 7 + y) % 23 == 0) {
                alpha = 0;
            }
            // A fully transparent texel keeps its noisy colour, so a sampler that mixes neighbours
            // wrongly shows that colour at its edge. Texels are stored row by row, with alpha in
            // the top byte.
            picture.argb.push_back(alpha << 24 | (h & 0xFFFFFF));
        }
    }
    return picture;
}

// The fonts every text step can use, by index.
struct FontChoice {
    const char* file;
    unsigned int size;
};
// The position here is the font number of a text step. SetUp loads the fonts in this order, and
// the scene names in addTextScenes follow it as well.
constexpr FontChoice font_choices[] = {{sans, 10}, {sans, 23}, {serif, 15}};
// Counted by hand: it has to change together with font_choices and with the names in
// addTextScenes.
constexpr int font_count = 3;

// ---- building scenes ----

Step blitOf(Kind kind, int image, int x, int y, MIVO_BLIT_MODE mode = MIVO_BLIT_MODE_SOLID,
            float alpha = 1.0f) {
    // Fields not set here keep the defaults of Step; ranged, scaledBy and turnedBy then fill in
    // what a particular kind needs.
    Step step;
    step.kind = kind;
    step.image = image;
    step.x = x;
    step.y = y;
    step.mode = mode;
    step.alpha = alpha;
    return step;
}

// Takes the step by value and returns the changed copy, as do scaledBy and turnedBy, so calls can
// be nested inside a scene's list without touching the step passed in.
Step ranged(Step step, Corners source) {
    step.area = source;
    return step;
}

Step scaledBy(Step step, float scaleX, float scaleY) {
    step.scaleX = scaleX;
    step.scaleY = scaleY;
    return step;
}

Step turnedBy(Step step, float angle) {
    step.angle = angle;
    return step;
}

// The first corner travels in x and y, the second in area.x2 and area.y2; record reads them back
// from the same places. For a line these are its two ends.
Step shape(Kind kind, int x1, int y1, int x2, int y2, unsigned int color, float alpha = 1.0f) {
    Step step;
    step.kind = kind;
    step.x = x1;
    step.y = y1;
    step.area = {0, 0, x2, y2};
    step.color = color;
    step.alpha = alpha;
    return step;
}

Step tint(unsigned int color) {
    Step step;
    step.kind = Kind::tint;
    step.color = color;
    return step;
}

// Borrows the corner layout of shape; record passes on just the four coordinates, so the colour is
// a filler.
Step clip(int x1, int y1, int x2, int y2) {
    return shape(Kind::clip, x1, y1, x2, y2, 0);
}

Step text(int font, const std::string& words, int x, int y, unsigned int color,
          float alpha = 1.0f) {
    Step step;
    step.kind = Kind::text;
    // For text, image holds the font number, an index into font_choices rather than a picture.
    step.image = font;
    step.text = words;
    step.x = x;
    step.y = y;
    step.color = color;
    step.alpha = alpha;
    return step;
}

// Relies on a default Step having the flush kind. Within a scene it splits the drawing into two
// executions, which shows whether state such as tint and clipping outlives one.
Step flush() {
    return Step{};
}

// Steps name pictures and fonts by number and hold no pointers, because scenes are built when the
// tests are registered, before any fixture has created a surface. The name becomes the test's name
// and has to be unique.
struct Scene {
    std::string name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Scene's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

// Source rectangles of each picture: both parities of width and height, and the whole image.
std::vector<Corners> sourcesOf(int image) {
    // Both corners are inclusive: {1, 1, 31, 15} of the 33x17 picture is 31 by 15 texels, and {0,
    // 0, 63, 63} is the whole 64x64 one. The order matters, since variant picks by index and
    // addRunScenes takes the last entry.
    switch (image) {
    case dot:
        return {{0, 0, 0, 0}};
    case sliver:
        return {{1, 0, 1, 30}, {0, 5, 1, 12}, {0, 0, 0, 0}, {0, 0, 1, 30}};
    case odd:
        return {{1, 1, 31, 15}, {2, 3, 9, 8}, {0, 0, 32, 16}, {5, 0, 5, 16}};
    case large:
        return {{10, 5, 137, 68}, {3, 7, 203, 99}, {0, 0, 254, 128}};
    // Serves the 64x64 picture. A picture added without a case of its own would land here and
    // would have to be at least that large.
    default:
        return {{0, 0, 63, 63}, {8, 8, 39, 23}, {1, 2, 30, 12}};
    }
}

// Even and odd positions that keep the picture on the screen.
std::vector<std::pair<int, int>> positionsOf(int image) {
    // addRunScenes moves the whole picture by a further 3 and 5 pixels, so the second place
    // reaches x = 41 + 3 + 254 = 298 and y = 77 + 5 + 128 = 210.
    if (image == large) {
        return {{10, 10}, {41, 77}};
    }
    return {{10, 10}, {51, 33}, {120, 97}, {201, 150}};
}

// The modes and opacities a blit is drawn with, in turn.
struct Look {
    MIVO_BLIT_MODE mode;
    float alpha;
};
// The invisible look has to stay last: addBlitScenes leaves it out by passing look_count - 1 to
// variant.
constexpr Look looks[] = {
    {MIVO_BLIT_MODE_SOLID, 1.0f},    {MIVO_BLIT_MODE_ALPHA, 1.0f},
    {MIVO_BLIT_MODE_ADDITIVE, 0.5f}, {MIVO_BLIT_MODE_SOLID, 0.5f},
    {MIVO_BLIT_MODE_ALPHA, 0.25f},   {MIVO_BLIT_MODE_ALPHA, 0.0f}};  // last: draws nothing
constexpr int look_count = static_cast<int>(std::size(looks));

// A negative scale mirrors along that axis; the angle is in degrees. Kinds that do not scale or
// turn carry these values unused.
struct Transform {
    float scaleX;
    float scaleY;
    float angle;
};
// Up, down, mirrored both ways, and mixed; angles of every quarter and between; and unturned
// at unit size, mirrored or not, which lands texel on pixel.
constexpr Transform transforms[] = {
    {2.0f, 2.0f, 0.0f},    {0.5f, 0.5f, 90.0f},    {-1.0f, 1.0f, 30.0f}, {1.0f, -1.0f, -45.0f},
    {1.7f, 0.25f, 180.0f}, {-0.5f, -1.5f, 270.0f}, {0.3f, 1.2f, 12.5f},  {1.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f},  {1.0f, 2.0f, 0.0f},     {-1.0f, 0.5f, 0.0f},  {2.0f, -1.0f, 0.0f}};
constexpr int transform_count = static_cast<int>(std::size(transforms));
// Every look and every transform twice, paired differently each time.
constexpr int variant_count = 2 * transform_count;

// The rotating kinds are placed by a point in the middle of their space, the others by a corner
// near its top left; cellsOf and addBlitScenes choose the position accordingly.
bool turnsAboutItsPosition(Kind kind) {
    return kind == Kind::rotated || kind == Kind::rotatedRanged || kind == Kind::rotatedScaled ||
           kind == Kind::rotatedScaledRanged;
}

// The i-th blit of a kind: look, source, transform and the parity of its position follow
// from i; (x, y) is the even corner of the place it is drawn in.
Step variant(Kind kind, int image, int i, int x, int y, int lookCount = look_count) {
    // Worked through for the 33x17 picture and i = 7 with all six looks: look 7 % 6 = 1, alpha
    // blending at full opacity; source 7 % 4 = 3, the single column {5, 0, 5, 16}; transform 7,
    // unit size and unturned; position (x + 1, y + 1).
    const std::vector<Corners> sources = sourcesOf(image);
    const Look look = looks[i % lookCount];
    const Transform transform = transforms[i % transform_count];
    // The offsets run through (0, 0), (1, 0), (0, 1) and (1, 1) as i grows, covering the four
    // parities of a position, provided x and y are even.
    Step step = blitOf(kind, image, x + i % 2, y + (i / 2) % 2, look.mode, look.alpha);
    // Source, scale and angle are set whatever the kind; record hands the device just those its
    // call takes.
    step = ranged(step, sources[static_cast<std::size_t>(i) % sources.size()]);
    return turnedBy(scaledBy(step, transform.scaleX, transform.scaleY), transform.angle);
}

// Small pictures: every variant in one scene, each in a cell of its own.
constexpr int cell_width = 64;
constexpr int cell_height = 60;
constexpr int cell_columns = screen_width / cell_width;
// Even, like half the cell's width and height, so that the corner given to variant is even and its
// offsets alone decide the parity.
constexpr int cell_margin = 4;

std::vector<Step> cellsOf(Kind kind, int image) {
    std::vector<Step> steps;
    for (int i = 0; i < variant_count; ++i) {
        // Remainder first, then multiplication: the column times the cell width. At i =
        // cell_columns the column is 0 again and the next line moves one row of cells down.
        int x = i % cell_columns * cell_width;
        int y = i / cell_columns * cell_height;
        if (turnsAboutItsPosition(kind)) {
            x += cell_width / 2;
            y += cell_height / 2;
        } else {
            x += cell_margin;
            y += cell_margin;
        }
        steps.push_back(variant(kind, image, i, x, y));
    }
    return steps;
}

// The tint changes between blits and stays across an execution.
std::vector<Step> tinted(const std::vector<Step>& blits) {
    // The order becomes: tint, blits 0 and 1, flush, blits 2 and 3, new tint, blits 4 and 5,
    // flush, and so on. Each flush falls between two blits of one colour, so a tint lost in an
    // execution would show in the second.
    std::vector<Step> steps = {tint(0xFF8040)};
    for (std::size_t i = 0; i < blits.size(); ++i) {
        steps.push_back(blits[i]);
        if (i % 4 == 1) {
            steps.push_back(flush());
        } else if (i % 4 == 3) {
            // The two colours alternate: after blit 3 the remainder by 8 is 3 and blue follows,
            // after blit 7 it is 7 and orange returns.
            steps.push_back(tint(i % 8 == 3 ? 0x3399CC : 0xFF8040));
        }
    }
    return steps;
}

struct KindName {
    Kind kind;
    const char* name;
};
constexpr KindName blit_kinds[] = {{Kind::blit, "Blit"},
                                   {Kind::blitRanged, "Ranged"},
                                   {Kind::scaled, "Scaled"},
                                   {Kind::scaledRanged, "ScaledRanged"},
                                   {Kind::rotated, "Rotated"},
                                   {Kind::rotatedRanged, "RotatedRanged"},
                                   {Kind::rotatedScaled, "RotatedScaled"},
                                   {Kind::rotatedScaledRanged, "RotatedScaledRanged"}};

// Gives names such as Scaled_33x17_tinted. The parts have to tell scenes apart, since GoogleTest
// refuses two tests of one suite with the same name.
std::string nameOf(const char* kind, int image, const char* variant = "") {
    return std::string(kind) + "_" + picture_sizes[image].name + variant;
}

// A kind gets 32 scenes: a plain and a tinted one for the three small pictures, and twelve single
// blits and a tinted group for the two larger ones.
void addBlitScenes(std::vector<Scene>& scenes) {
    for (const KindName& kind : blit_kinds) {
        for (int image : {dot, sliver, odd}) {
            scenes.push_back({nameOf(kind.name, image), cellsOf(kind.kind, image)});
            scenes.push_back(
                {nameOf(kind.name, image, "_tinted"), tinted(cellsOf(kind.kind, image))});
        }
        // Large pictures one blit a scene, so that none covers another.
        for (int image : {square, large}) {
            // The middle of the screen leaves a turned picture room on all sides; an unturned one
            // starts near the corner.
            const bool turns = turnsAboutItsPosition(kind.kind);
            const int x = turns ? screen_width / 2 : 10;
            const int y = turns ? screen_height / 2 : 10;
            std::vector<Step> some;
            for (int i = 0; i < transform_count; ++i) {
                const std::string suffix = "_" + std::to_string(i);
                // Alone, the invisible look would leave the scene empty.
                scenes.push_back({nameOf(kind.name, image, suffix.c_str()),
                                  {variant(kind.kind, image, i, x, y, look_count - 1)}});
                // Takes i = 0, 3, 6 and 9, which use looks 0 and 3, solid at full and at half
                // opacity. These blits share one place and overlap, so their order shows in the
                // result.
                if (i % 3 == 0) {
                    some.push_back(variant(kind.kind, image, i, x, y));
                }
            }
            scenes.push_back({nameOf(kind.name, image, "_tinted"), tinted(some)});
        }
    }
}

// One picture in every plain look at every position: one run whose blending switches.
void addRunScenes(std::vector<Scene>& scenes) {
    for (int image = 0; image < picture_count; ++image) {
        std::vector<Step> steps;
        for (const auto& [x, y] : positionsOf(image)) {
            for (const Look& look : looks) {
                // Both offsets are odd, so the whole picture lies at the opposite parity from the
                // ranged blit that follows. The two overlap, and so do the looks at one position,
                // which makes a wrong drawing order visible.
                steps.push_back(blitOf(Kind::blit, image, x + 3, y + 5, look.mode, look.alpha));
                steps.push_back(ranged(blitOf(Kind::blitRanged, image, x, y, look.mode, look.alpha),
                                       sourcesOf(image).back()));
            }
        }
        scenes.push_back({nameOf("Looks", image), steps});
    }
}

// One shape per rectangle, colours stepping from a base and opacities cycling through a list.
std::vector<Step> shapes(Kind kind, const std::vector<Corners>& corners, unsigned int color,
                         unsigned int colorStep, const std::vector<float>& alphas) {
    std::vector<Step> steps;
    // The colour is stepped as one number, so a channel can carry into the next: the second box
    // gets 0x33FF66 + 0x1B0D07 = 0x4F0C6D. The opacities start over when their list ends, so that
    // list may not be empty.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corners& c = corners[i];
        steps.push_back(shape(kind, c.x1, c.y1, c.x2, c.y2,
                              color + static_cast<unsigned int>(i) * colorStep,
                              alphas[i % alphas.size()]));
    }
    return steps;
}

// Covers level and upright lines, both diagonals, ends given right to left, a steep and a shallow
// slope, the screen's corners, and a line whose two ends are the same pixel.
std::vector<Step> lines() {
    return shapes(Kind::line,
                  {{5, 5, 300, 5},
                   {5, 7, 5, 230},
                   {10, 10, 310, 230},
                   {310, 12, 12, 228},
                   {100, 100, 100, 100},
                   {40, 200, 41, 20},
                   {0, 0, 319, 239},
                   {319, 0, 0, 239},
                   {60, 60, 67, 61}},
                  0xFFCC33, 0x0A0B0C, {1.0f, 0.5f, 1.0f, 0.25f});
}

// Used for outlines and filled boxes alike. Among the rectangles are a single point, one of two by
// two pixels, one a pixel wide, one a pixel high, and one whose corners come in reverse order.
std::vector<Step> boxes(Kind kind) {
    return shapes(kind,
                  {{5, 5, 5, 5},
                   {10, 5, 11, 6},
                   {20, 5, 20, 40},
                   {30, 5, 90, 5},
                   {40, 20, 140, 110},
                   {150, 200, 100, 120},
                   {0, 0, 319, 239},
                   {200, 30, 232, 46},
                   {250, 150, 251, 230},
                   {101, 131, 108, 137}},
                  0x33FF66, 0x1B0D07, {1.0f, 1.0f, 0.5f, 1.0f, 0.75f});
}

// One byte per character, in Latin-1. The literal is split before the e because a hexadecimal
// escape swallows all hex digits after it: \xDF followed directly by e would be read as one longer
// escape. The doubled line feed gives an empty line in the middle.
const std::string latin1_lines = "Gr\xF6\xDF"
                                 "e \xE4\xF6\xFC \xC4\xD6\xDC \xA3\xA9\xB5\xBF\xE9\xE8\xF1\xFF\n"
                                 "zweite Zeile: jumps over {lazy} dogs?\n\n"
                                 "\xC0\xC9\xCE\xD5\xDA \xB1\xBD\xBC 0123456789";

void addTextScenes(std::vector<Scene>& scenes) {
    // In the order of font_choices, so that the name tells which font and size a failing scene
    // used.
    const char* names[] = {"Text_Sans10", "Text_Sans23", "Text_Serif15"};
    for (int font = 0; font < font_count; ++font) {
        // Beyond plain words, the lines hold a tab, a carriage return, the bytes 0x7F and 0x9F,
        // and a line feed at the very end, where both sides have to agree on what is drawn and how
        // far the text advances.
        scenes.push_back({names[font],
                          {text(font, latin1_lines, 3, 2, 0xFFFFFF),
                           text(font, "Tab\there, cr\rthere, 0x7F \x7F \x9F", 7, 151, 0xFFEE00),
                           text(font, "half see-through", 60, 180, 0x40FF80, 0.5f),
                           text(font, "ends in a line feed\n", 31, 205, 0xFF4060, 0.8f)}});
    }
}

// Runs split and joined by every change the queue knows about, in one execution.
void addMixedScenes(std::vector<Scene>& scenes) {
    // The order is the point: neighbouring steps change the picture, the mode, the opacity, the
    // source, the font or the kind one after another, and some change nothing, as the first two
    // blits. No step flushes, so keep flushes out when adding to it.
    scenes.push_back(
        {"Mixed_RunsOfEveryKind",
         {blitOf(Kind::blit, odd, 10, 10),
          blitOf(Kind::blit, odd, 45, 10),
          blitOf(Kind::blit, sliver, 80, 10, MIVO_BLIT_MODE_ALPHA, 0.7f),
          blitOf(Kind::blit, odd, 90, 10, MIVO_BLIT_MODE_ALPHA, 1.0f),
          blitOf(Kind::blit, odd, 130, 10, MIVO_BLIT_MODE_SOLID, 1.0f),
          ranged(blitOf(Kind::blitRanged, odd, 170, 10), {1, 1, 31, 15}),
          blitOf(Kind::blit, odd, 210, 10),
          shape(Kind::line, 0, 40, 319, 45, 0xFF0000),
          shape(Kind::line, 0, 50, 319, 55, 0x00FF00, 0.5f),
          shape(Kind::box, 10, 60, 50, 90, 0x0000FF),
          shape(Kind::solidBox, 60, 60, 90, 90, 0xFFFF00),
          shape(Kind::solidBox, 70, 70, 120, 100, 0xFF00FF, 0.5f),
          text(0, "between", 130, 60, 0xFFFFFF),
          blitOf(Kind::blit, odd, 130, 80),
          text(2, "two runs", 180, 60, 0x00FFFF, 0.6f),
          text(1, "of text", 180, 80, 0xFFFFFF),
          turnedBy(blitOf(Kind::rotated, square, 60, 160, MIVO_BLIT_MODE_ALPHA), 20.0f),
          blitOf(Kind::blit, square, 100, 130, MIVO_BLIT_MODE_ALPHA, 0.5f),
          scaledBy(blitOf(Kind::scaled, dot, 180, 120), 40.0f, 30.0f),
          blitOf(Kind::blit, dot, 230, 120),
          blitOf(Kind::blit, dot, 231, 120),
          shape(Kind::line, 230, 130, 300, 200, 0xFFFFFF, 0.3f),
          blitOf(Kind::blit, large, 200, 180, MIVO_BLIT_MODE_ADDITIVE, 0.9f)}});
    // The region is changed between draws and across flushes. The second region, with its corners
    // reversed, is replaced before anything is drawn and has to leave no trace; the last is set
    // just before a flush and has to hold for the turned picture and the box after it.
    scenes.push_back(
        {"Mixed_Clipping",
         {clip(20, 20, 150, 120), blitOf(Kind::blit, large, 0, 0), clip(100, 50, 10, 5),
          clip(0, 0, 320, 10), text(1, latin1_lines, 0, 0, 0xFFFFFF),
          shape(Kind::line, 0, 0, 319, 239, 0xFF0000), clip(0, 0, 0, 0), flush(),
          scaledBy(blitOf(Kind::scaled, square, 160, 120), 2.0f, 1.5f), clip(170, 130, 250, 200),
          flush(), turnedBy(blitOf(Kind::rotated, large, 200, 160), 33.0f),
          shape(Kind::box, 160, 120, 260, 210, 0x00FF00)}});
}

std::vector<Scene> allScenes() {
    std::vector<Scene> scenes;
    addBlitScenes(scenes);
    addRunScenes(scenes);
    scenes.push_back({"Lines", lines()});
    scenes.push_back({"Boxes", boxes(Kind::box)});
    scenes.push_back({"SolidBoxes", boxes(Kind::solidBox)});
    addTextScenes(scenes);
    addMixedScenes(scenes);
    return scenes;
}

// ---- drawing and comparing ----

std::vector<unsigned char> frameBytes() {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(screen_width) * screen_height *
                                     bytes_per_pixel);
    // A row is screen_width * 4 bytes, a multiple of 4, so no padding is added and the rows fill
    // the buffer exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL returns the bottom row first; firstDifference turns the rows round when it reports a
    // position.
    glReadPixels(0, 0, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

std::string rgba(const unsigned char* p) {
    std::ostringstream out;
    out << "RGBA " << std::hex << std::setfill('0');
    for (int i = 0; i < bytes_per_pixel; ++i) {
        // The width applies to one output and is set again for each byte, while hex and the fill
        // character stay. Without the cast the byte would print as a character. Bytes 20 30 40 ff
        // give "RGBA 203040ff".
        out << std::setw(2) << static_cast<int>(p[i]);
    }
    return out.str();
}

// Empty when every channel is within the tolerance; otherwise where and how the first pixel
// differs, top row first as on the screen.
std::string firstDifference(const std::vector<unsigned char>& drawn,
                            const std::vector<unsigned char>& expected, int tolerance) {
    int differing = 0;
    std::string first;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            // Screen row 0 is the last row in the buffer, so y is counted from the other end. Both
            // buffers have to hold a full frame.
            const std::size_t offset =
                (static_cast<std::size_t>(screen_height - 1 - y) * screen_width + x) *
                bytes_per_pixel;
            bool same = true;
            for (int i = 0; i < bytes_per_pixel; ++i) {
                // The bytes are promoted to int before the subtraction, so a negative difference
                // is kept and abs sees its true size.
                same = same && std::abs(drawn[offset + i] - expected[offset + i]) <= tolerance;
            }
            if (same) {
                continue;
            }
            // The count goes on after the first difference, so the message tells a stray pixel
            // from a wholly different frame.
            if (differing++ == 0) {
                first = "first difference at (" + std::to_string(x) + ", " + std::to_string(y) +
                        "): device " + rgba(&drawn[offset]) + ", reference " +
                        rgba(&expected[offset]);
            }
        }
    }
    return differing == 0 ? "" : first + "; " + std::to_string(differing) + " pixels differ";
}

// softpipe's texture coordinates are less precise: one level per channel is its noise.
int toleranceOfDriver() {
    // glGetString needs a current context and returns null without one; the null check comes
    // before strstr, and an unknown driver gets the strict tolerance of 0.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer != nullptr && std::strstr(renderer, "softpipe") != nullptr ? 1 : 0;
}

class IdentityTest : public DeviceWindowTest, public ::testing::WithParamInterface<Scene> {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so it is
        // checked here before device_ is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Plain pointers to objects that reference_textures_ owns. They stay valid while that
        // vector grows, because growing moves the unique_ptrs and not the textures.
        std::vector<const ReferenceTexture*> textures;
        for (int image = 0; image < picture_count; ++image) {
            const PictureSize& size = picture_sizes[image];
            // The device's surface and the reference texture are made from this one picture.
            // Counting from image + 1 keeps the seed of the first picture from being zero; the
            // product wraps as unsigned.
            const Picture picture = noise(size.width, size.height, 0x9E3779B9u * (image + 1));
            GfxSurface* surface = device_->createSurface();
            ASSERT_TRUE(surface->loadFromMemory(
                reinterpret_cast<const unsigned char*>(picture.argb.data()),
                static_cast<unsigned int>(size.width), static_cast<unsigned int>(size.height),
                MIVO_BITMAP_ARGB32));
            // Pushed in the order of PictureIndex, so a step's image number indexes surfaces_
            // directly.
            surfaces_.push_back(surface);
            reference_textures_.push_back(std::make_unique<ReferenceTexture>(picture));
            textures.push_back(reference_textures_.back().get());
        }
        std::vector<const ReferenceFont*> fonts;
        for (const FontChoice& choice : font_choices) {
            GfxFont* font = device_->createFont();
            ASSERT_TRUE(font->loadFont(choice.file));
            font->setSize(choice.size);
            fonts_.push_back(font);
            reference_fonts_.push_back(std::make_unique<ReferenceFont>(choice.file, choice.size));
            ASSERT_TRUE(reference_fonts_.back()->ok());
            fonts.push_back(reference_fonts_.back().get());
        }
        // Made last, once the textures and fonts it is given exist.
        painter_ = std::make_unique<ReferencePainter>(screen_width, screen_height, textures, fonts);
    }

    // The painter goes before the fonts and textures it was given. GoogleTest calls this after a
    // failed or skipped SetUp too; resetting an empty pointer and clearing half-filled vectors is
    // harmless then.
    void TearDown() override {
        painter_.reset();
        reference_fonts_.clear();
        reference_textures_.clear();
        DeviceWindowTest::TearDown();
    }

    void drawWithDevice(const std::vector<Step>& steps) {
        device_->setClippingRegion(0, 0, 0, 0);
        // Flushed ahead of the clear, so that the region set above and anything still queued are
        // dealt with before the scene starts.
        device_->flushCommandBuffer();
        device_->clear(static_cast<int>(background));
        for (const Step& step : steps) {
            record(step);
        }
        // Executes what the scene left queued; without it frameBytes would read a frame that lacks
        // the last steps.
        device_->flushCommandBuffer();
    }

    void drawWithReference(const std::vector<Step>& steps) {
        // Dividing a byte by 255 gives the fraction that GL turns back into the same byte in an
        // 8-bit channel: 0x20 becomes 32 / 255 and is stored as 32 again.
        glClearColor(((background >> 16) & 0xFF) / 255.0f, ((background >> 8) & 0xFF) / 255.0f,
                     (background & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        painter_->draw(steps);
        glFinish();
    }

private:
    void record(const Step& s) {
        // Looked up before the switch for all kinds, so image has to be a valid picture index even
        // where the surface is not used. Text steps put a font number there; 0 to 2 lies within
        // the five surfaces.
        GfxSurface* surface = surfaces_[static_cast<std::size_t>(s.image)];
        const Corners& a = s.area;
        // Each case returns, so none falls through, and there is no default, which lets the
        // compiler warn when a new kind is not handled here.
        switch (s.kind) {
        case Kind::blit:
            return device_->blit(s.x, s.y, surface, s.mode, s.alpha);
        case Kind::blitRanged:
            return device_->blit(s.x, s.y, a.x1, a.y1, a.x2, a.y2, surface, s.mode, s.alpha);
        case Kind::scaled:
            return device_->blitScaled(s.x, s.y, s.scaleX, s.scaleY, surface, s.mode, s.alpha);
        case Kind::scaledRanged:
            return device_->blitScaled(s.x, s.y, s.scaleX, s.scaleY, a.x1, a.y1, a.x2, a.y2,
                                       surface, s.mode, s.alpha);
        case Kind::rotated:
            return device_->blitRotated(s.x, s.y, s.angle, surface, s.mode, s.alpha);
        case Kind::rotatedRanged:
            return device_->blitRotated(s.x, s.y, s.angle, a.x1, a.y1, a.x2, a.y2, surface, s.mode,
                                        s.alpha);
        case Kind::rotatedScaled:
            return device_->blitRotatedScaled(s.x, s.y, s.angle, s.scaleX, s.scaleY, surface,
                                              s.mode, s.alpha);
        case Kind::rotatedScaledRanged:
            return device_->blitRotatedScaled(s.x, s.y, s.angle, s.scaleX, s.scaleY, a.x1, a.y1,
                                              a.x2, a.y2, surface, s.mode, s.alpha);
        case Kind::line:
            // The far corner comes from area, where shape stored it; the cases for boxes and
            // clipping read it the same way.
            return device_->line(s.x, s.y, a.x2, a.y2, static_cast<int>(s.color), s.alpha);
        case Kind::box:
            return device_->box(s.x, s.y, a.x2, a.y2, static_cast<int>(s.color), s.alpha);
        case Kind::solidBox:
            return device_->solidBox(s.x, s.y, a.x2, a.y2, static_cast<int>(s.color), s.alpha);
        case Kind::text:
            return device_->printAt(s.text, s.x, s.y, static_cast<int>(s.color),
                                    fonts_[static_cast<std::size_t>(s.image)], s.alpha);
        case Kind::tint:
            return device_->setTintingColor(s.color);
        case Kind::clip:
            return device_->setClippingRegion(s.x, s.y, a.x2, a.y2);
        case Kind::flush:
            return device_->flushCommandBuffer();
        }
    }

    std::vector<GfxSurface*> surfaces_;
    std::vector<GfxFont*> fonts_;
    std::vector<std::unique_ptr<ReferenceTexture>> reference_textures_;
    std::vector<std::unique_ptr<ReferenceFont>> reference_fonts_;
    std::unique_ptr<ReferencePainter> painter_;
};

TEST_P(IdentityTest, FrameEqualsThePlainRecipe) {
    const Scene& scene = GetParam();
    drawWithDevice(scene.steps);
    // Read back before the reference draws, because both draw into the same framebuffer and the
    // second frame replaces the first.
    const std::vector<unsigned char> drawn = frameBytes();
    drawWithReference(scene.steps);
    const std::vector<unsigned char> expected = frameBytes();

    // With no steps this leaves the bare background. Had the reference drawn nothing visible, two
    // blank frames would match and the test would pass without comparing any drawing.
    drawWithReference({});
    const std::vector<unsigned char> empty = frameBytes();
    ASSERT_NE(expected, empty) << scene.name << " draws nothing: the scene proves nothing";
    // Compared as text, so a failure shows the first differing pixel and the count instead of two
    // whole frames of bytes.
    const std::string difference = firstDifference(drawn, expected, toleranceOfDriver());
    EXPECT_EQ(difference, "") << "scene " << scene.name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, IdentityTest, ::testing::ValuesIn(allScenes()),
                         [](const ::testing::TestParamInfo<Scene>& scene) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // scene names have to keep to them.
                             return scene.param.name;
                         });

}  // namespace
}  // namespace Mivo::Testing
