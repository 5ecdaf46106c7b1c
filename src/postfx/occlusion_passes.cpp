/*
 * Draws a scene into textures and shades it with full-screen passes, using the bound frame buffer
 * as scratch space: a pass draws a quad there, then copyPassImage moves the result into the
 * texture the next pass samples. renderOccludedScene drives it all and reads the viewport once, so
 * the images share one rectangle. The order matters because occlusion needs depth, normals and
 * colour, the blurs need occlusion, and the composite needs the blurred result. Object drawing is
 * steered through the global aoMode, which must be back at 0 at the end.
 */
#include "postfx/occlusion_passes.h"

#include "postfx/builtin_shaders.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "render/render_targets.h"
#include "scene/scene_renderer.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace postfx {

namespace {

// There is no range check; callers pass the header's target constants.
GLuint target(int index) { return render::renderTargets[static_cast<size_t>(index)]; }

// A clear ignores the viewport, so it also wipes the buffer outside the pass rectangle, in the
// current clear colour.
void clearColourAndDepth() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

// Leaves `unit` active, so the copy that ends a pass binds its target on the last unit used here.
void bindOnUnit(int unit, GLuint texture) {
    render::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    render::glBindTextureEXT(GL_TEXTURE_2D, texture);
}

// Uniforms are looked up by name at every pass.
void setInt(GLuint program, const char* name, int value) {
    // glUniform writes to the program in use, so glUseProgram(program) has to come first. A name
    // the program lacks gives location -1, which GL ignores silently.
    render::glUniform1i(render::glGetUniformLocation(program, name), value);
}
void setFloat(GLuint program, const char* name, float value) {
    render::glUniform1f(render::glGetUniformLocation(program, name), value);
}

void occlusionPass(const OcclusionSettings& settings, const PassRect& rect) {
    clearColourAndDepth();
    const GLuint program = occlusionProgram.program;
    render::glUseProgram(program);
    setInt(program, "colorize", settings.colorize);
    setFloat(program, "amount", OcclusionAmount);
    setFloat(program, "s", settings.sampleSpread);
    setFloat(program, "rad", settings.randomRadius);
    setFloat(program, "min_normaldist", settings.minNormalDist);
    setFloat(program, "min_depthdist", settings.minDepthDist);
    setFloat(program, "depth_mult", settings.depthMult);
    bindOnUnit(0, target(DepthTarget));
    setInt(program, "depthpacked", 0);
    bindOnUnit(1, target(NormalTarget));
    setInt(program, "normal", 1);
    bindOnUnit(2, target(ColourTarget));
    setInt(program, "color", 2);
    render::drawScreenQuad(PassQuadDepth);
    render::glUseProgram(0);
    copyPassImage(target(OcclusionTarget), rect);
}

// direction 0 blurs vertically, 1 horizontally.
void blurPass(const OcclusionSettings& settings, int direction, const PassRect& rect) {
    // OcclusionTarget is both input and output: the quad samples it while drawing into the frame
    // buffer, and only afterwards does the copy replace it. The second call therefore blurs the
    // first one's result.
    clearColourAndDepth();
    glDisable(GL_DEPTH_TEST);
    const GLuint program = blurProgram.program;
    render::glUseProgram(program);
    bindOnUnit(0, target(DepthTarget));
    bindOnUnit(1, target(OcclusionTarget));
    bindOnUnit(2, target(NormalTarget));
    setInt(program, "depthpacked", 0);
    setInt(program, "ao_tex", 1);
    setInt(program, "normaltex", 2);
    setInt(program, "direction", direction);
    setFloat(program, "strength", settings.blurStrength);
    render::drawScreenQuad(PassQuadDepth);
    render::glUseProgram(0);
    copyPassImage(target(OcclusionTarget), rect);
}

// Overwrites ColourTarget with the combined picture, so the plain colour image is gone after this
// pass.
void compositePass(const OcclusionSettings& settings, const PassRect& rect) {
    render::glActiveTexture(GL_TEXTURE0);
    clearColourAndDepth();
    clearColourAndDepth();
    const GLuint program = compositeProgram.program;
    render::glUseProgram(program);
    bindOnUnit(0, target(ColourTarget));
    setInt(program, "col", 0);
    bindOnUnit(1, target(OcclusionTarget));
    setInt(program, "ao", 1);
    setFloat(program, "ao_multiply", settings.aoMultiply);
    render::drawScreenQuad(PassQuadDepth);
    render::glUseProgram(0);
    copyPassImage(target(ColourTarget), rect);
}

} // namespace

OcclusionSettings occlusionSettingsFrom(std::span<const float> p) {
    assert(p.size() >= 13 && "an occluded-scene clip reads P5 to P12");
    // Index 12 is the highest one read, hence 13 entries. Where asserts are compiled out, a
    // shorter array yields all zeros, and an aoMultiply of 0 makes renderOccludedScene skip the
    // passes.
    if (p.size() < 13) return {};
    return {p[5], p[6], p[7], p[8], p[9], p[10], p[11], render::truncToInt32(p[12])};
}

PassRect currentPassRect() {
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

void copyPassImage(GLuint texture, const PassRect& rect) {
    // Bound before the size test, so the texture is left bound even when an empty rectangle copies
    // nothing.
    glBindTexture(GL_TEXTURE_2D, texture);
    if (rect.width <= 0 || rect.height <= 0) return;
    const int32_t screenW = static_cast<int32_t>(render::screenWidth);
    const int32_t screenH = static_cast<int32_t>(render::screenHeight);
    // Clips the rectangle to the display. On 800 x 600, a rectangle at (0, -75) sized 800 x 750
    // keeps x 0 to 800 and y 0 to 600; the texture stays 800 x 750 and the copy lands at offset
    // (0, 75).
    const int32_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int32_t x1 = std::min(rect.x + rect.width, screenW), y1 = std::min(rect.y + rect.height, screenH);
    if (x0 == rect.x && y0 == rect.y && x1 == rect.x + rect.width && y1 == rect.y + rect.height) {
        render::copyFrameToTexture(rect.x, rect.y, rect.width, rect.height);
        return;
    }
    // Outside the display the frame buffer holds nothing defined: start from
    // black and copy what lies inside. The buffer only grows, so a display
    // size allocates once.
    static std::vector<uint8_t> black;
    const size_t bytes = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height) * 4;
    if (black.size() < bytes) black.resize(bytes, 0);
    // Rows of four-byte pixels are multiples of 4 already, so this alignment adds no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, rect.width, rect.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    // A rectangle wholly outside the display skips the copy and leaves the texture black.
    if (x1 > x0 && y1 > y0) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x0 - rect.x, y0 - rect.y, x0, y0, x1 - x0, y1 - y0);
}

void renderOccludedScene(float time, const OcclusionSettings& settings) {
    const PassRect rect = currentPassRect();

    // Colour, depth and normals, drawn over one another: pixels without
    // geometry keep what the colour pass left there.
    scene::renderScene(time, 0);
    copyPassImage(target(ColourTarget), rect);
    render::aoMode = 1;
    scene::renderScene(time, 0);
    copyPassImage(target(DepthTarget), rect);
    render::aoMode = 2;
    scene::renderScene(time, 0);
    copyPassImage(target(NormalTarget), rect);
    render::aoMode = 0;
    // The passes write computed values with a flat quad: a depth test could reject it and blending
    // would mix in the cleared background.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    if (settings.aoMultiply > 0.0f) {
        occlusionPass(settings, rect);
        blurPass(settings, 0, rect);
        blurPass(settings, 1, rect);
        compositePass(settings, rect);
    } else {
        // White stands for no occlusion, so OcclusionTarget holds a valid image for later readers.
        // ColourTarget keeps the plain colour image.
        glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
        clearColourAndDepth();
        copyPassImage(target(OcclusionTarget), rect);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The composite ends with unit 1 active; later code that binds without choosing a unit expects
    // unit 0.
    render::glActiveTexture(GL_TEXTURE0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace postfx
