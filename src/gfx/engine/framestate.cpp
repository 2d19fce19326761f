/*
 * Swaps whatever GL state is current for one suited to blended 2D drawing, and later puts the old
 * state back. setUp saves in layers: program and vertex array object, attribute groups, client
 * state, texture matrix, then the screen projection. restore undoes these in exactly the reverse
 * order. The object names are held in single members rather than on a stack, so each setUp needs
 * its restore before the next one, or the saved names are overwritten.
 */
#define GL_GLEXT_PROTOTYPES
#include "gfx/engine/framestate.h"

#include <GL/glext.h>

#include <cstdlib>

#include "gfx/engine/screenprojection.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

// The low twenty bits, from GL_CURRENT_BIT (0x1) up to GL_SCISSOR_BIT (0x80000).
constexpr GLbitfield all_attribute_groups = 0xFFFFF;
constexpr int clip_planes = 6;

// Switched off for the frame: each one, left on by a game, changes or hides what is drawn.
constexpr GLenum foreign_capabilities[] = {GL_LIGHTING,
                                           GL_DEPTH_TEST,
                                           GL_TEXTURE_2D,
                                           GL_CULL_FACE,
                                           GL_ALPHA_TEST,
                                           GL_STENCIL_TEST,
                                           GL_FOG,
                                           GL_COLOR_LOGIC_OP,
                                           GL_TEXTURE_1D,
                                           GL_TEXTURE_3D,
                                           GL_TEXTURE_CUBE_MAP,
                                           GL_TEXTURE_GEN_S,
                                           GL_TEXTURE_GEN_T,
                                           GL_TEXTURE_GEN_R,
                                           GL_TEXTURE_GEN_Q,
                                           GL_COLOR_MATERIAL,
                                           GL_POLYGON_STIPPLE,
                                           GL_LINE_STIPPLE,
                                           GL_POLYGON_OFFSET_FILL,
                                           GL_POLYGON_OFFSET_LINE,
                                           GL_COLOR_SUM,
                                           GL_POLYGON_SMOOTH,
                                           GL_LINE_SMOOTH};

// Programs and vertex array objects came with OpenGL 2.0 and 3.0; asking an older context
// about them is an error.
bool hasObjects() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // atoi stops at the first character that is not a digit, so "4.6.0" gives 4 and passes while
    // "2.1" gives 2 and does not. The string is null when no context is current.
    return version != nullptr && std::atoi(version) >= 3;
}

}  // namespace

void GlFrameState::saveObjects() {
    has_objects_ = hasObjects();
    if (!has_objects_) {
        return;
    }
    GL_CHECKED(glGetIntegerv(GL_CURRENT_PROGRAM, &program_));
    GL_CHECKED(glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_));
    if (program_ != 0) {
        // A bound program would replace the fixed-function stages that the rest of setUp
        // configures.
        GL_CHECKED(glUseProgram(0));
    }
    // Before the client state is saved: the saved arrays are those of the default object.
    if (vertex_array_ != 0) {
        GL_CHECKED(glBindVertexArray(0));
    }
}

void GlFrameState::restoreObjects() {
    if (!has_objects_) {
        return;
    }
    if (vertex_array_ != 0) {
        GL_CHECKED(glBindVertexArray(static_cast<GLuint>(vertex_array_)));
    }
    if (program_ != 0) {
        GL_CHECKED(glUseProgram(static_cast<GLuint>(program_)));
    }
}

void GlFrameState::setUp(int width, int height) {
    saveObjects();
    GL_CHECKED(glPushAttrib(all_attribute_groups));
    // Attribute groups leave the client arrays and pixel store out.
    GL_CHECKED(glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS));
    // Texture enables, environment and matrix belong to the active unit, so unit 0 is chosen
    // before any of them is touched.
    GL_CHECKED(glActiveTexture(GL_TEXTURE0));
    GlVertexBatch::enableArrays();
    for (GLenum capability : foreign_capabilities) {
        GL_CHECKED(glDisable(capability));
    }
    for (int plane = 0; plane < clip_planes; ++plane) {
        GL_CHECKED(glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + plane)));
    }
    GL_CHECKED(glEnable(GL_BLEND));
    GL_CHECKED(glShadeModel(GL_SMOOTH));
    GL_CHECKED(glBlendEquation(GL_FUNC_ADD));
    // A source alpha of 0.25 gives a quarter of the new colour plus three quarters of what is
    // there.
    GL_CHECKED(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    GL_CHECKED(glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST));
    GL_CHECKED(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    GL_CHECKED(glDrawBuffer(GL_BACK));
    GL_CHECKED(glViewport(0, 0, width, height));
    GL_CHECKED(glLineWidth(1.0f));
    GL_CHECKED(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
    GL_CHECKED(glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.0f));
    // Attribute groups save the matrix mode but not the matrices, so the texture matrix needs a
    // push of its own. Identity lets texture positions through unchanged.
    GL_CHECKED(glMatrixMode(GL_TEXTURE));
    GL_CHECKED(glPushMatrix());
    GL_CHECKED(glLoadIdentity());
    pushScreenProjection(width, height);
}

void GlFrameState::restore() {
    popScreenProjection();
    // The texture matrix is popped while unit 0 is still active; glPopAttrib brings back the
    // game's unit and matrix mode, after which the pop could hit another stack.
    GL_CHECKED(glMatrixMode(GL_TEXTURE));
    GL_CHECKED(glPopMatrix());
    GL_CHECKED(glPopClientAttrib());
    GL_CHECKED(glPopAttrib());
    // Last, so that the client arrays popped above go back to the default object and not into the
    // game's own.
    restoreObjects();
}

}  // namespace Mivo
