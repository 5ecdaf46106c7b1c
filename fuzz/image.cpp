// Harness: an image file through the player's texture path (our decoder, the
// size checks and SOIL's upload), in a real headless GL context.
#include <GL/gl.h>
#include <cstdint>
#include <string>

#include "assets/textures.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::ensureHeadlessGL();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::writeScratchFile("fuzz.img", data, size);
    fuzzing::StderrCheck lines("fuzz.img");
    GLuint texture = assets::loadTextureFile(path.c_str());
    if (texture) glDeleteTextures(1, &texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    return 0;
}
