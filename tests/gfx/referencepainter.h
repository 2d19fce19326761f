#pragma once

// The pictures the drawing calls are defined to give, drawn with nothing but immediate-mode GL:
// one glBegin/glEnd per primitive, textures with a full trilinear mipmap chain, one texture per
// glyph rendered straight with FreeType. The device's frames are compared against these.

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ravoved/gfx/gfxsurface.h>

struct FT_LibraryRec_;

namespace Mivo::Testing {

// An ARGB32 image, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

struct Corners {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// One drawing call of a scene, with the arguments the game passes.
struct Step {
    enum class Kind {
        blit,
        blitRanged,
        scaled,
        scaledRanged,
        rotated,
        rotatedRanged,
        rotatedScaled,
        rotatedScaledRanged,
        line,
        box,
        solidBox,
        text,
        tint,
        clip,
        flush  // the queue executes here, in the middle of the scene
    };
    Kind kind = Kind::flush;
    int image = 0;  // picture or font, by its index
    int x = 0;
    int y = 0;
    Corners area;  // second corner in x2, y2 for lines, boxes and clipping; the source otherwise
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float angle = 0.0f;
    MIVO_BLIT_MODE mode = MIVO_BLIT_MODE_SOLID;
    float alpha = 1.0f;
    unsigned int color = 0;
    std::string text;
};

// A picture as a texture: RGBA texels, padded to powers of two with transparent black.
class ReferenceTexture {
public:
    explicit ReferenceTexture(const Picture& picture);
    ReferenceTexture(const std::vector<unsigned char>& alpha, int width, int height);
    ~ReferenceTexture();
    ReferenceTexture(const ReferenceTexture&) = delete;
    ReferenceTexture& operator=(const ReferenceTexture&) = delete;

    GLuint name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void coordinate(int x, int y) const;   // glTexCoord2d of an image position
    void drawAt(int left, int top) const;  // binds it and draws the whole image there

private:
    void upload(const std::vector<std::uint32_t>& abgr);

    GLuint name_ = 0;
    int width_ = 0;
    int height_ = 0;
    int texture_width_ = 0;
    int texture_height_ = 0;
};

// A font file at one pixel size, every printable code of the first 256 rendered on its own.
class ReferenceFont {
public:
    ReferenceFont(const char* file, unsigned int size);
    ReferenceFont(const ReferenceFont&) = delete;
    ReferenceFont& operator=(const ReferenceFont&) = delete;

    bool ok() const { return ok_; }
    void print(const std::string& text, int x, int y) const;

private:
    struct Glyph {
        bool present = false;
        int width = 0;
        int height = 0;
        int top = 0;
        int left = 0;
        int advance = 0;
        std::unique_ptr<ReferenceTexture> texture;
    };
    void render(FT_LibraryRec_* library, const char* file, unsigned int size);

    std::array<Glyph, 256> glyphs_{};
    int ascent_ = 0;
    int line_height_ = 0;
    bool ok_ = false;
};

// Draws steps into the current frame; tint and clipping persist between executions as on the
// device, each scene starting from white and the whole screen.
class ReferencePainter {
public:
    ReferencePainter(int width, int height, const std::vector<const ReferenceTexture*>& textures,
                     const std::vector<const ReferenceFont*>& fonts);
    void draw(const std::vector<Step>& scene);

private:
    void begin();
    void end();
    void step(const Step& step);
    void clip(const Corners& corners);
    void scissor();
    void primitive(const Step& step);
    void blit(const Step& step);
    void transformedBlit(const Step& step);
    void text(const Step& step);

    int width_;
    int height_;
    std::vector<const ReferenceTexture*> textures_;
    std::vector<const ReferenceFont*> fonts_;
    std::array<float, 3> tint_{1.0f, 1.0f, 1.0f};
    Corners clip_;
};

}  // namespace Mivo::Testing
