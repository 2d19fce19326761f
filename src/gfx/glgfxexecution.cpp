// Drawing the queue: runs of like commands, each drawn by one client-array call, the sampling
// each blit needs, the transformed blits and the text.

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "gfx/glcheck.h"
#include "gfx/glgfxcolor.h"
#include "gfx/glgfxcommand.h"
#include "gfx/glgfxsampling.h"
#include "gfx/glscreenprojection.h"
#include "gfx/gltexturespan.h"
#include "gfx/glvertexbatch.h"

namespace Mivo {

namespace {

constexpr unsigned int no_texture = ~0u;  // no texture has this name
constexpr GLbitfield all_attribute_groups = 0xFFFFF;
constexpr float line_offset = 0.375f;  // moves line ends off the pixel edges
// Outline corners sit off the pixel centres as line ends do: on a centre, rounding decided
// per screen size whether a corner was drawn.
constexpr float outline_offset = 0.375f;
// A one-pixel outline has no length: its top edge reaches to the pixel's right side instead,
// which covers the pixel once and leaves the way back without a fragment.
constexpr float single_pixel_reach = 1.0f;
constexpr float half = 0.5f;  // odd-sized surfaces are centred on a pixel, not between two

// Kinds whose vertices gather in the batch until endRun draws them. Clip changes and transformed
// blits are not among them, so endRun has nothing to draw for those.
bool isRunKind(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_LINE || kind == GLGFXDEVICE_COMMAND_BOX ||
           kind == GLGFXDEVICE_COMMAND_SOLID_BOX || kind == GLGFXDEVICE_COMMAND_BLIT ||
           kind == GLGFXDEVICE_COMMAND_BLIT_RANGED || kind == GLGFXDEVICE_COMMAND_PRINT_AT;
}

// Both box kinds are quads; the polygon mode set in openRun decides between an outline and a
// filled box.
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

// The leading pair stays zero because lines and boxes are drawn with texturing off.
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
    // Going through uint16 undoes the sign: position 40000 is stored as -25536 and comes back as
    // 40000.
    const int x1 = static_cast<std::uint16_t>(command.second.source_from.x);
    const int y1 = static_cast<std::uint16_t>(command.second.source_from.y);
    const int x2 = static_cast<std::uint16_t>(command.third.source_to.x);
    const int y2 = static_cast<std::uint16_t>(command.third.source_to.y);
    // Both corners belong to the rectangle, hence the + 1: from 8 to 15 is 8 pixels.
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

// A quad 5 wide centred on a whole coordinate runs from -2.5 to 2.5; the half moves its edges onto
// pixel borders. A width of 4 needs no shift.
float oddSizeShift(int size) {
    return size % 2 != 0 ? half : 0.0f;
}

bool isUnitScale(const GlGfxCommand& command) {
    // A scale of -1 mirrors the image but still maps one texel to one pixel, so the sign is
    // ignored.
    return std::fabs(command.scale_x) == 1.0f && std::fabs(command.scale_y) == 1.0f;
}

// The rotated kinds shift by the whole surface's parity; a source rectangle of the other
// parity then lands on half pixels.
bool centresOnPixels(const GlGfxCommand& command) {
    // Example: a source 5 wide from a surface 64 wide gets no shift and has edges at -2.5 and 2.5,
    // so this is false. From a surface 65 wide the shift of 0.5 gives -2 and 3, which fits.
    const BlitSource source = sourceOf(command);
    return source.width % 2 == command.surface->getWidth() % 2 &&
           source.height % 2 == command.surface->getHeight() % 2;
}

// Whether every pixel the blit covers shows exactly one texel at its centre.
bool landsOneToOne(const GlGfxCommand& command) {
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_BLIT:
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        // Plain blits are placed at whole coordinates in natural size, so they fit the pixel grid
        // by construction.
        return true;
    case GLGFXDEVICE_COMMAND_BLIT_SCALED:
    case GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED:
        return isUnitScale(command);
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED:
    case GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED:
        // Just an exact 0 counts as unrotated; an angle of 360 is treated as a rotation.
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
    // Sets up the matrix for a quad centred on the origin, as executeTransformed builds it. The
    // caller must have pushed the matrix, since this multiplies into the current one.
    const float x = command.first.at.x;
    const float y = command.first.at.y;
    if (!isRotatedBlit(command.kind)) {
        // Moves to the centre of the scaled image: x = 10, width 5 and scale 2 give 15, and the
        // quad then covers 10 to 20. With scale -2 the absolute value keeps the centre at 15, so
        // the image is mirrored in place.
        GL_CHECKED(glTranslatef(
            x + static_cast<float>(source.width) / 2.0f * std::fabs(command.scale_x),
            y + static_cast<float>(source.height) / 2.0f * std::fabs(command.scale_y), 0.0f));
        GL_CHECKED(glScalef(command.scale_x, command.scale_y, 0.0f));
        return;
    }
    // The shift follows the surface's size even when only part of it is drawn, which is why
    // centresOnPixels compares the two parities.
    GL_CHECKED(glTranslatef(x + oddSizeShift(command.surface->getWidth()),
                            y + oddSizeShift(command.surface->getHeight()), 0.0f));
    // GL applies the last matrix call to the vertices first: the quad is scaled, then turned by
    // degrees, then moved into place.
    GL_CHECKED(glRotatef(command.angle, 0.0f, 0.0f, 1.0f));
    if (isScaledBlit(command.kind)) {
        GL_CHECKED(glScalef(command.scale_x, command.scale_y, 0.0f));
    }
}

}  // namespace

// The primitive run open while the queue is drawn: its kind (none when 0), whether blending
// is on for it, and the font of a run of texts.
struct GlGfxDevice::Run {
    GLGFXDEVICE_COMMAND kind = GLGFXDEVICE_COMMAND_NONE;
    bool blending = false;
    GlGfxFont* font = nullptr;
};

// Walks the queue in recorded order and joins neighbours of one kind into a run. openRun sets the
// GL state for a new kind, continueRun adds each command's vertices, and endRun draws them. Order
// is kept, so later commands still cover earlier ones.
void GlGfxDevice::executeCommands() {
    if (window_ == nullptr) {
        flushCommands();  // no context to draw into
        return;
    }
    setupExecutionEnvironment();
    Run run;
    for (unsigned int index = 0; index < command_count_; ++index) {
        const GLGFXDEVICE_COMMAND kind = commands_[index].kind;
        // A tint does not end the run: it is copied into the vertices of blits added afterwards,
        // so blits already in the batch keep their old colour.
        if (kind == GLGFXDEVICE_COMMAND_SET_TINTING_COLOR) {
            applyTint(commands_[index].first.tint);
            continue;
        }
        if (kind != run.kind) {
            openRun(run, index);
            // openRun has drawn a transformed blit completely and left no run open, so the command
            // must not be handled again.
            if (run.kind == GLGFXDEVICE_COMMAND_NONE) {
                continue;
            }
        }
        continueRun(run, index);
    }
    // The last run has no successor to close it, so its vertices would stay undrawn without this.
    endRun(run);
    restoreOldEnvironment();
    flushCommands();
}

// Saves the caller's GL state and sets the baseline the runs build on. Each push here is undone in
// restoreOldEnvironment.
void GlGfxDevice::setupExecutionEnvironment() {
    GL_CHECKED(glPushAttrib(all_attribute_groups));
    // Attribute groups leave the client arrays out; the batches change those.
    GL_CHECKED(glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT));
    // Must follow the client push above, or the caller's array settings would be lost.
    GlVertexBatch::enableArrays();
    GL_CHECKED(glDisable(GL_LIGHTING));
    GL_CHECKED(glDisable(GL_DEPTH_TEST));
    GL_CHECKED(glDisable(GL_TEXTURE_2D));
    GL_CHECKED(glEnable(GL_BLEND));
    GL_CHECKED(glShadeModel(GL_SMOOTH));
    GL_CHECKED(glDisable(GL_LINE_SMOOTH));
    GL_CHECKED(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    GL_CHECKED(glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST));
    // The binding may have changed since the last queue was drawn, so the remembered name is not
    // usable; this value makes the first bindTexture call really bind.
    bound_texture_ = no_texture;
    pushScreenProjection(screen_width_, screen_height_);
    GL_CHECKED(glEnable(GL_SCISSOR_TEST));
    // The clip region outlives the queue that set it, so the new frame starts with the one last in
    // force.
    setScissorBox();
}

// Pops in the reverse order of the pushes in setupExecutionEnvironment.
void GlGfxDevice::restoreOldEnvironment() {
    popScreenProjection();
    GL_CHECKED(glPopClientAttrib());
    GL_CHECKED(glPopAttrib());
}

// Draws and closes the open run. With no run open it does nothing, so openRun can call it
// unconditionally.
void GlGfxDevice::endRun(Run& run) {
    if (isRunKind(run.kind)) {
        // The vertices must be drawn while the run's texture, sampling and blending are still set;
        // the lines after this take those away.
        batch_->draw();
        sampling_->restore();
        GL_CHECKED(glDisable(GL_TEXTURE_2D));
        GL_CHECKED(glDisable(GL_BLEND));
        run.blending = false;
    }
    if (run.kind == GLGFXDEVICE_COMMAND_PRINT_AT) {
        bound_texture_ = 0;  // the fonts bound their glyph textures themselves
        run.font = nullptr;
    }
}

void GlGfxDevice::openRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    // The old run has to be drawn before any state below changes, or its vertices would get the
    // new run's settings.
    endRun(run);
    run.kind = command.kind;
    switch (command.kind) {
    // Nothing to set up: endRun has already drawn what came before under the old scissor box, and
    // continueRun applies the new one.
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        // An outlined box is a quad drawn in GL_LINE mode; the mode applies to polygons, so it
        // makes no difference to lines.
        GL_CHECKED(glPolygonMode(
            GL_FRONT_AND_BACK, command.kind == GLGFXDEVICE_COMMAND_SOLID_BOX ? GL_FILL : GL_LINE));
        // Taken from the first command, so the restart check in continueRun finds no change for
        // it.
        run.blending = command.alpha != 1.0f;
        setBlending(run.blending);
        batch_->setPrimitive(primitiveOf(command.kind));
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
        run.blending = command.mode != MIVO_BLIT_MODE_SOLID;
        setBlending(run.blending);
        GL_CHECKED(glEnable(GL_TEXTURE_2D));
        // Bound before the sampling call, which is given the texture's name from bound_texture_.
        bindTexture(command.surface->getTextureHandle());
        sampling_->useOneToOne(bound_texture_);
        batch_->setPrimitive(GL_QUADS);
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        // No texture is bound yet: run.font is null at this point, so the first text binds its
        // font's glyph texture.
        GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
        GL_CHECKED(glEnable(GL_BLEND));
        GL_CHECKED(glEnable(GL_TEXTURE_2D));
        batch_->setPrimitive(GL_QUADS);
        break;
    default:
        // A transformed blit needs its own matrix and cannot share a batch, so it is drawn at once
        // and the run is marked as none.
        executeTransformed(index);
        run.kind = GLGFXDEVICE_COMMAND_NONE;
        break;
    }
}

// Handles each command of a run, the first included. Within one kind, alpha, blit mode or texture
// can still differ, so the restart helpers draw the batch before such a change.
void GlGfxDevice::continueRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        executeSetClippingRegion(index);
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        restartPrimitiveRun(run, index);
        if (command.kind == GLGFXDEVICE_COMMAND_LINE) {
            executeLine(index);
        } else if (command.kind == GLGFXDEVICE_COMMAND_BOX) {
            executeBox(index);
        } else {
            executeSolidBox(index);
        }
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
        restartBlitRun(run, index);
        executeBlit(index);
        break;
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        restartBlitRun(run, index);
        executeBlitRanged(index);
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        executePrintAtFont(run, index);
        break;
    default:
        break;
    }
}

// Opacity decides blending for lines and boxes: the run restarts where that need changes.
void GlGfxDevice::restartPrimitiveRun(Run& run, unsigned int index) {
    // Alphas of 1, 1 and 0.5 make two draws: the first two boxes without blending, then the third
    // with it.
    const bool blended = commands_[index].alpha != 1.0f;
    if (blended != run.blending) {
        batch_->draw();
        run.blending = blended;
        setBlending(blended);
    }
}

// A run of blits shares one texture and one need for blending.
void GlGfxDevice::restartBlitRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    // The waiting quads use the old texture, so they are drawn and its sampling is put back before
    // the new one is bound.
    if (command.surface->getTextureHandle() != bound_texture_) {
        batch_->draw();
        sampling_->restore();
        bindTexture(command.surface->getTextureHandle());
        sampling_->useOneToOne(bound_texture_);
    }
    const bool blended = command.mode != MIVO_BLIT_MODE_SOLID;
    if (blended != run.blending) {
        batch_->draw();
        run.blending = blended;
        setBlending(blended);
    }
}

// Skips the GL call when the texture is already bound. That holds only while bound_texture_ is
// true to GL, which is why endRun resets it after texts.
void GlGfxDevice::bindTexture(unsigned int texture) {
    if (texture != bound_texture_) {
        bound_texture_ = texture;
        GL_CHECKED(glBindTexture(GL_TEXTURE_2D, bound_texture_));
    }
}

// ---- primitives, clipping and tint ----

void GlGfxDevice::applyTint(unsigned int color) {
    // The tint colours blits alone; lines, boxes and texts carry their own colour. It stays in
    // force for later queues until another tint or a clear.
    tint_red_ = channel(color, 16);
    tint_green_ = channel(color, 8);
    tint_blue_ = channel(color, 0);
}

void GlGfxDevice::setScissorBox() {
    // GL counts rows from the bottom and takes a size, not a corner. On a 480-pixel-high screen,
    // (10, 20) to (109, 69) becomes x 10, y 410, width 100, height 50.
    GL_CHECKED(glScissor(clip_x1_, screen_height_ - clip_y2_ - 1, clip_x2_ - clip_x1_ + 1,
                         clip_y2_ - clip_y1_ + 1));
}

void GlGfxDevice::executeSetClippingRegion(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    int x = command.first.at.x;
    int y = command.first.at.y;
    int x2 = command.second.corner.x;
    int y2 = command.second.corner.y;
    sortCorners(x, y, x2, y2);
    // Four zeros mean the whole screen, so a clip region of just the top-left pixel cannot be
    // asked for.
    if (x == 0 && y == 0 && x2 == 0 && y2 == 0) {
        clip_x1_ = 0;
        clip_y1_ = 0;
        clip_x2_ = screen_width_ - 1;
        clip_y2_ = screen_height_ - 1;
        GL_CHECKED(glScissor(0, 0, screen_width_, screen_height_));
        return;
    }
    // A region reaching outside the screen is ignored as a whole, and the previous one stays in
    // force.
    if (x < 0 || x2 > screen_width_ - 1 || y < 0 || y2 > screen_height_ - 1) {
        return;
    }
    clip_x1_ = x;
    clip_y1_ = y;
    clip_x2_ = x2;
    clip_y2_ = y2;
    setScissorBox();
}

void GlGfxDevice::executeLine(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    batch_->add(
        coloured(command.first.at.x + line_offset, command.first.at.y + line_offset, color.rgba));
    batch_->add(coloured(command.second.corner.x + line_offset,
                         command.second.corner.y + line_offset, color.rgba));
}

void GlGfxDevice::executeBox(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    const bool singlePixel = command.first.at.x == command.second.corner.x &&
                             command.first.at.y == command.second.corner.y;
    const float left = command.first.at.x + outline_offset;
    const float top = command.first.at.y + outline_offset;
    // The pixel at (4, 4) gives left 4.375 and right 5.0, whereas a box from 2 to 6 gives 2.375
    // and 6.375.
    const float right = singlePixel ? command.first.at.x + single_pixel_reach
                                    : command.second.corner.x + outline_offset;
    const float bottom = command.second.corner.y + outline_offset;
    // The corners go round the box in order, so the quad's four edges form the outline.
    batch_->add(coloured(left, top, color.rgba));
    batch_->add(coloured(right, top, color.rgba));
    batch_->add(coloured(right, bottom, color.rgba));
    batch_->add(coloured(left, bottom, color.rgba));
}

void GlGfxDevice::executeSolidBox(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    const int left = command.first.at.x;
    const int top = command.first.at.y;
    // The recorded corner is inclusive while a filled quad ends at its far edge: a box from 2 to 4
    // ends at 5 and covers three pixels.
    const int right = left + (command.second.corner.x - left + 1);
    const int bottom = top + (command.second.corner.y - top + 1);
    batch_->add(coloured(static_cast<float>(left), static_cast<float>(top), color.rgba));
    batch_->add(coloured(static_cast<float>(right), static_cast<float>(top), color.rgba));
    batch_->add(coloured(static_cast<float>(right), static_cast<float>(bottom), color.rgba));
    batch_->add(coloured(static_cast<float>(left), static_cast<float>(bottom), color.rgba));
}

// ---- blits and text ----

void GlGfxDevice::executeBlit(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    // The tint is read now, during the walk through the queue, so the blit gets the tint recorded
    // before it. The alpha comes from the command itself.
    const GLfloat rgba[4] = {tint_red_, tint_green_, tint_blue_, command.alpha};
    addPlacedQuad(*batch_, *command.surface, wholeSurface(*command.surface), command.first.at.x,
                  command.first.at.y, rgba);
}

void GlGfxDevice::executeBlitRanged(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const GLfloat rgba[4] = {tint_red_, tint_green_, tint_blue_, command.alpha};
    addPlacedQuad(*batch_, *command.surface, sourceRectangle(command), command.first.at.x,
                  command.first.at.y, rgba);
}

// Draws one scaled or rotated blit by itself, setting the state it needs and switching texturing
// and blending off again. openRun has closed the previous run, so the batch holds no other
// vertices.
void GlGfxDevice::executeTransformed(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    GL_CHECKED(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
    setBlending(command.mode != MIVO_BLIT_MODE_SOLID);
    GL_CHECKED(glEnable(GL_TEXTURE_2D));
    bindTexture(command.surface->getTextureHandle());
    // Otherwise the texture keeps its own sampling, since pixels and texels no longer match one to
    // one.
    if (landsOneToOne(command)) {
        sampling_->useOneToOne(bound_texture_);
    }
    const BlitSource source = sourceOf(command);
    GL_CHECKED(glPushMatrix());
    transformFor(command, source);
    const GLfloat rgba[4] = {tint_red_, tint_green_, tint_blue_, command.alpha};
    batch_->setPrimitive(GL_QUADS);
    // Centred on the origin, so the scaling and rotation from transformFor act about the middle of
    // the image.
    addPlacedQuad(*batch_, *command.surface, source, -static_cast<float>(source.width) / 2.0f,
                  -static_cast<float>(source.height) / 2.0f, rgba);
    // The matrix takes effect when the vertices are drawn, not when they are added, so this must
    // come before the pop.
    batch_->draw();
    GL_CHECKED(glPopMatrix());
    sampling_->restore();
    GL_CHECKED(glDisable(GL_TEXTURE_2D));
    GL_CHECKED(glDisable(GL_BLEND));
}

// Consecutive texts of one font share its glyph texture and one draw.
void GlGfxDevice::executePrintAtFont(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    GlGfxFont* font = static_cast<GlGfxFont*>(command.third.font);
    // Glyphs waiting in the batch belong to the old font's texture and must be drawn before
    // another is bound. This bind goes past bindTexture, so bound_texture_ does not follow it.
    if (font != run.font) {
        batch_->draw();
        run.font = font;
        GL_CHECKED(glBindTexture(GL_TEXTURE_2D, font->glyphTexture()));
    }
    const VertexColor color(command.second.color, command.alpha);
    const String& text = command_texts_[index];
    if (command.utf8) {
        font->addUtf8Text(*batch_, text, command.first.at.x, command.first.at.y, color.rgba);
    } else {
        font->addText(*batch_, text, command.first.at.x, command.first.at.y, color.rgba);
    }
    // The glyph quads are in the batch by now, so the text itself is no longer needed.
    releaseText(index);
}

}  // namespace Mivo
