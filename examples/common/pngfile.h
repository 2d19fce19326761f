#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Examples {

/// Writes width x height pixels of 0xAARRGGBB (top row first) as an 8-bit RGBA PNG file;
/// false when the file cannot be written.
bool writePng(const std::string& fileName, const std::vector<std::uint32_t>& pixels, int width,
              int height);
/// Writes opaque pixels of at most 256 colours as an 8-bit palette PNG file, the way image
/// tools shrink sprites; false when the file cannot be written or holds more colours.
bool writePalettePng(const std::string& fileName, const std::vector<std::uint32_t>& pixels,
                     int width, int height);

}  // namespace Examples
