// Writes the sample's .H model, a pulsing jellyfish, in the exporter's text
// form: face count, vertex count, frame count, then per face three corners of
// (vertex index, u, v), then every frame's vertex positions; every value ends
// with a comma, laid out as a C array initialiser.
//
//   make_jellyfish OUT.h
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Segments = 14;  // around the bell
constexpr int Rings = 6;      // from the top down to the rim
constexpr int Tentacles = 7;
constexpr int TentacleSteps = 8;
constexpr int Frames = 8;     // one pulse; the last frame leads back into the first
constexpr double Pi = 3.14159265358979323846;

struct Face {
    int v[3];
    double uv[3][2];
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jellyfish OUT.h\n");
        return 2;
    }
    // Vertices: the top pole, Rings rings of the bell, then two per tentacle step.
    const int bellVertices = 1 + Rings * Segments;
    const int vertexCount = bellVertices + Tentacles * (TentacleSteps + 1) * 2;
    auto ringVertex = [](int ring, int seg) { return 1 + ring * Segments + (seg % Segments); };

    std::vector<Face> faces;
    for (int s = 0; s < Segments; ++s) {
        const double u0 = static_cast<double>(s) / Segments, u1 = static_cast<double>(s + 1) / Segments;
        faces.push_back({{0, ringVertex(0, s + 1), ringVertex(0, s)}, {{0.5, 0}, {u1, 1.0 / Rings}, {u0, 1.0 / Rings}}});
        for (int r = 0; r + 1 < Rings; ++r) {
            const double v0 = static_cast<double>(r + 1) / Rings, v1 = static_cast<double>(r + 2) / Rings;
            faces.push_back({{ringVertex(r, s), ringVertex(r, s + 1), ringVertex(r + 1, s + 1)}, {{u0, v0}, {u1, v0}, {u1, v1}}});
            faces.push_back({{ringVertex(r, s), ringVertex(r + 1, s + 1), ringVertex(r + 1, s)}, {{u0, v0}, {u1, v1}, {u0, v1}}});
        }
    }
    for (int t = 0; t < Tentacles; ++t)
        for (int k = 0; k < TentacleSteps; ++k) {
            const int a = bellVertices + (t * (TentacleSteps + 1) + k) * 2;
            const double v0 = static_cast<double>(k) / TentacleSteps, v1 = static_cast<double>(k + 1) / TentacleSteps;
            faces.push_back({{a, a + 1, a + 3}, {{0, v0}, {1, v0}, {1, v1}}});
            faces.push_back({{a, a + 3, a + 2}, {{0, v0}, {1, v1}, {0, v1}}});
        }

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "make_jellyfish: %s: cannot write\n", argv[1]);
        return 1;
    }
    // No comments in the output: letters e and digits in them would join the numbers.
    std::fprintf(out, "{\n%zu, %d, %d,\n", faces.size(), vertexCount, Frames);
    for (const Face& f : faces) {
        for (int c = 0; c < 3; ++c) std::fprintf(out, "%d, %.4f, %.4f, ", f.v[c], f.uv[c][0], f.uv[c][1]);
        std::fprintf(out, "\n");
    }
    for (int frame = 0; frame < Frames; ++frame) {
        const double phase = 2 * Pi * frame / Frames;
        const double squeeze = 1.0 - 0.22 * (0.5 + 0.5 * std::sin(phase)); // bell narrows and
        const double lift = 0.25 * (0.5 + 0.5 * std::sin(phase));           // grows taller as it pushes
        std::fprintf(out, "%.4f, %.4f, %.4f,\n", 0.0, 1.0 + lift, 0.0);
        for (int r = 0; r < Rings; ++r) {
            const double polar = (r + 1) * (Pi * 0.5 / Rings) * 1.05;
            for (int s = 0; s < Segments; ++s) {
                const double az = 2 * Pi * s / Segments;
                const double radius = std::sin(polar) * squeeze * (1.0 + 0.05 * std::sin(3 * az + phase));
                std::fprintf(out, "%.4f, %.4f, %.4f, ", radius * std::cos(az), std::cos(polar) * (1.0 + lift), radius * std::sin(az));
            }
            std::fprintf(out, "\n");
        }
        for (int t = 0; t < Tentacles; ++t) {
            const double az = 2 * Pi * (t + 0.5) / Tentacles;
            for (int k = 0; k <= TentacleSteps; ++k) {
                const double depth = static_cast<double>(k) / TentacleSteps;
                const double wave = 0.18 * depth * std::sin(phase - depth * 4.0 + t);
                const double radius = 0.55 * squeeze * (1.0 - 0.3 * depth) + wave;
                const double y = -0.1 - depth * 2.2 + lift * 0.5 * depth;
                const double x = radius * std::cos(az), z = radius * std::sin(az);
                const double w = 0.06 * (1.0 - depth * 0.8);
                std::fprintf(out, "%.4f, %.4f, %.4f, %.4f, %.4f, %.4f, ", x - w * std::sin(az), y, z + w * std::cos(az),
                             x + w * std::sin(az), y, z - w * std::cos(az));
            }
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(out, "}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
