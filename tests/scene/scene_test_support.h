// Shared by the scene tests: the GL entry points, small scene and program
// fixtures, and a display-list model that fills a rectangle.
#pragma once
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "models/mesh_building.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "scene/scene_data.h"
#include "support/gl_test.h"
#include "tracks/track.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace scene_test {

inline void loadEntryPoints() { testing_support::loadGLEntryPoints(); }

inline std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// Builds manifest shader slot `slot` from the two texts through the real loader.
inline void makeProgram(int slot, const std::string& name, const std::string& vertex, const std::string& fragment) {
    auto& program = assets::shaderPrograms[static_cast<size_t>(slot)];
    const std::string vp = writeFile(name + ".vert", vertex), fp = writeFile(name + ".frag", fragment);
    std::snprintf(program.vertexPath.data(), program.vertexPath.size(), "%s", vp.c_str());
    std::snprintf(program.fragmentPath.data(), program.fragmentPath.size(), "%s", fp.c_str());
    testing::internal::CaptureStdout(); // the loader's progress lines
    assets::setUP(vertex.c_str(), fragment.c_str(), slot);
    testing::internal::GetCapturedStdout();
    assets::shaderCount = std::max(assets::shaderCount, slot + 1);
}

inline const char* const plainVertexShader = "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }\n";

inline void setConstant(tracks::AnimTrack& track, float value) { tracks::resetTrackToConstant(track, value); }

// A screen-filling quad object (kind -2), unlit and untextured, of colour (r, g, b, a).
inline void makeQuad(scene::SceneObject& o, float r, float g, float b, float a = 1.0f) {
    scene::resetSceneObject(o);
    o.kind = static_cast<int32_t>(scene::ObjectKind::ScreenQuad);
    o.lighting = 0;
    o.texturing = 0;
    o.depthTest = 0;
    setConstant(o.track(scene::ObjectTrack::colorR), r);
    setConstant(o.track(scene::ObjectTrack::colorG), g);
    setConstant(o.track(scene::ObjectTrack::colorB), b);
    setConstant(o.track(scene::ObjectTrack::colorA), a);
}

// Model slot `slot` as an E3D model of colour `colour` whose list fills the
// rectangle [x0, x1] x [y0, y1] at depth z.
inline GLuint makeRectangleModel(int slot, float x0, float y0, float x1, float y1, float z,
                                 std::array<float, 4> colour = {1, 1, 1, 1}) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
    glEndList();
    auto& s = models::modelTable.slots[static_cast<size_t>(slot)];
    s = models::ModelSlot{};
    s.displayList = list;
    s.modelColour = colour;
    return list;
}

inline GLint integer(GLenum which) {
    GLint v = 0;
    glGetIntegerv(which, &v);
    return v;
}

inline std::array<float, 16> matrix(GLenum which) {
    std::array<float, 16> m{};
    glGetFloatv(which, m.data());
    return m;
}

// Occurrences of `needle` in `text`.
inline int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A GL test over fresh scene tables: modelview identity, 45-degree projection, black frame.
class SceneGLTest : public testing_support::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        loadEntryPoints();
        scene::resetAllScenes();
        scene::sceneCount = 8;
        assets::modelCount = 8;
        render::currentScene = 0;
        render::currentCamera = 0;
        render::aoMode = 0;
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        render::setPerspective(45.0f);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glNormal3f(0, 0, 1);
    }
    void TearDown() override {
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

} // namespace scene_test
