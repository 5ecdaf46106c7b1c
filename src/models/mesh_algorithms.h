// models/mesh_algorithms: the mesh passes whose plain form is quadratic --
// smooth normals, weld, relax and subdivide's midpoint search -- in a fast
// near-linear form that gives the same meshes bit for bit (same vertex indices
// in every face, same positions and normals), next to the plain form kept as
// the reference the tests compare against. The modifier kinds 9 (subdivide),
// 10 (relax) and 11 (weld), the sphere's closing weld, instance's weld and the
// builder's normals all go through the entry points below.
// Depends on mesh building (MeshSlot) and render (distance3).
#pragma once
#include "models/mesh_building.h"

namespace models {

// Routes the entry points below to the plain forms (benchmarks and tests); off by default.
void setLiteralMeshAlgorithms(bool literal);
bool literalMeshAlgorithms();

// Smooth normals: every corner gets the sum over the first MaxFacesPerVertex
// faces (by index) that use its vertex of (face normal / number of those faces).
void computeSmoothNormals(MeshSlot& mesh);
void computeSmoothNormalsFast(MeshSlot& mesh);
void computeSmoothNormalsLiteral(MeshSlot& mesh);
// Flat normals: the face normal in all three corners (linear already).
void computeFlatNormals(MeshSlot& mesh);

// Weld: for every face i and every later face j, corner k of j takes the vertex
// of corner m of i when their positions are within `distance` (distance3 <= d
// for d > 0) or exactly equal (d <= 0); later comparisons see the updated
// corner. Only face indices change; a NaN distance changes nothing.
void weldMesh(MeshSlot& mesh, float distance);
void weldMeshFast(MeshSlot& mesh, float distance);
void weldMeshLiteral(MeshSlot& mesh, float distance);

// Relax by `percent`: every vertex used by two or more faces moves towards the
// mean of those faces' centroids (taken before any vertex moved).
void relaxMesh(MeshSlot& mesh, float percent);
void relaxMeshFast(MeshSlot& mesh, float percent);
void relaxMeshLiteral(MeshSlot& mesh, float percent);

// Vertices subdivide would add (midpoints shared by exactly equal position),
// without changing the mesh: lets the caller check capacity first.
int subdivideNewVertexCount(const MeshSlot& mesh);
// Subdivide: every face splits into four; face f becomes the middle one and
// three faces are appended; a midpoint reuses an earlier midpoint of this pass
// with exactly equal x, y and z. The caller has checked that
// subdivideNewVertexCount more vertices and 3 * faceCount more faces fit.
void subdivideMesh(MeshSlot& mesh);
void subdivideMeshFast(MeshSlot& mesh);
void subdivideMeshLiteral(MeshSlot& mesh);

} // namespace models
