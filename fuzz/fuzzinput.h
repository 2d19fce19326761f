#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ravoved/decoders/decoder.h>

// What the fuzz targets share: the decoders read files by name, so each input is written to a
// scratch file of the process first.
namespace Mivo::Fuzzing {

/// A file of its own in the temporary directory, rewritten for every input, removed at exit.
class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* write(const std::uint8_t* data, std::size_t size);  ///< the file's name

private:
    std::string path_;
};

/// Stops the run with a report when a condition that must hold does not.
void require(bool condition, const char* what);

/// Sends standard output (the sample decoder prints to it) to /dev/null.
void silenceStandardOutput();

/// Opens a fresh decoder of the kind on the input and, if accepted, decodes all of it in
/// pieces, checking every count it reports; at most outputLimit bytes are taken.
void decodeSound(Decoder& prototype, const std::uint8_t* data, std::size_t size);

/// The same for an image decoder: one decode of the whole image into a buffer of its size.
void decodeImage(Decoder& prototype, const std::uint8_t* data, std::size_t size);

}  // namespace Mivo::Fuzzing
