// The inspector's mappings: the edit a value becomes reads back to the same
// float, a pair's shown value is what the clip plays, and an index names what
// the source document calls it.
#include "editor/inspector_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "editor/curve_view.h"
#include "timeline/clip_parameters.h"
#include "timeline/json.h"
#include "timeline/project_file.h"

using namespace editor;

namespace {

// The name must be one that SceneView clips have: the found entry is returned by reference, with
// no fallback.
const timeline::ClipParameter& sceneViewParameter(const char* name) {
    const timeline::ClipParameter* p = timeline::findClipParameter(int32_t(timeline::ClipKind::SceneView), name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
}

TEST(InspectorEdit, IsOneSetWhoseValueReadsBackToTheSameFloat) {
    // Values that are hard to write as text: a signed zero, fractions with no exact binary form, a
    // tiny and a near-maximum magnitude. 16777217 has no float of its own and is already 16777216
    // here.
    const float values[] = {0.0f, -0.0f, 0.1f, 1.0f / 3.0f, -2.5e-8f, 123456.789f, 16777217.0f, 3.4e38f};
    for (const float v : values) {
        const auto args = parameterEdit(4, sceneViewParameter("fogEnd"), v);
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], "set");
        EXPECT_EQ(args[1], "clips[4].fogEnd");
        timeline::Json json;
        std::string error;
        ASSERT_TRUE(timeline::parseJson(args[2], json, error)) << args[2];
        // Starts at a value absent from the list, so a read that left it untouched would fail the
        // comparison.
        float back = 1.0f;
        ASSERT_EQ(timeline::readJsonFloat(json, back), timeline::JsonNumber::Ok) << args[2];
        // Compares bits because == would accept 0 for -0 and miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << args[2];
    }
}

TEST(InspectorPair, ShowsWhatTheClipPlaysAtTheCursor) {
    // The clip renderer's scene time is the reference (clipSceneTime computes it as the player does).
    const ClipTiming clip{0.01f, 0.05f, 0.25f, 3.0f};
    // Clip times are fractions of 180 seconds, so this clip plays from 1800 to 9000 ms. The times
    // cover its start, its inside, its last millisecond, and one moment before and one after it.
    const int32_t times[] = {1800, 2000, 5555, 8999, 0, 12000};
    for (const int32_t ms : times)
        EXPECT_EQ(pairValueAt(clip.start, clip.end, clip.sceneTimeFrom, clip.sceneTimeTo, ms),
                  clipSceneTime(clip, ms / 1000.0))
            << ms;
}

TEST(InspectorIndex, NamesWhatTheDocumentCalls) {
    timeline::Json document;
    std::string error;
    ASSERT_TRUE(timeline::parseJson(R"({"scenes": [{"name": "knot", "cameras": [{"name": "orbit"}, {}]},
                                                    {"cameras": []}]})",
                                    document, error))
        << error;
    ManifestNames names;
    names.textures = {"skin.png", "logo.png"};
    using R = timeline::ParameterRole;
    // The scene field matters for the Camera role, where it picks the scene whose cameras are
    // looked up: camera 0 is "orbit" in scene 0 but does not exist in scene 1.
    struct Case {
        R role;
        float value;
        float scene;
        const char* shown;
    };
    // An unnamed entry shows its number alone, and a fraction such as 0.5 is not rounded to an
    // index. Layer textures are numbered after three render targets: 4 is texture 4 - 3 = 1,
    // "logo.png", while 9 is texture 6, past the two names, and so stays unnamed.
    const Case cases[] = {
        {R::Scene, 0, 0, "scene 0 \"knot\""},
        {R::Scene, 1, 0, "scene 1"},
        {R::Scene, 2, 0, "scene 2 (none such)"},
        {R::Scene, 0.5f, 0, "scene 0.5 (none such)"},
        {R::Camera, 0, 0, "camera 0 \"orbit\""},
        {R::Camera, 1, 0, "camera 1"},
        {R::Camera, 0, 1, "camera 0 (none such)"},
        {R::OutputTarget, -1, 0, "the band"},
        {R::OutputTarget, 0, 0, "the corner square and render target 0"},
        {R::OutputTarget, 5, 0, "render target 5"},
        {R::LayerTexture, 2, 0, "render target 2"},
        {R::LayerTexture, 4, 0, "texture 1 \"logo.png\""},
        {R::LayerTexture, 9, 0, "texture 6"},
        {R::Plain, 3, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexMeaning(&document, &names, c.role, c.value, c.scene), c.shown) << c.shown;
    // Without a document no scene exists, so even index 0 is reported as missing.
    EXPECT_EQ(indexMeaning(nullptr, nullptr, R::Scene, 0, 0), "scene 0 (none such)");
}

} // namespace
