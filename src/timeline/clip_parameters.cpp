// timeline/clip_parameters: names and meanings of the clip kinds' parameters.
#include "timeline/clip_parameters.h"

#include <array>

#include "timeline/project_file.h"

namespace timeline {

namespace {

using R = ParameterRole;

// Each row's index repeats its position in the table, and a PairFrom row is followed directly by
// its PairTo with the next index. The PairTo meaning is empty because the pair's words stand on
// the first row. A row inserted in the middle means renumbering the rows after it.
constexpr ClipParameter sceneView[] = {
    {"scene", 0, R::Scene, "scene"},
    {"camera", 1, R::Camera, "camera"},
    {"sceneTimeFrom", 2, R::PairFrom, "scene time"},
    {"sceneTimeTo", 3, R::PairTo, ""},
    {"fog", 4, R::Plain, "1 fog on"},
    {"fogRed", 5, R::Plain, "fog red"},
    {"fogGreen", 6, R::Plain, "fog green"},
    {"fogBlue", 7, R::Plain, "fog blue"},
    {"fogStart", 8, R::Plain, "fog start, also the fog colour's alpha"},
    {"fogEnd", 9, R::Plain, "fog end"},
    {"target", 10, R::OutputTarget, "*target*"},
    {"projection", 11, R::Plain, "projection (0 normal, 1 fisheye, 2 cube capture only)"},
    {"occlusionOutput", 12, R::Plain, "occlusion output mode (leave 0)"},
};

// The texture value counts render targets first: 2 is render target 2, while 3 is manifest texture
// 0 (3 - 3). The layer count has no second end, and drawLayerStack also seeds the random generator
// from it, so 10 layers give seed 30.
constexpr ClipParameter layerStack[] = {
    {"spreadFrom", 0, R::PairFrom, "spread"},
    {"spreadTo", 1, R::PairTo, ""},
    {"layers", 2, R::Plain, "layers"},
    {"brightnessFrom", 3, R::PairFrom, "brightness"},
    {"brightnessTo", 4, R::PairTo, ""},
    {"pattern", 5, R::Plain, "pattern (0 none, 1 circle, 2 random, 3 spiral)"},
    {"rotationFrom", 6, R::PairFrom, "rotation"},
    {"rotationTo", 7, R::PairTo, ""},
    {"alphaFrom", 8, R::PairFrom, "alpha"},
    {"alphaTo", 9, R::PairTo, ""},
    {"blendSrc", 10, R::Plain, "source blend factor"},
    {"blendDst", 11, R::Plain, "destination blend factor"},
    {"texture", 12, R::LayerTexture, "texture (0..2 render targets, 3 + i manifest texture i)"},
    {"target", 13, R::OutputTarget, "*target*"},
};

// Rows 0 to 11 line up with layerStack, but the amplitude pair at 12 and 13 moves texture to 14
// and target to 17. A gridDetail of 3 gives 8 cells a side, 8 and above give 256, and a negative
// one gives 0, which draws no grid.
constexpr ClipParameter warpLayers[] = {
    {"spreadFrom", 0, R::PairFrom, "spread"},
    {"spreadTo", 1, R::PairTo, ""},
    {"layers", 2, R::Plain, "layers"},
    {"brightnessFrom", 3, R::PairFrom, "brightness"},
    {"brightnessTo", 4, R::PairTo, ""},
    {"warpMode", 5, R::Plain, "warp mode (0..2)"},
    {"rotationFrom", 6, R::PairFrom, "rotation"},
    {"rotationTo", 7, R::PairTo, ""},
    {"alphaFrom", 8, R::PairFrom, "alpha"},
    {"alphaTo", 9, R::PairTo, ""},
    {"blendSrc", 10, R::Plain, "source blend factor"},
    {"blendDst", 11, R::Plain, "destination blend factor"},
    {"amplitudeFrom", 12, R::PairFrom, "amplitude"},
    {"amplitudeTo", 13, R::PairTo, ""},
    {"texture", 14, R::LayerTexture, "texture (as `LayerStack`)"},
    {"speed", 15, R::Plain, "speed"},
    {"gridDetail", 16, R::Plain, "grid detail (2^gridDetail cells a side, at most 256)"},
    {"target", 17, R::OutputTarget, "*target*"},
};

constexpr ClipParameter clear[] = {
    {"buffers", 0, R::Plain, "what (0 colour and depth, 1 colour, 2 depth)"},
    {"red", 1, R::Plain, "red"},
    {"green", 2, R::Plain, "green"},
    {"blue", 3, R::Plain, "blue: the whole window, so keep it black when the bars must stay black"},
};

constexpr ClipParameter colorMask[] = {
    {"red", 0, R::Plain, "red written (1) or not (0)"},
    {"green", 1, R::Plain, "green"},
    {"blue", 2, R::Plain, "blue"},
    {"alpha", 3, R::Plain, "alpha, for the clips after it in the frame"},
};

constexpr ClipParameter logicOp[] = {
    {"operation", 0, R::Plain, "operation (1 and-reverse, 5 xor, 9 invert, 14 set, ...), for the clips after it"},
};

constexpr ClipParameter copyScreen[] = {
    {"target", 0, R::CopyTarget, "render target 1 or 2"},
};

// The first four rows match sceneView, but index 4 is the target here and the fog switch there, so
// an index means nothing without its clip kind.
constexpr ClipParameter occludedScene[] = {
    {"scene", 0, R::Scene, "scene"},
    {"camera", 1, R::Camera, "camera"},
    {"sceneTimeFrom", 2, R::PairFrom, "scene time"},
    {"sceneTimeTo", 3, R::PairTo, ""},
    {"target", 4, R::OutputTarget, "*target*"},
    {"occlusionMix", 5, R::Plain, "occlusion mix (0 off)"},
    {"sampleSpread", 6, R::Plain, "sample spread"},
    {"randomRadius", 7, R::Plain, "random radius"},
    {"normalDifference", 8, R::Plain, "normal difference"},
    {"depthDifference", 9, R::Plain, "depth difference"},
    {"depthScale", 10, R::Plain, "depth scale"},
    {"blurWidth", 11, R::Plain, "blur width"},
    {"colorBleeding", 12, R::Plain, "1 colour bleeding"},
};

// The position in this list is the clip kind number. The empty entries hold the places of kinds 1
// and 3; without the first, layerStack would slide from 2 to 1. A list shorter than ClipKindCount
// still compiles and leaves the last kinds with empty spans.
constexpr std::array<std::span<const ClipParameter>, ClipKindCount> byKind = {
    sceneView, {}, layerStack, {}, warpLayers, clear, colorMask, logicOp, copyScreen, occludedScene,
};

} // namespace

std::span<const ClipParameter> clipParameters(int32_t clipKind) {
    // The range test has to come before the cast, since -1 as size_t would be a huge index.
    if (clipKind < 0 || clipKind >= ClipKindCount) return {};
    return byKind[static_cast<size_t>(clipKind)];
}

// Matching is exact and case-sensitive, and the kind decides the result: "target" is index 10 for
// kind 0 but 13 for kind 2. An unknown kind yields an empty span, so the loop is skipped and the
// result is null.
const ClipParameter* findClipParameter(int32_t clipKind, std::string_view name) {
    // Iterating by reference matters: the returned address points into the static table and stays
    // valid, where a by-value copy would dangle.
    for (const ClipParameter& p : clipParameters(clipKind))
        if (name == p.name) return &p;
    return nullptr;
}

// Compares the stored index instead of subscripting, so a negative or too large index simply finds
// nothing. Index 12 gives texture for kind 2 and amplitudeFrom for kind 4.
const ClipParameter* clipParameterAt(int32_t clipKind, int32_t index) {
    for (const ClipParameter& p : clipParameters(clipKind))
        if (p.index == index) return &p;
    return nullptr;
}

} // namespace timeline
