// Measuring and wrapping UTF-8 text with the advances the GL font draws it with.
#include <ravoved/gfx/gfxfont.h>

#include <algorithm>
#include <string>

#include <ravoved/gfx/glgfxfont.h>

#include "gfx/utf8.h"

namespace Mivo {

namespace {

constexpr char32_t line_feed = '\n';
constexpr char32_t space = ' ';

}  // namespace

void GfxFont::getUtf8TextDimensions(const String& text, unsigned int& width, unsigned int& height) {
    width = 0;
    height = 0;
    auto* font = dynamic_cast<GlGfxFont*>(this);
    if (font == nullptr || text.size() == 0) {
        return;
    }
    const auto lineHeight = static_cast<unsigned int>(font->getUtf8LineHeight());
    height = lineHeight;
    unsigned int widest = 0;
    const char* bytes = text.c_str();
    for (std::size_t position = 0; position < text.size();) {
        const char32_t code = nextCodePoint(bytes, text.size(), position);
        if (code == line_feed) {
            widest = std::max(widest, width);
            width = 0;
            height += lineHeight;
            continue;
        }
        width += static_cast<unsigned int>(std::max(0, font->getCodePointAdvance(code)));
    }
    width = std::max(width, widest);
}

unsigned int GfxFont::getUtf8TextWidth(const String& text) {
    unsigned int width = 0;
    unsigned int height = 0;
    getUtf8TextDimensions(text, width, height);
    return width;
}

unsigned int GfxFont::getUtf8TextHeight(const String& text) {
    unsigned int width = 0;
    unsigned int height = 0;
    getUtf8TextDimensions(text, width, height);
    return height;
}

// Greedy: the line grows until a character would pass the width, then breaks at its last
// space or, when it has none, before that character.
String GfxFont::wrapUtf8Text(const String& text, unsigned int width) {
    auto* font = dynamic_cast<GlGfxFont*>(this);
    if (font == nullptr) {
        return text;
    }
    const auto limit = static_cast<long long>(width);
    std::string out;
    long long lineWidth = 0;
    std::size_t lastSpace = std::string::npos;  // in out, on the current line
    long long widthToSpace = 0;                 // line width up to and with that space
    const char* bytes = text.c_str();
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const char32_t code = nextCodePoint(bytes, text.size(), position);
        const long long advance = std::max(0, font->getCodePointAdvance(code));
        if (code == line_feed) {
            lineWidth = 0;
            lastSpace = std::string::npos;
        } else if (advance > 0 && lineWidth > 0 && lineWidth + advance > limit) {
            if (code == space) {
                out += '\n';  // the space that does not fit is the break
                lineWidth = 0;
                lastSpace = std::string::npos;
                continue;
            }
            if (lastSpace != std::string::npos) {
                out[lastSpace] = '\n';
                lineWidth -= widthToSpace;
                lastSpace = std::string::npos;
            }
            if (lineWidth > 0 && lineWidth + advance > limit) {
                out += '\n';
                lineWidth = 0;
            }
        }
        out.append(bytes + start, position - start);
        if (code != line_feed) {
            lineWidth += advance;
        }
        if (code == space) {
            lastSpace = out.size() - 1;
            widthToSpace = lineWidth;
        }
    }
    return String(out);
}

}  // namespace Mivo
