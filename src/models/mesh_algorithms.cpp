// models/mesh_algorithms: fast and plain smooth normals. The fast form makes
// the same floating-point operations in the same order as the plain one, so
// the normals agree to the last bit; it only finds each vertex's faces from a
// table built in one pass instead of scanning every face per vertex.
//
// Sections: switch | adjacency | normals
#include "models/mesh_algorithms.h"

#include "models/modifiers.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace models {

// ---------------------------------------------------------------- switch

namespace {
bool useLiteral = false;
} // namespace

void setLiteralMeshAlgorithms(bool literal) { useLiteral = literal; }
bool literalMeshAlgorithms() { return useLiteral; }

void computeSmoothNormals(MeshSlot& mesh) {
    useLiteral ? computeSmoothNormalsLiteral(mesh) : computeSmoothNormalsFast(mesh);
}

// ---------------------------------------------------------------- adjacency

namespace {

bool faceUses(const MeshSlot& mesh, int f, int i) { return mesh.a[f] == i || mesh.b[f] == i || mesh.c[f] == i; }

void assertFaceIndices(const MeshSlot& mesh) {
#ifndef NDEBUG
    for (int f = 0; f < mesh.faceCount; ++f)
        assert(mesh.a[f] >= 0 && mesh.a[f] < mesh.vertexCount && mesh.b[f] >= 0 && mesh.b[f] < mesh.vertexCount &&
               mesh.c[f] >= 0 && mesh.c[f] < mesh.vertexCount && "faces name existing vertices");
#else
    (void)mesh;
#endif
}

// Faces using each vertex, ascending, each face once, at most `cap` per vertex:
// the faces of vertex i are faces[first[i] .. first[i + 1]).
struct VertexFaces {
    std::array<int, MaxMeshVertices + 1> first;
    std::array<int, MaxMeshCorners> faces;
};
VertexFaces vertexFaces;

void buildVertexFaces(const MeshSlot& mesh, int cap) {
    std::array<int, MaxMeshVertices + 1>& first = vertexFaces.first;
    std::fill(first.begin(), first.begin() + mesh.vertexCount + 1, 0);
    auto forEachDistinct = [&](int f, auto&& visit) {
        const int a = mesh.a[f], b = mesh.b[f], c = mesh.c[f];
        visit(a);
        if (b != a) visit(b);
        if (c != a && c != b) visit(c);
    };
    for (int f = 0; f < mesh.faceCount; ++f)
        forEachDistinct(f, [&](int i) {
            if (first[i + 1] < cap) ++first[i + 1];
        });
    for (int i = 0; i < mesh.vertexCount; ++i) first[i + 1] += first[i];
    static std::array<int, MaxMeshVertices> fill;
    std::copy(first.begin(), first.begin() + mesh.vertexCount, fill.begin());
    for (int f = 0; f < mesh.faceCount; ++f)
        forEachDistinct(f, [&](int i) {
            if (fill[i] < first[i + 1]) vertexFaces.faces[fill[i]++] = f;
        });
}

std::array<render::Vec3, MaxMeshFaces> faceNormals;
std::array<render::Vec3, MaxMeshVertices> vertexNormals;

void computeFaceNormals(const MeshSlot& mesh) {
    for (int f = 0; f < mesh.faceCount; ++f) faceNormals[f] = faceNormalOf(mesh, f);
}

// Sum over the collected faces of (face normal / count), in collection order.
render::Vec3 averageNormal(const int* faces, int count) {
    render::Vec3 sum{0, 0, 0};
    const float n = static_cast<float>(count);
    for (int k = 0; k < count; ++k) {
        const render::Vec3& fn = faceNormals[faces[k]];
        sum[0] += fn[0] / n;
        sum[1] += fn[1] / n;
        sum[2] += fn[2] / n;
    }
    return sum;
}

void writeCornerNormals(MeshSlot& mesh) {
    for (int f = 0; f < mesh.faceCount; ++f) {
        const int corner[3] = {mesh.a[f], mesh.b[f], mesh.c[f]};
        for (int k = 0; k < 3; ++k) {
            const render::Vec3& n = vertexNormals[corner[k]];
            mesh.nx[3 * f + k] = n[0];
            mesh.ny[3 * f + k] = n[1];
            mesh.nz[3 * f + k] = n[2];
        }
    }
}

} // namespace

// ---------------------------------------------------------------- normals

void computeSmoothNormalsFast(MeshSlot& mesh) {
    assertFaceIndices(mesh);
    computeFaceNormals(mesh);
    buildVertexFaces(mesh, MaxFacesPerVertex);
    for (int i = 0; i < mesh.vertexCount; ++i) {
        const int begin = vertexFaces.first[i], end = vertexFaces.first[i + 1];
        vertexNormals[i] = averageNormal(vertexFaces.faces.data() + begin, end - begin);
    }
    writeCornerNormals(mesh);
}

void computeSmoothNormalsLiteral(MeshSlot& mesh) {
    assertFaceIndices(mesh);
    computeFaceNormals(mesh);
    int collected[MaxFacesPerVertex];
    for (int i = 0; i < mesh.vertexCount; ++i) {
        int count = 0;
        for (int f = 0; f < mesh.faceCount && count < MaxFacesPerVertex; ++f)
            if (faceUses(mesh, f, i)) collected[count++] = f;
        vertexNormals[i] = averageNormal(collected, count);
    }
    writeCornerNormals(mesh);
}

void computeFlatNormals(MeshSlot& mesh) {
    assertFaceIndices(mesh);
    for (int f = 0; f < mesh.faceCount; ++f) {
        const render::Vec3 n = faceNormalOf(mesh, f);
        for (int k = 0; k < 3; ++k) {
            mesh.nx[3 * f + k] = n[0];
            mesh.ny[3 * f + k] = n[1];
            mesh.nz[3 * f + k] = n[2];
        }
    }
}



void weldCoincident(MeshSlot& mesh) {
    if (useLiteral)
        weldLiteral(mesh, 0.0f);
    else
        weld(mesh, 0.0f);
}

} // namespace models
