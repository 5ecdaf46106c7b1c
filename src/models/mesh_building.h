// models/mesh_building: the fixed-capacity mesh tables every E3D recipe builds
// into, the record table, selection regions and the model table, and the
// builder that runs a model's records, computes normals and compiles the ten
// working meshes into one display list plus a triangle list for the particles.
// Geometry (unpacking, records, normals, triangle list) is pure code over the
// tables; only reserveDisplayLists, compileMesh and buildModel touch GL.
// Depends on render (random generator, numbers, GL).
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/gl_helpers.h"

namespace models {

struct ModelDescription; // models/e3d_file.h

inline constexpr int MaxMeshVertices = 65536;
inline constexpr int MaxMeshFaces = 32768;
inline constexpr int MaxMeshCorners = 3 * MaxMeshFaces;
inline constexpr int MeshCount = 10;
// Record slot 0 is never used: at most 79 records.
inline constexpr int MaxRecords = 80;
inline constexpr int MaxRecordParameters = 30;
inline constexpr int RegionCount = 16;
inline constexpr int MaxModels = 64;
// Smooth normals average at most this many faces per vertex (the first ones, by face index).
inline constexpr int MaxFacesPerVertex = 256;
// Display-list names reserved at GL start-up, in each of two blocks.
inline constexpr int ReservedDisplayListBlock = 80;

// One mesh. Corner k (0, 1, 2) of face f is entry 3f + k of the corner arrays.
// Invariant kept by every primitive: 0 <= vertexCount <= MaxMeshVertices,
// 0 <= faceCount <= MaxMeshFaces, and a, b, c of faces below faceCount name
// vertices below vertexCount.
struct MeshSlot {
    int vertexCount = 0;
    std::array<float, MaxMeshVertices> x, y, z;
    std::array<float, MaxMeshCorners> nx, ny, nz;
    std::array<float, MaxMeshCorners> u, v;
    int faceCount = 0;
    std::array<int32_t, MaxMeshFaces> a, b, c;
};

// Filled from the model file; read by the import kind.
extern std::array<MeshSlot, MeshCount> fileMeshes;
// Built by the records and compiled; both sets are shared by every model and
// overwritten by the next build.
extern std::array<MeshSlot, MeshCount> workMeshes;

struct PrimitiveRecord {
    int kind = 0;
    int n = 0; // parameters in use, 0..MaxRecordParameters; 0 means the record is skipped
    std::array<float, MaxRecordParameters> params{};
};
extern std::array<PrimitiveRecord, MaxRecords> primitiveRecords;

struct Region {
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
};
// Never cleared: boxes defined by one model stay defined for later models.
extern std::array<Region, RegionCount> regions;
// -1 (no region: every point is inside) or 0..RegionCount-1; -1 at the start of every build.
extern int currentRegion;

// Strictly inside the box of currentRegion (a point on a face is outside); always true for -1.
bool insideCurrentRegion(float x, float y, float z);

enum class ModelKind : int { E3D = 0, H = 1 };

// Corners of the model's triangles for the particle emitters: triangle t has its
// corners at 9t (x, y, z of a), 9t + 3 (b) and 9t + 6 (c). Filled once per build.
struct TriangleSoup {
    std::vector<float> corners;
    int triangleCount = 0;
};

struct ModelSlot {
    GLuint displayList = 0; // 0: none
    std::array<float, 4> modelColour{}; // red, green, blue, alpha (alpha unused in drawing)
    TriangleSoup triangleSoup;
    // Written by the manifest loader, not by the builder.
    ModelKind kind = ModelKind::E3D;
    int hSlot = -1; // -1 for an E3D model, else the .H model slot
};

struct ModelTable {
    std::array<ModelSlot, MaxModels> slots;
};
extern ModelTable modelTable;

// The unnormalised normal (p0 - p1) x (p1 - p2), in single precision.
render::Vec3 faceNormal(const render::Vec3& p0, const render::Vec3& p1, const render::Vec3& p2);
// faceNormal over the positions of face f's vertices a, b, c.
render::Vec3 faceNormalOf(const MeshSlot& mesh, int face);
// Position of vertex i.
inline render::Vec3 vertexPosition(const MeshSlot& mesh, int i) { return {mesh.x[i], mesh.y[i], mesh.z[i]}; }

// vertexCount and faceCount of the first `count` working meshes become 0 and
// all MaxMeshFaces entries of their a, b, c arrays 0; positions, normals and
// texture coordinates are left as they are.
void clearWorkMeshes(int count);

// Fills the corner normals of working mesh meshIndex: 0 smooth (face normals
// averaged per vertex index), positive flat (the face normal in all three
// corners), negative nothing (the corners keep what they hold).
void computeNormals(int meshIndex, int normalMode);
// The same over any mesh (export, tests).
void computeMeshNormals(MeshSlot& mesh, int normalMode);

// computeNormals, then emits the faces of working mesh meshIndex as GL_TRIANGLES
// into the display list being compiled. With flat normals only the first corner
// carries one.
void compileMesh(int meshIndex, int normalMode);

// Called once at GL start-up: reserves two blocks of display-list names and
// gives the first name to model slot 0.
void reserveDisplayLists();

// The pure part of a build: unpacks the description into the record table and
// the file meshes, empties the working meshes, resets currentRegion and runs
// every record with n > 0 in order, stopping when a record passes what is
// left of the production's work budget (modelStoppedByProductionWork, modifiers.h).
// Returns the normal mode of the description.
int buildGeometry(const ModelDescription& description);

// Copies the faces of the ten working meshes into `soup`.
void buildTriangleSoup(TriangleSoup& soup);

// Builds model slot modelIndex from the description: buildGeometry, GL state,
// a new display list with the ten working meshes, modelColour and the triangle list.
// A model stopped by the production's work budget gets neither (drawn as nothing).
void buildModel(const ModelDescription& description, int modelIndex);

// Name of the model being built ("models: <source>: record ..."); set by buildGeometry.
const std::string& currentModelSource();

// Reports a record that is not run, as one line on standard error:
// "models: <source>: record <n> (<kind name>): <reason>, record skipped", <n>
// counted from 0 over the recipe records, as the model JSON's records[n].
void reportSkippedRecord(int recordIndex, const char* reasonFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Room for `vertices` more vertices and `faces` more faces in mesh (counts may be huge or negative).
bool meshHasRoom(const MeshSlot& mesh, int64_t vertices, int64_t faces);

// Appends a vertex and returns its index. The caller has checked meshHasRoom.
int appendVertex(MeshSlot& mesh, float x, float y, float z);
// Appends face (a, b, c) with corner coordinates (u0, v0), (u1, v1), (u2, v2); returns its index.
int appendFace(MeshSlot& mesh, int a, int b, int c, float u0, float v0, float u1, float v1, float u2, float v2);

} // namespace models
