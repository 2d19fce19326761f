#pragma once

#include <cstddef>
#include <vector>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// What an opened file holds. Sound decoders fill format and frequency, image decoders
/// bits_per_pixel, width and height; the fields a decoder does not fill stay 0.
struct MIVO_API SourceInfo {
    int format = 0;          ///< AL_FORMAT_MONO16 (0x1101) or AL_FORMAT_STEREO16 (0x1103)
    int frequency = 0;       ///< sampling rate in Hz
    int bits_per_pixel = 0;  ///< 16, 24 or 32: the layout of the decoded pixels
    int width = 0;           ///< image width in pixels
    int height = 0;          ///< image height in pixels, always positive
};

/// A file decoder, and the registry of known decoders. Files are recognised by content: the
/// registered decoders are tried in registration order and the first that accepts a file wins.
/// Image decoders refuse, from the header and before taking memory for pixels, an image of more
/// pixels than the pixel budget.
class MIVO_API Decoder {
public:
    /// The budget unless a game sets another: 8192 x 8192 pixels (256 MiB as 32-bit pixels),
    /// a texture every desktop GL holds; a few bytes of file can declare far more.
    static constexpr std::size_t defaultPixelBudget = std::size_t{8192} * 8192;

    Decoder() = default;
    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    virtual Decoder* createInstance() = 0;  ///< a new decoder of the same kind, no file open
    /// Opens and recognises a file; fills the info
    virtual bool openFile(const char* fileName) = 0;
    /// Writes up to size bytes of decoded data and their count; false on an error or when
    /// nothing (more) is to be delivered. Images come whole in one call; sounds piece by piece,
    /// ending with true and 0 bytes.
    virtual bool decode(char* buffer, unsigned int size, int* decodedBytes) = 0;
    virtual bool closeFile() = 0;  ///< releases the file and held data; always true

    SourceInfo* getSourceInfo() { return &source_info_; }  ///< what the open file holds

    static void registerDecoder(Decoder* prototype);  ///< appends a prototype; the registry owns it
    /// A fresh decoder that accepted the file, or null
    static Decoder* getDecoder(const char* fileName);
    /// Destroys a decoder from getDecoder; null ignored
    static void destroyDecoder(Decoder* decoder);
    static void unregisterAllDecoders();  ///< destroys every prototype and the registry
    /// Sets the largest width x height an image decoder accepts from now on (0: none)
    static void setPixelBudget(std::size_t pixels);
    static std::size_t getPixelBudget();  ///< the pixel budget in force

protected:
    SourceInfo source_info_;  ///< filled by openFile for the open file

private:
    static std::vector<Decoder*>* registered_decoders_;  ///< prototypes in registration order
    static bool decoders_registered_;                    ///< true while the registry exists
};

}  // namespace Mivo
