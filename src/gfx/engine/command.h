#pragma once

#include <cstdint>
#include <utility>

#include <ravoved/gfx/glgfxdevice.h>

namespace Mivo {

// The kinds of queued drawing commands; 0 stands for no run open while the queue is drawn.
enum GLGFXDEVICE_COMMAND : int {
    GLGFXDEVICE_COMMAND_NONE = 0,
    GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION = 1,
    GLGFXDEVICE_COMMAND_SET_TINTING_COLOR = 2,
    GLGFXDEVICE_COMMAND_LINE = 3,
    GLGFXDEVICE_COMMAND_BOX = 6,
    GLGFXDEVICE_COMMAND_SOLID_BOX = 7,
    GLGFXDEVICE_COMMAND_BLIT = 8,
    GLGFXDEVICE_COMMAND_BLIT_RANGED = 9,
    GLGFXDEVICE_COMMAND_BLIT_SCALED = 10,
    GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED = 11,
    GLGFXDEVICE_COMMAND_BLIT_ROTATED = 12,
    GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED = 13,
    GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED = 14,
    GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED = 15,
    GLGFXDEVICE_COMMAND_PRINT_AT = 16
};

// One queue slot. Positions are 16 bits wide; three groups are shared between kinds, and a
// command fills only what its kind reads, so the slot keeps older values elsewhere.
struct GlGfxCommand {
    struct Point {
        std::int16_t x;
        std::int16_t y;
    };

    GLGFXDEVICE_COMMAND kind;
    union {
        Point at;            // x, y
        std::uint32_t tint;  // colour of a tint command
    } first;
    union {
        Point corner;         // x2, y2 of lines, boxes and clipping rectangles
        Point source_from;    // src_x1, src_y1 of ranged blits
        std::uint32_t color;  // colour of a text command
    } second;
    union {
        std::uint32_t color;  // colour of lines and boxes
        Point source_to;      // src_x2, src_y2 of ranged blits
        GfxFont* font;        // font of a text command
    } third;
    float angle;
    float scale_x;
    float scale_y;
    MIVO_BLIT_MODE mode;
    GlGfxSurface* surface;
    float alpha;
    bool utf8;  // a text command's text is UTF-8
};

inline bool isRangedBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

inline bool isScaledBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

inline bool isRotatedBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

// Puts the smaller coordinates first.
inline void sortCorners(int& x1, int& y1, int& x2, int& y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
}

}  // namespace Mivo
