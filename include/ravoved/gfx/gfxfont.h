#pragma once

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/string.h>

namespace Mivo {

class GfxDevice;
class GfxSurface;

/// A font that draws text with a graphics device. Fonts are made by the device (createFont)
/// and handed back to it to be destroyed; text is drawn with the device's printAt. Characters
/// are bytes: codes 160 to 255 stand for the Latin-1 characters U+00A0 to U+00FF.
class MIVO_API GfxFont {
public:
    GfxFont() = default;
    virtual ~GfxFont() {}
    GfxFont(const GfxFont&) = delete;
    GfxFont& operator=(const GfxFont&) = delete;

    virtual bool loadFont(const String& fileName) = 0;  ///< opens a scalable font file
    virtual void setSize(unsigned int size) = 0;        ///< character height in pixels
    /// Draws text into a surface
    virtual void printAt(const String& text, int x, int y, unsigned int color,
                         GfxSurface* surface) = 0;
    /// Draws text on the device's frame
    virtual void printAt(const String& text, int x, int y, unsigned int color,
                         GfxDevice* device) = 0;
    /// The size in pixels of the block the text occupies, one line_height per line.
    virtual void getTextDimensions(const String& text, unsigned int& width,
                                   unsigned int& height) = 0;
    virtual int getAdvance(unsigned char character) = 0;  ///< pen advance in pixels
    virtual int getLeft(unsigned char character) = 0;     ///< pen to the glyph's left edge, pixels

    /// UTF-8 text, as the device's printUtf8At draws it: the block it occupies, one line height
    /// per line as getTextDimensions; 0 x 0 for an empty text or a font that is no GlGfxFont.
    void getUtf8TextDimensions(const String& text, unsigned int& width, unsigned int& height);
    unsigned int getUtf8TextWidth(const String& text);   ///< width of the widest UTF-8 line
    unsigned int getUtf8TextHeight(const String& text);  ///< line height x lines of UTF-8 text
    /// The UTF-8 text with line feeds put in so that each line fits width pixels where it can:
    /// a line breaks at its last space that fits (the space becomes the line feed), a word
    /// wider than the width between two characters (never before one that does not advance,
    /// such as a combining mark). Existing line feeds stay; nothing else changes.
    String wrapUtf8Text(const String& text, unsigned int width);
};

}  // namespace Mivo
