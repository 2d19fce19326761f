/*
 * Gives the base device drawing operations that do nothing, so a device without its own version of
 * one silently draws nothing for it. UTF-8 text is the exception: it is passed on to the GL device
 * when the object is one.
 */
#include <ravoved/gfx/gfxdevice.h>

#include <ravoved/gfx/glgfxdevice.h>

namespace Mivo {

void GfxDevice::line(int, int, int, int, int, float) {}

void GfxDevice::box(int, int, int, int, int, float) {}

void GfxDevice::solidBox(int, int, int, int, int, float) {}

void GfxDevice::clear(int) {}

// The surface pointer is not touched in these empty bodies, so even null passes without effect.
void GfxDevice::blit(int, int, GfxSurface*, MIVO_BLIT_MODE, float) {}

void GfxDevice::blit(int, int, int, int, int, int, GfxSurface*, MIVO_BLIT_MODE, float) {}

void GfxDevice::blitScaled(int, int, float, float, GfxSurface*, MIVO_BLIT_MODE, float) {}

void GfxDevice::blitScaled(int, int, float, float, int, int, int, int, GfxSurface*, MIVO_BLIT_MODE,
                           float) {}

void GfxDevice::blitRotated(int, int, float, GfxSurface*, MIVO_BLIT_MODE, float) {}

void GfxDevice::blitRotated(int, int, float, int, int, int, int, GfxSurface*, MIVO_BLIT_MODE,
                            float) {}

void GfxDevice::blitRotatedScaled(int, int, float, float, float, GfxSurface*, MIVO_BLIT_MODE,
                                  float) {}

void GfxDevice::blitRotatedScaled(int, int, float, float, float, int, int, int, int, GfxSurface*,
                                  MIVO_BLIT_MODE, float) {}

void GfxDevice::printAt(const String&, int, int, int, GfxFont*, float) {}

// Not virtual, so that the interface keeps its slots: the GL device is the one that draws it.
void GfxDevice::printUtf8At(const String& text, int x, int y, int color, GfxFont* font,
                            float alpha) {
    // The cast checks the object's real type and gives null for another kind of device, in which
    // case the text is dropped without an error.
    if (auto* device = dynamic_cast<GlGfxDevice*>(this)) {
        device->printUtf8At(text, x, y, color, font, alpha);
    }
}

}  // namespace Mivo
