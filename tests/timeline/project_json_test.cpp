// The JSON authoring form: byte-exact round trips from the binary form,
// defaults for what JSON leaves out, and errors that name the JSON path.
#include "timeline/project_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "timeline/project_file.h"

using namespace timeline;

namespace {

// Random valid projects: every stored value drawn from raw bits where the
// format allows any, so odd floats (NaN payloads, -0, denormals) come up.
class RandomProject {
public:
    // The seed fixes the whole project, so the seed printed by a failing check is enough to build
    // the same bytes again with the same standard library.
    explicit RandomProject(uint32_t seed) : random_(seed) {}

    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out;
        tracks::ByteWriter w{out};
        const int32_t scenes = pick(0, 3);
        w.writeInt32(scenes);
        for (int32_t s = 0; s < scenes; ++s) {
            const int32_t objects = pick(0, 3), cameras = pick(0, 2);
            w.writeInt32(objects);
            w.writeInt32(cameras);
            for (int32_t j = 0; j < objects; ++j) {
                // Word 6 is the stored kind and gets its own range; the other eleven words,
                // specular among them, may hold any bits.
                for (int v = 0; v < 12; ++v) w.writeUint32(v == 6 ? storedKind() : bits());
                tracks(w, scene::ObjectTrackCount);
            }
            // View and light tracks have the same shape, so one run of 18 tracks per camera fills
            // both groups, whatever the number of cameras.
            tracks(w, cameras * (scene::ViewCameraTrackCount + scene::LightCameraTrackCount));
            const int32_t emitters = pick(0, 2);
            w.writeInt32(emitters);
            for (int32_t e = 0; e < emitters; ++e) {
                for (int v = 0; v < 10; ++v) w.writeUint32(bits());
                tracks(w, scene::EmitterTrackCount);
            }
            const int32_t zones = pick(0, 2);
            w.writeInt32(zones);
            for (int32_t z = 0; z < zones; ++z) {
                for (int v = 0; v < 4; ++v) w.writeUint32(bits());
                tracks(w, scene::ZoneTrackCount);
            }
        }
        const int32_t clips = pick(0, 4);
        w.writeInt32(clips);
        for (int32_t j = 0; j < clips; ++j) {
            // About a third of the clips are filled to the limit of 512 parameters; the others
            // have 0 to 13. Going above the limit would make the load report a problem and break
            // the round trip.
            const int32_t params = pick(0, 2) == 2 ? MaxClipParams : pick(0, 13);
            w.writeInt32(params);
            for (int v = 0; v < 4; ++v) w.writeUint32(bits());
            for (int32_t i = 0; i < params; ++i) w.writeUint32(bits());
        }
        for (int32_t i = pick(0, 3); i > 0; --i) out.push_back(static_cast<uint8_t>(random_()));
        return out;
    }

private:
    // Both ends are included, so pick(0, 3) can give 0 and 3.
    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random_); }
    // Mostly small values, sometimes anything.
    uint32_t bits() {
        // Cases 4 and 5 share the default, so a third of the words are small integers. A negative
        // one wraps to the same 32 bits as the int32_t, and the eighths of case 1 are exact
        // floats, such as 5 / 8 = 0.625.
        switch (pick(0, 5)) {
        case 0: return random_();
        case 1: return std::bit_cast<uint32_t>(static_cast<float>(pick(-100, 100)) / 8.0f);
        case 2: return 0x7F800000u | (random_() & 0x807FFFFFu); // infinities and NaNs
        case 3: return random_() & 0x807FFFFFu;                 // denormals and -0
        default: return static_cast<uint32_t>(pick(-3, 1010));
        }
    }
    // The first range runs across the border at 900, above which 1000 is taken off: 900 stays 900
    // with flatNormals 1, while 905 means -95 with flatNormals 0.
    uint32_t storedKind() { return static_cast<uint32_t>(pick(0, 1) ? pick(-5, 905) : pick(901, 2000)); }
    // Shares its name with the namespace. The parameter type still resolves, because a name before
    // :: is looked up among namespaces and types only.
    void tracks(tracks::ByteWriter& w, int count) {
        for (int k = 0; k < count; ++k) {
            // A quarter of the tracks are filled to the limit. More keys than that would be
            // dropped on loading and the bytes could not match.
            const int32_t keys = pick(0, 3) == 3 ? tracks::MaxTrackKeys : pick(0, 3);
            w.writeInt32(keys);
            w.writeInt32(pick(-1, 4));
            w.writeUint32(bits());
            w.writeUint32(bits());
            for (int32_t i = 0; i < 2 * keys; ++i) w.writeUint32(bits());
        }
    }
    std::mt19937 random_;
};

TEST(ProjectJson, RandomProjectsRoundTripByteForByte) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const std::vector<uint8_t> original = RandomProject(seed).bytes();
        ASSERT_TRUE(loadProjectBytes(original.data(), original.size(), "random.exp")) << seed;
        // Taken before projectFromJson replaces the global project, so the bytes compared
        // afterwards have come through the text.
        const std::string json = projectToJson();
        std::string error;
        ASSERT_TRUE(projectFromJson(json, error)) << seed << ": " << error;
        EXPECT_EQ(writeProject(), original) << seed;
        // Writing the JSON again gives the same text.
        EXPECT_EQ(projectToJson(), json) << seed;
    }
}

TEST(ProjectJson, FloatsAsTheShortestTextThatReadsBack) {
    // Pairs the bits of a float with the text expected for it. Infinities and NaNs become strings,
    // as JSON has no numbers for them. Only the NaN 0x7FC00000 is plain "nan"; others, even the
    // one differing just in its sign, carry their bits.
    struct Case {
        uint32_t bits;
        const char* text;
    } cases[] = {
        {std::bit_cast<uint32_t>(0.1f), "0.1"},
        {std::bit_cast<uint32_t>(-0.0f), "-0"},
        {std::bit_cast<uint32_t>(1e-45f), "1e-45"},
        {std::bit_cast<uint32_t>(16777216.0f), "16777216"},
        {std::bit_cast<uint32_t>(3.4028235e38f), "3.4028235e+38"},
        {0x7F800000u, "\"inf\""},
        {0xFF800000u, "\"-inf\""},
        {0x7FC00000u, "\"nan\""},
        {0xFFC00000u, "\"nan:0xffc00000\""},
        {0x7F800001u, "\"nan:0x7f800001\""},
    };
    for (const Case& c : cases) {
        resetProject();
        // Without scenes the text holds just the one clip. Its vector, clipCount and paramCount
        // must be set together, as none of them follows from the others.
        scene::sceneCount = 0;
        demoProject.clips.assign(1, Clip{});
        demoProject.clipCount = 1;
        demoProject.clips[0].paramCount = 1;
        demoProject.clips[0].params[0] = std::bit_cast<float>(c.bits);
        const std::string json = projectToJson();
        // The brackets on both sides make the match exact: a longer text such as 0.10 would not
        // pass for 0.1.
        EXPECT_NE(json.find(std::string("\"params\": [") + c.text + "]"), std::string::npos) << c.text << "\n" << json;
        std::string error;
        ASSERT_TRUE(projectFromJson(json, error)) << error;
        // Bits are compared because -0 equals 0 as a float and a NaN doesn't equal itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(demoProject.clips[0].params[0]), c.bits) << c.text;
    }
}

TEST(ProjectJson, LeftOutMeansReset) {
    std::string error;
    ASSERT_TRUE(projectFromJson(R"({"scenes": [{"objects": [{"kind": -3, "tracks": {
                                       "scaleY": {"keys": [[0, 2]]}, "uniform10": {"scale": 3}}}],
                                     "cameras": [{}], "emitters": [{"seed": 9}]}],
                                   "clips": [{"clipKind": "Clear", "start": 0, "end": 1}]})",
                                error))
        << error;
    EXPECT_EQ(scene::sceneCount, 1);
    const scene::Scene& s = scene::scenes[0];
    EXPECT_EQ(s.objectCount, 1);
    EXPECT_EQ(s.cameraCount, 1);
    EXPECT_EQ(s.emitterCount, 1);
    EXPECT_EQ(s.zoneCount, 0);
    const scene::SceneObject& o = s.objects[0];
    EXPECT_EQ(o.kind, -3);
    EXPECT_EQ(o.flatNormals, 1); // the file stores the kind as given
    EXPECT_EQ(o.depthTest, 1);
    EXPECT_EQ(o.passMode[0], 1);
    EXPECT_EQ(tracks::evaluateTrack(o.track(scene::ObjectTrack::scaleX), 0.3f), 1.0f);
    // A single key at time 0 holds for the whole track, so time 0.3 gives its value 2. The scaleX
    // beside it wasn't named and keeps its reset value 1.
    EXPECT_EQ(tracks::evaluateTrack(o.track(scene::ObjectTrack::scaleY), 0.3f), 2.0f);
    // The alias names the same slot; the key stays the reset one, the scale is replaced.
    EXPECT_EQ(tracks::evaluateTrack(o.track(scene::ObjectTrack::shininess), 0.3f), 3.0f);
    EXPECT_EQ(tracks::evaluateTrack(s.lightCameras[0].track(scene::LightCameraTrack::diffuseG), 0.3f), 1.0f);
    EXPECT_EQ(s.emitters[0].seed, 9);
    // Giving only the seed leaves the emitter's other values at their reset state, which isn't
    // zero throughout.
    EXPECT_EQ(s.emitters[0].particleCount, 128);
    ASSERT_EQ(demoProject.clipCount, 1);
    EXPECT_EQ(demoProject.clips[0].clipKind, static_cast<int32_t>(ClipKind::Clear));
    EXPECT_EQ(demoProject.clips[0].layer, 0);
    EXPECT_EQ(demoProject.clips[0].paramCount, 0);
}

TEST(ProjectJson, ErrorsNameThePath) {
    // Built by a lambda that is called on the spot. With 65 keys it is one above the limit of 64,
    // and the comma is put before each key but the first.
    const std::string manyKeys = [] {
        std::string keys;
        for (int i = 0; i < 65; ++i) keys += std::string(i ? "," : "") + "[0,0]";
        return R"({"scenes": [{"objects": [{"tracks": {"rotZ": {"keys": [)" + keys + "]}}}]}]}";
    }();
    const std::string manyScenes = [] {
        std::string list;
        for (int i = 0; i < 65; ++i) list += std::string(i ? "," : "") + "{}";
        return R"({"scenes": [)" + list + "]}";
    }();
    // The error is the start of the expected message. Faults of syntax are placed by line and
    // column, faults of content by path. Kind 950 with flatNormals 1 is refused because a stored
    // 950 reads back as -50 with flatNormals 0; kind -100 with flatNormals 0 would be stored as
    // 900, which reads back as 900 with flatNormals 1.
    struct Case {
        std::string json;
        const char* error;
    } cases[] = {
        {R"({"scenes": [{"objects": [{}, {"modle": 1}]}]})", "scenes[0].objects[1]: unknown member \"modle\""},
        {R"({"scenes": [{"objects": [{"kind": 950}]}]})", "scenes[0].objects[0].kind: kind 950 with flatNormals 1 cannot be stored"},
        {R"({"scenes": [{"objects": [{"kind": -100, "flatNormals": 0}]}]})", "scenes[0].objects[0].kind: kind -100 with flatNormals 0"},
        {R"({"scenes": [{"objects": [{"flatNormals": 2}]}]})", "scenes[0].objects[0].flatNormals: expected 0 or 1"},
        {manyKeys, "scenes[0].objects[0].tracks.rotZ.keys: 65 keys, a track holds at most 64"},
        {manyScenes, "scenes: 65 scenes, at most 64"},
        {R"({"scenes": [{"cameras": [{"view": {"pitch": {"keys": [[0, 1, 2]]}}}]}]})",
         "scenes[0].cameras[0].view.pitch.keys[0]: expected [time, value]"},
        {R"({"scenes": [{"cameras": [{"light": {"lightW": {}}}]}]})",
         "scenes[0].cameras[0].light: unknown track slot \"lightW\""},
        {R"({"scenes": [{"objects": [{"tracks": {"shininess": {}, "uniform10": {}}}]}]})",
         "scenes[0].objects[0].tracks.uniform10: slot given twice"},
        {R"({"scenes": [{"emitters": [{"seed": 1.5}]}]})", "scenes[0].emitters[0].seed: expected a whole number"},
        {R"({"scenes": [{"zones": [{"target": 2147483648}]}]})", "scenes[0].zones[0].target: does not fit in 32 bits"},
        {R"({"scenes": [{"emitters": [{"timeOffset": 1e39}]}]})", "scenes[0].emitters[0].timeOffset: 1e39 is out of the float range"},
        {R"({"scenes": [{"emitters": [{"lifeCut": "nan:0x3f800000"}]}]})", "scenes[0].emitters[0].lifeCut: expected a number, \"inf\""},
        {R"({"scenes": [{"objects": [{"tracks": {"posX": {"mode": "Bounce"}}}]}]})", "scenes[0].objects[0].tracks.posX.mode: expected \"Linear\""},
        {R"({"clips": [{"clipKind": "Fade", "start": 0, "end": 1}]})", "clips[0].clipKind: unknown clip kind \"Fade\""},
        {R"({"clips": [{}, {"clipKind": 1, "start": 0}]})", "clips[0]: missing \"clipKind\""},
        {R"({"clips": [{"clipKind": 1, "start": 0, "end": 1, "params": [0, "x"]}]})", "clips[0].params[1]: expected a number"},
        {R"({"trailingBytes": "abc"})", "trailingBytes: expected an even number of hex digits"},
        {R"([])", "document: expected an object"},
        {"{\"scenes\": [\n  {\"objects\": [}]}", "line 2, column 16: expected a value"},
        {R"({"clips": [], "clips": []})", "line 1, column 15: member \"clips\" given twice"},
        {R"({"clips": [01]})", "line 1, column 13: expected ',' or ']'"},
        {R"({"clips": [])", "line 1, column 13: expected ',' or '}'"},
        {"", "line 1, column 1: unexpected end of the text"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(projectFromJson(c.json, error)) << c.json;
        // Matches at the front only, so the path or position must open the message; the wording
        // after the given part is free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error;
        // A failed read leaves the reset project.
        EXPECT_EQ(scene::sceneCount, 1);
        EXPECT_EQ(demoProject.clipCount, 0);
    }
}

TEST(ProjectJson, DeepNestingIsAnErrorNotACrash) {
    // Far deeper than any real project. A reader that calls itself for each level would use up the
    // stack here unless it limits the depth, and the message shows that such a limit was met.
    std::string json(100000, '[');
    std::string error;
    EXPECT_FALSE(projectFromJson(json, error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

} // namespace
