// The builder: record loop state across models, normals by mode, the
// triangle list, and the display list drawn in a real GL context.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "models/mesh_algorithms.h"
#include "models/recipe.h"
#include "support/gl_test.h"

using namespace models;
using model_testing::build;
using model_testing::Rec;

TEST(MeshBuilding, RegionBoxesCarryOverWhileTheSelectionResets) {
    // Model 1 defines region 3 around face 1 of a plane and leaves it selected.
    build({{14, {3, 0, 1, -1, 1, 0, 1}}});
    EXPECT_EQ(currentRegion, 3);
    // Model 2: nothing selected at its start, so region-mode extrude takes every face.
    build({{0, {0, 1, 1}}, {24, {0, 3, 1, 2, 0, 0, 0, 0, 1, 1, 1, 1}}});
    EXPECT_EQ(currentRegion, -1);
    EXPECT_EQ(workMeshes[0].faceCount, 2 + 2 * 12);
    // Model 3 selects the box defined by model 1: only face 1 is inside.
    build({{0, {0, 1, 1}}, {15, {3}}, {24, {0, 3, 1, 2, 0, 0, 0, 0, 1, 1, 1, 1}}});
    EXPECT_EQ(workMeshes[0].faceCount, 2 + 12);
    EXPECT_FLOAT_EQ(regions[3].xmax, 1);
}

TEST(MeshBuilding, EachBuildStartsFromEmptyWorkingMeshes) {
    build({{1, {4, 1, 1, 1}}});
    EXPECT_EQ(workMeshes[4].faceCount, 12);
    const float x = workMeshes[4].x[0];
    build({});
    EXPECT_EQ(workMeshes[4].vertexCount, 0);
    EXPECT_EQ(workMeshes[4].faceCount, 0);
    EXPECT_EQ(workMeshes[4].c[11], 0);
    EXPECT_EQ(workMeshes[4].x[0], x); // positions are left as they are
}

TEST(MeshBuilding, NormalModes) {
    // Two boxes' worth of shared vertices: a box has 8 vertices in 12 faces.
    build({{1, {0, 2, 2, 2}}});
    MeshSlot& m = workMeshes[0];

    computeNormals(0, 1);
    for (int f = 0; f < m.faceCount; ++f) {
        const render::Vec3 n = faceNormalOf(m, f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.nx[3 * f + k], n[0]);
            EXPECT_EQ(m.ny[3 * f + k], n[1]);
            EXPECT_EQ(m.nz[3 * f + k], n[2]);
        }
    }

    computeNormals(0, 0);
    // Faces 0 (0, 1, 2) and 6 (0, 4, 5) share vertex 0 at their first corner.
    EXPECT_EQ(m.nx[0], m.nx[18]);
    EXPECT_EQ(m.ny[0], m.ny[18]);
    EXPECT_EQ(m.nz[0], m.nz[18]);
    // The corner normal at (-1, -1, -1) points out of the box along (-1, -1, -1).
    EXPECT_LT(m.nx[0], 0);
    EXPECT_LT(m.ny[0], 0);
    EXPECT_LT(m.nz[0], 0);

    m.nx[5] = 123.0f;
    computeNormals(0, -1);
    EXPECT_EQ(m.nx[5], 123.0f);
}

TEST(MeshBuilding, TriangleSoupCollectsEveryWorkingMeshInOrder) {
    build({{0, {2, 2, 2}}, {1, {5, 1, 1, 1}}});
    TriangleSoup soup;
    buildTriangleSoup(soup);
    ASSERT_EQ(soup.triangleCount, 14);
    ASSERT_EQ(soup.corners.size(), 14u * 9);
    // Plane face 0 of mesh 2 first: vertices 0, 1, 2.
    EXPECT_FLOAT_EQ(soup.corners[0], 1);
    EXPECT_FLOAT_EQ(soup.corners[2], -1);
    EXPECT_FLOAT_EQ(soup.corners[3], -1);
    // Then box face 0 of mesh 5: vertices 0, 1, 2 = (-.5, -.5, -.5), (-.5, -.5, .5), (-.5, .5, -.5).
    EXPECT_FLOAT_EQ(soup.corners[18 + 5], 0.5f);
    EXPECT_FLOAT_EQ(soup.corners[18 + 7], 0.5f);
}

class DisplayLists : public testing_support::GLTest {
protected:
    static constexpr int Size = 64;
    void drawSlot(int slot) {
        glViewport(0, 0, Size, Size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 0, 0);
        glCallList(modelTable.slots[slot].displayList);
        glFinish();
    }
};

TEST_F(DisplayLists, ABuiltModelDrawsItsMeshesAndKeepsColourAndTriangles) {
    E3DFile file = model_testing::recipeFile({{1, {0, 2, 2, 2}}}, 1);
    file.colour[0] = 0.25f;
    file.colour[1] = 0.5f;
    buildModel(model_testing::describe(file), 7);
    const ModelSlot& slot = modelTable.slots[7];
    ASSERT_NE(slot.displayList, 0u);
    EXPECT_TRUE(glIsList(slot.displayList));
    EXPECT_EQ(slot.modelColour[1], 0.5f);
    EXPECT_EQ(slot.triangleSoup.triangleCount, 12);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));

    drawSlot(7);
    const auto centre = testing_support::readPixel(Size / 2, Size / 2);
    EXPECT_EQ(centre[0], 255); // the list sets no colour of its own
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(testing_support::readPixel(2, 2)[0], 0); // the 2-unit box covers the middle half only
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplayLists, AModelOfSkippedRecordsHasAnEmptyList) {
    buildModel(model_testing::recipe({{1, {}}, {4, {}}}), 8);
    ASSERT_NE(modelTable.slots[8].displayList, 0u);
    EXPECT_EQ(modelTable.slots[8].triangleSoup.triangleCount, 0);
    drawSlot(8);
    EXPECT_EQ(testing_support::readPixel(Size / 2, Size / 2)[0], 0);
}

TEST_F(DisplayLists, RebuildingASlotReplacesItsList) {
    buildModel(model_testing::recipe({{1, {0, 2, 2, 2}}}), 9);
    buildModel(model_testing::recipe({{0, {0, 1, 1}}}), 9);
    EXPECT_EQ(modelTable.slots[9].triangleSoup.triangleCount, 2);
    drawSlot(9); // a plane seen edge-on from the front: nothing at the centre
    EXPECT_EQ(testing_support::readPixel(Size / 2, Size / 2 + 8)[0], 0);
}

TEST_F(DisplayLists, ReservationGivesSlotZeroTheFirstOfTwoBlocks) {
    reserveDisplayLists();
    const GLuint first = modelTable.slots[0].displayList;
    ASSERT_NE(first, 0u);
    EXPECT_GE(glGenLists(1), first + 2 * ReservedDisplayListBlock);
}
