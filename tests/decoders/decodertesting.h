#pragma once

#include <gtest/gtest.h>

#include <ravoved/decoders/decoder.h>

#include "imagefiles.h"

namespace Mivo::Testing {

// Decodes the whole image into a buffer of exactly its size, expecting every byte delivered.
inline Bytes decodeWholeImage(Decoder& decoder) {
    const SourceInfo& info = *decoder.getSourceInfo();
    Bytes out(static_cast<std::size_t>(info.width) * info.height * info.bits_per_pixel / 8);
    int decoded = -1;
    EXPECT_TRUE(decoder.decode(reinterpret_cast<char*>(out.data()),
                               static_cast<unsigned int>(out.size()), &decoded));
    EXPECT_EQ(decoded, static_cast<int>(out.size()));
    return out;
}

}  // namespace Mivo::Testing
