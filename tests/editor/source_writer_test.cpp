// The source writer: the decompiler's layout byte for byte for a document of
// numbers, and a fixed point for the sources we ship.
#include "editor/source_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/project_source.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

using namespace editor;

namespace {

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparisons depend
// on. A file that can't be opened reads as an empty string, not as an error.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses and writes back in one step. EXPECT is used because ASSERT can't return from a function
// with a result, so after a parse error the caller's comparison still runs.
std::string rewritten(const std::string& text) {
    timeline::Json document;
    std::string error;
    EXPECT_TRUE(timeline::parseJson(text, document, error)) << error;
    return writeProjectSource(document);
}

TEST(SourceWriter, WritesTheDecompilersLayoutForDocumentsOfNumbers) {
    const std::string sample = DEMOPLAY_SOURCE_DIR "/sample/project/demo.json";
    // From the empty document to the awkward numbers: "nan" and "inf" are strings because JSON has
    // no literal for them, -0.0 must keep its sign, and 1e-45 is about the smallest a float can
    // hold.
    const char* const projects[] = {
        "{}",
        R"({"scenes": [], "clips": []})",
        R"({"scenes": [{"objects": [], "cameras": [{}]}], "trailingBytes": "00ff"})",
        R"({"scenes": [{"objects": [{"kind": 3, "flatNormals": 0, "tracks": {"shininess": {"keys": [[0, 1], [1, 2]]}}}],
            "emitters": [{"spareValue": 7, "tracks": {"rate": {"mode": 7, "keys": []}}}],
            "zones": [{"spare": 2, "target": 1}, {}]}, {}],
            "clips": [{"clipKind": 12, "layer": -1, "start": "nan", "end": -0.0, "params": [1e-45, "inf"]}]})",
    };
    std::string message;
    ASSERT_TRUE(projectFromSource(sample, readText(sample), manifestNamesForProject(sample), message)) << message;
    // The export takes no argument: it writes the project loaded last, so each load has to come
    // just before its export.
    const std::string decompiledSample = timeline::projectToJson();
    EXPECT_EQ(rewritten(decompiledSample), decompiledSample);
    for (const char* project : projects) {
        std::string error;
        ASSERT_TRUE(timeline::projectFromJson(project, error)) << error;
        const std::string decompiled = timeline::projectToJson();
        EXPECT_EQ(rewritten(decompiled), decompiled) << project;
    }
}

TEST(SourceWriter, KeepsEveryFormTheSourceGives) {
    // Numbers must keep their spelling: printed from their values, 0.12000000 and 1e1 would come
    // out as 0.12 and 10. The raw string also ends in a line break, so the writer has to end with
    // one too.
    const std::string source = R"({
  "tempo": {"beatsPerMinute": 133.333333, "beatsPerBar": 4, "originSeconds": 0},
  "markers": [
    {"name": "drop", "at": {"bar": 16}},
    {"name": "end \"quoted\"", "at": {"seconds": 80.5}}
  ],
  "scenes": [
    {
      "name": "garden",
      "objects": [
        {
          "name": "lamp", "model": "lantern", "shader": "glass+ripple", "passTexture": ["skin.png", {"texture": "rt3"}],
          "tracks": {
            "shininess": {"keys": [[0.5, 40]]},
            "uniform11": {"repeat": 5, "keys": [[0, 0], [1, 8]]}
          },
          "culling": 1
        },
        {}
      ],
      "cameras": [
        {
          "name": "wide",
          "view": {}
        }
      ],
      "emitters": []
    }
  ],
  "clips": [
    {"clipKind": "SceneView", "name": "garden wide", "start": {"bar": 8, "beat": 2.5}, "end": 0.12000000, "scene": {"scene": "garden"}, "fogEnd": 1e1}
  ]
}
)";
    EXPECT_EQ(rewritten(source), source);
}

TEST(SourceWriter, TheSampleAndANewFolderAreWrittenInThisLayout) {
    const std::string sample = readText(DEMOPLAY_SOURCE_DIR "/sample/project/demo.json");
    EXPECT_EQ(rewritten(sample), sample);
    const std::string folder = std::filesystem::temp_directory_path() / "source-writer-new";
    // The folder's name is fixed, so what a run that stopped early left behind is cleared first.
    std::filesystem::remove_all(folder);
    // The quotes keep paths with spaces whole in the shell. The tool's messages are dropped; its
    // exit status alone tells whether it worked.
    const std::string command = "'" DEMOPLAY_BINARY_DIR "/tools/demotool' new '" + folder + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string made = readText(folder + "/project/demo.json");
    EXPECT_EQ(rewritten(made), made);
    // Being a fixed point says nothing about the content, so the new project's tempo is looked for
    // by itself.
    EXPECT_NE(made.find("\"tempo\": {\"beatsPerMinute\": 120"), std::string::npos);
    std::filesystem::remove_all(folder);
}

} // namespace
