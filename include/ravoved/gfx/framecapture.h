#pragma once

#include <cstdint>
#include <vector>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// Screenshots of the graphics device's frame: the whole screen or a rectangle read in one
/// transfer, as the same 0xAARRGGBB numbers GlGfxDevice::getPixel gives, and saved as a
/// 24-bit BMP or an 8-bit RGB PNG file (alpha dropped). Like getPixel it sees what has been
/// drawn so far, not the commands still queued: call flushCommandBuffer() first. Use it on
/// the thread that set the screen mode, which owns the OpenGL context.
///
///     GlGfxDevice::getInstance()->flushCommandBuffer();
///     FrameCapture::savePng("shot.png");
class MIVO_API FrameCapture {
public:
    /// The whole screen, top row first, screen width x height pixels; empty without a mode.
    static std::vector<std::uint32_t> readFrame();
    /// The rectangle between two corners (both included, in any order), top row first;
    /// empty when a corner lies outside the screen.
    static std::vector<std::uint32_t> readRectangle(int x1, int y1, int x2, int y2);
    static bool saveBmp(const char* fileName);  ///< the whole frame; false on failure
    static bool savePng(const char* fileName);  ///< the whole frame; false on failure
};

}  // namespace Mivo
