// Harness: the manifest reader with everything it loads. The input is the
// manifest; the scratch folder (the working folder) holds one small file of
// each kind under the names the seeds use, so the loaders behind it run too.
#include <GL/gl.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/gl_api.h"
#include "render/gl_extensions.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "fuzz_support.h"
#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"

namespace {

void writeText(const char* name, const char* text) {
    fuzzing::writeScratchFile(name, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// A 2 x 2 uncompressed 24-bit BMP.
void writeBmp(const char* name) {
    std::vector<uint8_t> bmp(54 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, 16);
    for (size_t i = 54; i < bmp.size(); ++i) bmp[i] = uint8_t(i * 37);
    fuzzing::writeScratchFile(name, bmp.data(), bmp.size());
}

void writeModel(const char* name) {
    models::E3DFile file;
    file.colour[0] = file.colour[1] = file.colour[2] = file.colour[3] = 1.0f;
    file.recordCount = 2;
    models::E3DRecord record;
    record.kind = 1;
    record.n = 3;
    record.params = {1.0f, 1.0f, 1.0f};
    file.records.push_back(record);
    const std::vector<uint8_t> bytes = models::writeE3D(file);
    fuzzing::writeScratchFile(name, bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::ensureHeadlessGL();
    if (!render::loadGLExtensions()) std::abort();
    if (chdir(fuzzing::scratchFolder().c_str()) != 0) std::abort();
    models::reserveDisplayLists();
    assets::shaderLogsEnabled = false;
    writeBmp("a.bmp");
    writeModel("m.e3d");
    // One triangle, one frame: F, V, K, corners with coordinates, positions.
    writeText("t.h", "1,3,1,\n0,0,0,1,0,2,1,1,\n0,0,0,1,0,0,0,1,0,\n");
    writeText("v.vert", "uniform float time;\nvoid main(){ gl_Position = ftransform(); }\n");
    writeText("f.frag", "uniform vec4 tint,glow;\nuniform sampler2D tex;\nvoid main(){ gl_FragColor = tint; }\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::writeScratchFile("data.txt", data, size);
    assets::loadManifest("data.txt");
    for (int i = 0; i < assets::textureCount; ++i)
        if (assets::manifestTextures[size_t(i)]) glDeleteTextures(1, &assets::manifestTextures[size_t(i)]);
    // Programs and their shaders too: every load makes new ones, and Mesa keeps what is not deleted.
    for (assets::ShaderProgram& p : assets::shaderPrograms) {
        if (p.program) render::glDeleteProgram(p.program);
        if (p.vertexShader) render::glDeleteShader(p.vertexShader);
        if (p.fragmentShader) render::glDeleteShader(p.fragmentShader);
        p.program = p.vertexShader = p.fragmentShader = 0;
    }
    for (int h = 0; h < models::hModelCount; ++h) models::clearHModel(h);
    models::hModelCount = 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    return 0;
}
