/*
 * Decides whether an image's declared size may be decoded, from fixed caps, the shared pixel
 * budget and the innermost limit on this thread. Limits form a chain through outer_, so they must
 * end in reverse order of their creation.
 */
#include "imagesize.h"

#include <climits>
#include <utility>

#include <ravoved/decoders/decoder.h>
#include <ravoved/gfx/gfxsurface.h>

namespace Mivo::ImageSize {

namespace {

constexpr std::int64_t widestPixelBytes = 4;

// Per thread: sound streams open their decoders on the audio thread.
thread_local ScopedLimit* current_limit = nullptr;

bool withinBudget(std::int64_t width, std::int64_t height) {
    // The caller has capped both sides at INT32_MAX, so neither this product nor its fourfold
    // below can overflow 64 bits.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return pixels <= Decoder::getPixelBudget() &&
           pixels * widestPixelBytes <= GfxSurface::maxPixelBytes;
}

}  // namespace

ScopedLimit::ScopedLimit(Fits fits) : fits_(std::move(fits)), outer_(current_limit) {
    current_limit = this;
}

ScopedLimit::~ScopedLimit() {
    current_limit = outer_;
}

bool isAcceptable(std::int64_t width, std::int64_t height) {
    ScopedLimit* limit = current_limit;
    // Such sizes count as invalid, not too large, so the limit is not marked as having refused.
    if (width <= 0 || height <= 0) {
        return false;
    }
    const bool accepted =
        width <= INT32_MAX && height <= INT32_MAX && withinBudget(width, height) &&
        (limit == nullptr || !limit->fits_ ||
         limit->fits_(static_cast<unsigned int>(width), static_cast<unsigned int>(height)));
    if (!accepted && limit != nullptr) {
        limit->refused_ = true;
    }
    return accepted;
}

}  // namespace Mivo::ImageSize
