/*
 * Turns stored bitmap rows and run-length data into 32-bit pixels, each written through putPixel.
 * Rows of bit fields go through Channel, whose take must accept a mask before value can use it;
 * rows of indices look up the palette directly. Run-length data is walked by a RunExpander, which
 * keeps one read offset and one output position across its codes. The same walk serves checking
 * and writing: with null pixels every bound is still tested, and only the writes are skipped.
 */
#include "bmpdecoderpixels.h"

#include <bit>
#include <cstring>

namespace Mivo::BmpPixels {

namespace {

constexpr int channelBits = 8;
constexpr std::uint32_t opaqueAlpha = 0xFFu;
constexpr unsigned int escape = 0;  // a run count of 0 starts one of the codes below
constexpr unsigned int endOfLine = 0;
constexpr unsigned int endOfBitmap = 1;
constexpr unsigned int delta = 2;
constexpr std::size_t runAlignment = 2;  // copied stretches end on a 16-bit boundary
constexpr unsigned int lowNibble = 0x0F;
constexpr int nibbleBits = 4;

// Narrow samples repeat their bits downwards, so the largest value of any width is 255;
// wider ones keep their top 8 bits.
std::uint32_t widen(std::uint32_t value, int bits) {
    if (bits >= channelBits) {
        return value >> (bits - channelBits);
    }
    // The sample moves to the top of the byte and each pass copies the filled part below itself,
    // doubling it. For 3 bits, 101 becomes 10100000, then 10110100, then 10110110.
    std::uint32_t wide = value << (channelBits - bits);
    for (int filled = bits; filled < channelBits; filled *= 2) {
        wide |= wide >> filled;
    }
    return wide & 0xFFu;
}

std::uint32_t readLittleEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

void putPixel(unsigned char* out, std::uint32_t argb) {
    // Copying the bytes avoids any need for out to be aligned; they land in the machine's own byte
    // order.
    std::memcpy(out, &argb, sizeof argb);
}

// Run-length data read two bytes at a time, with the position it writes to.
class RunExpander {
public:
    RunExpander(const unsigned char* data, std::size_t size, int indexBits, std::size_t width,
                std::size_t height, const RunTarget& target)
        : data_(data), size_(size), index_bits_(indexBits), width_(width), height_(height),
          target_(target) {}

    bool run();

private:
    bool encodedRun(unsigned int count, unsigned int value);
    bool absoluteRun(unsigned int count);
    bool move();
    // Pixels of a run that fall inside the current row; the rest are dropped.
    std::size_t kept(unsigned int count) const { return count < width_ - x_ ? count : width_ - x_; }
    unsigned int nibble(unsigned int pair, std::size_t i) const {
        // The high half comes first: 0x3A gives 3 for even i and 10 for odd i.
        return i % 2 == 0 ? pair >> nibbleBits : pair & lowNibble;
    }
    void put(std::size_t i, unsigned int index) const;

    const unsigned char* data_;
    std::size_t size_;
    int index_bits_;
    std::size_t width_;
    std::size_t height_;
    RunTarget target_;
    // Never passes size_, so size_ - at_ cannot wrap.
    std::size_t at_ = 0;
    // Stays at or below width_ while runs are read, because runs are clipped and move checks it;
    // kept relies on that for its subtraction.
    std::size_t x_ = 0;
    std::size_t y_ = 0;
};

bool RunExpander::run() {
    while (at_ + 2 <= size_) {
        const unsigned int count = data_[at_];
        const unsigned int value = data_[at_ + 1];
        at_ += 2;
        if (count != escape) {
            if (!encodedRun(count, value)) {
                return false;
            }
            continue;
        }
        switch (value) {
        case endOfLine:
            x_ = 0;
            // y_ may equal height_ once the last row is closed, so that an end code can still
            // follow. With 2 rows, a third end of line fails.
            if (++y_ > height_) {
                return false;
            }
            break;
        case endOfBitmap:
            return true;
        case delta:
            if (!move()) {
                return false;
            }
            break;
        default:
            if (!absoluteRun(value)) {
                return false;
            }
        }
    }
    // Data that ends without its end code is whole only when every row was closed.
    return y_ >= height_;
}

// Pixel i of the run that starts at the current position.
void RunExpander::put(std::size_t i, unsigned int index) const {
    // Callers have checked y_ < height_, so the flip cannot wrap: with 4 rows, stored row 0 goes
    // to row 3.
    const std::size_t row = target_.bottomUp ? height_ - 1 - y_ : y_;
    putPixel(target_.pixels + (row * width_ + x_ + i) * 4, target_.palette[index]);
}

bool RunExpander::encodedRun(unsigned int count, unsigned int value) {
    if (y_ >= height_) {
        return false;
    }
    const std::size_t n = kept(count);
    for (std::size_t i = 0; target_.pixels != nullptr && i < n; ++i) {
        // A 4-bit run alternates the two indices in its value: count 5 with 0x12 gives 1, 2, 1, 2,
        // 1.
        put(i, index_bits_ == channelBits ? value : nibble(value, i));
    }
    x_ += n;
    return true;
}

bool RunExpander::absoluteRun(unsigned int count) {
    const std::size_t bytes = index_bits_ == channelBits ? count : (count + 1) / 2;
    // Tested before any index is read, and for the unclipped count, since the dropped pixels are
    // still in the data.
    if (y_ >= height_ || bytes > size_ - at_) {
        return false;
    }
    const std::size_t n = kept(count);
    for (std::size_t i = 0; target_.pixels != nullptr && i < n; ++i) {
        put(i, index_bits_ == channelBits ? data_[at_ + i] : nibble(data_[at_ + i / 2], i));
    }
    x_ += n;
    const std::size_t padded = (bytes + runAlignment - 1) / runAlignment * runAlignment;
    // Skips the whole stretch with its padding, not just the n pixels kept: five 4-bit indices
    // take 3 bytes and skip 4. The padding may be missing at the very end of the data, so the
    // offset stops at size_.
    at_ = padded > size_ - at_ ? size_ : at_ + padded;
    return true;
}

bool RunExpander::move() {
    if (size_ - at_ < 2) {
        return false;
    }
    x_ += data_[at_];
    y_ += data_[at_ + 1];
    at_ += 2;
    // Landing exactly on either edge is allowed: at x_ == width_ a run keeps no pixels, and at y_
    // == height_ the next run is refused.
    return x_ <= width_ && y_ <= height_;
}

}  // namespace

bool Channel::take(std::uint32_t mask, int pixelBits) {
    *this = Channel();
    // Returning here also keeps zero from the shift below, where countr_zero would give 32, too
    // far for a 32-bit value.
    if (mask == 0) {
        return true;
    }
    // The width is compared first because shifting a 32-bit value by 32 is undefined.
    if (pixelBits < 32 && (mask >> pixelBits) != 0) {
        return false;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    // A contiguous run plus one shares no bit with itself. 0x07E0 shifts down to 0x3F, and 0x3F &
    // 0x40 is 0; 0x0500 shifts down to 5, and 5 & 6 is 4, so it is refused.
    if ((run & (run + 1)) != 0) {
        return false;
    }
    mask_ = mask;
    shift_ = shift;
    bits_ = std::popcount(run);
    return true;
}

std::uint32_t Channel::value(std::uint32_t pixel) const {
    return bits_ == 0 ? 0 : widen((pixel & mask_) >> shift_, bits_);
}

void unpackBitFields(const unsigned char* stored, std::size_t width, int pixelBits,
                     const BitFields& fields, unsigned char* out) {
    const int bytes = pixelBits / 8;
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t pixel =
            readLittleEndian(stored + x * static_cast<std::size_t>(bytes), bytes);
        const std::uint32_t alpha =
            fields.alpha.isEmpty() ? opaqueAlpha : fields.alpha.value(pixel);
        putPixel(out + x * 4, alpha << 24 | fields.red.value(pixel) << 16 |
                                  fields.green.value(pixel) << 8 | fields.blue.value(pixel));
    }
}

void unpackIndices(const unsigned char* stored, std::size_t width, int indexBits,
                   const std::uint32_t* palette, unsigned char* out) {
    const std::size_t bits = static_cast<std::size_t>(indexBits);
    const unsigned int mask = (1u << indexBits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t bit = x * bits;
        // Shifts the index down to the lowest bits before masking. For 1-bit pixels, x = 10 reads
        // byte 1 shifted by 8 - 1 - 2 = 5.
        const unsigned int index = stored[bit / 8] >> (8 - bits - bit % 8) & mask;
        putPixel(out + x * 4, palette[index]);
    }
}

bool expandRunLength(const unsigned char* data, std::size_t size, int indexBits, std::size_t width,
                     std::size_t height, const RunTarget& target) {
    if (target.pixels != nullptr) {
        // Filled before expanding, because moves and early end codes can leave pixels that no run
        // writes.
        for (std::size_t i = 0; i < width * height; ++i) {
            putPixel(target.pixels + i * 4, target.palette[0]);
        }
    }
    return RunExpander(data, size, indexBits, width, height, target).run();
}

}  // namespace Mivo::BmpPixels
