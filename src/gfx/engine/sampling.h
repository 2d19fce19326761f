#pragma once

#include <GL/gl.h>

#include "gfx/glcheck.h"

namespace Mivo {

// A blit that lands texel on pixel reads the texel itself; nearest sampling says so directly
// instead of walking the mipmap chain.
inline constexpr GLint one_to_one_filter = GL_NEAREST;

// The filters of the one texture whose sampling the engine changed, put back before another
// texture is bound, so a game reading them sees the surface's own.
class GlSampling {
public:
    void useOneToOne(unsigned int boundTexture) {
        if (changed && texture == boundTexture) {
            return;
        }
        GL_CHECKED(glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter));
        GL_CHECKED(glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter));
        GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, one_to_one_filter));
        GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, one_to_one_filter));
        texture = boundTexture;
        changed = true;
    }
    // Called while the changed texture is still bound.
    void restore() {
        if (!changed) {
            return;
        }
        GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter));
        GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter));
        changed = false;
    }

private:
    unsigned int texture = 0;
    GLint min_filter = 0;
    GLint mag_filter = 0;
    bool changed = false;
};

}  // namespace Mivo
