// demotool new DIR: writes a small source folder, in the layout demotool build
// reads, that builds and plays at once: a lit, textured, turning model with a
// shader uniform on a track, and a short soundtrack. Every file is short and
// points at the document that explains its format.
#include "demotool/arguments.h"
#include "demotool/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace demotool {

namespace {

// Creates a new folder and fills it from a table of file texts built into the program. newCommand
// checks its arguments, refuses a DIR that already exists, makes the folder and then writes the
// table's entries in order, making subfolders as it goes. The first failure ends the run with a
// message, and what was written before it stays on disk. Adding a starter file takes just one more
// entry in the table.
struct StarterFile {
    // Relative to the new folder, with forward slashes. Subfolders named here need no entry of
    // their own.
    const char* path;
    // Written exactly as it stands. The raw strings begin right after the opening bracket, so that
    // no file starts with an empty line.
    const char* text;
};

// The texts refer to each other by name, so a rename has to be made in all of them: demo.json uses
// the model knot, the shader shiny and skin.png, which data.txt lists and textures.txt draws. The
// lengths belong together too. At 120 beats per minute a bar of four beats lasts 2 s, so the scene
// clip from bar 0 to 8 lasts 16 s and the Quit clip at bar 9 starts at 18 s. The song plays eight
// patterns, one for each of those bars.
const StarterFile starterFiles[] = {
    // What live writes beside the sources: its build and the editor's recovery copies.
    {".gitignore", ".live/\n.recovery/\n"},
    {"README.md", R"(# A new production

Made by `demotool new`. Build it and watch it while you edit:

    demotool live .                  # builds into ./.live, plays it in a window and reloads on every save
    demotool build . -o OUT          # or: just the production folder OUT/data

What is where (docs/authoring.md explains each step):

    data.txt              the manifest: textures, models, shader pairs, music (docs/manifest-and-shaders.md)
    project/demo.json     scenes and the timeline of clips (docs/project-format.md)
    models/knot.json      an E3D model recipe (docs/model-format.md)
    shaders/shiny.*       a GLSL pair; its uniform `glow` is fed by the object's track `uniform0`
    textures/*.txt        texture lists drawn at build time (textures.txt into data/tex/, loading.txt the loading picture)
    music/score.txt       the soundtrack's score, rendered to the music file data.txt names

The production lasts about 18 s: eight bars at 120 beats per minute, then a
Quit clip ends it.
)"},
    {"data.txt", R"(Textures: 1
  data/tex/skin.png
Models: 1
  data/models/knot.e3d
Shaders: 1
  data/shaders/shiny.vert data/shaders/shiny.frag
Music: data/music.ogg
)"},
    {"models/knot.json", R"({
  "colour": [1, 1, 1, 1],
  "normalMode": 0,
  "records": [
    {"kind": "torus", "mesh": 0, "rings": 48, "segments": 16, "ringRadius": 1.6, "tubeRadius": 0.55},
    {"kind": "wave", "mesh": 0, "amplitudeY": 0.5, "frequencyY": 0.8, "phase": 0},
    {"kind": "mapUV", "mesh": 0, "mode": 0},
    {"kind": "sphere", "mesh": 1, "radiusX": 0.7, "radiusY": 0.7, "radiusZ": 0.7, "segments": 20, "rings": 14},
    {"kind": "mapUV", "mesh": 1, "mode": 1}
  ]
}
)"},
    {"shaders/shiny.vert", R"(// Shiny: light 0 per vertex, the texture coordinate passed on.
// Uniforms are found by scanning words: declare them before main (docs/manifest-and-shaders.md).
varying vec2 uv;
varying float diffuse;

void main()
{
    vec3 normal = normalize(gl_NormalMatrix * gl_Normal);
    vec3 eye = vec3(gl_ModelViewMatrix * gl_Vertex);
    vec3 toLight = normalize(gl_LightSource[0].position.xyz - eye);
    diffuse = max(dot(normal, toLight), 0.0);
    uv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
)"},
    {"shaders/shiny.frag", R"(// Shiny: the texture under light 0, brightened by `glow` (the object's track uniform0)
// and read from `skin` (uniform1: manifest texture 0).
uniform float glow;
uniform sampler2D skin;

varying vec2 uv;
varying float diffuse;

void main()
{
    vec3 picture = texture2D(skin, uv * vec2(4.0, 1.0)).rgb;
    vec3 lit = picture * gl_Color.rgb * (0.25 + 0.85 * diffuse);
    gl_FragColor = vec4(lit + vec3(1.0, 0.55, 0.2) * glow * 0.35, 1.0);
}
)"},
    {"textures/textures.txt", R"(# Texture list: OUTFILE KIND WIDTH HEIGHT key=value ... (docs/authoring.md, "Textures").
# Kinds: glow clouds marble tiles stripes title. Drawn into data/tex/ at build time.
skin.png   marble   256  256  low=40,30,80 high=255,200,140 scale=3 seed=4
)"},
    {"textures/loading.txt", R"(# The loading picture, shown while everything loads (a loading.png goes to data/loading.png).
loading.png  title  512 288  text=NEW|PRODUCTION||LOADING low=6,6,20 high=255,186,86 size=0.5
)"},
    {"music/score.txt", R"(# The soundtrack: a step sequencer score (docs/authoring.md, "Music").
# 120 beats per minute: one bar of four beats is 2 s.
tempo 120
steps 16
tail 2
#          name   voice  gain  pan   echo
instrument pad    pad    0.30  0     0.2
instrument bass   bass   0.50  0     0
instrument kick   kick   0.90  0     0
instrument hat    hat    0.20  0.3   0

pattern a
  pad    A3+C4+E4 - - - - - - - - - - - - - - -
  bass   A2 . . . A2 . . . A2 . . . A2 . . .
  kick   x . . . x . . . x . . . x . . .
  hat    . . x . . . x . . . x . . . x .
end

pattern b
  pad    F3+A3+C4 - - - - - - - - - - - - - - -
  bass   F2 . . . F2 . . . F2 . . . G2 . . .
  kick   x . . . x . . . x . . . x . x .
  hat    . . x . . . x . . . x . . . x x
end

song a b a b a b a b end
)"},
    {"project/demo.json", R"({
  "tempo": {"beatsPerMinute": 120, "beatsPerBar": 4, "originSeconds": 0},
  "scenes": [
    {
      "name": "knot",
      "objects": [
        {
          "name": "knot", "model": "knot", "shader": "shiny", "passTexture": ["skin.png", "skin.png"], "specular": 0.4,
          "tracks": {
            "rotY": {"keys": [[0, 0], [1, 720]]},
            "rotX": {"mode": "Oscillate", "keys": [[0, 10], [0, 30], [1, 10], [1, 30]]},
            "colorR": {"keys": [[0.5, 1]]},
            "colorG": {"keys": [[0.5, 0.95]]},
            "colorB": {"keys": [[0.5, 0.9]]},
            "uniform0": {"mode": "Smooth", "repeat": 8, "keys": [[0, 1], [0.5, 0], [1, 1]]},
            "uniform1": {"keys": [[0.5, 0]]}
          }
        }
      ],
      "cameras": [
        {
          "name": "orbit",
          "view": {
            "pitch": {"mode": "Smooth", "keys": [[0, 25], [1, 10]]},
            "yaw": {"mode": "Smooth", "keys": [[0, -30], [1, 30]]},
            "distance": {"mode": "Smooth", "keys": [[0, 9], [1, 6]]}
          },
          "light": {
            "lightX": {"keys": [[0.5, 5]]},
            "lightY": {"keys": [[0.5, 8]]},
            "lightZ": {"keys": [[0.5, 6]]},
            "ambientR": {"keys": [[0.5, 0.2]]},
            "ambientG": {"keys": [[0.5, 0.2]]},
            "ambientB": {"keys": [[0.5, 0.3]]}
          }
        }
      ]
    }
  ],
  "clips": [
    {"clipKind": "SceneView", "name": "knot", "layer": 0, "start": {"bar": 0}, "end": {"bar": 8}, "scene": {"scene": "knot"}, "camera": {"camera": "orbit"}, "sceneTimeFrom": 0, "sceneTimeTo": 1, "target": -1},
    {"clipKind": "Quit", "name": "end", "layer": 0, "start": {"bar": 9}, "end": {"bar": 10}}
  ]
}
)"},
};

} // namespace

int newCommand(int argc, char** argv) {
    const char* const usage = "usage: demotool new DIR\n"
                              "  writes a new source folder DIR (it must not exist) that builds and plays at once\n";
    Arguments a;
    // No options of its own, hence the empty list. Bad arguments end with 2, file problems further
    // down with 1.
    if (!parseArguments("new", {}, argc, argv, a)) return 2;
    // Comes before the folder count is tested, so that asking for help works without a DIR.
    if (a.help) return showUsage(usage, true);
    if (a.positional.size() != 1) return argumentError("new", "expected one folder DIR (try --help)");
    const char* const folder = a.positional[0];
    namespace fs = std::filesystem;
    const fs::path root(folder);
    // With an error_code the filesystem calls report failure through it instead of throwing.
    std::error_code error;
    // symlink_status does not follow a link, so a link that leads nowhere also counts as existing.
    // Without this test the streams below would empty files of the same names in a folder already
    // in use.
    if (fs::exists(fs::symlink_status(root, error))) {
        std::fprintf(stderr, "demotool: %s: already exists; new writes a folder of its own\n", folder);
        return 1;
    }
    // Also makes the parents: for a/b/c it creates a and a/b where needed. It returns true if it
    // made a directory, which is expected here because DIR did not exist a moment ago.
    if (!fs::create_directories(root, error)) {
        std::fprintf(stderr, "demotool: %s: cannot make it: %s\n", folder, error.message().c_str());
        return 1;
    }
    for (const StarterFile& file : starterFiles) {
        const fs::path path = root / file.path;
        // The result is not tested, because false also means that the folder was there already, as
        // for data.txt, whose parent is DIR itself. If a folder really cannot be made, opening the
        // file in it fails next.
        fs::create_directories(path.parent_path(), error);
        // Binary mode keeps the line ends as they are in the table on every platform.
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        // A stream that could not be opened is already in a failed state and ignores the write, so
        // this one test covers opening as well as writing.
        if (!out) {
            std::fprintf(stderr, "demotool: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    // Repeats DIR as it was typed, so the suggested command can be run from the same working
    // directory.
    std::fprintf(stderr, "new: %s: written; try: demotool live %s\n", folder, folder);
    return 0;
}

} // namespace demotool
