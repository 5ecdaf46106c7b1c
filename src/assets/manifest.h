// assets/manifest: the asset manifest (data/data.txt) and the texture table.
// loadManifest reads it once, on the first frame after the project file, and
// loads each asset as it goes: textures, models (E3D or .H), shader pairs and
// finally the music stream. Everything is addressed afterwards by its position
// in the manifest.
//
// The manifest is a sequence of whitespace-separated tokens (a path is one
// token of at most 511 characters; line breaks mean nothing):
//   label  T  T texture paths
//   label  M  M model paths
//   label  S  S pairs of vertex and fragment source paths
//   label  music path
// Labels are read and ignored. A damaged manifest loads what it can: counts
// are bounded by the tables, and each problem is one line on standard error
// naming the token.
#pragma once
#include "assets/shader_programs.h"

#include <GL/gl.h>
#include <array>
#include <cstdint>

namespace assets {

inline constexpr int MaxTextures = 64;
// Largest manifest read: a full one is a few hundred kilobytes.
inline constexpr size_t MaxManifestFileBytes = size_t{16} << 20;
inline constexpr int MaxManifestModels = 64;

using PathText = std::array<char, PathBytes>;

extern std::array<PathText, MaxTextures> texturePaths;
// Texture i of the manifest; 0 when its image could not be loaded.
extern std::array<GLuint, MaxTextures> manifestTextures;
extern int32_t textureCount;
extern std::array<PathText, MaxManifestModels> modelPaths;
// Number of model slots the manifest filled (read by scene rendering).
extern int32_t modelCount;
// The music path the manifest named; empty when it named none.
extern PathText musicPath;

// False for tools that want the models and textures only: the music line is
// then read but no stream is opened and nothing is said about one.
extern bool manifestMusicWanted;

// Reads the manifest at `path` and loads everything it lists. A manifest that
// cannot be opened loads nothing and leaves the music stream unopened.
void loadManifest(const char* path);
// manifestTextures[i] = the texture loaded from `path` (0 on failure); returns it.
GLuint loadManifestTexture(const char* path, int i);
// A path whose last two characters are '.' and 'h' or 'H' names an .H model.
bool isHModelPath(const char* path);

} // namespace assets
