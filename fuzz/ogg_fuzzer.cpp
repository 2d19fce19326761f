// Fuzzed bytes as a file for the Ogg decoder: open, decode piece by piece to the end, close.
#include <ravoved/decoders/oggdecoder.h>

#include "fuzzinput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::Fuzzing::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::OggDecoder prototype;
    Mivo::Fuzzing::decodeSound(prototype, data, size);
    return 0;
}
