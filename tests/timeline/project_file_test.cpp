// Project file: the layout to the byte, counts outside the tables, truncated
// and missing files, and the writer's round trip. Fixtures are written as real
// files into a temporary folder.
#include "timeline/project_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace timeline;
using scene::scenes;

namespace {

// Writes a stored project word by word, remembering where each block begins.
struct FileBuilder {
    // Holds the stored form exactly as a file would, so the round-trip tests can compare the
    // writer's output with it whole.
    std::vector<uint8_t> bytes;
    // Offsets into bytes, in rising order because blocks are only appended. The truncation test
    // cuts the file at these places and also works out from them which byte the problem line has
    // to name.
    std::vector<size_t> blockStarts;

    void block() { blockStarts.push_back(bytes.size()); }
    // A writer made anew for each value still continues the file, because it appends to bytes and
    // needs no position of its own.
    void i32(int32_t v) { tracks::ByteWriter{bytes}.writeInt32(v); }
    void f32(float v) { tracks::ByteWriter{bytes}.writeFloat(v); }
    // A track of one key (0.5, value) unless keys says otherwise.
    void track(float value, int32_t keys = 1, int32_t mode = 0, float scale = 1.0f, int32_t repeat = 1) {
        // A track takes 16 bytes of header and 8 for each key, so the default one with a single
        // key takes 24.
        block();
        i32(keys);
        i32(mode);
        f32(scale);
        i32(repeat);
        // With a negative key count this loop doesn't run, so the header is followed at once by
        // the next block. A reader stays in step only if it takes such a count as 0.
        for (int32_t i = 0; i < keys; ++i) {
            // Times and values both rise by one per key, so a value tells which key it came from:
            // track(0.0f, 70) has 63.0 in key 63, the last one a 64-key table can keep.
            f32(0.5f + i);
            f32(value + i);
        }
    }
    void count(int32_t n) {
        block();
        i32(n);
    }
    // Every integer word except the stored kind is base plus its place in the header, counted from
    // 1. With base 1000 the model is 1001 and the shader 1008, so a read that slips by a word or
    // by a whole object gives a visibly wrong number.
    void object(int32_t base, int32_t storedKind = 0) {
        block();
        // model, culling, lighting, texturing, depthTest, specular, kind, shader, pm0, pt0, pm1, pt1
        i32(base + 1);
        i32(base + 2);
        i32(base + 3);
        i32(base + 4);
        i32(base + 5);
        // The one float among the twelve words. The half shows that the word was read as a float
        // and not converted from an integer, and it is exact in binary, so tests can compare with
        // EXPECT_EQ.
        f32(base + 6.5f);
        i32(storedKind);
        i32(base + 8);
        i32(base + 9);
        i32(base + 10);
        i32(base + 11);
        i32(base + 12);
        // Object tracks start at base + 100, emitter tracks at 200, zone tracks at 300, and
        // richFile puts its cameras at 400 and 500. A track that lands in the wrong table is
        // recognised by its hundreds.
        for (int k = 0; k < scene::ObjectTrackCount; ++k) track(base + 100.0f + k);
    }
    void emitter(int32_t base) {
        block();
        // Word v holds base + v. The fifth and seventh are floats and carry a quarter, which
        // binary floats hold exactly: base 0 gives 5.25 and 7.25.
        for (int32_t v = 1; v <= 10; ++v) {
            if (v == 5 || v == 7)
                f32(base + v + 0.25f);
            else
                i32(base + v);
        }
        for (int k = 0; k < scene::EmitterTrackCount; ++k) track(base + 200.0f + k);
    }
    void zone(int32_t base) {
        block();
        for (int32_t v = 1; v <= 4; ++v) i32(base + v);
        for (int k = 0; k < scene::ZoneTrackCount; ++k) track(base + 300.0f + k);
    }
    void clip(int32_t params, int32_t kind, int32_t layer, float start, float end) {
        block();
        // The parameter count comes first but the parameters last, behind the four fixed words. A
        // clip therefore takes 20 + 4 * params bytes: 28 with two parameters, 20 with none.
        i32(params);
        i32(kind);
        i32(layer);
        f32(start);
        f32(end);
        for (int32_t i = 0; i < params; ++i) f32(1.0f + i);
    }
};

// The loaded project lives in globals (the scene table, its count and demoProject) that each load
// replaces. A test that needs an earlier result must copy it before loading again, as the
// truncation test does.
class ProjectFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder, which matters because TearDownTestSuite deletes it with everything inside.
        dir_ = std::filesystem::temp_directory_path() / ("project_file_test." + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // Overwrites a file of the same name, so tests can share the default name as long as they load
    // the file before writing the next one.
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "demo.exp") {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary that ends with this statement. That flushes and closes the
        // file, so all bytes are there when the caller passes the returned path to load.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    // Loads the file and collects the problem lines.
    bool load(const std::string& path) {
        // The sink only appends, so without this the lines of an earlier load would be counted
        // again by tests that call load several times.
        problems.clear();
        ProblemSink sink{[](void* context, const char* line) {
                             // The lambda captures nothing, which lets it serve as a plain
                             // function pointer; it reaches the vector through the context pointer
                             // instead. The line is copied into a std::string here, so it need not
                             // outlive the call.
                             static_cast<std::vector<std::string>*>(context)->push_back(line);
                         },
                         &problems};
        return loadProject(path.c_str(), sink);
    }

    std::vector<std::string> problems;
    // Static because the suite set-up runs once, before any fixture object exists; the tests of
    // the suite share the folder.
    static std::filesystem::path dir_;
};
std::filesystem::path ProjectFileTest::dir_;

// One scene with n of everything, two clips and trailing bytes.
FileBuilder richFile(int n = 2) {
    // Blocks go in strict file order: the object and camera counts stand together before the first
    // object, while the emitter and zone counts each stand right before their elements.
    FileBuilder f;
    f.count(1);
    f.count(n); // objects
    f.count(n); // cameras
    // The two stored kinds cover both ways a kind is kept. 1003 is read as kind 3 with flatNormals
    // 0, the 1000 being taken off, and 5 as kind 5 with flatNormals 1.
    for (int j = 0; j < n; ++j) f.object(1000 * j, j == 0 ? 1003 : 5);
    // Steps of 10 per camera keep the values apart: the 8 view tracks of camera 0 hold 400 to 407
    // and camera 1 starts at 410.
    for (int c = 0; c < n; ++c)
        for (int k = 0; k < scene::ViewCameraTrackCount; ++k) f.track(400.0f + 10 * c + k);
    for (int c = 0; c < n; ++c)
        for (int k = 0; k < scene::LightCameraTrackCount; ++k) f.track(500.0f + 10 * c + k);
    f.count(n);
    for (int e = 0; e < n; ++e) f.emitter(1000 * e);
    f.count(n);
    for (int z = 0; z < n; ++z) f.zone(1000 * z);
    // Always two clips, whatever n is; the truncation test relies on this upper limit.
    f.count(2);
    f.clip(2, 5, 3, 0.25f, 0.5f);
    f.clip(0, 9, 0, 0.0f, 1.0f);
    // Marks the trailing bytes as the last block, so blockStarts.back() is the first length at
    // which a cut file still holds everything the loader needs.
    f.block();
    f.bytes.insert(f.bytes.end(), {0xDE, 0xAD});
    return f;
}

TEST_F(ProjectFileTest, LayoutToTheByte) {
    const FileBuilder f = richFile();
    // The message is built only on failure, but problems may be empty even then, so indexing it
    // needs the check.
    ASSERT_TRUE(load(write(f.bytes))) << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(scene::sceneCount, 1);
    const scene::Scene& s = scenes[0];
    EXPECT_EQ(s.objectCount, 2);
    EXPECT_EQ(s.cameraCount, 2);
    EXPECT_EQ(s.emitterCount, 2);
    EXPECT_EQ(s.zoneCount, 2);

    const scene::SceneObject& o = s.objects[0];
    EXPECT_EQ(o.model, 1);
    EXPECT_EQ(o.culling, 2);
    EXPECT_EQ(o.lighting, 3);
    EXPECT_EQ(o.texturing, 4);
    EXPECT_EQ(o.depthTest, 5);
    EXPECT_EQ(o.specular, 6.5f);
    EXPECT_EQ(o.kind, 3);
    EXPECT_EQ(o.flatNormals, 0);
    EXPECT_EQ(o.shader, 8);
    EXPECT_EQ(o.passMode[0], 9);
    EXPECT_EQ(o.passTexture[0], 10);
    EXPECT_EQ(o.passMode[1], 11);
    EXPECT_EQ(o.passTexture[1], 12);
    EXPECT_EQ(s.objects[1].kind, 5);
    EXPECT_EQ(s.objects[1].flatNormals, 1);
    EXPECT_EQ(s.objects[1].model, 1001);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < scene::ObjectTrackCount; ++k)
            EXPECT_EQ(s.objects[j].tracks[k].keyValues[0], 1000.0f * j + 100 + k) << j << " " << k;
    EXPECT_EQ(s.objects[2].model, 0); // beyond the count: reset

    // All view cameras come before all light cameras.
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < scene::ViewCameraTrackCount; ++k)
            EXPECT_EQ(s.viewCameras[c].tracks[k].keyValues[0], 400.0f + 10 * c + k);
        for (int k = 0; k < scene::LightCameraTrackCount; ++k)
            EXPECT_EQ(s.lightCameras[c].tracks[k].keyValues[0], 500.0f + 10 * c + k);
    }

    // The emitter's ten values, 1..10 in file order; 6 has no effect on the player.
    const scene::Emitter& e = s.emitters[0];
    EXPECT_EQ(e.texture, 1);
    EXPECT_EQ(e.particleCount, 2);
    EXPECT_EQ(e.depthTest, 3);
    EXPECT_EQ(e.seed, 4);
    EXPECT_EQ(e.timeOffset, 5.25f);
    EXPECT_EQ(e.spareValue, 6);
    EXPECT_EQ(e.lifeCut, 7.25f);
    EXPECT_EQ(e.blendSrc, 8);
    EXPECT_EQ(e.blendDst, 9);
    EXPECT_EQ(e.particleKind, 10);
    EXPECT_EQ(s.emitters[1].texture, 1001);
    for (int k = 0; k < scene::EmitterTrackCount; ++k) EXPECT_EQ(e.tracks[k].keyValues[0], 200.0f + k);

    const scene::ParticleZone& z = s.zones[1];
    EXPECT_EQ(z.disabled, 1001);
    EXPECT_EQ(z.mode, 1002);
    EXPECT_EQ(z.spare, 1003);
    EXPECT_EQ(z.target, 1004);
    // Zone 1 has base 1000, so its track 3 holds 1000 + 300 + 3.
    EXPECT_EQ(z.tracks[3].keyValues[0], 1303.0f);

    // Clips: start before end in the file; params beyond the count stay 0.
    ASSERT_EQ(demoProject.clipCount, 2);
    // The count and the vector's size are separate values and have to agree, because code that
    // walks the clips goes by clipCount.
    ASSERT_EQ(demoProject.clips.size(), 2u);
    const Clip& c = demoProject.clips[0];
    EXPECT_EQ(c.paramCount, 2);
    EXPECT_EQ(c.clipKind, 5);
    EXPECT_EQ(c.layer, 3);
    EXPECT_EQ(c.start, 0.25f);
    EXPECT_EQ(c.end, 0.5f);
    EXPECT_EQ(c.params[0], 1.0f);
    EXPECT_EQ(c.params[1], 2.0f);
    for (int i = 2; i < MaxClipParams; ++i) ASSERT_EQ(c.params[i], 0.0f) << i;
    EXPECT_EQ(demoProject.clips[1].clipKind, 9);
    EXPECT_EQ(demoProject.trailingBytes, (std::vector<uint8_t>{0xDE, 0xAD}));

    // The writer gives the same bytes back.
    EXPECT_EQ(writeProject(), f.bytes);
}

TEST_F(ProjectFileTest, EmptyScenesAndTinyFiles) {
    {
        // A scene without objects and cameras is followed at once by its emitter count.
        FileBuilder f;
        f.count(1);
        f.count(0);
        f.count(0);
        f.count(1);
        f.emitter(0);
        f.count(0);
        f.count(0);
        ASSERT_TRUE(load(write(f.bytes)));
        EXPECT_EQ(scenes[0].objectCount, 0);
        EXPECT_EQ(scenes[0].emitterCount, 1);
        EXPECT_EQ(scenes[0].emitters[0].particleKind, 10);
        EXPECT_EQ(demoProject.clipCount, 0);
        EXPECT_EQ(writeProject(), f.bytes);
    }
    {
        // Scene count 0 and nothing else: no scenes, no clips, and the missing clip count is reported.
        FileBuilder f;
        // The four bytes of the scene count are the whole file, so the missing clip count would
        // begin at byte 4. Scene count 0 was read properly and stays, unlike the empty file below,
        // which leaves the reset count of 1.
        f.count(0);
        EXPECT_FALSE(load(write(f.bytes)));
        EXPECT_EQ(scene::sceneCount, 0);
        EXPECT_EQ(demoProject.clipCount, 0);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("byte 4: file ends in clip count"), std::string::npos) << problems[0];
    }
    {
        // An empty file keeps the project as reset, with one scene.
        EXPECT_FALSE(load(write({})));
        EXPECT_EQ(scene::sceneCount, 1);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("byte 0: file ends in scene count"), std::string::npos) << problems[0];
    }
}

TEST_F(ProjectFileTest, MissingFileKeepsTheResetProject) {
    // Loads a full project first, so the checks below show that a failed open clears it:
    // objectCount has to drop from 2 to the reset value 1 and the two clips have to go.
    ASSERT_TRUE(load(write(richFile().bytes)));
    const std::string path = (dir_ / "no-such.exp").string();
    EXPECT_FALSE(load(path));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "timeline: " + path + ": cannot open (No such file or directory); the project keeps its "
                                                 "reset values");
    EXPECT_EQ(scene::sceneCount, 1);
    EXPECT_EQ(demoProject.clipCount, 0);
    EXPECT_TRUE(demoProject.clips.empty());
    EXPECT_EQ(scenes[0].objectCount, 1);
    EXPECT_EQ(scenes[0].objects[0].model, 0);
    // A folder in its place cannot be read either.
    EXPECT_FALSE(load(dir_.string()));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("is a folder, not a regular file"), std::string::npos) << problems[0];
}

TEST_F(ProjectFileTest, ReadOnlyFileLoads) {
    // Has a name of its own because a later write to the same path could fail to open a file
    // without write permission.
    const std::string path = write(richFile().bytes, "readonly.exp");
    // Replaces all permission bits, leaving read access for the owner alone. The load succeeds
    // only if the loader doesn't ask for write access.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_TRUE(load(path));
    EXPECT_EQ(demoProject.clipCount, 2);
}

TEST_F(ProjectFileTest, TruncatedAtEveryBlockBoundary) {
    // One of each element keeps this quick: every load resets all 64 scenes.
    const FileBuilder f = richFile(1);
    ASSERT_TRUE(load(write(f.bytes)));
    // A copy, since the next load overwrites scenes[0]. It goes on the heap because a Scene is
    // big: 64 objects with 25 tracks of 64 values are some 400 KB before anything else is counted.
    const auto fullScene = std::make_unique<scene::Scene>(scenes[0]);
    const scene::Scene& full = *fullScene;
    const std::vector<Clip> fullClips = demoProject.clips;
    const auto resetScene = std::make_unique<scene::Scene>();
    scene::resetScene(*resetScene);
    const scene::Scene& reset = *resetScene;

    std::vector<size_t> cuts;
    for (size_t b = 0; b < f.blockStarts.size(); ++b) {
        const size_t start = f.blockStarts[b];
        cuts.push_back(start);
        // For a count, which has only 4 bytes, start + 6 falls into the block after it: block 0
        // gives cut 6, two bytes into the object count at byte 4. The size check keeps the cut
        // inside the file, as the trailer is just 2 bytes long.
        if (b % 5 == 0 && start + 6 < f.bytes.size()) cuts.push_back(start + 6); // inside the block
    }
    const std::string path = (dir_ / "cut.exp").string();
    for (size_t cut : cuts) {
        const std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.begin() + cut);
        write(bytes, "cut.exp");
        const bool whole = load(path);
        const bool endsAtTrailer = cut == f.blockStarts.back();
        if (endsAtTrailer) {
            EXPECT_TRUE(whole); // only the ignored trailing bytes are missing
            continue;
        }
        EXPECT_FALSE(whole) << cut;
        ASSERT_EQ(problems.size(), 1u) << cut;
        // The line names the file, the byte where the unfinished block begins, and what it was.
        size_t blockStart = 0;
        // The starts rise, so the last one not above the cut wins. A cut exactly on a boundary
        // names that boundary itself, as the block there has no bytes at all.
        for (size_t start : f.blockStarts)
            if (start <= cut) blockStart = start;
        const std::string expected = "timeline: " + path + ": byte " + std::to_string(blockStart) + ": file ends in ";
        // rfind with position 0 can match only at the front, so this is a prefix test. The name of
        // the unfinished block, which follows, is left open.
        EXPECT_EQ(problems[0].rfind(expected, 0), 0u) << cut << ": " << problems[0];

        // Every track holds either what the whole file gave or its reset value,
        // and the ones read come first.
        const scene::Scene& s = scenes[0];
        // Starts anew for each cut and is shared by the four loops below, which visit the tracks
        // in file order. After the first track that isn't as in the whole file, each later one
        // must hold its reset value.
        bool stillReading = true;
        auto check = [&](const tracks::AnimTrack& got, const tracks::AnimTrack& fullTrack, const tracks::AnimTrack& resetTrack) {
            // Key count and first value are enough to recognise a track that was read, since the
            // builder gives each track its own value.
            const bool asFull = got.keyCount == fullTrack.keyCount && got.keyValues[0] == fullTrack.keyValues[0];
            const bool asReset = got.keyCount == resetTrack.keyCount && got.keyValues[0] == resetTrack.keyValues[0] &&
                                 got.scale == resetTrack.scale;
            EXPECT_TRUE(asFull || asReset) << cut;
            if (!asFull) stillReading = false;
            if (!stillReading) {
                EXPECT_TRUE(asReset) << cut << ": a track read after one that was not";
            }
        };
        for (int k = 0; k < scene::ObjectTrackCount; ++k)
            check(s.objects[0].tracks[k], full.objects[0].tracks[k], reset.objects[0].tracks[k]);
        for (int k = 0; k < scene::ViewCameraTrackCount; ++k)
            check(s.viewCameras[0].tracks[k], full.viewCameras[0].tracks[k], reset.viewCameras[0].tracks[k]);
        for (int k = 0; k < scene::EmitterTrackCount; ++k)
            check(s.emitters[0].tracks[k], full.emitters[0].tracks[k], reset.emitters[0].tracks[k]);
        for (int k = 0; k < scene::ZoneTrackCount; ++k)
            check(s.zones[0].tracks[k], full.zones[0].tracks[k], reset.zones[0].tracks[k]);
        EXPECT_LE(demoProject.clipCount, 2);
        EXPECT_EQ(demoProject.clips.size(), static_cast<size_t>(demoProject.clipCount));
        for (int j = 0; j < demoProject.clipCount; ++j) EXPECT_EQ(demoProject.clips[j].end, fullClips[j].end);
    }
}

TEST_F(ProjectFileTest, CountsAboveTheTablesAreReadPast) {
    FileBuilder f;
    f.count(scene::MaxScenes + 2); // 66 scenes, all small
    for (int s = 0; s < scene::MaxScenes + 2; ++s) {
        const bool big = s == 0;
        f.count(big ? 66 : 0);
        f.count(big ? 33 : 0);
        if (big) {
            for (int j = 0; j < 66; ++j) f.object(j * 1000);
            // All camera tracks are numbered through in one run: 33 view cameras of 8 tracks take
            // 0 to 263, then 33 light cameras of 10 tracks take 264 to 593.
            for (int c = 0; c < 33 * (8 + 10); ++c) f.track(static_cast<float>(c));
        }
        f.count(big ? 11 : 0);
        if (big)
            for (int e = 0; e < 11; ++e) f.emitter(e * 1000);
        f.count(big ? 12 : 0);
        if (big)
            for (int z = 0; z < 12; ++z) f.zone(z * 1000);
    }
    f.count(2);
    f.clip(600, 1, 0, 0.0f, 1.0f); // more parameters than a clip holds
    f.clip(1, 2, 4, 0.5f, 0.75f);
    // The file is complete and is read to its end, yet the result is false: a count that had to be
    // cut down is a problem too.
    ASSERT_FALSE(load(write(f.bytes)));
    // In file order, one line for each count. Only the first three offsets are spelled out, as
    // those counts sit in the first 12 bytes.
    const std::vector<std::string> expected = {
        "byte 0: scene count 66 is above 64",
        "byte 4: scene 0: object count 66 is above 64",
        "byte 8: scene 0: camera count 33 is above 32",
        ": scene 0: emitter count 11 is above 10",
        ": scene 0: zone count 12 is above 10",
        ": clip 0: parameter count 600 is above 512",
    };
    ASSERT_EQ(problems.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(problems[i].find(expected[i]), std::string::npos) << problems[i];

    EXPECT_EQ(scene::sceneCount, 64);
    const scene::Scene& s = scenes[0];
    EXPECT_EQ(s.objectCount, 64);
    EXPECT_EQ(s.cameraCount, 32);
    EXPECT_EQ(s.emitterCount, 10);
    EXPECT_EQ(s.zoneCount, 10);
    EXPECT_EQ(s.objects[63].model, 63001); // the last kept is object 63, not a later one
    EXPECT_EQ(s.viewCameras[31].tracks[7].keyValues[0], 31 * 8 + 7.0f);
    // Light cameras follow all 33 view cameras.
    EXPECT_EQ(s.lightCameras[0].tracks[0].keyValues[0], 33 * 8 + 0.0f);
    EXPECT_EQ(s.emitters[9].texture, 9001);
    EXPECT_EQ(s.zones[9].disabled, 9001);
    // The rest of the file still parses.
    ASSERT_EQ(demoProject.clipCount, 2);
    EXPECT_EQ(demoProject.clips[0].paramCount, 512);
    // Parameter i is 1 + i, so the last one kept is 512. The other 88 still have to be skipped, or
    // clip 1 would start 352 bytes too early and its layer below would be wrong.
    EXPECT_EQ(demoProject.clips[0].params[511], 512.0f);
    EXPECT_EQ(demoProject.clips[1].layer, 4);
    EXPECT_EQ(demoProject.clips[1].params[0], 1.0f);
    EXPECT_TRUE(demoProject.trailingBytes.empty());
}

TEST_F(ProjectFileTest, NegativeAndHugeCounts) {
    {
        FileBuilder f;
        f.count(1);
        f.count(-1); // objects
        f.count(-7); // cameras
        // The lowest 32-bit value has no positive counterpart, so it checks that the count is
        // handled without being negated.
        f.count(std::numeric_limits<int32_t>::min());
        f.count(-1);
        f.count(-3); // clips
        ASSERT_FALSE(load(write(f.bytes)));
        // One line for each count but the first. They are 4 bytes apart, objects at 4 and clips at
        // 20, because a count read as 0 has no elements behind it.
        ASSERT_EQ(problems.size(), 5u);
        EXPECT_NE(problems[0].find("byte 4: scene 0: object count -1 is negative; read as 0"), std::string::npos)
            << problems[0];
        EXPECT_NE(problems[4].find("byte 20: clip count -3 is negative"), std::string::npos) << problems[4];
        EXPECT_EQ(scenes[0].objectCount, 0);
        EXPECT_EQ(scenes[0].cameraCount, 0);
        EXPECT_EQ(scenes[0].emitterCount, 0);
        EXPECT_EQ(demoProject.clipCount, 0);
    }
    {
        // A wild count in a short file: reported, nothing held beyond what is there.
        FileBuilder f;
        f.count(0);
        f.count(std::numeric_limits<int32_t>::max());
        f.clip(0, 1, 0, 0.0f, 1.0f);
        ASSERT_FALSE(load(write(f.bytes)));
        ASSERT_EQ(problems.size(), 1u);
        // Two counts take 8 bytes and clip 0 takes 20, so clip 1 would begin at byte 28.
        EXPECT_NE(problems[0].find("byte 28: file ends in clip 1 of 2147483647"), std::string::npos) << problems[0];
        EXPECT_EQ(demoProject.clipCount, 1);
        // Reserving memory by the stored count would ask for over 4 TB, at 512 floats a clip. The
        // vector may grow only with the clips that are really read.
        EXPECT_LE(demoProject.clips.capacity(), 4096u);
    }
    {
        FileBuilder f;
        f.count(1);
        f.count(std::numeric_limits<int32_t>::max());
        f.count(0);
        f.object(0);
        ASSERT_FALSE(load(write(f.bytes)));
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_NE(problems[1].find("file ends in scene 0, object 1 header"), std::string::npos) << problems[1];
        // The object count is kept once it is cut to 64, even though a single object follows. This
        // differs from clipCount, which counts the clips that were read.
        EXPECT_EQ(scenes[0].objectCount, 64);
        EXPECT_EQ(scenes[0].objects[0].model, 1);
    }
}

TEST_F(ProjectFileTest, TooManyKeysAndNegativeKeyCount) {
    // Object track 7 (rotX) has 70 keys and track 8 a negative count.
    FileBuilder g;
    g.count(1);
    g.count(1);
    g.count(0);
    g.block();
    for (int w = 0; w < 12; ++w) g.i32(w);
    for (int k = 0; k < scene::ObjectTrackCount; ++k) {
        if (k == 7) {
            g.track(0.0f, 70);
        } else if (k == 8) {
            // Writes a header without keys, so track 9 starts right behind it.
            g.track(0.0f, -2);
        } else {
            g.track(static_cast<float>(k));
        }
    }
    g.count(0);
    g.count(0);
    g.count(1);
    g.clip(0, 1, 7, 0.0f, 1.0f);
    ASSERT_FALSE(load(write(g.bytes)));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("scene 0, object 0, track rotX: key count 70 is above 64"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[1].find("scene 0, object 0, track rotY: key count -2 is negative"), std::string::npos)
        << problems[1];
    const scene::SceneObject& o = scenes[0].objects[0];
    EXPECT_EQ(o.track(scene::ObjectTrack::rotX).keyCount, 64);
    EXPECT_EQ(o.track(scene::ObjectTrack::rotX).keyValues[63], 63.0f);
    EXPECT_EQ(o.track(scene::ObjectTrack::rotY).keyCount, 0);
    // Track 9 got the value 9. It arrives only if the 6 surplus keys of rotX, 48 bytes, were
    // skipped and none were for rotY.
    EXPECT_EQ(o.track(scene::ObjectTrack::rotZ).keyValues[0], 9.0f);
    ASSERT_EQ(demoProject.clipCount, 1);
    EXPECT_EQ(demoProject.clips[0].layer, 7);
}

TEST_F(ProjectFileTest, StandardErrorListIsCapped) {
    FileBuilder f;
    f.count(1);
    f.count(1);
    f.count(0);
    f.block();
    for (int w = 0; w < 12; ++w) f.i32(0);
    for (int k = 0; k < scene::ObjectTrackCount; ++k) f.track(0.0f, -1); // 25 problems
    f.count(0);
    f.count(0);
    f.count(0);
    const std::string path = write(f.bytes);
    // Calls loadProject without a sink, unlike load, so that the lines go to standard error, where
    // the limit applies.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadProject(path.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    // 20 problems are listed and one closing line gives the remaining 5 of the 25.
    EXPECT_EQ(lines, static_cast<size_t>(MaxReportedProblems) + 1);
    EXPECT_NE(err.find("timeline: " + path + ": 5 further problems not listed\n"), std::string::npos) << err;
}

TEST_F(ProjectFileTest, WriterKeepsEveryBit) {
    FileBuilder f;
    f.count(1);
    f.count(1);
    f.count(1);
    f.block();
    for (int w = 0; w < 5; ++w) f.i32(w);
    // Written as raw bits, so the payload doesn't depend on how a NaN survives being passed as a
    // float.
    tracks::ByteWriter{f.bytes}.writeUint32(0x7FC01234u); // specular: a NaN with a payload
    f.i32(950);                                    // kind -50 with averaged normals
    for (int w = 0; w < 5; ++w) f.i32(-w);
    // Mixes tracks of 0, 1 and 2 keys with modes 0 to 3 and repeats from 0 down to -24. Track 3
    // has no keys but an infinite scale, which must survive even so.
    for (int k = 0; k < scene::ObjectTrackCount; ++k) f.track(-0.0f, k % 3, k % 4, k == 3 ? INFINITY : 1.0f, -k);
    // One loop can cover both camera kinds because there is just one camera: its 8 view tracks are
    // followed directly by its 10 light tracks.
    for (int k = 0; k < scene::ViewCameraTrackCount + scene::LightCameraTrackCount; ++k) f.track(1e-45f);
    f.count(0);
    f.count(1);
    f.zone(-5);
    f.count(1);
    f.clip(3, 42, -1, NAN, -INFINITY);
    ASSERT_TRUE(load(write(f.bytes)));
    EXPECT_EQ(scenes[0].objects[0].kind, -50);
    EXPECT_EQ(std::bit_cast<uint32_t>(scenes[0].objects[0].specular), 0x7FC01234u);
    // Compares bytes, since a NaN is unequal even to itself as a float.
    EXPECT_EQ(writeProject(), f.bytes);
    const std::string out = (dir_ / "written.exp").string();
    ASSERT_TRUE(writeProjectFile(out.c_str()));
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. These iterators take every byte, whitespace included.
    const std::vector<uint8_t> again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(again, f.bytes);
}

} // namespace
