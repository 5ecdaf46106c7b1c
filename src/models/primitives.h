// models/primitives: the kind table of recipe records, the dispatcher that
// runs one record on the working meshes, and the shape generators and mesh
// combiners (plane, box, cylinder, cone, sphere, torus, import, mirrorCopy,
// array, instance, clear, copy, extrude). Modifier kinds go to
// models/modifiers, voxel kinds to models/voxels.
// Every record starts from srand(10); the dispatcher checks mesh and region
// indices against the tables before any kind runs, and each generator checks
// that its result fits the mesh, so a record either runs whole or is skipped
// with one line on standard error.
// Depends on mesh building and render (random generator, numbers, helpers).
#pragma once
#include <array>
#include <cstdint>

#include "models/mesh_building.h"
#include "render/gl_helpers.h"

namespace models {

enum class PrimitiveKind : int {
    Plane = 0,
    Box = 1,
    Cylinder = 2,
    Cone = 3,
    Sphere = 4,
    Torus = 5,
    Rotate = 6,
    Translate = 7,
    Scale = 8,
    Subdivide = 9,
    Relax = 10,
    Weld = 11,
    Flip = 12,
    Jitter = 13,
    DefineRegion = 14,
    SelectRegion = 15,
    Import = 16,
    MapUV = 17,
    DeleteInRegion = 18,
    MirrorCopy = 19,
    NoEffect = 20,
    ScaleUV = 21,
    Array = 22,
    Extrude = 24,
    OffsetUV = 25,
    Wave = 26,
    Instance = 27,
    Clear = 28,
    Copy = 29,
    VoxelAdd = 32,
    VoxelBlur = 33,
    VoxelFractal = 34,
    VoxelBall = 35,
    VoxelReset = 37,
    VoxelSurface = 38,
    VoxelWorms = 39,
    VoxelStamp = 40,
};

// What a parameter indexes; the dispatcher range-checks these before a kind runs.
enum class ParameterRole : uint8_t { Value, WorkMesh, FileMesh, Region, RegionOrNone };

inline constexpr int MaxNamedParameters = 12;

// One row of the kind table: the name used in messages and model JSON, and the
// names of its parameters p0, p1, ... in order.
struct PrimitiveKindInfo {
    int kind;
    const char* name;
    int parameterCount;
    std::array<const char*, MaxNamedParameters> parameters;
    std::array<ParameterRole, MaxNamedParameters> roles;
};

// The row of a kind, or nullptr for kinds that do nothing (20 included).
const PrimitiveKindInfo* primitiveKindInfo(int kind);
// The kind named `name` in the table, or -1.
int primitiveKindByName(const char* name);
// Name for messages: the table's name, or "kind <n>".
const char* primitiveKindName(int kind);

// Runs record recordIndex (1..79) of primitiveRecords as kind `kind`: srand(10),
// index checks, then the kind. Kinds 20, 23, 30, 31, 36, above 40 and negative do nothing.
void runPrimitive(int kind, int recordIndex);

// Rotation of p about axis u through the origin by angleDegrees, with the axis
// used as given (not normalised):
// x' = (uy z - uz y) sin t + ((uy^2 + uz^2) x - (uy y + uz z) ux) cos t + ux (u.p), y' and z' cyclically.
render::Vec3 rotateAboutAxis(const render::Vec3& p, const render::Vec3& axis, float angleDegrees);

// The mean of the three vertex positions of face f.
render::Vec3 faceCentroid(const MeshSlot& mesh, int face);

// Mesh indices of a record: the integer value of parameter p, and whether it names a working mesh.
int meshParameter(const PrimitiveRecord& record, int p);

} // namespace models
