#include <ravoved/decoders/bmpdecoder.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <ravoved/gfx/gfxsurface.h>

#include "bmpdecoderpixels.h"
#include "imagesize.h"

namespace Mivo {

namespace {

constexpr unsigned char signature[2] = {0x42, 0x4D};  // "BM"
// Offsets in the file header and in the info header that follows it.
constexpr int pixelOffsetField = 10;
constexpr int infoSizeField = 0;
constexpr int widthField = 4;
constexpr int heightField = 8;
constexpr int planesField = 12;
constexpr int bitsField = 14;
constexpr int compressionField = 16;
constexpr int imageSizeField = 20;
constexpr int coloursUsedField = 32;
// Compression kinds: none, run-length 8- and 4-bit indices, bit fields with and without
// room for an alpha mask beside a 40-byte info header.
constexpr std::uint32_t uncompressed = 0;
constexpr std::uint32_t runLength8 = 1;
constexpr std::uint32_t runLength4 = 2;
constexpr std::uint32_t bitFields = 3;
constexpr std::uint32_t alphaBitFields = 6;
// The masks follow the 40-byte info header, inside a larger one or right behind it; info
// headers of 56 bytes and more (V3, V4, V5) hold an alpha mask too.
constexpr std::uint32_t alphaMaskInfoBytes = 56;
// OS/2 1.x files have a 12-byte core header: 16-bit sides, planes and depth, 3-byte palette
// entries. OS/2 2.x headers hold 16 to 64 bytes of the 40-byte layout (what they leave out is
// 0), and their compression 3 and 4 mean Huffman and 24-bit runs, which nothing here reads.
constexpr std::uint32_t coreInfoBytes = 12;
constexpr int coreWidthField = 4;
constexpr int coreHeightField = 6;
constexpr int corePlanesField = 8;
constexpr int coreBitsField = 10;
constexpr std::uint32_t shortestOs2InfoBytes = 16;
constexpr std::uint32_t os2InfoBytes = 64;
constexpr int infoSizeFieldBytes = 4;
// A 16-bit file without bit fields holds 5 bits each of red, green and blue.
constexpr std::uint32_t defaultMasks16[BmpDecoder::maskCount] = {0x7C00, 0x03E0, 0x001F, 0};
constexpr int paletteEntryBytes = 4;
constexpr int corePaletteEntryBytes = 3;
constexpr int maxPaletteBits = 8;
constexpr std::uint32_t opaqueBlack = 0xFF000000u;
constexpr int writtenBits = 24;
constexpr int writtenPixelBytes = 3;
constexpr int rowAlignment = 4;

std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

int readS32(const unsigned char* p) {
    return static_cast<int>(readU32(p));
}

int readU16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

void writeU32(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

void writeU16(unsigned char* p, unsigned int value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

bool readExactly(std::FILE* file, void* buffer, std::size_t bytes) {
    return std::fread(buffer, 1, bytes, file) == bytes;
}

bool isOs2Info(std::uint32_t infoBytes) {
    return infoBytes == coreInfoBytes ||
           (infoBytes >= shortestOs2InfoBytes && infoBytes < BmpDecoder::infoHeaderBytes) ||
           infoBytes == os2InfoBytes;
}

// Whether the file's depth and compression go together.
bool isReadable(int bits, std::uint32_t compression, bool os2) {
    if (os2 && compression > runLength4) {
        return false;
    }
    switch (compression) {
    case uncompressed:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case runLength8:
        return bits == 8;
    case runLength4:
        return bits == 4;
    case bitFields:
    case alphaBitFields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

std::size_t alignedRowBytes(std::size_t width, std::size_t bits) {
    return (width * bits + rowAlignment * 8 - 1) / (rowAlignment * 8) * rowAlignment;
}

}  // namespace

BmpDecoder::~BmpDecoder() {
    closeFile();
}

Decoder* BmpDecoder::createInstance() {
    return new BmpDecoder();
}

bool BmpDecoder::openFile(const char* fileName) {
    closeFile();
    if (fileName == nullptr) {
        return false;
    }
    file_.reset(std::fopen(fileName, "rb"));
    if (!file_) {
        return false;
    }
    if (!readHeaders() || !takeImageInfo() || !readMasks() || !readPalette() ||
        !readPixels(readU32(file_header_ + pixelOffsetField))) {
        closeFile();
        return false;
    }
    file_.reset();
    return true;
}

// info_header_ always ends up in the 40-byte layout; info_bytes_ is what the file holds.
bool BmpDecoder::readHeaders() {
    if (!readExactly(file_.get(), file_header_, fileHeaderBytes) ||
        std::memcmp(file_header_, signature, sizeof signature) != 0 ||
        !readExactly(file_.get(), info_header_, infoSizeFieldBytes)) {
        return false;
    }
    info_bytes_ = readU32(info_header_ + infoSizeField);
    if (info_bytes_ == coreInfoBytes) {
        return readCoreHeader();
    }
    // Other sizes below 40 that no writer uses are read as 40, as they always were.
    if (info_bytes_ < shortestOs2InfoBytes) {
        info_bytes_ = infoHeaderBytes;
    }
    const std::uint32_t read = info_bytes_ < infoHeaderBytes ? info_bytes_ : infoHeaderBytes;
    std::memset(info_header_ + infoSizeFieldBytes, 0, infoHeaderBytes - infoSizeFieldBytes);
    return readExactly(file_.get(), info_header_ + infoSizeFieldBytes, read - infoSizeFieldBytes);
}

bool BmpDecoder::readCoreHeader() {
    unsigned char core[coreInfoBytes];
    if (!readExactly(file_.get(), core + infoSizeFieldBytes, coreInfoBytes - infoSizeFieldBytes)) {
        return false;
    }
    std::memset(info_header_ + infoSizeFieldBytes, 0, infoHeaderBytes - infoSizeFieldBytes);
    writeU32(info_header_ + widthField, static_cast<std::uint32_t>(readU16(core + coreWidthField)));
    writeU32(info_header_ + heightField,
             static_cast<std::uint32_t>(readU16(core + coreHeightField)));
    writeU16(info_header_ + planesField,
             static_cast<unsigned int>(readU16(core + corePlanesField)));
    writeU16(info_header_ + bitsField, static_cast<unsigned int>(readU16(core + coreBitsField)));
    return true;
}

// Sizes come from the file: they pass the size check before anything is read for them.
// Plain 24-bit rows are delivered as they are, everything else as 32-bit pixels.
bool BmpDecoder::takeImageInfo() {
    stored_bits_ = readU16(info_header_ + bitsField);
    compression_ = readU32(info_header_ + compressionField);
    const int width = readS32(info_header_ + widthField);
    const long long storedHeight = readS32(info_header_ + heightField);
    const long long height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (!isReadable(stored_bits_, compression_, isOs2Info(info_bytes_)) ||
        !ImageSize::isAcceptable(width, height)) {
        return false;
    }
    source_info_.bits_per_pixel = stored_bits_ == 24 ? 24 : 32;
    source_info_.width = width;
    source_info_.height = static_cast<int>(height);
    bottom_up_ = storedHeight > 0;
    return true;
}

bool BmpDecoder::isRunLength() const {
    return compression_ == runLength8 || compression_ == runLength4;
}

bool BmpDecoder::hasBitFields() const {
    return compression_ == bitFields || compression_ == alphaBitFields || stored_bits_ == 16;
}

// Every mask must be one run of bits inside the pixel; an alpha mask is read only where the
// compression or the info header has room for one.
bool BmpDecoder::readMasks() {
    if (!hasBitFields()) {
        return true;
    }
    if (compression_ == uncompressed) {
        std::memcpy(masks_, defaultMasks16, sizeof masks_);
        return true;
    }
    const bool alpha = compression_ == alphaBitFields || info_bytes_ >= alphaMaskInfoBytes;
    const std::size_t count = alpha ? maskCount : maskCount - 1;
    unsigned char bytes[maskCount * 4] = {};
    if (std::fseek(file_.get(), headerBytes, SEEK_SET) != 0 ||
        !readExactly(file_.get(), bytes, count * 4)) {
        return false;
    }
    for (std::size_t i = 0; i < maskCount; ++i) {
        masks_[i] = i < count ? readU32(bytes + 4 * i) : 0;
    }
    BmpPixels::BitFields fields;
    return takeBitFields(fields);
}

bool BmpDecoder::takeBitFields(BmpPixels::BitFields& fields) const {
    return fields.red.take(masks_[0], stored_bits_) && fields.green.take(masks_[1], stored_bits_) &&
           fields.blue.take(masks_[2], stored_bits_) && fields.alpha.take(masks_[3], stored_bits_);
}

// The palette follows the info header, whose real size the file gives.
bool BmpDecoder::readPalette() {
    if (stored_bits_ > maxPaletteBits) {
        return true;
    }
    const std::size_t entryBytes =
        info_bytes_ == coreInfoBytes ? corePaletteEntryBytes : paletteEntryBytes;
    const std::uint32_t entryCount = 1u << stored_bits_;
    std::uint32_t colours = readU32(info_header_ + coloursUsedField);
    if (colours == 0 || colours > entryCount) {
        colours = entryCount;
    }
    unsigned char entries[paletteEntries * paletteEntryBytes];
    if (std::fseek(file_.get(), static_cast<long>(fileHeaderBytes + info_bytes_), SEEK_SET) != 0 ||
        !readExactly(file_.get(), entries, colours * entryBytes)) {
        return false;
    }
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        const unsigned char* entry = entries + i * entryBytes;
        palette_[i] = i < colours ? opaqueBlack | std::uint32_t{entry[2]} << 16 |
                                        std::uint32_t{entry[1]} << 8 | entry[0]
                                  : opaqueBlack;
    }
    return true;
}

// The pixel data starts where the file header says, behind the info header; it must lie
// wholly inside the file.
bool BmpDecoder::readPixels(std::uint32_t pixelOffset) {
    std::FILE* file = file_.get();
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long fileSize = std::ftell(file);
    const std::uint32_t infoEnd =
        fileHeaderBytes + std::min<std::uint32_t>(info_bytes_, infoHeaderBytes);
    if (pixelOffset < infoEnd || fileSize < 0 || pixelOffset > fileSize ||
        std::fseek(file, static_cast<long>(pixelOffset), SEEK_SET) != 0) {
        return false;
    }
    const auto available = static_cast<std::size_t>(fileSize - pixelOffset);
    if (isRunLength()) {
        return readRunLengthData(available);
    }
    stride_ = alignedRowBytes(static_cast<std::size_t>(source_info_.width),
                              static_cast<std::size_t>(stored_bits_));
    const std::size_t arrayBytes = stride_ * static_cast<std::size_t>(source_info_.height);
    if (arrayBytes > available) {
        return false;
    }
    pixel_data_.reset(new (std::nothrow) unsigned char[arrayBytes]);
    return pixel_data_ && readExactly(file, pixel_data_.get(), arrayBytes);
}

// Run-length data is held as stored and only checked here, so a file that declares a huge
// image costs its own size; decode expands it straight into the caller's buffer.
bool BmpDecoder::readRunLengthData(std::size_t available) {
    pixel_data_.reset(new (std::nothrow) unsigned char[available]);
    run_bytes_ = available;
    return pixel_data_ && readExactly(file_.get(), pixel_data_.get(), available) &&
           BmpPixels::expandRunLength(pixel_data_.get(), run_bytes_, stored_bits_,
                                      static_cast<std::size_t>(source_info_.width),
                                      static_cast<std::size_t>(source_info_.height), {});
}

void BmpDecoder::copyRow(const unsigned char* stored, const BmpPixels::BitFields& fields,
                         char* out) const {
    const auto width = static_cast<std::size_t>(source_info_.width);
    auto* pixels = reinterpret_cast<unsigned char*>(out);
    if (stored_bits_ <= maxPaletteBits) {
        BmpPixels::unpackIndices(stored, width, stored_bits_, palette_, pixels);
    } else if (hasBitFields()) {
        BmpPixels::unpackBitFields(stored, width, stored_bits_, fields, pixels);
    } else {
        std::memcpy(out, stored, width * static_cast<std::size_t>(stored_bits_) / 8);
    }
}

bool BmpDecoder::decode(char* buffer, unsigned int size, int* decodedBytes) {
    const auto width = static_cast<std::size_t>(source_info_.width);
    const auto height = static_cast<std::size_t>(source_info_.height);
    const std::size_t outRowBytes =
        width * static_cast<std::size_t>(source_info_.bits_per_pixel) / 8;
    if (!pixel_data_ || buffer == nullptr || size < outRowBytes * height) {
        return false;
    }
    if (isRunLength()) {
        BmpPixels::expandRunLength(
            pixel_data_.get(), run_bytes_, stored_bits_, width, height,
            {reinterpret_cast<unsigned char*>(buffer), palette_, bottom_up_});
    } else {
        copyRows(buffer);
    }
    // The size of the buffer given, not of the image: callers may rely on it.
    if (decodedBytes != nullptr) {
        *decodedBytes = static_cast<int>(size);
    }
    pixel_data_.reset();
    return true;
}

void BmpDecoder::copyRows(char* buffer) const {
    const auto width = static_cast<std::size_t>(source_info_.width);
    const auto height = static_cast<std::size_t>(source_info_.height);
    const std::size_t outRowBytes =
        width * static_cast<std::size_t>(source_info_.bits_per_pixel) / 8;
    BmpPixels::BitFields fields;
    if (hasBitFields()) {
        takeBitFields(fields);
    }
    for (std::size_t i = 0; i < height; ++i) {
        const std::size_t outRow = bottom_up_ ? height - 1 - i : i;
        copyRow(pixel_data_.get() + i * stride_, fields, buffer + outRow * outRowBytes);
    }
}

bool BmpDecoder::closeFile() {
    file_.reset();
    pixel_data_.reset();
    return true;
}

bool BmpDecoder::writeARGB32ToBmp(const char* fileName, const char* pixels, int width, int height) {
    if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 >
            GfxSurface::maxPixelBytes) {
        return false;
    }
    const std::size_t rowBytes = alignedRowBytes(static_cast<std::size_t>(width), writtenBits);
    const auto imageSize = static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(height));

    unsigned char header[headerBytes] = {};
    std::memcpy(header, signature, sizeof signature);
    writeU32(header + 2, imageSize + headerBytes);
    writeU32(header + pixelOffsetField, headerBytes);
    unsigned char* info = header + fileHeaderBytes;
    writeU32(info + infoSizeField, infoHeaderBytes);
    writeU32(info + widthField, static_cast<std::uint32_t>(width));
    writeU32(info + heightField, static_cast<std::uint32_t>(height));
    writeU16(info + planesField, 1);
    writeU16(info + bitsField, writtenBits);
    writeU32(info + imageSizeField, imageSize);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "wb"));
    if (!file) {
        return false;
    }
    bool written = std::fwrite(header, 1, headerBytes, file.get()) == headerBytes;
    std::vector<unsigned char> row(rowBytes, 0);
    const auto pixelsPerRow = static_cast<std::size_t>(width);
    for (int y = height - 1; y >= 0 && written; --y) {
        const char* source = pixels + static_cast<std::size_t>(y) * pixelsPerRow * 4;
        for (std::size_t x = 0; x < pixelsPerRow; ++x) {
            std::memcpy(&row[x * writtenPixelBytes], source + x * 4, writtenPixelBytes);
        }
        written = std::fwrite(row.data(), 1, rowBytes, file.get()) == rowBytes;
    }
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace Mivo
