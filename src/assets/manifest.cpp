/*
 * Reads the manifest in one forward pass and fills the texture, model and shader tables and the
 * music path from it. Every section goes through one ManifestReader, which numbers the tokens,
 * bounds the counts and reports problems. Texture paths are collected first and loaded together,
 * while models and shader pairs are loaded as their paths are read. Entries beyond a table's
 * capacity are read and dropped, so the following section still starts at the right token. When
 * the file ends early, what was loaded before that point stays, and the counts cover only entries
 * that were read.
 */
#include "assets/manifest.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include "assets/textures.h"
#include "render/random.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// The loaders the manifest calls, in one place.
#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "audio/music_stream.h"

namespace assets {

// Only the first textureCount entries belong to the latest load: a new load resets the count and
// leaves older paths beyond it in place. modelPaths and modelCount work the same way.
std::array<PathText, MaxTextures> texturePaths{};
std::array<GLuint, MaxTextures> manifestTextures{};
int32_t textureCount = 0;
std::array<PathText, MaxManifestModels> modelPaths{};
int32_t modelCount = 0;
PathText musicPath{};
// When false, the manifest's music path is still stored in musicPath, but no music is opened.
bool manifestMusicWanted = true;

// The model index is bounded by MaxManifestModels alone and then used on models::modelTable.slots,
// so a smaller table there would be written past its end.
static_assert(MaxManifestModels == models::MaxModels, "the manifest fills the model table slot for slot");

namespace {

// Call with hSlot rising by one from 0: the H model count is set to hSlot + 1, so a lower slot
// loaded later would hide the ones above it.
void loadHModelSlot(int modelIndex, int hSlot, const char* path) {
    models::ModelSlot& slot = models::modelTable.slots[size_t(modelIndex)];
    slot.kind = models::ModelKind::H;
    slot.hSlot = hSlot;
    models::loadHModel(hSlot, path);
    models::hModelCount = hSlot + 1;
}

void loadE3DModelSlot(int modelIndex, const char* path) {
    models::loadE3DModel(path, modelIndex);
    models::ModelSlot& slot = models::modelTable.slots[size_t(modelIndex)];
    slot.hSlot = -1;
    slot.kind = models::ModelKind::E3D;
}

void openManifestMusic(const char* path);

// Reads the manifest token by token, numbering them for the messages.
struct ManifestReader {
    // Borrowed: the reader never closes it, so loadManifest does on each way out after the open.
    std::FILE* file = nullptr;
    const char* path = "";
    int tokenNumber = 0;
    // Once set, next fails without another message, so callers may go on asking for later sections
    // without repeating the report.
    bool ended = false;
    Token token;

    void report(const char* format, ...) {
        char message[platform::ProblemMessageBytes];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        // The finished text goes through "%s", so a percent sign in a path or token is not taken
        // as a format again.
        platform::reportProblem("assets", path, "", "%s", message);
    }

    // The next token into `token`; at the end of the file says what was expected, once.
    bool next(const char* expected) {
        if (ended) return false;
        if (!readToken(file, token)) {
            ended = true;
            // tokenNumber counts tokens already read: after 5 of them the missing one is reported
            // as token 6.
            report("ends early at token %d, where the %s was expected; the rest is not loaded", tokenNumber + 1,
                   expected);
            return false;
        }
        ++tokenNumber;
        if (token.cut) report("token %d longer than %d characters, cut", tokenNumber, MaxTokenLength);
        return true;
    }

    // A count token: a decimal integer, bounded to 0..capacity for loading.
    // `declared` keeps how many entries the file holds, so the rest still lines up.
    bool count(const char* what, int capacity, long& declared, int& used) {
        // False means only that there was no token. A malformed or negative count is reported,
        // gives 0 entries and returns true, so reading goes on.
        declared = 0;
        used = 0;
        if (!next(what)) return false;
        const char* text = token.text.data();
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(text, &end, 10);
        // The whole token must be a number: for "12x" the parse stops at the x, and the count
        // becomes 0 rather than 12.
        if (end == text || *end != '\0') {
            report("token %d: %s '%s' is not a number, read as 0", tokenNumber, what, text);
            return true;
        }
        // Out-of-range values are pulled in before the tests below: too large becomes INT_MAX, too
        // far below zero becomes -1 and takes the negative branch.
        if (errno == ERANGE || value > INT_MAX) value = value < 0 ? -1 : long(INT_MAX);
        if (value < 0) {
            report("token %d: %s %s is negative, read as 0", tokenNumber, what, text);
            return true;
        }
        // With a capacity of 64 and a count of 70, declared is 70 and used is 64: the caller reads
        // 70 entries and keeps 64.
        declared = value;
        used = value > capacity ? capacity : int(value);
        if (value > capacity)
            report("token %d: %s %ld is above %d, only the first %d loaded", tokenNumber, what, value, capacity,
                   capacity);
        return true;
    }
};

// One line for every model the production's work budget left unbuilt: the first
// few by path, the rest counted.
void reportModelsNotBuilt(ManifestReader& reader, const int* indices, int count) {
    constexpr int NamedModels = 8;
    std::string names;
    for (int i = 0; i < count && i < NamedModels; ++i) {
        if (i > 0) names += ", ";
        names += modelPaths[size_t(indices[i])].data();
    }
    // Ten unbuilt models give eight paths followed by "and 2 more".
    if (count > NamedModels) names += " and " + std::to_string(count - NamedModels) + " more";
    reader.report("%d model%s not built (drawn as nothing), past the work all models together may spend (%lld corner "
                  "comparisons or voxel cells): %s",
                  count, count == 1 ? "" : "s", static_cast<long long>(models::MaxModelWorkPerProduction),
                  names.c_str());
}

// The extra byte is the terminator, so token.length must be smaller than the size of PathText.
void copyPath(PathText& out, const Token& token) {
    std::memcpy(out.data(), token.text.data(), size_t(token.length) + 1);
}

// Empties the slot before its files are read, so a pair that cannot be read does not keep the
// program of an earlier load. It only forgets the GL names and deletes nothing.
void clearShaderSlot(ShaderProgram& p) {
    p.vertexShader = 0;
    p.fragmentShader = 0;
    p.program = 0;
    p.uniforms.count = 0;
}

} // namespace

bool isHModelPath(const char* path) {
    const size_t n = std::strlen(path);
    // The length test comes first because the last two characters are indexed: "a.H" matches,
    // "a.hpp" and "h" do not.
    return n >= 2 && path[n - 2] == '.' && (path[n - 1] == 'h' || path[n - 1] == 'H');
}

GLuint loadManifestTexture(const char* path, int i) {
    // Checked in debug builds only; loadManifest keeps to the range through its clamped texture
    // count.
    assert(i >= 0 && i < MaxTextures && "the texture table holds 64 textures");
    manifestTextures[size_t(i)] = loadTextureFile(path);
    return manifestTextures[size_t(i)];
}

void loadManifest(const char* path) {
    // The procedural models built below draw from the same generator: this draw keeps their sequence.
    render::nextRandom();
    glEnable(GL_TEXTURE_2D);
    // Reset before the file is opened, so a manifest that cannot be read leaves empty tables
    // instead of the previous counts.
    textureCount = 0;
    modelCount = 0;
    shaderCount = 0;
    musicPath[0] = '\0';
    platform::FileReadResult opened;
    std::FILE* file = platform::openRegularFile(path, MaxManifestFileBytes, opened);
    if (!file) {
        platform::reportProblem("assets", path, "", "manifest not read: %s; nothing loaded", opened.reason);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    ManifestReader reader;
    reader.file = file;
    reader.path = path;

    // Labels, the texture paths and the model count come before any texture is loaded.
    long declared = 0;
    int used = 0;
    if (reader.next("texture label") && reader.count("texture count", MaxTextures, declared, used)) {
        // textureCount grows only with paths really read: if 10 are declared and the file ends
        // after 4, it is 4.
        for (long i = 0; i < declared && reader.next("texture path"); ++i)
            if (i < used) copyPath(texturePaths[size_t(textureCount++)], reader.token);
    }
    long modelsDeclared = 0;
    int modelsUsed = 0;
    const bool haveModelCount =
        reader.next("model label") && reader.count("model count", MaxManifestModels, modelsDeclared, modelsUsed);

    std::printf("Texture names loaded...\n");
    for (int i = 0; i < textureCount; ++i) {
        std::printf("#%d - Loading texture from image - %s - ", i, texturePaths[size_t(i)].data());
        const GLuint texture = loadManifestTexture(texturePaths[size_t(i)].data(), i);
        // A texture that failed to load is 0, and binding 0 would put these parameters on GL's
        // default texture.
        if (texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            // This filter needs a full mipmap chain; without one GL treats the texture as
            // incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        std::printf("DONE!\n");
    }
    glDisable(GL_TEXTURE_2D);
    // Tested only here so that the textures listed before the missing count are still loaded.
    if (!haveModelCount) {
        std::fclose(file);
        return;
    }

    modelCount = modelsUsed;
    std::printf("\n---------------------\nModels in data.txt: %d\n", modelsUsed);
    int hModels = 0;
    int modelsRead = 0;
    // Models stopped by the production's work budget, named in one line after the last model.
    std::array<int, MaxManifestModels> notBuilt{};
    int notBuiltCount = 0;
    models::beginProductionWork();
    bool reportedHFull = false;
    for (long i = 0; i < modelsDeclared && reader.next("model path"); ++i) {
        // Surplus paths are consumed without loading, so the shader label is the next token.
        if (i >= modelsUsed) continue;
        const int index = modelsRead++;
        copyPath(modelPaths[size_t(index)], reader.token);
        const char* modelPath = modelPaths[size_t(index)].data();
        if (isHModelPath(modelPath)) {
            std::printf("#%d - Loading .H (exported by from Blender) - %s", index, modelPath);
            if (hModels < models::MaxHModels) {
                loadHModelSlot(index, hModels, modelPath);
                ++hModels;
            } else {
                if (!reportedHFull)
                    reader.report("token %d: more than %d .H models, %s and later ones not loaded",
                                  reader.tokenNumber, models::MaxHModels, modelPath);
                reportedHFull = true;
                // The slot stays in the table and in modelCount, so later models keep their
                // manifest numbers.
                models::modelTable.slots[size_t(index)].kind = models::ModelKind::E3D;
                models::modelTable.slots[size_t(index)].hSlot = -1;
            }
        } else {
            std::printf("#%d - Loading .E3D model - %s", index, modelPath);
            loadE3DModelSlot(index, modelPath);
            if (models::modelStoppedByProductionWork()) notBuilt[size_t(notBuiltCount++)] = index;
        }
        std::printf(" - DONE!\n");
    }
    // Replaces the declared number set before the loop, which is too high when the file ended
    // among the model paths.
    modelCount = modelsRead;
    models::endProductionWork();
    if (notBuiltCount > 0) reportModelsNotBuilt(reader, notBuilt.data(), notBuiltCount);

    long pairsDeclared = 0;
    int pairsUsed = 0;
    if (!reader.next("shader label") || !reader.count("shader pair count", MaxShaderPrograms, pairsDeclared, pairsUsed)) {
        std::fclose(file);
        return;
    }
    shaderCount = pairsUsed;
    std::printf("\n---------------------\nShaders in data.txt: %d\n", pairsUsed);
    int pairsRead = 0;
    for (long i = 0; i < pairsDeclared; ++i) {
        if (!reader.next("vertex shader path")) break;
        // A surplus pair is two tokens, and both must be consumed for the music label to line up.
        if (i >= pairsUsed) {
            if (!reader.next("fragment shader path")) break;
            continue;
        }
        ShaderProgram& program = shaderPrograms[size_t(i)];
        clearShaderSlot(program);
        copyPath(program.vertexPath, reader.token);
        // Cleared in case the file ends between the two paths; such a pair is also left out of
        // shaderCount.
        program.fragmentPath[0] = '\0';
        std::printf("#%d - Loading Vertex Shader - %s", int(i), program.vertexPath.data());
        const bool vertexRead = readSourceFile(program.vertexPath.data(), SourceBuffer::Vertex);
        std::printf(" - DONE!\n");
        if (!reader.next("fragment shader path")) break;
        copyPath(program.fragmentPath, reader.token);
        const bool fragmentRead = readSourceFile(program.fragmentPath.data(), SourceBuffer::Fragment);
        std::printf("#%d - Compiling Vertex and Fragment Shader", int(i));
        // A pair with a missing file stays an empty slot: program 0 draws with the fixed pipeline.
        if (vertexRead && fragmentRead) setUP(vertexSourceText.c_str(), fragmentSourceText.c_str(), int(i));
        std::printf(" - DONE!\n");
        std::printf("#%d - Saving Shader Output Log", int(i));
        saveShaderLog(int(i));
        std::printf(" - DONE!\n");
        ++pairsRead;
    }
    shaderCount = pairsRead;

    // If the shader loop stopped at the end of the file, this fails quietly and musicPath stays
    // empty.
    const bool haveMusic = reader.next("music label") && reader.next("music path");
    if (haveMusic) copyPath(musicPath, reader.token);
    std::fclose(file);
    if (haveMusic) openManifestMusic(musicPath.data());
}

namespace {

void openManifestMusic(const char* path) {
    if (!manifestMusicWanted) return;
    if (!audio::musicStream) {
        // Not a problem of the file: a reload leaves the stream alone on purpose and says nothing.
        if (!platform::problemLinesHeld()) {
            // Flushes the progress lines first, so the message appears after them when both
            // streams go to one place.
            std::fflush(stdout);
            std::fprintf(stderr, "assets: %s: no music stream started, music not opened\n", path);
        }
        return;
    }
    audio::openMusic(*audio::musicStream, path);
}

} // namespace

} // namespace assets
