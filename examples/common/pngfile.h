#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Examples {

/// Writes width x height pixels of 0xAARRGGBB (top row first) as an 8-bit RGBA PNG file;
/// false when the file cannot be written. ravoved reads PNG files but does not write them.
bool writePng(const std::string& fileName, const std::vector<std::uint32_t>& pixels, int width,
              int height);

}  // namespace Examples
