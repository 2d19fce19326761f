/*
 * Stores each input under a file name, runs a decoder on that name and aborts the process when the
 * decoder breaks a promise. Both decode functions take the same path: a fresh decoder from the
 * prototype, open, checks of the reported format, decode, close. A refused file is a normal
 * outcome and ends the call early. Each function keeps one static scratch file for all its inputs,
 * so its calls must not overlap.
 */
#include "fuzzinput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace Mivo::Fuzzing {

namespace {

constexpr std::size_t soundPieceBytes = 4096;         ///< what one decode call is offered
constexpr std::size_t soundOutputLimit = 64u << 20;   ///< decoding stops after this much
constexpr std::size_t imageOutputLimit = 256u << 20;  ///< bigger images are not decoded

struct DecoderDeleter {
    void operator()(Decoder* decoder) const { delete decoder; }
};

using DecoderPointer = std::unique_ptr<Decoder, DecoderDeleter>;

}  // namespace

ScratchFile::ScratchFile() {
    // mkstemp replaces the six X in place, so it needs a writable string, which afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ravoved-fuzz-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    require(descriptor >= 0, "a scratch file");
    ::close(descriptor);
    path_ = pattern;
}

ScratchFile::~ScratchFile() {
    std::remove(path_.c_str());
}

const char* ScratchFile::write(const std::uint8_t* data, std::size_t size) {
    // "wb" empties the file first, so a short input is not followed by the tail of a longer one.
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    require(file != nullptr, "the scratch file opens");
    if (size > 0) {
        require(std::fwrite(data, 1, size, file) == size, "the scratch file takes the input");
    }
    // Closing flushes the buffer; the decoder opens the file by name and must find every byte
    // there.
    std::fclose(file);
    return path_.c_str();
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: broken: %s\n", what);
        // The abort is what makes the fuzzer record the current input as a failure.
        std::abort();
    }
}

void silenceStandardOutput() {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

void decodeSound(Decoder& prototype, const std::uint8_t* data, std::size_t size) {
    static ScratchFile file;
    const char* name = file.write(data, size);
    DecoderPointer decoder(prototype.createInstance());
    if (!decoder->openFile(name)) {
        decoder->closeFile();
        return;
    }
    const SourceInfo& info = *decoder->getSourceInfo();
    require(info.format == 0x1101 || info.format == 0x1103, "a mono or stereo 16-bit format");
    require(info.frequency > 0, "a positive sampling rate");
    const int frameBytes = info.format == 0x1101 ? 2 : 4;
    std::vector<char> piece(soundPieceBytes);
    std::size_t total = 0;
    while (total < soundOutputLimit) {
        // Starts at an impossible count, so a decoder that reports success without setting it
        // fails the check below.
        int decoded = -1;
        if (!decoder->decode(piece.data(), static_cast<unsigned int>(piece.size()), &decoded)) {
            break;
        }
        require(decoded >= 0 && static_cast<std::size_t>(decoded) <= piece.size(),
                "a decoded count within the buffer");
        require(decoded % frameBytes == 0, "whole frames only");
        // Success with no bytes is the end of the sound; total would not grow and the loop would
        // not end.
        if (decoded == 0) {
            break;
        }
        total += static_cast<std::size_t>(decoded);
    }
    decoder->closeFile();
}

void decodeImage(Decoder& prototype, const std::uint8_t* data, std::size_t size) {
    static ScratchFile file;
    const char* name = file.write(data, size);
    DecoderPointer decoder(prototype.createInstance());
    if (!decoder->openFile(name)) {
        decoder->closeFile();
        return;
    }
    const SourceInfo& info = *decoder->getSourceInfo();
    require(info.width > 0 && info.height > 0, "a positive image size");
    require(info.bits_per_pixel == 16 || info.bits_per_pixel == 24 || info.bits_per_pixel == 32,
            "16, 24 or 32 bits per pixel");
    // The first factor is a size_t so that the product is not cut to 32 bits: 40000 x 40000 at 32
    // bits is 6,400,000,000 bytes.
    const std::size_t bytes = std::size_t{static_cast<unsigned int>(info.width)} *
                              static_cast<unsigned int>(info.height) *
                              static_cast<unsigned int>(info.bits_per_pixel) / 8;
    if (bytes <= imageOutputLimit) {
        std::vector<char> image(bytes);
        int decoded = -1;
        if (decoder->decode(image.data(), static_cast<unsigned int>(bytes), &decoded)) {
            require(decoded >= 0 && static_cast<std::size_t>(decoded) <= bytes,
                    "a decoded count within the image");
        }
        // The image is handed over once.
        require(!decoder->decode(image.data(), static_cast<unsigned int>(bytes), &decoded),
                "a second decode delivers nothing");
    }
    decoder->closeFile();
}

}  // namespace Mivo::Fuzzing
