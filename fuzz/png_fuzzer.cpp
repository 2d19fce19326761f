// Fuzzed bytes as a file for the Png decoder: open, decode once, close.
#include <ravoved/decoders/pngdecoder.h>

#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::PngDecoder prototype;
    Mivo::Fuzzing::decodeImage(prototype, data, size);
    return 0;
}
