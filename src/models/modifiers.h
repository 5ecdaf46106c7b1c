// models/modifiers: the recipe kinds that rework a working mesh built by
// earlier records, and the selection regions they obey.
// Handles kinds 6 rotate, 7 translate, 8 scale, 9 subdivide, 10 relax,
// 11 weld, 12 flip, 13 jitter, 14 defineRegion, 15 selectRegion, 17 mapUV,
// 18 deleteInRegion, 21 scaleUV, 25 offsetUV and 26 wave; the dispatcher calls
// runModifier for any kind and it answers whether it was one of these.
// Vertex movers change only vertices strictly inside the current region;
// face and texture-coordinate operations ignore it (deleteInRegion excepted).
// weld, relax and subdivide run near-linear forms that give the same meshes
// bit for bit as the plain quadratic ones, kept here as the reference.
// Depends on mesh building (meshes, records, regions, reports), primitives
// (rotation, kind names) and render (random, numbers, distance3).
#pragma once
#include <array>
#include <cstdint>

#include "models/mesh_building.h"
#include "render/gl_helpers.h"

namespace models {

// Runs record `recordIndex` when `kind` is a modifier kind; returns false for
// other kinds. Mesh and region parameters were range-checked by the dispatcher.
bool runModifier(int kind, int recordIndex);

// Regions. Region indices outside the table are the caller's to reject.
void defineRegion(int region, const Region& box);
void selectRegion(int region);

// Vertex movers (vertices strictly inside the current region, tested before the move).
void translate(MeshSlot& mesh, float dx, float dy, float dz);
void scale(MeshSlot& mesh, float sx, float sy, float sz);
void rotate(MeshSlot& mesh, const render::Vec3& axis, float angleDegrees);
// p holds the record's p1 .. p7: amplitudes, frequencies, phase.
void wave(MeshSlot& mesh, const std::array<float, 7>& p);
// srand(seed), then per vertex inside the region by mode: 0 random offset per
// axis, 1 random scale, 2 and 3 the same on a coin toss, others nothing.
void jitter(MeshSlot& mesh, int32_t mode, float amount, int32_t seed);

// Every vertex used by two or more faces moves by percent/100 towards the mean
// of the centroids of its faces (a face counted once however many of its
// corners use the vertex), all centroids taken before any vertex moves.
void relax(MeshSlot& mesh, float percent);
void relaxLiteral(MeshSlot& mesh, float percent);

// Vertices subdivide would add: midpoints of the same exact position are made once.
int subdivideNewVertexCount(const MeshSlot& mesh);
// Every face splits into four (face f becomes the middle one, three are
// appended). Returns false and leaves the mesh unchanged when the result would
// pass MaxMeshVertices or MaxMeshFaces.
bool subdivide(MeshSlot& mesh);
bool subdivideLiteral(MeshSlot& mesh);

// For every face i and later face j, corner k of j takes the vertex of corner
// m of i when their positions are within `distance` (distance3 <= d, d > 0) or
// exactly equal (d <= 0); later comparisons see the updated corner. Only face
// indices change. A NaN distance changes nothing.
// Returns false, leaving the mesh unchanged, when the distance is so large that
// only the all-pairs comparison can do it and that would pass what is left of
// the model's weld work limit.
bool weld(MeshSlot& mesh, float distance);
void weldLiteral(MeshSlot& mesh, float distance);

// Corner comparisons the all-pairs weld may spend on one model (a few seconds):
// a hostile recipe of dozens of such welds must not make loading take minutes.
inline constexpr int64_t MaxWeldComparisonsPerModel = 10'000'000'000;
// Called at the start of every model build (the production's budget runs on).
void resetModelWorkLimits();
// The limit resetModelWorkLimits restores (MaxWeldComparisonsPerModel unless a test lowers it).
void setWeldComparisonLimit(int64_t comparisons);
// Comparisons still allowed for the model being built.
int64_t weldComparisonsLeft();

// Work all the models of one production may spend together (its manifest from
// the first model to the last), in the unit of the weld limit: corner
// comparisons of the all-pairs form, each step of the fast walk counted as one,
// and each voxel grid cell a voxel record visits counted as one (about the same
// time). 64 models each within their own limits took minutes; this admits one
// all-pairs weld of a full mesh (4.8e9), about 12 s at worst
// (bench/models_production_work.cpp), and the sample spends under a thousandth
// of it. A model whose work would pass what is left stops at that record and
// is not built.
inline constexpr int64_t MaxModelWorkPerProduction = 5'000'000'000;
// Starts a production: its whole budget is left. Outside begin and end no
// production limit applies (tools and harnesses that build models one by one).
void beginProductionWork();
void endProductionWork();
// The budget beginProductionWork gives (MaxModelWorkPerProduction unless a test lowers it).
void setProductionWorkLimit(int64_t comparisons);
// Work spent since beginProductionWork, or by the last production once it ended.
int64_t productionWorkSpent();
// True when the model being built, or the last one built, was stopped by the production's limit.
bool modelStoppedByProductionWork();
// Charges work a record has done to the production; when it passes what is
// left, stops the model (and spends what was left). False then.
bool chargeProductionWork(int64_t units);

// Every face (a, b, c) becomes (c, b, a) with corner coordinates 0 and 2 swapped.
void flip(MeshSlot& mesh);
// Removes, keeping the order of the rest, every face with a vertex strictly
// inside the current region; nothing while no region is selected. Vertices are
// kept; later faces move down with their texture coordinates.
void deleteInRegion(MeshSlot& mesh);

// Corner texture coordinates from the corner's vertex position: 1 (x, y),
// 2 (x, z), 3 (z, y), 0 a swirl of x, y and z; other modes nothing.
void mapUV(MeshSlot& mesh, int32_t mode);
void scaleUV(MeshSlot& mesh, float su, float sv);
void offsetUV(MeshSlot& mesh, float du, float dv);

// The first face that names a vertex outside 0 .. vertexCount-1, or -1.
int firstFaceOutOfRange(const MeshSlot& mesh);

} // namespace models
