#pragma once

// What the current GL context can hold as a surface texture, asked before any pixel is decoded.
namespace Mivo::GlTextureLimits {

/// True when the current context takes an RGBA texture of this (padded) size with its mipmaps:
/// both sides within GL_MAX_TEXTURE_SIZE (queried once per context) and, where the driver
/// offers proxy textures, a proxy of the size accepted. Without a current context: true, as
/// there is nothing to ask (the texture name is refused first).
bool holds(unsigned int width, unsigned int height);

}  // namespace Mivo::GlTextureLimits
