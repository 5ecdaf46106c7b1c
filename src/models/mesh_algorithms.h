// models/mesh_algorithms: smooth normals in a fast linear form that gives the
// same normals bit for bit as the plain per-vertex scan of every face, kept
// beside it as the reference the tests compare against; flat normals; and the
// switch that routes the builder's quadratic passes (normals here, the closing
// welds of sphere and instance) to their plain forms for benchmarks and tests.
// Weld, relax and subdivide themselves live with the modifier kinds.
// Depends on mesh building (MeshSlot).
#pragma once
#include "models/mesh_building.h"

namespace models {

// Routes computeSmoothNormals and the generators' welds to the plain forms; off by default.
void setLiteralMeshAlgorithms(bool literal);
bool literalMeshAlgorithms();

// Smooth normals: every corner gets the sum, over the first MaxFacesPerVertex
// faces (by index) that use its vertex, of (face normal / number of those faces).
void computeSmoothNormals(MeshSlot& mesh);
void computeSmoothNormalsFast(MeshSlot& mesh);
void computeSmoothNormalsLiteral(MeshSlot& mesh);
// Flat normals: the face normal in all three corners.
void computeFlatNormals(MeshSlot& mesh);

// Weld at distance 0 as the generators end with it (fast or plain by the switch).
void weldCoincident(MeshSlot& mesh);

} // namespace models
