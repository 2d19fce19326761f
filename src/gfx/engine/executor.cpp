// Drawing the queue: runs of commands that share their GL state, each drawn by one client-array
// call, the sampling each blit needs, the transformed blits and the text.

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "gfx/engine/engine.h"

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "gfx/engine/color.h"
#include "gfx/engine/command.h"
#include "gfx/engine/sampling.h"
#include "gfx/engine/screenprojection.h"
#include "gfx/engine/texturespan.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr float line_offset = 0.375f;  // moves line ends off the pixel edges
// Outline corners sit off the pixel centres as line ends do: on a centre, rounding decided
// per screen size whether a corner was drawn.
constexpr float outline_offset = 0.375f;
// A one-pixel outline has no length: its top edge reaches to the pixel's right side instead,
// which covers the pixel once and leaves the way back without a fragment.
constexpr float single_pixel_reach = 1.0f;
constexpr float half = 0.5f;  // odd-sized surfaces are centred on a pixel, not between two

bool isRunKind(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_LINE || kind == GLGFXDEVICE_COMMAND_BOX ||
           kind == GLGFXDEVICE_COMMAND_SOLID_BOX || kind == GLGFXDEVICE_COMMAND_BLIT ||
           kind == GLGFXDEVICE_COMMAND_BLIT_RANGED || kind == GLGFXDEVICE_COMMAND_PRINT_AT;
}

GLenum primitiveOf(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_LINE ? GL_LINES : GL_QUADS;
}

void setBlending(bool on) {
    if (on) {
        GL_CHECKED(glEnable(GL_BLEND));
    } else {
        GL_CHECKED(glDisable(GL_BLEND));
    }
}

BatchVertex coloured(float x, float y, const GLfloat rgba[4]) {
    return {0.0f, 0.0f, {rgba[0], rgba[1], rgba[2], rgba[3]}, x, y};
}

// What a blit draws: width x height image pixels from (x, y) of the surface.
struct BlitSource {
    int x;
    int y;
    int width;
    int height;
};

BlitSource wholeSurface(GlGfxSurface& surface) {
    return {0, 0, surface.getWidth(), surface.getHeight()};
}

// Stored signed; read back as the unsigned positions they were recorded from.
BlitSource sourceRectangle(const GlGfxCommand& command) {
    const int x1 = static_cast<std::uint16_t>(command.second.source_from.x);
    const int y1 = static_cast<std::uint16_t>(command.second.source_from.y);
    const int x2 = static_cast<std::uint16_t>(command.third.source_to.x);
    const int y2 = static_cast<std::uint16_t>(command.third.source_to.y);
    return {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
}

BlitSource sourceOf(const GlGfxCommand& command) {
    return isRangedBlit(command.kind) ? sourceRectangle(command) : wholeSurface(*command.surface);
}

// The image rectangle with its top-left corner at (left, top), at natural size.
void addPlacedQuad(GlVertexBatch& batch, GlGfxSurface& surface, const BlitSource& source,
                   float left, float top, const GLfloat rgba[4]) {
    batch.addQuad(left, top, static_cast<float>(source.width), static_cast<float>(source.height),
                  textureSpanOf(surface, source.x, source.y, source.width, source.height), rgba);
}

float oddSizeShift(int size) {
    return size % 2 != 0 ? half : 0.0f;
}

bool isUnitScale(const GlGfxCommand& command) {
    return std::fabs(command.scale_x) == 1.0f && std::fabs(command.scale_y) == 1.0f;
}

// The rotated kinds shift by the whole surface's parity; a source rectangle of the other
// parity then lands on half pixels.
bool centresOnPixels(const GlGfxCommand& command) {
    const BlitSource source = sourceOf(command);
    return source.width % 2 == command.surface->getWidth() % 2 &&
           source.height % 2 == command.surface->getHeight() % 2;
}

// Whether every pixel the blit covers shows exactly one texel at its centre.
bool landsOneToOne(const GlGfxCommand& command) {
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_BLIT:
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        return true;
    case GLGFXDEVICE_COMMAND_BLIT_SCALED:
    case GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED:
        return isUnitScale(command);
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED:
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED:
        return command.angle == 0.0f && centresOnPixels(command);
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED:
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED:
        return command.angle == 0.0f && isUnitScale(command) && centresOnPixels(command);
    default:
        return false;
    }
}

// Scaled kinds keep their top-left corner at (x, y); the others turn about (x, y).
void transformFor(const GlGfxCommand& command, const BlitSource& source) {
    const float x = command.first.at.x;
    const float y = command.first.at.y;
    if (!isRotatedBlit(command.kind)) {
        GL_CHECKED(glTranslatef(
            x + static_cast<float>(source.width) / 2.0f * std::fabs(command.scale_x),
            y + static_cast<float>(source.height) / 2.0f * std::fabs(command.scale_y), 0.0f));
        GL_CHECKED(glScalef(command.scale_x, command.scale_y, 0.0f));
        return;
    }
    GL_CHECKED(glTranslatef(x + oddSizeShift(command.surface->getWidth()),
                            y + oddSizeShift(command.surface->getHeight()), 0.0f));
    GL_CHECKED(glRotatef(command.angle, 0.0f, 0.0f, 1.0f));
    if (isScaledBlit(command.kind)) {
        GL_CHECKED(glScalef(command.scale_x, command.scale_y, 0.0f));
    }
}

}  // namespace

// Runs merge by the state their commands need, not by their kind: whole and ranged blits of
// one texture share a run_.
GLGFXDEVICE_COMMAND runKindOf(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_RANGED ? GLGFXDEVICE_COMMAND_BLIT : kind;
}

void releaseTextSlot(String& slot) {
    if (slot.size() > GlGfxDevice::textSlotBytes) {
        std::destroy_at(&slot);
        std::construct_at(&slot);
    } else {
        slot = "";
    }
}

void GlEngine::execute() {
    setUpFrame();
    run_ = Run{};
    for (unsigned int index = 0; index < queue_.count; ++index) {
        const GLGFXDEVICE_COMMAND kind = queue_.commands[index].kind;
        if (kind == GLGFXDEVICE_COMMAND_SET_TINTING_COLOR) {
            applyTint(queue_.commands[index].first.tint);
            continue;
        }
        if (runKindOf(kind) != run_.kind) {
            openRun(index);
            if (run_.kind == GLGFXDEVICE_COMMAND_NONE) {
                continue;
            }
        }
        continueRun(index);
    }
    endRun();
    restoreFrame();
    heap_pin_.renew();  // above what the driver took for this frame
}

void GlEngine::setUpFrame() {
    frame_.setUp(queue_.screen_width, queue_.screen_height);
    batch_.forgetTexture(GlVertexBatch::unknownTexture);
    texture_as_is_ = false;
    GL_CHECKED(glEnable(GL_SCISSOR_TEST));
    setScissorBox();
}

void GlEngine::restoreFrame() {
    frame_.restore();
}

void GlEngine::endRun() {
    if (isRunKind(run_.kind)) {
        batch_.restoreSampling();
        GL_CHECKED(glDisable(GL_TEXTURE_2D));
        GL_CHECKED(glDisable(GL_BLEND));
        run_.blending = false;
    }
    if (run_.kind == GLGFXDEVICE_COMMAND_PRINT_AT) {
        batch_.forgetTexture(0);  // a later blit binds its texture again
        run_.font = nullptr;
    }
}

void GlEngine::openRun(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    endRun();
    run_.kind = runKindOf(command.kind);
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        GL_CHECKED(glPolygonMode(
            GL_FRONT_AND_BACK, command.kind == GLGFXDEVICE_COMMAND_SOLID_BOX ? GL_FILL : GL_LINE));
        run_.blending = command.alpha != 1.0f;
        setBlending(run_.blending);
        batch_.setPrimitive(primitiveOf(command.kind));
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
        run_.blending = command.mode != MIVO_BLIT_MODE_SOLID;
        setBlending(run_.blending);
        GL_CHECKED(glEnable(GL_TEXTURE_2D));
        batch_.bindTexture(command.surface->getTextureHandle());
        batch_.useOneToOneSampling();
        batch_.setPrimitive(GL_QUADS);
        useTextureAsIs(blitsTakeTextureAsIs(index));
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
        GL_CHECKED(glEnable(GL_BLEND));
        GL_CHECKED(glEnable(GL_TEXTURE_2D));
        batch_.setPrimitive(GL_QUADS);
        useTextureAsIs(false);  // a text's colour is its glyphs'
        break;
    default:
        executeTransformed(index);
        run_.kind = GLGFXDEVICE_COMMAND_NONE;
        break;
    }
}

void GlEngine::continueRun(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        executeSetClippingRegion(index);
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        restartPrimitiveRun(index);
        if (command.kind == GLGFXDEVICE_COMMAND_LINE) {
            executeLine(index);
        } else if (command.kind == GLGFXDEVICE_COMMAND_BOX) {
            executeBox(index);
        } else {
            executeSolidBox(index);
        }
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
        restartBlitRun(index);
        executeBlit(index);
        break;
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        restartBlitRun(index);
        executeBlitRanged(index);
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        executePrintAtFont(index);
        break;
    default:
        break;
    }
}

// Opacity decides blending for lines and boxes: the run restarts where that need changes.
void GlEngine::restartPrimitiveRun(unsigned int index) {
    const bool blended = queue_.commands[index].alpha != 1.0f;
    if (blended != run_.blending) {
        batch_.draw();
        run_.blending = blended;
        setBlending(blended);
    }
}

// A run of blits shares one texture and one need for blending.
void GlEngine::restartBlitRun(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    const bool blended = command.mode != MIVO_BLIT_MODE_SOLID;
    const bool textureChanges = command.surface->getTextureHandle() != batch_.boundTexture();
    if (!textureChanges && blended == run_.blending) {
        return;
    }
    if (textureChanges) {
        batch_.bindTexture(command.surface->getTextureHandle());
        batch_.useOneToOneSampling();
    }
    if (blended != run_.blending) {
        batch_.draw();
        run_.blending = blended;
        setBlending(blended);
    }
    useTextureAsIs(blitsTakeTextureAsIs(index));
}

// Whether every blit of the run's part that starts here is drawn opaque white: the tints in
// between change no GL state, so such a part still draws with one call.
bool GlEngine::blitsTakeTextureAsIs(unsigned int first) const {
    const GlGfxCommand& start = queue_.commands[first];
    const unsigned int texture = start.surface->getTextureHandle();
    const bool blended = start.mode != MIVO_BLIT_MODE_SOLID;
    bool white = queue_.tint_red == 1.0f && queue_.tint_green == 1.0f && queue_.tint_blue == 1.0f;
    for (unsigned int index = first; index < queue_.count; ++index) {
        const GlGfxCommand& command = queue_.commands[index];
        if (command.kind == GLGFXDEVICE_COMMAND_SET_TINTING_COLOR) {
            white = (command.first.tint & 0xFFFFFF) == 0xFFFFFF;
            continue;
        }
        if (runKindOf(command.kind) != GLGFXDEVICE_COMMAND_BLIT ||
            command.surface->getTextureHandle() != texture ||
            (command.mode != MIVO_BLIT_MODE_SOLID) != blended) {
            break;
        }
        if (!white || command.alpha != 1.0f) {
            return false;
        }
    }
    return true;
}

// The held quads were made for the environment set: they are drawn before it changes.
void GlEngine::useTextureAsIs(bool asIs) {
    if (asIs == texture_as_is_) {
        return;
    }
    batch_.draw();
    GL_CHECKED(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, asIs ? GL_REPLACE : GL_MODULATE));
    texture_as_is_ = asIs;
}

GlEngine::BlitColor GlEngine::blitColor(const GlGfxCommand& command) const {
    return {{queue_.tint_red, queue_.tint_green, queue_.tint_blue, command.alpha}};
}

// ---- primitives, clipping and tint ----

void GlEngine::applyTint(unsigned int color) {
    queue_.tint_red = channel(color, 16);
    queue_.tint_green = channel(color, 8);
    queue_.tint_blue = channel(color, 0);
}

void GlEngine::setScissorBox() {
    GL_CHECKED(glScissor(queue_.clip_x1, queue_.screen_height - queue_.clip_y2 - 1,
                         queue_.clip_x2 - queue_.clip_x1 + 1, queue_.clip_y2 - queue_.clip_y1 + 1));
}

void GlEngine::executeSetClippingRegion(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    int x = command.first.at.x;
    int y = command.first.at.y;
    int x2 = command.second.corner.x;
    int y2 = command.second.corner.y;
    sortCorners(x, y, x2, y2);
    if (x == 0 && y == 0 && x2 == 0 && y2 == 0) {
        queue_.clip_x1 = 0;
        queue_.clip_y1 = 0;
        queue_.clip_x2 = queue_.screen_width - 1;
        queue_.clip_y2 = queue_.screen_height - 1;
        GL_CHECKED(glScissor(0, 0, queue_.screen_width, queue_.screen_height));
        return;
    }
    if (x < 0 || x2 > queue_.screen_width - 1 || y < 0 || y2 > queue_.screen_height - 1) {
        return;
    }
    queue_.clip_x1 = x;
    queue_.clip_y1 = y;
    queue_.clip_x2 = x2;
    queue_.clip_y2 = y2;
    setScissorBox();
}

void GlEngine::executeLine(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    const VertexColor color(command.third.color, command.alpha);
    batch_.add(
        coloured(command.first.at.x + line_offset, command.first.at.y + line_offset, color.rgba));
    batch_.add(coloured(command.second.corner.x + line_offset,
                        command.second.corner.y + line_offset, color.rgba));
}

void GlEngine::executeBox(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    const VertexColor color(command.third.color, command.alpha);
    const bool singlePixel = command.first.at.x == command.second.corner.x &&
                             command.first.at.y == command.second.corner.y;
    const float left = command.first.at.x + outline_offset;
    const float top = command.first.at.y + outline_offset;
    const float right = singlePixel ? command.first.at.x + single_pixel_reach
                                    : command.second.corner.x + outline_offset;
    const float bottom = command.second.corner.y + outline_offset;
    batch_.add(coloured(left, top, color.rgba));
    batch_.add(coloured(right, top, color.rgba));
    batch_.add(coloured(right, bottom, color.rgba));
    batch_.add(coloured(left, bottom, color.rgba));
}

void GlEngine::executeSolidBox(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    const VertexColor color(command.third.color, command.alpha);
    const int left = command.first.at.x;
    const int top = command.first.at.y;
    const int right = left + (command.second.corner.x - left + 1);
    const int bottom = top + (command.second.corner.y - top + 1);
    batch_.add(coloured(static_cast<float>(left), static_cast<float>(top), color.rgba));
    batch_.add(coloured(static_cast<float>(right), static_cast<float>(top), color.rgba));
    batch_.add(coloured(static_cast<float>(right), static_cast<float>(bottom), color.rgba));
    batch_.add(coloured(static_cast<float>(left), static_cast<float>(bottom), color.rgba));
}

// ---- blits and text ----

void GlEngine::executeBlit(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    addPlacedQuad(batch_, *command.surface, wholeSurface(*command.surface), command.first.at.x,
                  command.first.at.y, blitColor(command).rgba);
}

void GlEngine::executeBlitRanged(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    addPlacedQuad(batch_, *command.surface, sourceRectangle(command), command.first.at.x,
                  command.first.at.y, blitColor(command).rgba);
}

void GlEngine::executeTransformed(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
    setBlending(command.mode != MIVO_BLIT_MODE_SOLID);
    GL_CHECKED(glEnable(GL_TEXTURE_2D));
    batch_.bindTexture(command.surface->getTextureHandle());
    if (landsOneToOne(command)) {
        batch_.useOneToOneSampling();
    }
    const BlitSource source = sourceOf(command);
    GL_CHECKED(glPushMatrix());
    transformFor(command, source);
    const BlitColor color = blitColor(command);
    batch_.setPrimitive(GL_QUADS);
    useTextureAsIs(isOpaqueWhite(color.rgba));
    addPlacedQuad(batch_, *command.surface, source, -static_cast<float>(source.width) / 2.0f,
                  -static_cast<float>(source.height) / 2.0f, color.rgba);
    batch_.draw();
    GL_CHECKED(glPopMatrix());
    batch_.restoreSampling();
    GL_CHECKED(glDisable(GL_TEXTURE_2D));
    GL_CHECKED(glDisable(GL_BLEND));
}

// Consecutive texts of one font share its glyph texture and one draw.
void GlEngine::executePrintAtFont(unsigned int index) {
    const GlGfxCommand& command = queue_.commands[index];
    GlGfxFont* font = static_cast<GlGfxFont*>(command.third.font);
    if (font != run_.font) {
        run_.font = font;
        batch_.forgetTexture(GlVertexBatch::unknownTexture);  // a glyph may have bound its own
        batch_.bindTexture(font->glyphTexture());
    }
    const VertexColor color(command.second.color, command.alpha);
    const String& text = queue_.texts[index];
    if (command.utf8) {
        font->addUtf8Text(batch_, text, command.first.at.x, command.first.at.y, color.rgba);
    } else {
        font->addText(batch_, text, command.first.at.x, command.first.at.y, color.rgba);
    }
    releaseTextSlot(queue_.texts[index]);
}

}  // namespace Mivo
