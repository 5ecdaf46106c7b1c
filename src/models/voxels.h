// models/voxels: the one density grid of the program and the recipe kinds that
// sculpt it and turn it into a blocky surface in working mesh 0.
// Handles kinds 32 voxelAdd, 33 voxelBlur, 34 voxelFractal, 35 voxelBall,
// 37 voxelReset, 38 voxelSurface, 39 voxelWorms and 40 voxelStamp; the
// dispatcher calls runVoxelKind for any kind and it answers whether it was one
// of these. The grid is all zero at start and only voxelReset clears it: it
// carries over from record to record and from model to model.
// Depends on mesh building (working meshes, record table) and render (random, numbers).
#pragma once
#include <array>
#include <cstdint>

#include "models/mesh_building.h"

namespace models {

inline constexpr int VoxelGridSize = 50;
inline constexpr int VoxelCellCount = VoxelGridSize * VoxelGridSize * VoxelGridSize;
// A cell is solid when its density is above this.
inline constexpr int32_t VoxelSolidDensity = 128;
// voxelSurface adds no side once mesh 0 has more faces than this.
inline constexpr int VoxelSurfaceFaceLimit = 23000;
// Work caps far above anything a production asks for; the record reports when hit.
inline constexpr int MaxVoxelBlurPasses = 256;
inline constexpr int MaxVoxelWorms = 256;
// Grid cells tested by one voxelStamp record (vertices x stamp volume).
inline constexpr int64_t MaxVoxelStampCellTests = int64_t{1} << 26;

struct VoxelGrid {
    // Density per cell, index voxelIndex(x, y, z).
    std::array<int32_t, VoxelCellCount> density{};
    // Index in working mesh 0 of the vertex made at grid point (x, y, z), or -1.
    // Starts at 0 like the density: only voxelReset sets -1.
    std::array<int32_t, VoxelCellCount> vertexIndex{};
};

extern VoxelGrid voxelGrid;

constexpr int voxelIndex(int x, int y, int z) { return (x * VoxelGridSize + y) * VoxelGridSize + z; }

// World position of grid coordinate g (the same on every axis).
inline float voxelWorld(int g) { return static_cast<float>(g) / 10.0f - 2.0f; }

// Every density 0 and every vertex index -1.
void voxelReset();
// Every density += amount (wrapping like 32-bit integers).
void voxelAdd(int32_t amount);
// Returns the passes run: fewer than asked when the grid stopped changing (no
// further pass could change it) or when MaxVoxelBlurPasses was reached, which
// sets *capped.
int voxelBlur(int32_t passes, bool* capped = nullptr);
// The literal form: exactly `passes` passes, no early stop.
void voxelBlurLiteral(int32_t passes);
// Adds 100 * strength / distance^2 around the grid-unit centre (25 + p0, 25 + p1, 25 + p2).
void voxelBall(float p0, float p1, float p2, float strength);
// Returns the blobs added (count capped at MaxVoxelWorms).
int voxelWorms(int32_t count, int32_t seed, float strength, int32_t mode, float time);
// Overwrites every cell from the escape count of a quadratic iteration; p holds p0..p6.
void voxelFractal(const std::array<float, 7>& p);
// Sets 255 in the cells within `radius` of every vertex of `mesh`; cells
// outside the grid are skipped. Returns false when MaxVoxelStampCellTests was
// reached (the vertices after that one are not stamped).
// `cellTests`, when given, receives the cell tests made.
bool voxelStamp(const MeshSlot& mesh, int32_t radius, int64_t* cellTests = nullptr);

struct VoxelSurfaceResult {
    int sidesAdded = 0;
    int sidesOverFaceLimit = 0; // skipped: mesh had more than VoxelSurfaceFaceLimit faces
    bool vertexCapacityReached = false; // stopped: mesh could not take four more vertices
};
// Emits the sides between empty cells and solid neighbours into `mesh`
// (working mesh 0 for the recipe kind). Negative margins reach to the grid's
// border; neighbours outside the grid count as empty. A vertex index found in
// the grid is used only when it names an existing vertex of `mesh` standing at
// that grid point: stale indices from an earlier model, or from an earlier
// surface whose vertices have since moved or been cleared, make a new vertex.
// The corner texture coordinates of new faces are 0.
VoxelSurfaceResult voxelSurface(MeshSlot& mesh, int32_t marginX, int32_t marginY, int32_t marginZ);

// Runs record `recordIndex` when `kind` is a voxel kind; returns false for other kinds.
bool runVoxelKind(int kind, int recordIndex);

} // namespace models
