// models/mesh_building: tables, the record loop, normals, display lists and triangle lists.
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "platform/problems.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "models/e3d_file.h"
#include "models/mesh_algorithms.h"
#include "models/primitives.h"
#include "render/numeric.h"

namespace models {

std::array<MeshSlot, MeshCount> fileMeshes;
std::array<MeshSlot, MeshCount> workMeshes;
std::array<PrimitiveRecord, MaxRecords> primitiveRecords;
std::array<Region, RegionCount> regions;
int currentRegion = -1;
ModelTable modelTable;

namespace {
// Placeholder named in reports made before the first build, and for descriptions whose source is
// empty.
std::string buildSource = "(model)";
} // namespace

const std::string& currentModelSource() { return buildSource; }

// The reason is formatted on its own first, cut to 511 characters if longer, and then passed on as
// a "%s" argument, so a percent sign inside it is not read as a format again.
void reportSkippedRecord(int recordIndex, const char* reasonFormat, ...) {
    char reason[512];
    va_list args;
    va_start(args, reasonFormat);
    std::vsnprintf(reason, sizeof reason, reasonFormat, args);
    va_end(args);
    // An index outside the table gives kind -1 instead of reading past primitiveRecords.
    const int kind = recordIndex >= 0 && recordIndex < MaxRecords ? primitiveRecords[recordIndex].kind : -1;
    char place[64];
    // Slot 0 is never used, so table slot 1 is reported as record 0.
    std::snprintf(place, sizeof place, "record %d (%s)", recordIndex - 1, primitiveKindName(kind));
    platform::reportProblem("models", buildSource.c_str(), place, "%s, record skipped", reason);
}

bool insideCurrentRegion(float x, float y, float z) {
    if (currentRegion < 0 || currentRegion >= RegionCount) return true;
    const Region& r = regions[currentRegion];
    // All six comparisons are strict, so a region still at its zero defaults contains no point,
    // and a NaN coordinate counts as outside.
    return r.xmin < x && x < r.xmax && r.ymin < y && y < r.ymax && r.zmin < z && z < r.zmax;
}

bool meshHasRoom(const MeshSlot& mesh, int64_t vertices, int64_t faces) {
    // Adding an int64_t makes the sums 64-bit, so a request for three billion vertices is refused
    // rather than wrapped. Filling a table exactly is allowed: 65530 vertices have room for 6
    // more, not 7.
    return vertices >= 0 && faces >= 0 && mesh.vertexCount + vertices <= MaxMeshVertices &&
           mesh.faceCount + faces <= MaxMeshFaces;
}

int appendVertex(MeshSlot& mesh, float x, float y, float z) {
    assert(mesh.vertexCount < MaxMeshVertices && "caller checks meshHasRoom before appending");
    const int i = mesh.vertexCount++;
    mesh.x[i] = x;
    mesh.y[i] = y;
    mesh.z[i] = z;
    return i;
}

// Leaves the corner normals of the new face unset; they hold old values until computeMeshNormals
// runs over the finished mesh.
int appendFace(MeshSlot& mesh, int a, int b, int c, float u0, float v0, float u1, float v1, float u2, float v2) {
    assert(mesh.faceCount < MaxMeshFaces && "caller checks meshHasRoom before appending");
    const int f = mesh.faceCount++;
    mesh.a[f] = a;
    mesh.b[f] = b;
    mesh.c[f] = c;
    mesh.u[3 * f] = u0;
    mesh.v[3 * f] = v0;
    mesh.u[3 * f + 1] = u1;
    mesh.v[3 * f + 1] = v1;
    mesh.u[3 * f + 2] = u2;
    mesh.v[3 * f + 2] = v2;
    return f;
}

// For (0,0,0), (1,0,0), (0,1,0) the edges are (-1,0,0) and (1,-1,0), giving (0,0,1):
// counterclockwise corners face the viewer, and swapping two corners flips the sign. The length is
// twice the triangle's area, so larger faces weigh more in smooth normals, and a degenerate face
// gives zero.
render::Vec3 faceNormal(const render::Vec3& p0, const render::Vec3& p1, const render::Vec3& p2) {
    const float ax = p0[0] - p1[0], ay = p0[1] - p1[1], az = p0[2] - p1[2];
    const float bx = p1[0] - p2[0], by = p1[1] - p2[1], bz = p1[2] - p2[2];
    return {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
}

render::Vec3 faceNormalOf(const MeshSlot& mesh, int face) {
    return faceNormal(vertexPosition(mesh, mesh.a[face]), vertexPosition(mesh, mesh.b[face]),
                      vertexPosition(mesh, mesh.c[face]));
}

void clearWorkMeshes(int count) {
    assert(count >= 0 && count <= MeshCount && "there are ten working meshes");
    for (int m = 0; m < count; ++m) {
        MeshSlot& mesh = workMeshes[m];
        mesh.vertexCount = 0;
        mesh.faceCount = 0;
        mesh.a.fill(0);
        mesh.b.fill(0);
        mesh.c.fill(0);
    }
}

void computeMeshNormals(MeshSlot& mesh, int normalMode) {
    if (normalMode == 0)
        computeSmoothNormals(mesh);
    else if (normalMode > 0)
        computeFlatNormals(mesh);
}

void computeNormals(int meshIndex, int normalMode) {
    assert(meshIndex >= 0 && meshIndex < MeshCount && "there are ten working meshes");
    computeMeshNormals(workMeshes[meshIndex], normalMode);
}

void compileMesh(int meshIndex, int normalMode) {
    computeNormals(meshIndex, normalMode);
    const MeshSlot& mesh = workMeshes[meshIndex];
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const int k = 3 * f;
        glNormal3f(mesh.nx[k], mesh.ny[k], mesh.nz[k]);
        glTexCoord2f(mesh.u[k], mesh.v[k]);
        glVertex3f(mesh.x[mesh.a[f]], mesh.y[mesh.a[f]], mesh.z[mesh.a[f]]);
        // GL keeps the current normal between vertices, so in the other modes the normal sent with
        // the first corner serves the whole triangle.
        if (normalMode == 0) glNormal3f(mesh.nx[k + 1], mesh.ny[k + 1], mesh.nz[k + 1]);
        glTexCoord2f(mesh.u[k + 1], mesh.v[k + 1]);
        glVertex3f(mesh.x[mesh.b[f]], mesh.y[mesh.b[f]], mesh.z[mesh.b[f]]);
        if (normalMode == 0) glNormal3f(mesh.nx[k + 2], mesh.ny[k + 2], mesh.nz[k + 2]);
        glTexCoord2f(mesh.u[k + 2], mesh.v[k + 2]);
        glVertex3f(mesh.x[mesh.c[f]], mesh.y[mesh.c[f]], mesh.z[mesh.c[f]]);
    }
    glEnd();
}

void reserveDisplayLists() {
    // glGenLists returns the first name of a contiguous block, or 0 on failure, which a model slot
    // reads as having no list.
    const GLuint first = glGenLists(ReservedDisplayListBlock);
    glGenLists(ReservedDisplayListBlock);
    modelTable.slots[0].displayList = first;
}

namespace {

// Reads the description value by value; past its end every value is 0, so a
// short description can never move the reader outside it.
struct DescriptionReader {
    const std::vector<float>& values;
    size_t at = 0;
    float next() { return at < values.size() ? values[at++] : (++at, 0.0f); }
    int nextInt() { return render::truncToInt32(next()); }
};

int clampCount(int value, int capacity) { return value < 0 ? 0 : (value > capacity ? capacity : value); }

} // namespace

int buildGeometry(const ModelDescription& description) {
    // Set before any record runs, because reportSkippedRecord names this source.
    buildSource = description.source.empty() ? std::string("(model)") : description.source;
    // The run loop below visits the whole table and goes by n alone, so records left from a longer
    // previous model would run again without this reset.
    for (PrimitiveRecord& record : primitiveRecords) record = PrimitiveRecord{};

    DescriptionReader in{description.values};
    // The first four values are the model colour, which buildModel reads through a reader of its
    // own.
    for (int i = 0; i < 4; ++i) in.next();
    const int normalMode = in.nextInt();
    const int recordCount = in.nextInt();
    // Two header values are read and dropped to keep the reader in step with the records that
    // follow.
    in.next();
    in.next();
    // The loader never hands over more than the tables hold; the clamps keep a
    // hand-made description inside them too.
    const int records = clampCount(recordCount, MaxRecords);
    // The count includes the unused slot 0: a recordCount of 3 reads two records, into slots 1 and
    // 2.
    for (int j = 1; j < records; ++j) {
        PrimitiveRecord& record = primitiveRecords[j];
        record.kind = in.nextInt();
        const int n = in.nextInt();
        record.n = clampCount(n, MaxRecordParameters);
        for (int p = 0; p < record.n; ++p) record.params[p] = in.next();
    }
    // Every file mesh is read, present or not; once the values run out both counts read as 0 and
    // the mesh is empty.
    for (int m = 0; m < MeshCount; ++m) {
        MeshSlot& mesh = fileMeshes[m];
        mesh.vertexCount = clampCount(in.nextInt(), MaxMeshVertices);
        mesh.faceCount = clampCount(in.nextInt(), MaxMeshFaces);
        for (int i = 0; i < mesh.vertexCount; ++i) {
            mesh.x[i] = in.next();
            mesh.y[i] = in.next();
            mesh.z[i] = in.next();
        }
        for (int f = 0; f < mesh.faceCount; ++f) {
            mesh.a[f] = in.nextInt();
            mesh.b[f] = in.nextInt();
            mesh.c[f] = in.nextInt();
            for (int k = 0; k < 3; ++k) {
                mesh.u[3 * f + k] = in.next();
                mesh.v[3 * f + k] = in.next();
            }
        }
    }

    clearWorkMeshes(MeshCount);
    currentRegion = -1;
    // The limits are reset before the loop because its condition already asks whether the model
    // was stopped. That test comes between records, so whatever the stopping record had built
    // stays in the working meshes.
    resetModelWorkLimits();
    for (int j = 1; j < MaxRecords && !modelStoppedByProductionWork(); ++j)
        if (primitiveRecords[j].n > 0) runPrimitive(primitiveRecords[j].kind, j);
    return normalMode;
}

void buildTriangleSoup(TriangleSoup& soup) {
    int total = 0;
    for (const MeshSlot& mesh : workMeshes) total += mesh.faceCount;
    // Nine floats per triangle: two triangles take 18, and corner b of the second starts at 9 + 3
    // = 12. Positions are copied, so the soup outlives the next build's overwriting of workMeshes.
    soup.corners.assign(static_cast<size_t>(total) * 9, 0.0f);
    soup.triangleCount = total;
    size_t at = 0;
    for (const MeshSlot& mesh : workMeshes) {
        for (int f = 0; f < mesh.faceCount; ++f) {
            for (const int i : {mesh.a[f], mesh.b[f], mesh.c[f]}) {
                soup.corners[at++] = mesh.x[i];
                soup.corners[at++] = mesh.y[i];
                soup.corners[at++] = mesh.z[i];
            }
        }
    }
}

void buildModel(const ModelDescription& description, int modelIndex) {
    assert(modelIndex >= 0 && modelIndex < MaxModels && "the model table has 64 slots");
    const int normalMode = buildGeometry(description);

    // Context state, not part of the list: later drawing inherits it.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Enabled after glColorMaterial, since enabling at once copies the current colour into the
    // material parameters selected at that moment.
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);

    ModelSlot& slot = modelTable.slots[modelIndex];
    // A fresh reader starts again at the first value, so the colour is set even for a model that
    // was stopped.
    DescriptionReader header{description.values};
    for (float& c : slot.modelColour) c = header.next();

    // The previous list goes before the stop test, so a stopped rebuild does not leave the old
    // model on screen. GL ignores the name 0 of a slot not built yet.
    glDeleteLists(slot.displayList, 1);
    if (modelStoppedByProductionWork()) {
        // Not built: the slot draws nothing, as for a model that cannot be read.
        slot.displayList = 0;
        // Drops the previous model's triangles too, so nothing is emitted from a shape that is no
        // longer drawn.
        slot.triangleSoup = TriangleSoup{};
        return;
    }
    slot.displayList = glGenLists(1);
    // GL_COMPILE records without drawing. Normals are computed on the CPU while the list is open,
    // and only the resulting vertex calls are stored.
    glNewList(slot.displayList, GL_COMPILE);
    for (int m = 0; m < MeshCount; ++m) compileMesh(m, normalMode);
    glEndList();

    // Must run before another buildGeometry, which empties the shared working meshes.
    buildTriangleSoup(slot.triangleSoup);
}

} // namespace models
