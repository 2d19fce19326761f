#pragma once

#include <cstdint>
#include <functional>

// The size check every image decoder makes right after reading a header, before it takes any
// memory for pixels, so a tiny file that declares a huge image costs nothing.
namespace Mivo::ImageSize {

/// True when an image of width x height may be decoded: both sides positive, the pixels inside
/// the pixel budget (Decoder::setPixelBudget) and, as 32-bit pixels, inside the surfaces' byte
/// cap, and accepted by the limit in place on this thread, if any.
bool isAcceptable(std::int64_t width, std::int64_t height);

/// A caller's own limit on image sizes, in place on this thread while the object lives: a
/// surface puts its texture's limit here around Decoder::getDecoder, so a decoder refuses an
/// image the texture could not hold before decoding it. Scopes nest; the innermost one counts.
class ScopedLimit {
public:
    using Fits = std::function<bool(unsigned int width, unsigned int height)>;

    explicit ScopedLimit(Fits fits);
    ~ScopedLimit();
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

    /// A decoder refused an image for its size while this limit was in place (the budget's or
    /// this limit's), so the file was recognised
    bool hasRefused() const { return refused_; }

private:
    friend bool isAcceptable(std::int64_t width, std::int64_t height);

    Fits fits_;
    ScopedLimit* outer_;  ///< the limit in place before this one
    bool refused_ = false;
};

}  // namespace Mivo::ImageSize
