#pragma once

#include <GL/gl.h>

#include <array>

namespace Mivo {

// Each 8-bit channel value divided by 255, worked out once by the compiler.
inline constexpr std::array<float, 256> channel_values = [] {
    std::array<float, 256> values{};
    for (unsigned int i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i) / 255.0f;
    }
    return values;
}();

// The channel of a 0xRRGGBB colour that starts at bit `shift`, 0 to 1.
inline float channel(unsigned int color, int shift) {
    return channel_values[(color >> shift) & 0xFF];
}

// A command's colour with its opacity, converted once for all its vertices.
struct VertexColor {
    VertexColor(unsigned int color, float alpha)
        : rgba{channel(color, 16), channel(color, 8), channel(color, 0), alpha} {}

    GLfloat rgba[4];
};

// Modulating by opaque white gives every texel back unchanged, so such a quad may take the
// texture as is: llvmpipe then leaves the colour out of each pixel's work.
inline bool isOpaqueWhite(const GLfloat rgba[4]) {
    return rgba[0] == 1.0f && rgba[1] == 1.0f && rgba[2] == 1.0f && rgba[3] == 1.0f;
}

}  // namespace Mivo
