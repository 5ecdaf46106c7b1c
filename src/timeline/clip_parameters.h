// timeline/clip_parameters: the one table of what each clip kind's parameters
// are called and mean. The source reader takes the names, the authoring guide's
// table is rendered from it, and messages name parameters through it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace timeline {

// What a parameter is beyond a number: an interpolated pair's two ends, or an
// index into one of the project's lists (which names may stand for).
enum class ParameterRole : int32_t {
    Plain,
    PairFrom,      // lerp(this, next) over the clip's progress; the next entry is its PairTo
    PairTo,
    Scene,         // a scene index
    Camera,        // a camera index of the clip's scene
    OutputTarget,  // -1 the band, 0 the corner square and render target 0, v > 0 render target v
    LayerTexture,  // 0..2 render targets, 3 + i manifest texture i
    CopyTarget,    // render target 1 or 2
};

struct ClipParameter {
    const char* name;    // lower camel case, as sources and messages write it
    int32_t index;       // position in the clip's params
    ParameterRole role;
    const char* meaning; // the guide's words; for a pair, on its PairFrom entry
};

// The named parameters of a clip kind, in index order; empty for kinds without
// parameters and for unknown kinds.
std::span<const ClipParameter> clipParameters(int32_t clipKind);

// The parameter of kind called name, or null.
const ClipParameter* findClipParameter(int32_t clipKind, std::string_view name);
// The parameter of kind at index, or null.
const ClipParameter* clipParameterAt(int32_t clipKind, int32_t index);

} // namespace timeline
