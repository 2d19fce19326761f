#pragma once

#include <GL/gl.h>

#include <ravoved/gfx/glgfxsurface.h>

#include "gfx/engine/vertexbatch.h"

namespace Mivo {

// The texture positions of the width x height image pixels from (x, y) of the surface.
inline TextureSpan textureSpanOf(GlGfxSurface& surface, int x, int y, int width, int height) {
    double u1 = 0.0;
    double v1 = 0.0;
    double u2 = 0.0;
    double v2 = 0.0;
    surface.getTextureCoordinates(x, y, u1, v1);
    surface.getTextureCoordinates(x + width, y + height, u2, v2);
    return {static_cast<GLfloat>(u1), static_cast<GLfloat>(v1), static_cast<GLfloat>(u2),
            static_cast<GLfloat>(v2)};
}

}  // namespace Mivo
