// Fuzzed bytes as a file for the Bmp decoder: open, decode once, close.
#include <ravoved/decoders/bmpdecoder.h>

#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::BmpDecoder prototype;
    Mivo::Fuzzing::decodeImage(prototype, data, size);
    return 0;
}
