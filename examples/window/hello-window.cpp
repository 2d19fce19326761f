// Opens a window and draws primitives: a clear colour, lines, box outlines, filled boxes with
// opacity, and a box that bounces. Escape or the close button ends it.
//   hello-window [FRAMES]   (with FRAMES it ends by itself after that many frames)
#include <cstdio>
#include <cstdlib>

#include <ravoved/ravoved.h>

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    Mivo::GfxDevice* gfx = Mivo::getGfxDevice();
    if (!gfx->setScreenMode(640, 480, 32, false)) {
        std::fprintf(stderr, "hello-window: cannot open a window (is DISPLAY set?)\n");
        return 1;
    }
    gfx->setWindowTitle("ravoved: hello window");
    gfx->enableVSynch();

    int x = 40, y = 60, dx = 3, dy = 2, drawn = 0;
    while (!gfx->wasWindowCloseButtonPressed() &&
           !Mivo::getKeyboard()->isKeyPressed(Mivo::MIVO_KEY_ESCAPE) &&
           (frames == 0 || drawn < frames)) {
        gfx->clear(0x101830);  // at once; everything below is queued until swapBuffers
        for (int i = 0; i < 16; ++i) {
            gfx->line(0, i * 30, 639, 479 - i * 30, 0x304080, 1.0f);
        }
        gfx->box(20, 20, 619, 459, 0xFFFFFF, 1.0f);
        gfx->solidBox(100, 100, 300, 250, 0xE04040, 1.0f);
        gfx->solidBox(200, 180, 420, 330, 0x40E040, 0.5f);  // half see-through
        gfx->solidBox(x, y, x + 40, y + 40, 0xFFD040, 1.0f);
        x += dx;
        y += dy;
        dx = (x < 25 || x > 575) ? -dx : dx;
        dy = (y < 25 || y > 415) ? -dy : dy;
        gfx->swapBuffers();  // draws the queue, shows the frame and reads the input events
        ++drawn;
    }
    std::printf("hello-window: drew %d frames\n", drawn);
    gfx->deinitialize();
    return 0;
}
