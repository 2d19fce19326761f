// Prints the colour of window pixels as 0xRRGGBB, one line per point, read from the X server.
//   window_pixels WINDOW_ID X,Y [X,Y...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_pixels WINDOW_ID X,Y [X,Y...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_pixels: no X display (is DISPLAY set?)\n");
        return 2;
    }
    // Base 0 lets the id be decimal or hex with a 0x prefix.
    const Window window = std::strtoul(argv[1], nullptr, 0);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        int x = 0;
        int y = 0;
        XImage* image = nullptr;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) == 2) {
            // Fetches a 1x1 image whose corner is x,y counted from the window's origin, so the
            // wanted pixel is at 0,0 below.
            image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        }
        // Still null when the argument is not two integers; later points are read all the same,
        // but the exit status becomes 1.
        if (image == nullptr) {
            std::fprintf(stderr, "window_pixels: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        // The mask drops bits above the low 24: 0xFF202040 prints as 0x202040.
        std::printf("0x%06lX\n", XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return status;
}
