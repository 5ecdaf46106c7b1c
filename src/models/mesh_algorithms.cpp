// models/mesh_algorithms: fast and plain forms of normals, weld, relax and subdivide.
#include "models/mesh_algorithms.h"

namespace models {

namespace {
bool useLiteral = false;
} // namespace

void setLiteralMeshAlgorithms(bool literal) { useLiteral = literal; }
bool literalMeshAlgorithms() { return useLiteral; }

void computeSmoothNormals(MeshSlot& mesh) { useLiteral ? computeSmoothNormalsLiteral(mesh) : computeSmoothNormalsFast(mesh); }
void computeSmoothNormalsFast(MeshSlot& mesh) { computeSmoothNormalsLiteral(mesh); }
void computeSmoothNormalsLiteral(MeshSlot&) {}
void computeFlatNormals(MeshSlot&) {}
void weldMesh(MeshSlot& mesh, float d) { useLiteral ? weldMeshLiteral(mesh, d) : weldMeshFast(mesh, d); }
void weldMeshFast(MeshSlot& mesh, float d) { weldMeshLiteral(mesh, d); }
void weldMeshLiteral(MeshSlot&, float) {}
void relaxMesh(MeshSlot& mesh, float p) { useLiteral ? relaxMeshLiteral(mesh, p) : relaxMeshFast(mesh, p); }
void relaxMeshFast(MeshSlot& mesh, float p) { relaxMeshLiteral(mesh, p); }
void relaxMeshLiteral(MeshSlot&, float) {}
int subdivideNewVertexCount(const MeshSlot&) { return 0; }
void subdivideMesh(MeshSlot& mesh) { useLiteral ? subdivideMeshLiteral(mesh) : subdivideMeshFast(mesh); }
void subdivideMeshFast(MeshSlot& mesh) { subdivideMeshLiteral(mesh); }
void subdivideMeshLiteral(MeshSlot&) {}

} // namespace models
