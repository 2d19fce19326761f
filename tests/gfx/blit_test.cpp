/*
 * Checks where blits put their pixels and which colours they give, by reading back the drawn
 * frame. The test surfaces are generated so that position and orientation can be told from a
 * pixel's colour. The usual path is to build a surface, queue blits, flush, and only then take a
 * ScreenFrame. Corners of rectangles and boxes are inclusive throughout. Colours that come
 * straight from a surface must match exactly, while blended, tinted or filtered ones get a
 * tolerance.
 */
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "screenframe.h"

namespace Mivo::Testing {
namespace {

// Frame colours carry no alpha, so these are plain RGB. Surfaces take ARGB and need opaque added
// to them.
constexpr std::uint32_t red = 0xFF0000;
constexpr std::uint32_t green = 0x00FF00;
constexpr std::uint32_t blue = 0x0000FF;
constexpr std::uint32_t yellow = 0xFFFF00;
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t opaque = 0xFF000000;

// Every pixel tells where it came from: red 4x, green 4y, blue 0x40 so that none is black.
std::uint32_t gradientAt(int x, int y) {
    // The mask keeps each part within its byte. Colours are unique for x and y up to 63; column 64
    // gives 256, which wraps to 0 and looks like column 0 again.
    return static_cast<std::uint32_t>((x * 4) & 0xFF) << 16 |
           static_cast<std::uint32_t>((y * 4) & 0xFF) << 8 | 0x40;
}

// Pixels run left to right, then top to bottom, the order the other generators use as well.
std::vector<std::uint32_t> gradient(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(opaque | gradientAt(x, y));
        }
    }
    return pixels;
}

// Red, green / blue, yellow: any turn or flip shows.
std::vector<std::uint32_t> quadrants(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer halves: for an odd width the middle column belongs to the right side, as
            // with width 3, where column 1 does.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            pixels.push_back(opaque | (bottom ? (right ? yellow : blue) : (right ? green : red)));
        }
    }
    return pixels;
}

std::vector<std::uint32_t> filled(int width, int height, std::uint32_t argb) {
    // Widened before multiplying, so the product is not computed in int.
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb);
}

// Columns alternating white and black.
std::vector<std::uint32_t> stripes(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(opaque | (x % 2 == 0 ? white : 0));
        }
    }
    return pixels;
}

// Compares channel by channel, because one step of red would be 65536 in the whole number.
// 0x7F80FF is near 0x8080FF with tolerance 2; bits above the 24 of the colour are ignored.
bool near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return false;
        }
    }
    return true;
}

using BlitTest = DeviceWindowTest;

TEST_F(BlitTest, PlainBlitPutsEveryPixelAtItsNaturalPlace) {
    Surface surface = surfaceOf(gradient(32, 16), 32, 16);
    device_->blit(100, 50, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    // 32 x 16 pixels from (100, 50) end at 131 and 65, as the last column and row are included.
    EXPECT_EQ(frame.litBox(), (ScreenFrame::Box{100, 50, 131, 65}));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            // ASSERT ends the test at the first wrong pixel instead of reporting up to 512 of
            // them.
            ASSERT_EQ(frame.at(100 + x, 50 + y), gradientAt(x, y)) << x << ", " << y;
        }
    }
}

TEST_F(BlitTest, RangedBlitDrawsOnlyTheSourceRectangleAtNaturalSize) {
    Surface surface = surfaceOf(gradient(64, 64), 64, 64);
    // Columns 16 to 31 and rows 0 to 15 make 16 x 16 pixels.
    device_->blit(0, 0, 16, 0, 31, 15, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    // Corners given the other way round name the same rectangle.
    device_->blit(200, 100, 31, 15, 16, 0, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(frame.at(x, y), gradientAt(16 + x, y)) << x << ", " << y;
            ASSERT_EQ(frame.at(200 + x, 100 + y), gradientAt(16 + x, y)) << x << ", " << y;
        }
    }
    // The pixels just right of and just below the piece must stay untouched, although the surface
    // goes on there.
    EXPECT_EQ(frame.at(16, 0), black);
    EXPECT_EQ(frame.at(0, 16), black);
    // The count covers both pieces and shows that nothing was drawn elsewhere.
    EXPECT_EQ(frame.litCount(), 2 * 16 * 16);
}

TEST_F(BlitTest, TransformedBlitsFillTheirBoxes) {
    // The draw functions get device and surface as arguments, so the table can be written before
    // any surface exists.
    struct Case {
        const char* name;
        int width;
        int height;
        std::function<void(GfxDevice*, GfxSurface*)> draw;
        ScreenFrame::Box box;
    };
    const Case cases[] = {
        {"scaled (2, 0.5)",
         32,
         32,
         [](GfxDevice* d, GfxSurface* s) {
             // 32 * 2 is 64 wide, 10 to 73; 32 * 0.5 is 16 high, 10 to 25.
             d->blitScaled(10, 10, 2.0f, 0.5f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {10, 10, 73, 25}},
        {"scaled (-2, 0.5)",
         32,
         32,
         [](GfxDevice* d, GfxSurface* s) {
             // A negative factor does not move the box to the left of x: the place is the same as
             // for +2.
             d->blitScaled(10, 10, -2.0f, 0.5f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {10, 10, 73, 25}},
        {"scaled ranged, sized by the rectangle",
         64,
         64,
         [](GfxDevice* d, GfxSurface* s) {
             // The size comes from the 16 x 16 rectangle, not from the surface: 16 * 2 gives 32,
             // so 10 to 41.
             d->blitScaled(10, 10, 2.0f, 2.0f, 0, 0, 15, 15, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {10, 10, 41, 41}},
        {"rotated 0, odd size",
         3,
         3,
         [](GfxDevice* d, GfxSurface* s) {
             // Rotated blits take the position as their centre. With 3 pixels, one lies on 10 and
             // one on either side.
             d->blitRotated(10, 10, 0.0f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {9, 9, 11, 11}},
        {"rotated 0, even size",
         4,
         4,
         [](GfxDevice* d, GfxSurface* s) {
             // With 4 pixels there is no middle one, so two lie before 10 and the other two begin
             // at it: 8 to 11.
             d->blitRotated(10, 10, 0.0f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {8, 8, 11, 11}},
        {"rotated 90",
         32,
         16,
         [](GfxDevice* d, GfxSurface* s) {
             // The quarter turn swaps the sides to 16 x 32, so the box reaches from 100 - 8 to 107
             // and from 100 - 16 to 115.
             d->blitRotated(100, 100, 90.0f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {92, 84, 107, 115}},
        {"rotated ranged 0, rectangle around the centre",
         64,
         64,
         [](GfxDevice* d, GfxSurface* s) {
             // The rectangle is 10 x 6 and is centred itself, wherever it lies in the surface: 50
             // - 5 and 50 - 3 give the first corner.
             d->blitRotated(50, 50, 0.0f, 0, 0, 9, 5, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {45, 47, 54, 52}},
        {"rotated scaled: scaled first, then turned",
         32,
         16,
         [](GfxDevice* d, GfxSurface* s) {
             // Scaling gives 64 x 16, the turn makes that 16 x 64. In the other order the x factor
             // would widen the turned 16 to 32 and the box would be square.
             d->blitRotatedScaled(100, 100, 90.0f, 2.0f, 1.0f, s, MIVO_BLIT_MODE_SOLID, 1.0f);
         },
         {92, 68, 107, 131}},
        {"rotated scaled ranged",
         64,
         64,
         [](GfxDevice* d, GfxSurface* s) {
             // 4 * 3 is 12 wide and 4 * 2 is 8 high, half of each on either side of 100.
             d->blitRotatedScaled(100, 100, 0.0f, 3.0f, 2.0f, 0, 0, 3, 3, s, MIVO_BLIT_MODE_SOLID,
                                  1.0f);
         },
         {94, 96, 105, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface = surfaceOf(quadrants(c.width, c.height), c.width, c.height);
        // Wipes the last case's picture, which would otherwise enlarge the lit box.
        device_->clear(0);
        c.draw(device_, surface.get());
        device_->flushCommandBuffer();

        ScreenFrame frame;
        const ScreenFrame::Box& b = c.box;
        EXPECT_EQ(frame.litBox(), b);
        // The box alone would also fit a shape with holes or ragged edges; a count equal to its
        // area proves it is filled.
        EXPECT_EQ(frame.litCount(), (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1));
    }
}

TEST_F(BlitTest, NegativeScaleMirrorsInsideTheSameBox) {
    Surface surface = surfaceOf(quadrants(32, 32), 32, 32);
    device_->blitScaled(10, 10, 2.0f, 0.5f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitScaled(10, 100, -2.0f, 0.5f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    // Upright: red, green over blue, yellow; each quarter of the 64 x 16 box away from edges.
    EXPECT_EQ(frame.at(20, 13), red);
    // The first box spans 10 to 73 and 10 to 25, so its quarters meet at x 42 and y 18. The probes
    // keep well away from there, where filtering could mix colours.
    EXPECT_EQ(frame.at(63, 13), green);
    EXPECT_EQ(frame.at(20, 22), blue);
    EXPECT_EQ(frame.at(63, 22), yellow);
    // In the second box, rows 100 to 115, left and right are swapped but top and bottom are not:
    // green is now over yellow on the left.
    EXPECT_EQ(frame.at(20, 103), green);
    EXPECT_EQ(frame.at(63, 103), red);
    EXPECT_EQ(frame.at(20, 112), yellow);
    EXPECT_EQ(frame.at(63, 112), blue);
}

TEST_F(BlitTest, PositiveAngleTurnsClockwiseSoTheTopEdgeEndsOnTheRight) {
    Surface surface = surfaceOf(quadrants(32, 32), 32, 32);
    device_->blitRotated(100, 100, 90.0f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    // The box spans 84 to 115 around 100. Red and green, the top edge of the surface, are now
    // found one above the other on the right, blue and yellow on the left.
    EXPECT_EQ(frame.at(108, 92), red);
    EXPECT_EQ(frame.at(108, 108), green);
    EXPECT_EQ(frame.at(92, 92), blue);
    EXPECT_EQ(frame.at(92, 108), yellow);
}

TEST_F(BlitTest, UnrotatedSurfacesCoverWholePixelsWhateverTheirParity) {
    for (int side : {3, 4}) {
        SCOPED_TRACE(side);
        Surface surface = surfaceOf(gradient(side, side), side, side);
        device_->clear(0);
        device_->blitRotated(10, 10, 0.0f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->flushCommandBuffer();

        ScreenFrame frame;
        // The integer division places both parities: 10 - 1 is 9 for side 3, and 10 - 2 is 8 for
        // side 4.
        const int first = 10 - side / 2;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // An exact match is possible only if texels lie squarely on pixels; half a pixel
                // off, the filter would blend neighbours.
                EXPECT_EQ(frame.at(first + x, first + y), gradientAt(x, y)) << x << ", " << y;
            }
        }
    }
}

// An odd-sized surface shifts even a rectangle of even size by half a pixel: its texels then
// fall between pixels and the filter mixes neighbouring stripes.
TEST_F(BlitTest, RangedRotationShiftsByTheParityOfTheWholeSurface) {
    Surface odd = surfaceOf(stripes(5, 4), 5, 4);
    Surface even = surfaceOf(stripes(6, 4), 6, 4);
    // Both blits use the same 4 x 4 rectangle, so only the width of the surface it is cut from can
    // make the difference.
    device_->blitRotated(20, 20, 0.0f, 0, 0, 3, 3, odd.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitRotated(20, 60, 0.0f, 0, 0, 3, 3, even.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    for (int x = 19; x <= 21; ++x) {
        // Halfway between white and black is 0x80 in each channel. The tolerance of 32 admits 0x60
        // to 0xA0, which still excludes a clear stripe of either colour.
        EXPECT_TRUE(near(frame.at(x, 19), 0x808080, 32))
            << x << ": " << std::hex << frame.at(x, 19);
    }
    // The even surface's rectangle starts at 20 - 2, so its stripes arrive unmixed, with the white
    // column 0 at x 18.
    EXPECT_EQ(frame.at(18, 59), white);
    EXPECT_EQ(frame.at(19, 59), black);
    EXPECT_EQ(frame.at(20, 59), white);
    EXPECT_EQ(frame.at(21, 59), black);
}

TEST_F(BlitTest, ModeOpacityAndTintGiveTheDrawnColour) {
    struct Case {
        const char* name;
        std::uint32_t tint;
        std::uint32_t pixel;  // ARGB32
        MIVO_BLIT_MODE mode;
        float alpha;
        bool rotated;
        std::uint32_t expected;  // over a blue frame
    };
    // Half of white over blue gives 0x80 in red and green, while blue stays at 0xFF: 0x8080FF. The
    // red pixels with alpha 0 serve twice: solid shows them in full, alpha leaves the frame as it
    // was.
    const Case cases[] = {
        {"solid ignores pixel alpha and opacity", white, 0x00FF0000, MIVO_BLIT_MODE_SOLID, 0.25f,
         false, red},
        {"alpha with opacity 0.5 on an opaque surface", white, 0xFFFFFFFF, MIVO_BLIT_MODE_ALPHA,
         0.5f, false, 0x8080FF},
        {"alpha keeps the frame under transparent pixels", white, 0x00FF0000, MIVO_BLIT_MODE_ALPHA,
         1.0f, false, blue},
        {"mode 2 blends like alpha", white, 0xFFFFFFFF, static_cast<MIVO_BLIT_MODE>(2), 0.5f, false,
         0x8080FF},
        {"green tint on white", green, 0xFFFFFFFF, MIVO_BLIT_MODE_SOLID, 1.0f, false, green},
        {"grey tint halves every channel", 0x808080, 0xFFFFFFFF, MIVO_BLIT_MODE_SOLID, 1.0f, false,
         0x808080},
        {"rotated blits are tinted too", green, 0xFFFFFFFF, MIVO_BLIT_MODE_SOLID, 1.0f, true,
         green},
        {"rotated blits blend by opacity too", white, 0xFFFFFFFF, MIVO_BLIT_MODE_ALPHA, 0.5f, true,
         0x8080FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface = surfaceOf(filled(8, 8, c.pixel), 8, 8);
        device_->clear(static_cast<int>(blue));
        // Set for each case, white included, because the tint of the case before would still be in
        // force.
        device_->setTintingColor(c.tint);
        if (c.rotated) {
            // An 8 x 8 surface centred on 54 covers 50 to 57, the same square as the plain blit at
            // 50, so both share the probes below.
            device_->blitRotated(54, 54, 0.0f, surface.get(), c.mode, c.alpha);
        } else {
            device_->blit(50, 50, surface.get(), c.mode, c.alpha);
        }
        device_->flushCommandBuffer();

        ScreenFrame frame;
        EXPECT_TRUE(near(frame.at(53, 53), c.expected, 2)) << std::hex << frame.at(53, 53);
        // One pixel left of the square must still show the cleared frame.
        EXPECT_EQ(frame.at(49, 53), blue);
    }
}

TEST_F(BlitTest, NonPowerOfTwoSurfacesShowEveryPixelAtNaturalSize) {
    struct Case {
        int width;
        int height;
        bool ranged;
        int x1, y1, x2, y2;  // source rectangle
        int x, y;            // target
    };
    // Besides whole surfaces and inner pieces, the table holds a single column (36 to 36) and a
    // single row (49 to 49), where a texture coordinate slightly off would pick a neighbour or
    // miss the edge.
    const Case cases[] = {
        {100, 50, false, 0, 0, 99, 49, 101, 51}, {37, 23, false, 0, 0, 36, 22, 10, 20},
        {3, 5, false, 0, 0, 2, 4, 7, 8},         {100, 50, true, 13, 7, 90, 40, 3, 5},
        {37, 23, true, 1, 1, 36, 22, 200, 101},  {37, 23, true, 36, 0, 36, 22, 150, 9},
        {100, 50, true, 0, 49, 99, 49, 60, 200}, {3, 5, true, 1, 2, 2, 4, 300, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.ranged ? " ranged" : " whole"));
        Surface surface = surfaceOf(gradient(c.width, c.height), c.width, c.height);
        device_->clear(static_cast<int>(black));
        if (c.ranged) {
            device_->blit(c.x, c.y, c.x1, c.y1, c.x2, c.y2, surface.get(), MIVO_BLIT_MODE_SOLID,
                          1.0f);
        } else {
            // The surface is opaque and the opacity 1, so alpha blending must return the exact
            // pixels just as solid does.
            device_->blit(c.x, c.y, surface.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
        }
        device_->flushCommandBuffer();

        ScreenFrame frame;
        // Both corners count: columns 13 to 90 are 78, not 77.
        const int w = c.x2 - c.x1 + 1;
        const int h = c.y2 - c.y1 + 1;
        // The gradient has no black pixel, so an edge column or row that is missing or drawn twice
        // would change this box.
        EXPECT_EQ(frame.litBox(), (ScreenFrame::Box{c.x, c.y, c.x + w - 1, c.y + h - 1}));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(frame.at(c.x + x, c.y + y), gradientAt(c.x1 + x, c.y1 + y))
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(BlitTest, TintStaysAcrossExecutionsAndFramesUntilItChanges) {
    Surface surface = surfaceOf(filled(8, 8, opaque | white), 8, 8);
    device_->setTintingColor(green);
    device_->flushCommandBuffer();  // the tint executes alone
    // Each blit of this test goes to a new x, so a square left from an earlier frame cannot be
    // taken for the new one.
    device_->blit(10, 10, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_EQ(ScreenFrame().at(12, 12), green);

    device_->swapBuffers();
    device_->blit(30, 10, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_EQ(ScreenFrame().at(32, 12), green) << "the next frame";

    device_->swapBuffers();
    device_->setTintingColor(green);  // the same colour again records nothing
    device_->setTintingColor(0xFF00FF);
    device_->blit(50, 10, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();
    // Magenta differs from green in every channel, so a tint that failed to change would show.
    EXPECT_EQ(ScreenFrame().at(52, 12), 0xFF00FFu);
}

TEST_F(BlitTest, BlendModeChangesInsideARunOfOneTexture) {
    Surface surface = surfaceOf(filled(8, 8, 0x80FFFFFF), 8, 8);  // white, half transparent
    device_->clear(static_cast<int>(blue));
    // Neighbours differ in mode while the texture stays the same, so the blending has to be
    // switched within one run of blits.
    const MIVO_BLIT_MODE modes[] = {MIVO_BLIT_MODE_SOLID, MIVO_BLIT_MODE_ALPHA,
                                    MIVO_BLIT_MODE_SOLID, MIVO_BLIT_MODE_ADDITIVE,
                                    MIVO_BLIT_MODE_ALPHA, MIVO_BLIT_MODE_SOLID};
    for (int i = 0; i < 6; ++i) {
        // The squares are 8 wide and 10 apart, so each blends with the blue frame alone. Only
        // number 4 has a lowered opacity.
        device_->blit(10 + 10 * i, 10, surface.get(), modes[i], i == 4 ? 0.5f : 1.0f);
    }
    device_->flushCommandBuffer();

    ScreenFrame frame;
    // Solid ignores the pixel's alpha of 0x80 and gives full white; alpha takes half of it, 0x80
    // in red and green. Additive is expected to give the same over blue. Number 4 multiplies pixel
    // alpha by opacity, about a quarter, hence 0x40.
    const std::uint32_t expected[] = {white, 0x8080FF, white, 0x8080FF, 0x4040FF, white};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(near(frame.at(13 + 10 * i, 13), expected[i], 2))
            << "blit " << i << ": " << std::hex << frame.at(13 + 10 * i, 13);
    }
}

TEST_F(BlitTest, SurfaceThatWasNeverLoadedDrawsNothing) {
    Surface empty(device_->createSurfaceNoRegistering());
    ASSERT_NE(empty, nullptr);
    // The zero width is what the test rests on: the blits below, whole and ranged, must cope with
    // a surface that has no size.
    ASSERT_EQ(empty->getWidth(), 0);
    device_->blit(10, 10, empty.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitScaled(10, 10, 2.0f, 2.0f, empty.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitRotated(50, 50, 30.0f, empty.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    device_->blitRotatedScaled(50, 50, 30.0f, 2.0f, 2.0f, empty.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blit(10, 10, 0, 0, 0, 0, empty.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->flushCommandBuffer();

    // The flush must get through the five commands without lighting a single pixel.
    EXPECT_EQ(ScreenFrame().litCount(), 0);
}

}  // namespace
}  // namespace Mivo::Testing
