// Fuzzed bytes as a file for the Sample decoder: open, decode piece by piece to the end, close.
#include <ravoved/decoders/sampledecoder.h>

#include "fuzzinput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::Fuzzing::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::SampleDecoder prototype;
    Mivo::Fuzzing::decodeSound(prototype, data, size);
    return 0;
}
