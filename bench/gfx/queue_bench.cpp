// Recording and drawing a frame of 10000 solid boxes or 10000 lines through the device's
// queue, against a bare loop that issues the same OpenGL calls. Needs an X display.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>

#include <ravoved/gfx/glgfxdevice.h>

namespace {

using Mivo::GlGfxDevice;

// Separates the cost of recording shapes in the device's queue from the cost of drawing them. For
// boxes and for lines there are three benchmarks: record and drop, record and flush, and a bare
// OpenGL loop. All use the same index-based positions and colour, so the times can be set against
// each other. main must open the device's window before any of them runs.
constexpr int screen_width = 640;
constexpr int screen_height = 480;
// Follows the device's capacity, so the number of shapes per frame changes with it.
constexpr int commands = static_cast<int>(GlGfxDevice::commandCapacity);
constexpr int shape_size = 3;  // small shapes: the cost is in the calls, not in the pixels
constexpr int color = 0x3366CC;

GlGfxDevice& device = *GlGfxDevice::getInstance();

// Drops the queue without drawing: isolates the cost of recording.
struct Dropper : GlGfxDevice {
    // Naming the member through Dropper is what lets a derived class reach it if it is protected.
    // The pointer still refers to the base's member, so it can be called on device, which is not a
    // Dropper, and no Dropper object is needed.
    static void drop() { (device.*(&Dropper::flushCommands))(); }
};

// Keeps the whole shape on screen: i = 18 gives 666 % 637 = 29, and the largest start, 636, ends
// at 639.
int xOf(int i) {
    return (i * 37) % (screen_width - shape_size);
}

int yOf(int i) {
    return (i * 101) % (screen_height - shape_size);
}

void recordSolidBoxes() {
    for (int i = 0; i < commands; ++i) {
        device.solidBox(xOf(i), yOf(i), xOf(i) + shape_size, yOf(i) + shape_size, color, 1.0f);
    }
}

void recordLines() {
    for (int i = 0; i < commands; ++i) {
        device.line(xOf(i), yOf(i), xOf(i) + shape_size, yOf(i) + shape_size, color, 1.0f);
    }
}

// The state the device sets around every execution of its queue.
void beginBareFrame() {
    glPushAttrib(0xFFFFF);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Puts the origin at the top left with y growing downwards, one unit per pixel.
    glOrtho(0.0, screen_width, screen_height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, screen_width, screen_height);
}

// Pops in each matrix mode what beginBareFrame pushed there; the two must be called in pairs to
// keep the stacks level.
void endBareFrame() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// 0x3366CC becomes 0.2, 0.4 and 0.8, since 51, 102 and 204 are divided by 255.
void setBareColor() {
    glColor4f(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
              (color & 0xFF) / 255.0f, 1.0f);
}

void BM_RecordSolidBoxes(benchmark::State& state) {
    for (auto _ : state) {
        recordSolidBoxes();
        // Empties the queue in every iteration, so each one starts recording from the same state
        // and no drawing is timed.
        Dropper::drop();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_RecordSolidBoxes);

void BM_QueueSolidBoxes(benchmark::State& state) {
    for (auto _ : state) {
        recordSolidBoxes();
        device.flushCommandBuffer();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_QueueSolidBoxes)->Unit(benchmark::kMicrosecond);

void BM_BareSolidBoxes(benchmark::State& state) {
    for (auto _ : state) {
        beginBareFrame();
        // beginBareFrame has just enabled blending; the boxes are opaque, so it is switched off
        // for them.
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glBegin(GL_QUADS);
        for (int i = 0; i < commands; ++i) {
            const int x = xOf(i);
            const int y = yOf(i);
            // A quad from x to x + 4 covers the four pixels x to x + 3, so the far corner given to
            // solidBox is included.
            const int end = shape_size + 1;
            // The colour is set again for each vertex, so its four calls per box are part of the
            // measured cost.
            setBareColor();
            glVertex2i(x, y);
            setBareColor();
            glVertex2i(x + end, y);
            setBareColor();
            glVertex2i(x + end, y + end);
            setBareColor();
            glVertex2i(x, y + end);
        }
        glEnd();
        endBareFrame();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_BareSolidBoxes)->Unit(benchmark::kMicrosecond);

void BM_RecordLines(benchmark::State& state) {
    for (auto _ : state) {
        recordLines();
        Dropper::drop();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_RecordLines);

void BM_QueueLines(benchmark::State& state) {
    for (auto _ : state) {
        recordLines();
        device.flushCommandBuffer();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_QueueLines)->Unit(benchmark::kMicrosecond);

void BM_BareLines(benchmark::State& state) {
    for (auto _ : state) {
        beginBareFrame();
        glDisable(GL_BLEND);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glBegin(GL_LINES);
        for (int i = 0; i < commands; ++i) {
            // The fraction keeps the vertices off pixel edges and centres, where rounding could
            // shift a line by a pixel; this is why the line needs glVertex2d rather than
            // glVertex2i.
            const double x = xOf(i) + 0.375;
            const double y = yOf(i) + 0.375;
            setBareColor();
            glVertex2d(x, y);
            setBareColor();
            glVertex2d(x + shape_size, y + shape_size);
        }
        glEnd();
        endBareFrame();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * commands);
}
BENCHMARK(BM_BareLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!device.setScreenMode(screen_width, screen_height, 24, false)) {
        std::fprintf(stderr, "gfx_queue_bench: no window (is DISPLAY set?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the benchmarks have finished, since they all draw through this device.
    device.deinitialize();
    return 0;
}
