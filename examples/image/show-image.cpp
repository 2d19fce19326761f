// Loads images and draws them: a PNG with an alpha channel at natural size, then a BMP whose
// magenta pixels a colour key makes transparent, scaled, rotated and tinted.
//   show-image [FRAMES] [PNG_OR_BMP_FILE]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ravoved/ravoved.h>

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::string assets = RAVOVED_EXAMPLE_ASSETS;
    const std::string pngFile = argc > 2 ? argv[2] : assets + "/ship.png";
    Mivo::GfxDevice* gfx = Mivo::getGfxDevice();
    if (!gfx->setScreenMode(640, 480, 32, false)) {
        std::fprintf(stderr, "show-image: cannot open a window (is DISPLAY set?)\n");
        return 1;
    }
    gfx->setWindowTitle("ravoved: show image");

    // Surfaces belong to the device; they need the window, since each one is a texture.
    Mivo::GfxSurface* picture = gfx->createSurface();
    Mivo::GfxSurface* rock = gfx->createSurface();
    if (!picture->loadFile(pngFile.c_str())) {
        std::fprintf(stderr, "show-image: %s is not a BMP or PNG file it can read\n",
                     pngFile.c_str());
        return 1;
    }
    // Colour keys are 0x00BBGGRR; magenta reads the same either way round.
    if (!rock->loadFileColorKeyed((assets + "/rock.bmp").c_str(), 0x00FF00FF)) {
        std::fprintf(stderr, "show-image: cannot load rock.bmp\n");
        return 1;
    }

    float angle = 0.0f;
    int drawn = 0;
    while (!gfx->wasWindowCloseButtonPressed() &&
           !Mivo::getKeyboard()->isKeyPressed(Mivo::MIVO_KEY_ESCAPE) &&
           (frames == 0 || drawn < frames)) {
        gfx->clear(0x203040);
        gfx->blit(40, 40, picture, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
        gfx->blitScaled(200, 40, 3.0f, 3.0f, picture, Mivo::MIVO_BLIT_MODE_ALPHA, 0.6f);
        gfx->blit(40, 300, rock, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
        gfx->blitRotated(240, 340, angle, rock, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
        gfx->setTintingColor(0x80C0FF);  // multiplies every later blit
        gfx->blitRotatedScaled(440, 340, -angle, 4.0f, 4.0f, rock, Mivo::MIVO_BLIT_MODE_ALPHA,
                               1.0f);
        gfx->setTintingColor(0xFFFFFF);
        angle += 2.0f;
        gfx->swapBuffers();
        ++drawn;
    }
    std::printf("show-image: drew %d frames\n", drawn);
    gfx->deinitialize();  // destroys the surfaces too
    return 0;
}
