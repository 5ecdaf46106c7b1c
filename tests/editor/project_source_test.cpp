// The project source form: names, musical time and named parameters compile to
// the same bytes as their numeric twins, and every mistake names its place.
#include "editor/project_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeline/project_file.h"
#include "timeline/project_json.h"

using namespace editor;

namespace {

// The order of the entries is what the tests compile names into. Counting from 0, glow.png,
// skin.png and lantern.png are textures 0, 1 and 2, and ground, lantern and jelly are models 0, 1
// and 2. Shader pairs count from 1: glass is 1 and plain+shiny is 2. Moving an entry changes the
// numeric twins below, and the error messages that list the names in this order.
const char* const Manifest = "Textures: 3 data/tex/glow.png data/tex/skin.png data/tex/lantern.png\n"
                             "Models: 3 data/models/ground.e3d data/models/lantern.e3d data/models/jelly.h\n"
                             "Shaders: 2 data/shaders/glass.vert data/shaders/glass.frag\n"
                             "         data/shaders/plain.vert data/shaders/shiny.frag\n"
                             "Music: data/music.ogg\n";

// Compiled bytes of a source document, or the message.
std::string compile(const std::string& text, std::vector<uint8_t>& bytes) {
    // A failed compile returns before bytes is assigned, so the caller's vector keeps what it
    // held.
    std::string message;
    // The manifest is parsed again for each call, so no case depends on the names another one
    // looked up.
    if (!projectFromSource("project/demo.json", text, manifestNames(Manifest), message)) return message;
    // writeProject takes no project: it serializes the global timeline::demoProject that
    // projectFromSource has just filled. The bytes must therefore be taken before the next compile
    // replaces it.
    bytes = timeline::writeProject();
    // Success is the empty string, so a test that compares the result with "" prints the
    // compiler's own message when a document is refused.
    return "";
}

// A document around one clip and the given scenes.
std::string withClip(const std::string& clip, const std::string& head = "") {
    // The head is pasted straight after the opening brace, so a non-empty one must end in a comma.
    // The NoOp clip comes first, which makes the clip under test clips[1] in every message and
    // lookup. Scene sea is index 1 and its camera low is index 2, behind two unnamed cameras, so a
    // lookup that returned 0 or skipped unnamed elements would show.
    return "{" + head +
           "\"scenes\": [{\"name\": \"garden\", \"cameras\": [{\"name\": \"wide\"}, {\"name\": \"close\"}]},"
           " {\"name\": \"sea\", \"cameras\": [{}, {}, {\"name\": \"low\"}]}],"
           " \"clips\": [{\"clipKind\": \"NoOp\", \"start\": 0, \"end\": 1}, " +
           clip + "]}";
}

// One beat is 60 / 133.333333 = 0.45 s and a bar of four beats 1.8 s. Stored times count in units
// of 180 s, so a bar is 0.01: bar 8 is 14.4 s or 0.08, and two beats more make 15.3 s or 0.085.
// The trailing comma lets the text stand as the head of withClip.
const std::string Tempo = "\"tempo\": {\"beatsPerMinute\": 133.333333, \"beatsPerBar\": 4, \"originSeconds\": 0}, ";

// Both texts are whole documents, not fragments, since each goes through the compiler on its own.
struct TwinCase {
    const char* what;
    std::string source;
    std::string numeric;
};

// The numeric document is the oracle. Comparing all compiled bytes, not single fields, also
// catches a name or marker that leaks into the output and a parameter list of the wrong width.
TEST(ProjectSource, EachSourceFormCompilesToTheBytesOfItsNumericTwin) {
    // This prefix leaves an object list open, so each case that uses it has to close the list, the
    // scene, the scene list and the document itself.
    const std::string scenes = "{\"scenes\": [{\"objects\": [";
    // A name's number depends on where it stands. For the layer clip, skin.png (texture 1) becomes
    // 4, while render target rt2 stays 2, so textures follow three render targets there. In an
    // object's passTexture a texture keeps its own index, lantern.png being 2, and render target n
    // becomes -(n + 1), so rt3 is -4. A nested scene stores the scene's index as a key of colorB
    // and the camera's as a key of colorG, both at 0.5. A named fogEnd is params[9], and the gap
    // before it is filled with zeros.
    const TwinCase cases[] = {
        {"seconds", withClip("{\"clipKind\": 1, \"start\": {\"seconds\": 14.4}, \"end\": {\"seconds\": 36}}"),
         withClip("{\"clipKind\": 1, \"start\": 0.08, \"end\": 0.2}")},
        {"bar", withClip("{\"clipKind\": 1, \"start\": {\"bar\": 8}, \"end\": {\"bar\": 12}}", Tempo),
         withClip("{\"clipKind\": 1, \"start\": 0.08, \"end\": 0.12}")},
        {"bar and beat", withClip("{\"clipKind\": 1, \"start\": {\"bar\": 8, \"beat\": 2}, \"end\": {\"beat\": 1}}", Tempo),
         withClip("{\"clipKind\": 1, \"start\": 0.085, \"end\": 0.0025}")},
        {"origin", withClip("{\"clipKind\": 1, \"start\": {\"bar\": 1}, \"end\": 1}",
                            "\"tempo\": {\"beatsPerMinute\": 120, \"originSeconds\": 18}, "),
         withClip("{\"clipKind\": 1, \"start\": 0.11111111, \"end\": 1}")},
        {"markers are not compiled", withClip("{\"clipKind\": 1, \"start\": 0, \"end\": 1}",
                                              Tempo + "\"markers\": [{\"name\": \"drop\", \"at\": {\"bar\": 16}}], "),
         withClip("{\"clipKind\": 1, \"start\": 0, \"end\": 1}")},
        {"scene and camera names", withClip("{\"clipKind\": \"SceneView\", \"name\": \"sea low\", \"start\": 0, \"end\": 1,"
                                            " \"scene\": {\"scene\": \"sea\"}, \"camera\": {\"camera\": \"low\"}}"),
         withClip("{\"clipKind\": \"SceneView\", \"start\": 0, \"end\": 1, \"params\": [1, 2]}")},
        {"named parameters widen params", withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [1], \"fogEnd\": 40}"),
         withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [1, 0, 0, 0, 0, 0, 0, 0, 0, 40]}")},
        {"names inside params", withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [{\"scene\": \"garden\"}, {\"camera\": \"close\"}]}"),
         withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [0, 1]}")},
        {"layer texture from the manifest", withClip("{\"clipKind\": 2, \"start\": 0, \"end\": 1, \"texture\": {\"texture\": \"skin.png\"}}"),
         withClip("{\"clipKind\": 2, \"start\": 0, \"end\": 1, \"params\": [0,0,0,0,0,0,0,0,0,0,0,0,4]}")},
        {"layer texture from a render target", withClip("{\"clipKind\": 4, \"start\": 0, \"end\": 1, \"texture\": {\"texture\": \"rt2\"}, \"target\": {\"texture\": \"rt5\"}}"),
         withClip("{\"clipKind\": 4, \"start\": 0, \"end\": 1, \"params\": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,2,0,0,5]}")},
        {"copy target", withClip("{\"clipKind\": \"CopyScreen\", \"start\": 0, \"end\": 1, \"target\": {\"texture\": \"rt2\"}}"),
         withClip("{\"clipKind\": \"CopyScreen\", \"start\": 0, \"end\": 1, \"params\": [2]}")},
        {"object model, shader and textures",
         scenes + "{\"name\": \"lamp\", \"model\": \"lantern\", \"shader\": \"plain+shiny\","
                  " \"passTexture\": [\"lantern.png\", {\"texture\": \"rt3\"}]}]}]}",
         scenes + "{\"model\": 1, \"shader\": 2, \"passTexture\": [2, -4]}]}]}"},
        {"shader pair by its one stem", scenes + "{\"shader\": \"glass\"}]}]}", scenes + "{\"shader\": 1}]}]}"},
        {"nested scene",
         "{\"scenes\": [{\"objects\": [{\"kind\": -3, \"scene\": \"sea\", \"camera\": \"low\"}]},"
         " {\"name\": \"sea\", \"cameras\": [{}, {}, {\"name\": \"low\"}]}]}",
         "{\"scenes\": [{\"objects\": [{\"kind\": -3, \"model\": 1, \"tracks\": {\"colorB\": {\"keys\": [[0.5, 1]]},"
         " \"colorG\": {\"keys\": [[0.5, 2]]}}}]}, {\"cameras\": [{}, {}, {}]}]}"},
        {"emitter sprites and object copies",
         "{\"scenes\": [{\"objects\": [{}, {\"name\": \"petal\"}], \"emitters\": [{\"name\": \"snow\", \"texture\": \"glow.png\"},"
         " {\"particleKind\": 1, \"texture\": {\"object\": \"petal\"}}]}]}",
         "{\"scenes\": [{\"objects\": [{}, {}], \"emitters\": [{\"texture\": 0}, {\"particleKind\": 1, \"texture\": 1}]}]}"},
        {"a texture and a model of one name", scenes + "{\"model\": \"lantern\", \"passTexture\": [\"lantern.png\", 0]}]}]}",
         scenes + "{\"model\": 1, \"passTexture\": [2, 0]}]}]}"},
    };
    // An assertion on either compile ends the test, because comparing the bytes of a refused
    // document would say nothing. A difference in bytes is only an expectation, so the remaining
    // cases still run.
    for (const TwinCase& c : cases) {
        // Fresh vectors for each case keep one case's bytes from standing in for another's.
        std::vector<uint8_t> source, numeric;
        // The twin is compiled first: if the plain numeric form is refused, the fault lies in the
        // case or in the base format, not in the source form.
        ASSERT_EQ(compile(c.numeric, numeric), "") << c.what;
        ASSERT_EQ(compile(c.source, source), "") << c.what;
        EXPECT_EQ(source, numeric) << c.what;
    }
}

// Rounding the seconds to float before dividing by 180 could end on a neighbouring float. The
// times are therefore compared for exact equality, without a tolerance.
TEST(ProjectSource, BarTimesRoundOnceFromTheirUnitValue) {
    // compile needs somewhere to put the bytes, but this test reads the compiled clip instead.
    std::vector<uint8_t> bytes;
    // 133.333333 bpm: bar 8 is 14.40000014 s; its float is that of 0.0800000008 units.
    ASSERT_EQ(compile(withClip("{\"clipKind\": 1, \"start\": {\"bar\": 8}, \"end\": {\"bar\": 9, \"beat\": 1.5}}", Tempo), bytes), "");
    // Index 1 is the clip passed to withClip, after its leading NoOp. The reference points into
    // the global project, so it shows the compile just above.
    const auto& clip = timeline::demoProject.clips[1];
    // The expected value stays in double up to the one cast: 8 bars of 4 beats, times the seconds
    // of a beat, divided by the 180 s unit.
    EXPECT_EQ(clip.start, static_cast<float>((8 * 4 * 60.0 / 133.333333) / 180.0));
    // Bar 9 beat 1.5 is 9 * 4 + 1.5 = 37.5 beats. Unlike a bar, a beat may be a fraction.
    EXPECT_EQ(clip.end, static_cast<float>((37.5 * 60.0 / 133.333333) / 180.0));
}

// The message is the complete text expected, file name included, so rewording a message means
// changing its case here.
struct ErrorCase {
    std::string source;
    const char* message;
};

// A message is built from the file, the path of the member, the element's own name in quotes and
// brackets if it has one, and then the mistake. An unnamed clip thus gives clips[1].start, and a
// named one adds ("title").
TEST(ProjectSource, EachMistakeIsOneLineNamingItsPlace) {
    // The allowed render targets depend on the place: a layer clip of kind 2 reads rt0..rt2, the
    // kind 8 clip writes rt1..rt2, and an object's passTexture takes rt0..rt7. A bad entry of
    // params is reported under its parameter name, so an array at params[9] is a mistake in
    // fogEnd. Text that is not JSON has no path yet and gets a line and column, both counted from
    // 1: in the last case the stray brace is the 13th character.
    const ErrorCase cases[] = {
        {withClip("{\"clipKind\": 1, \"name\": \"title\", \"start\": {\"bar\": 8}, \"end\": 1}"),
         "project/demo.json: clips[1].start (\"title\"): a bar or beat time needs the project's \"tempo\""},
        {withClip("{\"clipKind\": 1, \"start\": {\"bar\": 1.5}, \"end\": 1}", Tempo),
         "project/demo.json: clips[1].start: bar: expected a whole number (bars count from 0)"},
        {withClip("{\"clipKind\": 1, \"start\": {\"seconds\": 1, \"bar\": 2}, \"end\": 1}", Tempo),
         "project/demo.json: clips[1].start: a time gives seconds or bar and beat, not both"},
        {withClip("{\"clipKind\": 1, \"start\": {\"secs\": 1}, \"end\": 1}"),
         "project/demo.json: clips[1].start: unknown member \"secs\" of a time (seconds, bar, beat)"},
        {withClip("{\"clipKind\": 1, \"start\": 0, \"end\": 1}", "\"tempo\": {\"beatsPerMinute\": 120, \"swing\": 0}, "),
         "project/demo.json: tempo: unknown member \"swing\" (beatsPerMinute, beatsPerBar, originSeconds)"},
        {withClip("{\"clipKind\": 1, \"start\": 0, \"end\": 1}", "\"tempo\": {\"beatsPerBar\": 3}, "),
         "project/demo.json: tempo.beatsPerMinute: expected a number of beats per minute above 0"},
        {withClip("{\"clipKind\": 1, \"start\": 0, \"end\": 1}", "\"markers\": [{\"name\": \"drop\", \"at\": {\"bar\": 4}}], "),
         "project/demo.json: markers[0].at (\"drop\"): a bar or beat time needs the project's \"tempo\""},
        {withClip("{\"clipKind\": 0, \"name\": \"garden wide\", \"start\": 0, \"end\": 1, \"fogEnd\": \"far\"}"),
         "project/demo.json: clips[1].fogEnd (\"garden wide\"): expected a number, \"inf\", \"-inf\", \"nan\" or "
         "\"nan:0x\" with 8 hex digits of a NaN"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"fogEnde\": 4}"),
         "project/demo.json: clips[1]: unknown member \"fogEnde\" (SceneView parameters: scene, camera, sceneTimeFrom, "
         "sceneTimeTo, fog, fogRed, fogGreen, fogBlue, fogStart, fogEnd, target, projection, occlusionOutput)"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 1], \"fogEnd\": 4}"),
         "project/demo.json: clips[1].fogEnd: also given as params[9]"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"params\": [0, 0, 0, 0, 0, 0, 0, 0, 0, []]}"),
         "project/demo.json: clips[1].fogEnd: expected a number"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"scene\": {\"scene\": \"gardn\"}}"),
         "project/demo.json: clips[1].scene: no scene named \"gardn\" (garden, sea)"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"scene\": 1, \"camera\": {\"camera\": \"wide\"}}"),
         "project/demo.json: clips[1].camera: no camera named \"wide\" ((unnamed), (unnamed), low)"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"fogEnd\": {\"scene\": \"sea\"}}"),
         "project/demo.json: clips[1].fogEnd: takes a number, not a scene name"},
        {withClip("{\"clipKind\": 0, \"start\": 0, \"end\": 1, \"scene\": {\"camera\": \"wide\"}}"),
         "project/demo.json: clips[1].scene: takes a number or {\"scene\": NAME}, not a camera name"},
        {withClip("{\"clipKind\": 2, \"start\": 0, \"end\": 1, \"texture\": {\"texture\": \"rt3\"}}"),
         "project/demo.json: clips[1].texture: render target \"rt3\" is outside rt0..rt2"},
        {withClip("{\"clipKind\": 8, \"start\": 0, \"end\": 1, \"target\": {\"texture\": \"rt0\"}}"),
         "project/demo.json: clips[1].target: takes a render target rt1..rt2, not \"rt0\""},
        {"{\"scenes\": [{\"name\": \"a\"}, {\"name\": \"a\"}]}",
         "project/demo.json: scenes[1].name (\"a\"): scene \"a\" is also the name of scene 0"},
        {"{\"scenes\": [{\"objects\": [{\"name\": \"lamp\", \"kind\": 3, \"model\": \"lantern\"}]}]}",
         "project/demo.json: scenes[0].objects[0].model (\"lamp\"): a model name needs kind 0 (kind 3 reads model as its seed)"},
        {"{\"scenes\": [{\"objects\": [{\"model\": \"lantrn\"}]}]}",
         "project/demo.json: scenes[0].objects[0].model: no model named \"lantrn\" (ground, lantern, jelly)"},
        {"{\"scenes\": [{\"objects\": [{\"shader\": \"shiny\"}]}]}",
         "project/demo.json: scenes[0].objects[0].shader: no shader pair named \"shiny\" (glass, plain+shiny)"},
        {"{\"scenes\": [{\"objects\": [{\"passTexture\": [\"rt8\", 0]}]}]}",
         "project/demo.json: scenes[0].objects[0].passTexture[0]: render target \"rt8\" is outside rt0..rt7"},
        {"{\"scenes\": [{\"objects\": [{\"scene\": \"x\"}]}]}",
         "project/demo.json: scenes[0].objects[0].scene: only a nested scene (kind -3) shows a scene and camera"},
        {"{\"scenes\": [{\"objects\": [{\"kind\": -3, \"scene\": \"s\", \"tracks\": {\"colorB\": {}}}]}, {\"name\": \"s\"}]}",
         "project/demo.json: scenes[0].objects[0].tracks.colorB: the scene shown is given twice, here and in \"scene\""},
        {"{\"scenes\": [{\"objects\": [{\"name\": \"p\"}], \"emitters\": [{\"name\": \"e\", \"texture\": {\"object\": \"p\"}}]}]}",
         "project/demo.json: scenes[0].emitters[0].texture (\"e\"): particleKind 0 draws sprites of a texture, not an object"},
        {"{\"scenes\": [{\"emitters\": [{\"particleKind\": 1, \"texture\": \"glow.png\"}]}]}",
         "project/demo.json: scenes[0].emitters[0].texture: particleKind 1 draws copies of an object: {\"object\": NAME}"},
        {"{\"scenes\": [{\"objects\": [{\"name\": \"x\", \"kind\": 2000}]}]}",
         "project/demo.json: scenes[0].objects[0].kind (\"x\"): kind 2000 with flatNormals 1 cannot be stored "
         "(flatNormals 1 needs a kind of at most 900, flatNormals 0 a kind above -100)"},
        {"{\"scenes\": [}", "project/demo.json: line 1, column 13: expected a value"},
    };
    // A document that compiles by mistake fails here too, since compile then returns an empty
    // string, which matches none of the messages.
    for (const ErrorCase& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(compile(c.source, bytes), c.message) << c.source;
    }
}

// Textures are looked up by file name without the folder, so two folders holding an a.png make the
// name ambiguous. Taking the first match would silently choose a picture, so the compile fails and
// gives both indices.
TEST(ProjectSource, ATextureNameTwoManifestEntriesShareIsAnErrorNamingBoth) {
    // One string serves both compiles. The whole text is compared each time, so the second message
    // has to replace the first, not follow it.
    std::string message;
    // The sections stand on one line here and there is no Music entry: the reader goes by words,
    // not by line breaks, and accepts a count of 0.
    const ManifestNames names = manifestNames("Textures: 2 data/tex/a.png data/other/a.png Models: 0 Shaders: 0");
    // The text is passed in directly, so p.json need not exist. It serves as the prefix of the
    // message.
    EXPECT_FALSE(projectFromSource("p.json", "{\"scenes\": [{\"objects\": [{\"passTexture\": [\"a.png\", 0]}]}]}",
                                   names, message));
    EXPECT_EQ(message, "p.json: scenes[0].objects[0].passTexture[0]: texture \"a.png\" names two entries of the "
                       "list, 0 and 1");
    // Default names stand for a project without a manifest. The message then says that data.txt is
    // absent, where a manifest that merely lacks the name would have its entries listed.
    EXPECT_FALSE(projectFromSource("p.json", "{\"scenes\": [{\"objects\": [{\"model\": \"m\"}]}]}", ManifestNames{},
                                   message));
    EXPECT_EQ(message, "p.json: scenes[0].objects[0].model: no model named \"m\": there is no data.txt beside the "
                       "project folder");
}

} // namespace
