#include <ravoved/gfx/gfxdevice.h>

namespace Mivo {

void GfxDevice::line(int, int, int, int, int, float) {}

void GfxDevice::box(int, int, int, int, int, float) {}

void GfxDevice::solidBox(int, int, int, int, int, float) {}

void GfxDevice::clear(int) {}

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

}  // namespace Mivo
